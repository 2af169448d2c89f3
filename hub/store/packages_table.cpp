// The store's packages: the packages table, whose rows are switched off instead of deleted.
#include "hub/store/database.h"
#include "hub/store/statement_helpers.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace zentavo::hub {
namespace {

// A stored flag of 0 reads as inactive and 1 as active, the two values that set_package_active
// writes.
Package read_package(const SQLite::Statement& row) {
    Package package;
    package.id = row.getColumn("id").getInt64();
    package.name = row.getColumn("name").getString();
    package.minutes = row.getColumn("minutes").getInt64();
    package.price_pkr = row.getColumn("price_pkr").getInt64();
    package.active = row.getColumn("active").getInt64() != 0;
    return package;
}

// active is not listed, so it comes from the column's default; create_package reports the new
// package as active, and the two have to agree.
constexpr const char* SQL_INSERT_PACKAGE =
    "INSERT INTO packages (name, minutes, price_pkr) VALUES (?, ?, ?)";
constexpr const char* SQL_ALL_PACKAGES = "SELECT * FROM packages ORDER BY id";
constexpr const char* SQL_ACTIVE_PACKAGES = "SELECT * FROM packages WHERE active = 1 ORDER BY id";
constexpr const char* SQL_PACKAGE_BY_ID = "SELECT * FROM packages WHERE id = ?";
// Leaves active alone, so editing a package that is switched off does not bring it back.
constexpr const char* SQL_UPDATE_PACKAGE =
    "UPDATE packages SET name = ?, minutes = ?, price_pkr = ? WHERE id = ?";
constexpr const char* SQL_SET_PACKAGE_ACTIVE = "UPDATE packages SET active = ? WHERE id = ?";

} // namespace

Package Database::create_package(const std::string& name, std::int64_t minutes,
                                 std::int64_t price_pkr) {
    auto& insert = statement(SQL_INSERT_PACKAGE);
    ResetOnExit reset(insert);
    insert.bind(1, name);
    insert.bind(2, minutes);
    insert.bind(3, price_pkr);
    run_write(insert);
    // Filled by position, so the order must follow Package's members; id, minutes and price share
    // one type, and a swap would still compile.
    return {connection().getLastInsertRowid(), name, minutes, price_pkr, true};
}

std::vector<Package> Database::list_packages(bool active_only) const {
    auto& query = statement(active_only ? SQL_ACTIVE_PACKAGES : SQL_ALL_PACKAGES);
    ResetOnExit reset(query);
    std::vector<Package> packages;
    while (query.executeStep())
        packages.push_back(read_package(query));
    return packages;
}

// Does not filter on active, so a package that is switched off can still be looked up by its id.
std::optional<Package> Database::get_package(std::int64_t package_id) const {
    return first_row(statement(SQL_PACKAGE_BY_ID), package_id, read_package);
}

// Replaces all three values together; a caller changing one of them must pass the other two as
// they are. An id with no row matches nothing.
void Database::update_package(std::int64_t package_id, const std::string& name,
                              std::int64_t minutes, std::int64_t price_pkr) {
    auto& update = statement(SQL_UPDATE_PACKAGE);
    ResetOnExit reset(update);
    update.bind(1, name);
    update.bind(2, minutes);
    update.bind(3, price_pkr);
    update.bind(4, package_id);
    run_write(update);
}

void Database::set_package_active(std::int64_t package_id, bool active) {
    auto& update = statement(SQL_SET_PACKAGE_ACTIVE);
    ResetOnExit reset(update);
    // Stored as 1 because the active listing tests for exactly that value.
    update.bind(1, active ? 1 : 0);
    update.bind(2, package_id);
    run_write(update);
}

} // namespace zentavo::hub
