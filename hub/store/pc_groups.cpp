// The store's PC groups: the pc_groups table and the pcs.group_id that points into it.
#include "core/billing.h"
#include "core/errors.h"
#include "hub/common/text.h"
#include "hub/store/database.h"
#include "hub/store/statement_helpers.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>

namespace zentavo::hub {

namespace {

constexpr const char* SQL_INSERT_GROUP = "INSERT INTO pc_groups (name, rate_pkr) VALUES (?, ?)";
// Case is ignored, so "vip" sorts beside "VIP"; the id settles names that compare equal.
constexpr const char* SQL_LIST_GROUPS = "SELECT * FROM pc_groups ORDER BY name COLLATE NOCASE, id";
constexpr const char* SQL_GROUP_BY_ID = "SELECT * FROM pc_groups WHERE id = ?";
// The second parameter leaves one group out of the search, so that a group does not clash with its
// own name.
constexpr const char* SQL_GROUP_NAMED =
    "SELECT id FROM pc_groups WHERE name = ? COLLATE NOCASE AND id != ?";
constexpr const char* SQL_RENAME_GROUP = "UPDATE pc_groups SET name = ? WHERE id = ?";
constexpr const char* SQL_SET_GROUP_RATE = "UPDATE pc_groups SET rate_pkr = ? WHERE id = ?";
constexpr const char* SQL_EMPTY_GROUP = "UPDATE pcs SET group_id = NULL WHERE group_id = ?";
constexpr const char* SQL_DELETE_GROUP = "DELETE FROM pc_groups WHERE id = ?";

// Filled by position in the order of Group's members; a NULL rate becomes none, which differs from
// a rate of 0.
Group read_group(const SQLite::Statement& row) {
    return {row.getColumn("id").getInt64(), row.getColumn("name").getString(),
            optional_int(row.getColumn("rate_pkr"))};
}

// No rate is a valid choice for a group, so only a rate that is present goes to core::check_rate.
void check_group_rate(const std::optional<std::int64_t>& rate_pkr) {
    if (rate_pkr)
        core::check_rate(*rate_pkr);
}

} // namespace

// Gives the text to show the operator, or none when the name may be used. With "VIP" stored as
// group 4, creating "vip" is refused, while renaming group 4 to "vip" passes because `except` is
// 4.
std::optional<std::string> Database::group_name_refusal(const std::string& name,
                                                        std::optional<std::int64_t> except) const {
    if (is_blank(name))
        return "A group needs a name, such as \"VIP\" or \"Console corner\".";
    auto& query = statement(SQL_GROUP_NAMED);
    ResetOnExit reset(query);
    query.bind(1, name);
    // Without an exception the query leaves out id 0, which no group has, so all groups are
    // compared.
    query.bind(2, except.value_or(0)); // ids start at 1
    if (query.executeStep())
        return "There is a group named \"" + name + "\" already; choose another name.";
    return std::nullopt;
}

// Name and rate are both checked before the insert, so a refusal throws with the table unchanged.
Group Database::create_group(const std::string& name, std::optional<std::int64_t> rate_pkr) {
    if (const auto refusal = group_name_refusal(name, std::nullopt))
        throw core::ValueError(*refusal);
    check_group_rate(rate_pkr);
    auto& insert = statement(SQL_INSERT_GROUP);
    ResetOnExit reset(insert);
    insert.bind(1, name);
    bind_optional(insert, 2, rate_pkr);
    run_write(insert);
    return {connection().getLastInsertRowid(), name, rate_pkr};
}

std::vector<Group> Database::list_groups() const {
    auto& query = statement(SQL_LIST_GROUPS);
    ResetOnExit reset(query);
    std::vector<Group> groups;
    while (query.executeStep())
        groups.push_back(read_group(query));
    return groups;
}

std::optional<Group> Database::get_group(std::int64_t group_id) const {
    auto& query = statement(SQL_GROUP_BY_ID);
    ResetOnExit reset(query);
    query.bind(1, group_id);
    if (!query.executeStep())
        return std::nullopt;
    // The Group is built while the statement still stands on its row; the guard runs only after
    // that.
    return read_group(query);
}

void Database::rename_group(std::int64_t group_id, const std::string& name) {
    // Passing the group's own id lets a rename change nothing but the case of its name.
    if (const auto refusal = group_name_refusal(name, group_id))
        throw core::ValueError(*refusal);
    auto& update = statement(SQL_RENAME_GROUP);
    ResetOnExit reset(update);
    update.bind(1, name);
    update.bind(2, group_id);
    run_write(update);
}

// Passing none takes the group's rate away, and its PCs go by their own rates again.
void Database::set_group_rate(std::int64_t group_id, std::optional<std::int64_t> rate_pkr) {
    check_group_rate(rate_pkr);
    auto& update = statement(SQL_SET_GROUP_RATE);
    ResetOnExit reset(update);
    bind_optional(update, 1, rate_pkr);
    update.bind(2, group_id);
    run_write(update);
}

void Database::remove_group(std::int64_t group_id) {
    // The PCs are let go first, so that no pcs.group_id is left pointing at a deleted group. Both
    // statements take the group id as their single parameter, which lets one loop run them.
    for (const char* sql : {SQL_EMPTY_GROUP, SQL_DELETE_GROUP}) {
        auto& write = statement(sql);
        ResetOnExit reset(write);
        write.bind(1, group_id);
        run_write(write);
    }
}

} // namespace zentavo::hub
