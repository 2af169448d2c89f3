// The store's PC registry: the pcs table.
#include "core/errors.h"
#include "core/identity.h"
#include "hub/common/whole_number.h"
#include "hub/store/database.h"
#include "hub/store/pc_label.h"
#include "hub/store/pc_order.h"
#include "hub/store/statement_helpers.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <stdexcept>

namespace zentavo::hub {
namespace {

// A decimal integer, surrounding blanks allowed, as a stored setting holds it.
std::int64_t whole_number_setting(const std::string& key, const std::string& text) {
    // Text that is no whole number throws instead of quietly becoming some rate.
    if (const auto value = whole_number_in(text))
        return *value;
    throw core::ValueError("setting " + key + " must be a whole number, got '" + text + "'");
}

// Where a PC's columns sit in one statement's rows, found by name once for all its rows, as
// SessionColumns are (session_tables.cpp): the dashboard reads every PC every second.
struct PcColumns {
    int id, mac, hardware_id, hostname, pc_number, name, default_rate_pkr, registered, status,
        notes, group_id, retired_at;

    // getColumnIndex throws on a name the statement does not have, so a query read this way must
    // select every column named here, as SELECT * does.
    explicit PcColumns(const SQLite::Statement& query)
        : id(query.getColumnIndex("id"))
        , mac(query.getColumnIndex("mac"))
        , hardware_id(query.getColumnIndex("hardware_id"))
        , hostname(query.getColumnIndex("hostname"))
        , pc_number(query.getColumnIndex("pc_number"))
        , name(query.getColumnIndex("name"))
        , default_rate_pkr(query.getColumnIndex("default_rate_pkr"))
        , registered(query.getColumnIndex("registered"))
        , status(query.getColumnIndex("status"))
        , notes(query.getColumnIndex("notes"))
        , group_id(query.getColumnIndex("group_id"))
        , retired_at(query.getColumnIndex("retired_at")) {}
};

// `at` must have been built from the same statement as `row`; positions taken from another SELECT
// could point at other columns.
PC read_pc(const SQLite::Statement& row, const PcColumns& at) {
    PC pc;
    pc.id = row.getColumn(at.id).getInt64();
    pc.mac = row.getColumn(at.mac).getString();
    pc.hardware_id = row.getColumn(at.hardware_id).getString();
    pc.hostname = row.getColumn(at.hostname).getString();
    pc.pc_number = optional_int(row.getColumn(at.pc_number));
    pc.name = optional_text(row.getColumn(at.name));
    pc.default_rate_pkr = row.getColumn(at.default_rate_pkr).getInt64();
    pc.registered = row.getColumn(at.registered).getInt64() != 0;
    pc.status = row.getColumn(at.status).getString();
    pc.notes = row.getColumn(at.notes).getString();
    pc.group_id = optional_int(row.getColumn(at.group_id));
    pc.retired_at = optional_real(row.getColumn(at.retired_at));
    return pc;
}

// For single rows: it looks the column positions up on each call, which pcs_in_order avoids by
// doing it once for the whole list.
PC read_pc(const SQLite::Statement& row) {
    return read_pc(row, PcColumns(row));
}

// Finds retired PCs as well, which resolve_or_create relies on to bring one back under its old id.
constexpr const char* SQL_PC_BY_MAC = "SELECT * FROM pcs WHERE mac = ?";
constexpr const char* SQL_PC_BY_ID = "SELECT * FROM pcs WHERE id = ?";
// Has no ORDER BY because pcs_in_order sorts the rows itself.
constexpr const char* SQL_LIST_PCS = "SELECT * FROM pcs";
constexpr const char* SQL_PCS_WITH_RATE =
    "SELECT * FROM pcs WHERE default_rate_pkr = ? AND retired_at IS NULL";
// A retired PC does not hold its number, so another PC may take it. Should several PCs share a
// number, the lowest id is given.
constexpr const char* SQL_NUMBER_HOLDER = "SELECT * FROM pcs WHERE pc_number = ? AND id != ? "
                                          "AND retired_at IS NULL ORDER BY id LIMIT 1";
// A returning retired PC starts over as a new one: number, name and group go, the rate is
// the current default.
constexpr const char* SQL_RETURN_RETIRED_PC =
    "UPDATE pcs SET retired_at = NULL, pc_number = NULL, name = NULL, group_id = NULL, "
    "registered = 0, default_rate_pkr = ?, hostname = ?, hardware_id = ? WHERE id = ?";
// Keeps the PC's name, unlike the assign statement below, which writes number and name together;
// both mark the PC registered.
constexpr const char* SQL_RENUMBER_PC = "UPDATE pcs SET pc_number = ?, registered = 1 WHERE id = ?";
constexpr const char* SQL_RENAME_PC = "UPDATE pcs SET name = ? WHERE id = ?";
constexpr const char* SQL_SET_PC_GROUP = "UPDATE pcs SET group_id = ? WHERE id = ?";
// One statement, so that no session can open between the check and the mark.
constexpr const char* SQL_RETIRE_PC =
    "UPDATE pcs SET retired_at = ?1 WHERE id = ?2 AND retired_at IS NULL AND NOT EXISTS "
    "(SELECT 1 FROM sessions WHERE pc_id = ?2 AND ended_at IS NULL)";
constexpr const char* SQL_INSERT_PC =
    "INSERT INTO pcs (mac, hardware_id, hostname, default_rate_pkr, status) "
    "VALUES (?, ?, ?, ?, 'offline')";
// Touches only what the machine reports about itself; number, name, group and rate are the
// operator's and stay.
constexpr const char* SQL_UPDATE_PC_IDENTITY =
    "UPDATE pcs SET hostname = ?, hardware_id = ? WHERE id = ?";
constexpr const char* SQL_ASSIGN_PC_NUMBER =
    "UPDATE pcs SET pc_number = ?, name = ?, registered = 1 WHERE id = ?";
constexpr const char* SQL_SET_PC_STATUS = "UPDATE pcs SET status = ? WHERE id = ?";
constexpr const char* SQL_SET_PC_RATE = "UPDATE pcs SET default_rate_pkr = ? WHERE id = ?";

// Expects a statement that is already bound and not yet stepped; the caller holds the guard that
// resets it.
std::vector<PC> pcs_in_order(SQLite::Statement& query) {
    const PcColumns at(query);
    std::vector<PC> pcs;
    while (query.executeStep())
        pcs.push_back(read_pc(query, at));
    std::sort(pcs.begin(), pcs.end(), [](const PC& a, const PC& b) {
        // The keys only refer to the two PCs' numbers and names, so they are made for this one
        // call and not kept.
        return listed_before({a.pc_number, a.name, a.id}, {b.pc_number, b.name, b.id});
    });
    return pcs;
}

} // namespace

std::optional<PC> Database::get_pc_by_mac(const std::string& mac) const {
    return first_row(statement(SQL_PC_BY_MAC), mac, read_pc);
}

std::optional<PC> Database::get_pc(std::int64_t pc_id) const {
    return first_row(statement(SQL_PC_BY_ID), pc_id, read_pc);
}

// Finds the PC by its MAC and takes one of three ways: a retired PC is returned to service as if
// new, a known one has its host name and hardware id refreshed, and an unknown one is inserted. So
// a machine that comes back with another host name keeps its id, number and name, unless it had
// been retired.
PC Database::resolve_or_create(const std::string& mac, const std::string& hardware_id,
                               const std::string& hostname) {
    if (const auto known = get_pc_by_mac(mac); known && known->retired_at) {
        // Read before the update, so a setting that is not a whole number throws while the PC is
        // still retired and unchanged.
        const auto rate =
            whole_number_setting("default_rate_pkr", get_setting("default_rate_pkr", "100"));
        auto& update = statement(SQL_RETURN_RETIRED_PC);
        ResetOnExit reset(update);
        update.bind(1, rate);
        update.bind(2, hostname);
        update.bind(3, hardware_id);
        update.bind(4, known->id);
        run_write(update);
    } else if (known) {
        // Writes only when something differs, so a PC that reconnects unchanged costs no write.
        if (known->hostname != hostname || known->hardware_id != hardware_id) {
            auto& update = statement(SQL_UPDATE_PC_IDENTITY);
            ResetOnExit reset(update);
            update.bind(1, hostname);
            update.bind(2, hardware_id);
            update.bind(3, known->id);
            run_write(update);
        }
    } else {
        // Only a new or returning PC takes the default rate; one already in service keeps its own,
        // whatever the setting says now.
        const auto rate =
            whole_number_setting("default_rate_pkr", get_setting("default_rate_pkr", "100"));
        auto& insert = statement(SQL_INSERT_PC);
        ResetOnExit reset(insert);
        insert.bind(1, mac);
        insert.bind(2, hardware_id);
        insert.bind(3, hostname);
        insert.bind(4, rate);
        run_write(insert);
    }
    // Read back in all three cases, because `known` holds the values from before the write and a
    // new row has an id and column defaults that only the table knows.
    auto pc = get_pc_by_mac(mac);
    // Each way above leaves a row with this MAC, so a miss means a broken assumption in the
    // program and not bad input.
    if (!pc)
        throw std::logic_error("the PC just written is missing: " + mac);
    return *pc;
}

PC Database::resolve_or_create(const core::Identity& identity) {
    return resolve_or_create(identity.mac(), identity.hardware_id(), identity.hostname());
}

// Retired PCs are included; a caller that wants only those in service has to look at retired_at.
std::vector<PC> Database::list_pcs() const {
    auto& query = statement(SQL_LIST_PCS);
    ResetOnExit reset(query);
    return pcs_in_order(query);
}

// Compares the PC's own default rate, not its group's, and leaves retired PCs out.
std::vector<PC> Database::pcs_with_rate(std::int64_t rate_pkr) const {
    auto& query = statement(SQL_PCS_WITH_RATE);
    ResetOnExit reset(query);
    query.bind(1, rate_pkr);
    return pcs_in_order(query);
}

// Gives the PC in service that has this number, or none when it is free. `except` names a PC to
// overlook, so that giving a PC the number it already has is no clash.
std::optional<PC> Database::number_holder(std::int64_t pc_number,
                                          std::optional<std::int64_t> except) const {
    auto& query = statement(SQL_NUMBER_HOLDER);
    ResetOnExit reset(query);
    query.bind(1, pc_number);
    query.bind(2, except.value_or(0)); // ids start at 1
    if (!query.executeStep())
        return std::nullopt;
    return read_pc(query);
}

// Returns quietly when the number is free or is held by pc_id itself. If an unnamed PC holds 5,
// its label is "PC 5", and the message tells the operator to renumber that one or choose another
// number.
void Database::check_number_free(std::int64_t pc_number, std::int64_t pc_id) const {
    const std::optional<PC> holder = number_holder(pc_number, pc_id);
    if (!holder)
        return;
    const std::string label = pc_label(*holder);
    throw core::ValueError("Number " + std::to_string(pc_number) + " is already taken by " + label +
                           ". Give this PC another number, or renumber " + label + " first.");
}

void Database::assign_pc_number(std::int64_t pc_id, std::int64_t pc_number,
                                const std::string& name) {
    // Comes before the update, so a taken number throws with both number and name unchanged.
    check_number_free(pc_number, pc_id);
    auto& update = statement(SQL_ASSIGN_PC_NUMBER);
    ResetOnExit reset(update);
    update.bind(1, pc_number);
    update.bind(2, name);
    update.bind(3, pc_id);
    run_write(update);
}

void Database::renumber_pc(std::int64_t pc_id, std::int64_t pc_number) {
    check_number_free(pc_number, pc_id);
    auto& update = statement(SQL_RENUMBER_PC);
    ResetOnExit reset(update);
    update.bind(1, pc_number);
    update.bind(2, pc_id);
    run_write(update);
}

// An empty name is stored as it is; pc_label and listed_before both treat it as no name, so the PC
// shows its number again.
void Database::rename_pc(std::int64_t pc_id, const std::string& name) {
    auto& update = statement(SQL_RENAME_PC);
    ResetOnExit reset(update);
    update.bind(1, name);
    update.bind(2, pc_id);
    run_write(update);
}

void Database::set_pc_group(std::int64_t pc_id, std::optional<std::int64_t> group_id) {
    // The group may have been removed since the operator was shown the choice. None skips the
    // check and takes the PC out of its group.
    if (group_id && !get_group(*group_id))
        throw core::ValueError("There is no such group any more; choose another one.");
    auto& update = statement(SQL_SET_PC_GROUP);
    ResetOnExit reset(update);
    bind_optional(update, 1, group_id);
    update.bind(2, pc_id);
    run_write(update);
}

// Marks the PC retired unless it has an open session, in which case it throws. The update makes
// that decision itself; what follows only finds out why nothing changed.
void Database::retire_pc(std::int64_t pc_id, double at) {
    {
        auto& update = statement(SQL_RETIRE_PC);
        ResetOnExit reset(update);
        update.bind(1, at);
        // Bound once but used twice in the statement: for the PC's own row and for the search of
        // its sessions.
        update.bind(2, pc_id);
        run_write(update);
    }
    // No changed row can mean an open session, a PC already retired or an unknown id. Only the
    // first is an error, so the other two return as quietly as a success, and the earlier
    // retired_at stays. The count covers the connection's latest write, so no other write may come
    // between the update and this line.
    if (connection().getChanges() > 0 || !get_active_session(pc_id))
        return;
    // The registry is asked for the PC so that the message can name it as the operator knows it.
    const std::string label = pc_label(pc_id, get_pc(pc_id));
    throw core::ValueError(label + " has a session running. End and settle it before retiring "
                                   "the PC.");
}

void Database::set_pc_status(std::int64_t pc_id, const std::string& status) {
    auto& update = statement(SQL_SET_PC_STATUS);
    ResetOnExit reset(update);
    update.bind(1, status);
    update.bind(2, pc_id);
    run_write(update);
}

// Changes the PC's own rate only; a rate set on its group is kept in pc_groups and stays as it is.
void Database::set_pc_rate(std::int64_t pc_id, std::int64_t rate_pkr) {
    auto& update = statement(SQL_SET_PC_RATE);
    ResetOnExit reset(update);
    update.bind(1, rate_pkr);
    update.bind(2, pc_id);
    run_write(update);
}

} // namespace zentavo::hub
