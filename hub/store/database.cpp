#include "hub/store/database.h"

#include "core/constants.h"
#include "core/errors.h"
#include "core/identity.h"
#include "core/platform.h"
#include "core/security.h"
#include "hub/common/whole_number.h"
#include "hub/store/admin_password.h"
#include "hub/store/pc_label.h"
#include "hub/store/pc_order.h"
#include "hub/store/schema.h"
#include "hub/store/setting_defaults.h"
#include "hub/store/statement_helpers.h"
#include "hub/store/write_obstacle.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <system_error>

namespace zentavo::hub {
namespace {

// The connection is only ever used on the event-loop thread, so SQLite's per-connection mutex,
// which it otherwise takes on every call (every column of every row read), guards nothing.
const int OPEN_FLAGS = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX;

// How long a statement waits for a lock held by another process (a backup tool, say) before
// it fails; the hub itself never holds one across calls.
constexpr int BUSY_TIMEOUT_MS = 5000;

// Free space the WAL may grow into before its automatic checkpoint (1000 pages of 4 KiB).
constexpr std::uintmax_t WAL_ROOM_BYTES = 1000 * 4096;

// Nearest whole number, halves to the even neighbour (30.5 -> 30, 31.5 -> 32), independent of
// the floating-point environment's rounding mode.
std::int64_t round_half_even(double value) {
    double whole = std::floor(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    return static_cast<std::int64_t>(whole);
}

// A decimal integer, surrounding blanks allowed, as a stored setting holds it.
std::int64_t whole_number_setting(const std::string& key, const std::string& text) {
    if (const auto value = whole_number_in(text))
        return *value;
    throw core::ValueError("setting " + key + " must be a whole number, got '" + text + "'");
}

// Where a record's columns sit in one statement's rows, found by name once for all the rows a
// statement returns: SQLiteCpp's lookup by name builds a string and searches a map each time,
// which costs more than reading the value, and the dashboard reads every PC and open session
// every second. By name, since a migrated sessions table has its later columns at the end.
struct PcColumns {
    int id, mac, hardware_id, hostname, pc_number, name, default_rate_pkr, registered, status,
        notes, group_id, retired_at;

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

struct SessionColumns {
    int id, pc_id, mode, started_at, ended_at, planned_minutes, rate_pkr, package_id,
        package_minutes, package_price, prepaid_amount, used_minutes, amount_pkr, paid;

    explicit SessionColumns(const SQLite::Statement& query)
        : id(query.getColumnIndex("id"))
        , pc_id(query.getColumnIndex("pc_id"))
        , mode(query.getColumnIndex("mode"))
        , started_at(query.getColumnIndex("started_at"))
        , ended_at(query.getColumnIndex("ended_at"))
        , planned_minutes(query.getColumnIndex("planned_minutes"))
        , rate_pkr(query.getColumnIndex("rate_pkr"))
        , package_id(query.getColumnIndex("package_id"))
        , package_minutes(query.getColumnIndex("package_minutes"))
        , package_price(query.getColumnIndex("package_price"))
        , prepaid_amount(query.getColumnIndex("prepaid_amount"))
        , used_minutes(query.getColumnIndex("used_minutes"))
        , amount_pkr(query.getColumnIndex("amount_pkr"))
        , paid(query.getColumnIndex("paid")) {}
};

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

PC read_pc(const SQLite::Statement& row) {
    return read_pc(row, PcColumns(row));
}

Session read_session(const SQLite::Statement& row, const SessionColumns& at) {
    Session session;
    session.id = row.getColumn(at.id).getInt64();
    session.pc_id = row.getColumn(at.pc_id).getInt64();
    session.mode = row.getColumn(at.mode).getString();
    session.started_at = row.getColumn(at.started_at).getDouble();
    session.ended_at = optional_real(row.getColumn(at.ended_at));
    session.planned_minutes = row.getColumn(at.planned_minutes).getInt64();
    session.rate_pkr = row.getColumn(at.rate_pkr).getInt64();
    session.package_id = optional_int(row.getColumn(at.package_id));
    session.package_minutes = optional_int(row.getColumn(at.package_minutes));
    session.package_price = optional_int(row.getColumn(at.package_price));
    session.prepaid_amount = optional_int(row.getColumn(at.prepaid_amount));
    session.used_minutes = optional_real(row.getColumn(at.used_minutes));
    session.amount_pkr = optional_int(row.getColumn(at.amount_pkr));
    session.paid = row.getColumn(at.paid).getInt64() != 0;
    return session;
}

Session read_session(const SQLite::Statement& row) {
    return read_session(row, SessionColumns(row));
}

Extension read_extension(const SQLite::Statement& row) {
    Extension extension;
    extension.id = row.getColumn("id").getInt64();
    extension.session_id = row.getColumn("session_id").getInt64();
    extension.minutes = row.getColumn("minutes").getInt64();
    extension.source = row.getColumn("source").getString();
    extension.created_at = row.getColumn("created_at").getDouble();
    extension.cost_pkr = row.getColumn("cost_pkr").getInt64();
    return extension;
}

Package read_package(const SQLite::Statement& row) {
    Package package;
    package.id = row.getColumn("id").getInt64();
    package.name = row.getColumn("name").getString();
    package.minutes = row.getColumn("minutes").getInt64();
    package.price_pkr = row.getColumn("price_pkr").getInt64();
    package.active = row.getColumn("active").getInt64() != 0;
    return package;
}

AuditEvent read_audit_event(const SQLite::Statement& row) {
    AuditEvent event;
    event.id = row.getColumn("id").getInt64();
    event.ts = row.getColumn("ts").getDouble();
    event.pc_id = optional_int(row.getColumn("pc_id"));
    event.event = row.getColumn("event").getString();
    event.detail = optional_text(row.getColumn("detail"));
    event.actor = {origin_from_name(optional_text(row.getColumn("origin"))),
                   optional_text(row.getColumn("user_name")).value_or("")};
    return event;
}

std::string label_of_row(const SQLite::Statement& row) {
    return pc_label(row.getColumn("pc_id").getInt64(), optional_int(row.getColumn("pc_number")),
                    optional_text(row.getColumn("name")));
}

// The record of the first row of a query bound to one key; none when there is no row.
template <typename Record, typename Key>
std::optional<Record> first_row(SQLite::Statement& query, const Key& key,
                                Record (*read)(const SQLite::Statement&)) {
    ResetOnExit reset(query);
    query.bind(1, key);
    if (!query.executeStep())
        return std::nullopt;
    return read(query);
}

// Runs a query bound to (start, end) and turns every row into a record.
template <typename Record, typename Read>
std::vector<Record> rows_in_window(SQLite::Statement& query, double start, double end, Read read) {
    ResetOnExit reset(query);
    query.bind(1, start);
    query.bind(2, end);
    std::vector<Record> records;
    while (query.executeStep())
        records.push_back(read(query));
    return records;
}

// Every revenue query reads the sessions that ended in the half-open window [?1, ?2).
#define ENDED_IN_WINDOW " s.ended_at IS NOT NULL AND s.ended_at >= ?1 AND s.ended_at < ?2 "

constexpr const char* SQL_GET_SETTING = "SELECT value FROM settings WHERE key = ?";
constexpr const char* SQL_SET_SETTING = "INSERT INTO settings (key, value) VALUES (?, ?) "
                                        "ON CONFLICT (key) DO UPDATE SET value = excluded.value";
constexpr const char* SQL_ADD_SETTING =
    "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT (key) DO NOTHING";

constexpr const char* SQL_PC_BY_MAC = "SELECT * FROM pcs WHERE mac = ?";
constexpr const char* SQL_PC_BY_ID = "SELECT * FROM pcs WHERE id = ?";
constexpr const char* SQL_LIST_PCS = "SELECT * FROM pcs";
constexpr const char* SQL_PCS_WITH_RATE =
    "SELECT * FROM pcs WHERE default_rate_pkr = ? AND retired_at IS NULL";
constexpr const char* SQL_NUMBER_HOLDER = "SELECT * FROM pcs WHERE pc_number = ? AND id != ? "
                                          "AND retired_at IS NULL ORDER BY id LIMIT 1";
// A returning retired PC starts over as a new one: number, name and group go, the rate is
// the current default.
constexpr const char* SQL_RETURN_RETIRED_PC =
    "UPDATE pcs SET retired_at = NULL, pc_number = NULL, name = NULL, group_id = NULL, "
    "registered = 0, default_rate_pkr = ?, hostname = ?, hardware_id = ? WHERE id = ?";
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
constexpr const char* SQL_UPDATE_PC_IDENTITY =
    "UPDATE pcs SET hostname = ?, hardware_id = ? WHERE id = ?";
constexpr const char* SQL_ASSIGN_PC_NUMBER =
    "UPDATE pcs SET pc_number = ?, name = ?, registered = 1 WHERE id = ?";
constexpr const char* SQL_SET_PC_STATUS = "UPDATE pcs SET status = ? WHERE id = ?";
constexpr const char* SQL_SET_PC_RATE = "UPDATE pcs SET default_rate_pkr = ? WHERE id = ?";

constexpr const char* SQL_INSERT_SESSION =
    "INSERT INTO sessions (pc_id, mode, started_at, planned_minutes, rate_pkr, package_id, "
    "package_minutes, package_price, prepaid_amount) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* SQL_SESSION_BY_ID = "SELECT * FROM sessions WHERE id = ?";
constexpr const char* SQL_ACTIVE_SESSION =
    "SELECT * FROM sessions WHERE pc_id = ? AND ended_at IS NULL ORDER BY id DESC LIMIT 1";
// Ordered as the partial index is, so SQLite scans it and sorts nothing.
constexpr const char* SQL_ACTIVE_SESSIONS =
    "SELECT * FROM sessions WHERE ended_at IS NULL ORDER BY pc_id, id";
constexpr const char* SQL_END_SESSION =
    "UPDATE sessions SET ended_at = ?, used_minutes = ?, amount_pkr = ? WHERE id = ?";

constexpr const char* SQL_INSERT_EXTENSION =
    "INSERT INTO extensions (session_id, minutes, source, created_at, cost_pkr) "
    "VALUES (?, ?, ?, ?, ?)";
constexpr const char* SQL_EXTENSION_BY_ID = "SELECT * FROM extensions WHERE id = ?";
constexpr const char* SQL_EXTENSION_TOTALS =
    "SELECT COALESCE(SUM(minutes), 0) AS minutes, COALESCE(SUM(cost_pkr), 0) AS cost_pkr "
    "FROM extensions WHERE session_id = ?";
// One pass for all open sessions; SQLite builds a transient index for the join.
constexpr const char* SQL_OPEN_SESSION_TOTALS =
    "SELECT s.id AS session_id, COALESCE(SUM(e.minutes), 0) AS minutes, "
    "COALESCE(SUM(e.cost_pkr), 0) AS cost_pkr FROM sessions s "
    "LEFT JOIN extensions e ON e.session_id = s.id WHERE s.ended_at IS NULL GROUP BY s.id";

constexpr const char* SQL_INSERT_PACKAGE =
    "INSERT INTO packages (name, minutes, price_pkr) VALUES (?, ?, ?)";
constexpr const char* SQL_ALL_PACKAGES = "SELECT * FROM packages ORDER BY id";
constexpr const char* SQL_ACTIVE_PACKAGES = "SELECT * FROM packages WHERE active = 1 ORDER BY id";
constexpr const char* SQL_PACKAGE_BY_ID = "SELECT * FROM packages WHERE id = ?";
constexpr const char* SQL_UPDATE_PACKAGE =
    "UPDATE packages SET name = ?, minutes = ?, price_pkr = ? WHERE id = ?";
constexpr const char* SQL_SET_PACKAGE_ACTIVE = "UPDATE packages SET active = ? WHERE id = ?";

constexpr const char* SQL_INSERT_AUDIT =
    "INSERT INTO audit_log (ts, pc_id, event, detail, origin, user_name) VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* SQL_LIST_AUDIT = "SELECT * FROM audit_log ORDER BY id DESC LIMIT ?";
constexpr const char* SQL_LATEST_AUDIT_ID = "SELECT COALESCE(MAX(id), 0) FROM audit_log";

// Minute sums are added up as REAL by TOTAL (0.0 over no rows or nulls only) and rounded here,
// half to even, since SQLite's round() sends halves away from zero.
constexpr const char* SQL_REVENUE_SUMMARY =
    "SELECT COUNT(*) AS sessions, COALESCE(SUM(s.amount_pkr), 0) AS revenue_pkr, "
    "TOTAL(s.used_minutes) AS minutes FROM sessions s WHERE" ENDED_IN_WINDOW;
constexpr const char* SQL_REVENUE_BY_DAY =
    "SELECT strftime('%Y-%m-%d', s.ended_at, 'unixepoch', 'localtime') AS day, "
    "COUNT(*) AS sessions, COALESCE(SUM(s.amount_pkr), 0) AS revenue_pkr "
    "FROM sessions s WHERE" ENDED_IN_WINDOW "GROUP BY day ORDER BY day";
constexpr const char* SQL_REVENUE_BY_PC =
    "SELECT s.pc_id AS pc_id, p.pc_number AS pc_number, p.name AS name, COUNT(*) AS sessions, "
    "COALESCE(SUM(s.amount_pkr), 0) AS revenue_pkr, TOTAL(s.used_minutes) AS minutes "
    "FROM sessions s LEFT JOIN pcs p ON p.id = s.pc_id WHERE" ENDED_IN_WINDOW
    "GROUP BY s.pc_id ORDER BY revenue_pkr DESC, s.pc_id";
constexpr const char* SQL_REVENUE_BY_MODE =
    "SELECT s.mode AS mode, COUNT(*) AS sessions, COALESCE(SUM(s.amount_pkr), 0) AS revenue_pkr "
    "FROM sessions s WHERE" ENDED_IN_WINDOW "GROUP BY s.mode ORDER BY revenue_pkr DESC, s.mode";
constexpr const char* SQL_SESSIONS_IN_RANGE =
    "SELECT s.id AS id, s.pc_id AS pc_id, p.pc_number AS pc_number, p.name AS name, "
    "s.mode AS mode, s.started_at AS started_at, s.ended_at AS ended_at, "
    "s.used_minutes AS used_minutes, s.amount_pkr AS amount_pkr "
    "FROM sessions s LEFT JOIN pcs p ON p.id = s.pc_id WHERE" ENDED_IN_WINDOW
    "ORDER BY s.ended_at, s.id";

#undef ENDED_IN_WINDOW

// Per connection, so at every open and before any table is touched.
void configure(SQLite::Database& db) {
    // A library built without foreign-key support ignores the pragma; refuse to run on it.
    db.exec("PRAGMA foreign_keys = ON");
    if (db.execAndGet("PRAGMA foreign_keys").getInt() != 1)
        throw std::runtime_error("this SQLite library does not enforce foreign keys");
    // WAL with a full sync at every commit: a write is on disk when its call returns, even
    // across a power cut, and readers never wait for the writer. This is also the first
    // statement that reads the file, so a file that is not a database fails here.
    db.execAndGet("PRAGMA journal_mode = WAL");
    db.exec("PRAGMA synchronous = FULL");
    // SQLite quietly opens a file it may not write for reading only; the hub must write.
    if (sqlite3_db_readonly(db.getHandle(), "main") == 1)
        throw SQLite::Exception("attempt to write a readonly database", SQLITE_READONLY);
}

// An open that failed because the folder or the file cannot be written says so and names it;
// SQLite alone would only say "unable to open database file". SQLite's code stays.
[[noreturn]] void throw_open_failure(const std::string& path, const SQLite::Exception& error) {
    if (const auto obstacle = write_obstacle(path))
        throw SQLite::Exception(*obstacle + " (" + error.what() + ")", error.getErrorCode());
    if (is_write_refusal(error.getErrorCode()))
        throw StoreWriteError(error.what());
    throw error;
}

// One try of a write statement: none when it went through, else the file's refusal, with the
// statement reset for another try. Any other error is thrown.
std::optional<SQLite::Exception> try_write(SQLite::Statement& write) {
    try {
        write.exec();
        return std::nullopt;
    } catch (const SQLite::Exception& error) {
        if (!is_write_refusal(error.getErrorCode()))
            throw;
        write.tryReset();
        return error;
    }
}

} // namespace

Database::Database(const std::string& path)
    : folder_(std::filesystem::absolute(core::platform::path_from_utf8(path)).parent_path()) {
    try {
        db_ = std::make_unique<SQLite::Database>(path, OPEN_FLAGS, BUSY_TIMEOUT_MS);
        configure(*db_);
        apply_schema(*db_);
    } catch (const SQLite::Exception& error) {
        db_.reset();
        throw_open_failure(path, error);
    }
    load_open_session_totals();
    space_is_short_ = !has_room_for_wal();
}

Database::~Database() = default;

SQLite::Database& Database::connection() const {
    if (!db_)
        throw std::logic_error("the store is closed");
    return *db_;
}

SQLite::Statement& Database::statement(std::string_view sql) const {
    auto& open = connection();
    auto& slot = statements_[sql];
    if (!slot)
        slot = std::make_unique<SQLite::Statement>(open, std::string(sql));
    return *slot;
}

Database::ReadSnapshot::ReadSnapshot(const Database& store)
    : store_(store) {
    store_.connection().exec("BEGIN");
}

Database::ReadSnapshot::~ReadSnapshot() {
    // A read transaction has nothing to keep, so its end cannot lose anything.
    if (store_.db_)
        store_.db_->tryExec("COMMIT");
}

void Database::run_write(SQLite::Statement& write) {
    // Short of space the WAL must not hold more than one write: it grows until the disk is
    // full, long before its automatic checkpoint at 1000 pages, and then the file has no room
    // left to take the WAL's pages in. Folded in before each write, it gives its space back.
    if (space_is_short_)
        give_back_wal_space();
    std::optional<SQLite::Exception> refused = try_write(write);
    if (refused && is_space_refusal(refused->getErrorCode())) {
        space_is_short_ = true;
        // A full disk rolls the statement back whole, so one more try cannot store it twice.
        if (sqlite3_get_autocommit(connection().getHandle()) != 0 && give_back_wal_space())
            refused = try_write(write);
    }
    if (refused) {
        StoreWriteError error(refused->what());
        write_failure_ = error.what();
        throw error;
    }
    write_failure_.reset();
    if (space_is_short_)
        space_is_short_ = !has_room_for_wal();
}

bool Database::has_room_for_wal() const {
    std::error_code unknown;
    const auto space = std::filesystem::space(folder_, unknown);
    return !unknown && space.available >= WAL_ROOM_BYTES;
}

bool Database::give_back_wal_space() {
    try {
        SQLite::Statement checkpoint(connection(), "PRAGMA wal_checkpoint(TRUNCATE)");
        // The first column is 1 when a reader kept the checkpoint from finishing.
        return checkpoint.executeStep() && checkpoint.getColumn(0).getInt() == 0;
    } catch (const SQLite::Exception&) {
        return false; // not even the file has room for the WAL's pages
    }
}

void Database::close() {
    open_session_totals_.clear();
    statements_.clear();
    db_.reset();
}

// --- settings ---

std::optional<std::string> Database::get_setting(const std::string& key) const {
    auto& query = statement(SQL_GET_SETTING);
    ResetOnExit reset(query);
    query.bind(1, key);
    if (!query.executeStep())
        return std::nullopt;
    return query.getColumn("value").getString();
}

std::string Database::get_setting(const std::string& key, const std::string& fallback) const {
    return get_setting(key).value_or(fallback);
}

void Database::set_setting(const std::string& key, const std::string& value) {
    auto& query = statement(SQL_SET_SETTING);
    ResetOnExit reset(query);
    query.bind(1, key);
    query.bind(2, value);
    run_write(query);
}

std::optional<std::string> Database::ensure_defaults() {
    auto& add = statement(SQL_ADD_SETTING);
    for (const auto& [key, value] : SETTING_DEFAULTS) {
        ResetOnExit reset(add);
        add.bind(1, std::string(key));
        add.bind(2, std::string(value));
        run_write(add);
    }
    // Rewritten only when it differs, so that a hub on a full disk still starts on its file.
    if (get_setting("zone_secret") != core::zone_secret())
        set_setting("zone_secret", core::zone_secret());
    if (get_setting("admin_pass_hash"))
        return std::nullopt;
    const auto password = initial_admin_password();
    {
        ResetOnExit reset(add);
        add.bind(1, std::string("admin_pass_hash"));
        add.bind(2, core::hash_password(password.clear_text));
        run_write(add);
    }
    if (!password.generated)
        return std::nullopt;
    return password.clear_text;
}

// --- PC registry ---

std::optional<PC> Database::get_pc_by_mac(const std::string& mac) const {
    return first_row(statement(SQL_PC_BY_MAC), mac, read_pc);
}

std::optional<PC> Database::get_pc(std::int64_t pc_id) const {
    return first_row(statement(SQL_PC_BY_ID), pc_id, read_pc);
}

PC Database::resolve_or_create(const std::string& mac, const std::string& hardware_id,
                               const std::string& hostname) {
    if (const auto known = get_pc_by_mac(mac); known && known->retired_at) {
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
        if (known->hostname != hostname || known->hardware_id != hardware_id) {
            auto& update = statement(SQL_UPDATE_PC_IDENTITY);
            ResetOnExit reset(update);
            update.bind(1, hostname);
            update.bind(2, hardware_id);
            update.bind(3, known->id);
            run_write(update);
        }
    } else {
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
    auto pc = get_pc_by_mac(mac);
    if (!pc)
        throw std::logic_error("the PC just written is missing: " + mac);
    return *pc;
}

PC Database::resolve_or_create(const core::Identity& identity) {
    return resolve_or_create(identity.mac(), identity.hardware_id(), identity.hostname());
}

namespace {

std::vector<PC> pcs_in_order(SQLite::Statement& query) {
    const PcColumns at(query);
    std::vector<PC> pcs;
    while (query.executeStep())
        pcs.push_back(read_pc(query, at));
    std::sort(pcs.begin(), pcs.end(), [](const PC& a, const PC& b) {
        return listed_before({a.pc_number, a.name, a.id}, {b.pc_number, b.name, b.id});
    });
    return pcs;
}

} // namespace

std::vector<PC> Database::list_pcs() const {
    auto& query = statement(SQL_LIST_PCS);
    ResetOnExit reset(query);
    return pcs_in_order(query);
}

std::vector<PC> Database::pcs_with_rate(std::int64_t rate_pkr) const {
    auto& query = statement(SQL_PCS_WITH_RATE);
    ResetOnExit reset(query);
    query.bind(1, rate_pkr);
    return pcs_in_order(query);
}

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

void Database::rename_pc(std::int64_t pc_id, const std::string& name) {
    auto& update = statement(SQL_RENAME_PC);
    ResetOnExit reset(update);
    update.bind(1, name);
    update.bind(2, pc_id);
    run_write(update);
}

void Database::set_pc_group(std::int64_t pc_id, std::optional<std::int64_t> group_id) {
    if (group_id && !get_group(*group_id))
        throw core::ValueError("There is no such group any more; choose another one.");
    auto& update = statement(SQL_SET_PC_GROUP);
    ResetOnExit reset(update);
    bind_optional(update, 1, group_id);
    update.bind(2, pc_id);
    run_write(update);
}

void Database::retire_pc(std::int64_t pc_id, double at) {
    {
        auto& update = statement(SQL_RETIRE_PC);
        ResetOnExit reset(update);
        update.bind(1, at);
        update.bind(2, pc_id);
        run_write(update);
    }
    if (connection().getChanges() > 0 || !get_active_session(pc_id))
        return;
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

void Database::set_pc_rate(std::int64_t pc_id, std::int64_t rate_pkr) {
    auto& update = statement(SQL_SET_PC_RATE);
    ResetOnExit reset(update);
    update.bind(1, rate_pkr);
    update.bind(2, pc_id);
    run_write(update);
}

// --- sessions and extensions ---

Session Database::create_session(std::int64_t pc_id, const std::string& mode, double started_at,
                                 std::int64_t planned_minutes, std::int64_t rate_pkr,
                                 std::optional<std::int64_t> package_id,
                                 std::optional<std::int64_t> package_minutes,
                                 std::optional<std::int64_t> package_price,
                                 std::optional<std::int64_t> prepaid_amount) {
    {
        auto& insert = statement(SQL_INSERT_SESSION);
        ResetOnExit reset(insert);
        insert.bind(1, pc_id);
        insert.bind(2, mode);
        insert.bind(3, started_at);
        insert.bind(4, planned_minutes);
        insert.bind(5, rate_pkr);
        bind_optional(insert, 6, package_id);
        bind_optional(insert, 7, package_minutes);
        bind_optional(insert, 8, package_price);
        bind_optional(insert, 9, prepaid_amount);
        run_write(insert);
    }
    const auto id = connection().getLastInsertRowid();
    open_session_totals_[id] = {};
    auto session = get_session(id);
    if (!session)
        throw std::logic_error("the session just written is missing");
    return *session;
}

std::optional<Session> Database::get_session(std::int64_t session_id) const {
    return first_row(statement(SQL_SESSION_BY_ID), session_id, read_session);
}

std::optional<Session> Database::get_active_session(std::int64_t pc_id) const {
    return first_row(statement(SQL_ACTIVE_SESSION), pc_id, read_session);
}

std::vector<Session> Database::list_active_sessions() const {
    auto& query = statement(SQL_ACTIVE_SESSIONS);
    ResetOnExit reset(query);
    const SessionColumns at(query);
    std::vector<Session> sessions;
    while (query.executeStep())
        sessions.push_back(read_session(query, at));
    return sessions;
}

std::optional<Session> Database::end_session(std::int64_t session_id, double ended_at,
                                             double used_minutes, std::int64_t amount_pkr) {
    {
        auto& update = statement(SQL_END_SESSION);
        ResetOnExit reset(update);
        update.bind(1, ended_at);
        update.bind(2, used_minutes);
        update.bind(3, amount_pkr);
        update.bind(4, session_id);
        run_write(update);
    }
    open_session_totals_.erase(session_id);
    return get_session(session_id);
}

Extension Database::add_extension(std::int64_t session_id, std::int64_t minutes,
                                  const std::string& source, double created_at,
                                  std::int64_t cost_pkr) {
    {
        auto& insert = statement(SQL_INSERT_EXTENSION);
        ResetOnExit reset(insert);
        insert.bind(1, session_id);
        insert.bind(2, minutes);
        insert.bind(3, source);
        insert.bind(4, created_at);
        insert.bind(5, cost_pkr);
        run_write(insert);
    }
    if (const auto open = open_session_totals_.find(session_id);
        open != open_session_totals_.end()) {
        open->second.minutes += minutes;
        open->second.cost_pkr += cost_pkr;
    }
    auto& query = statement(SQL_EXTENSION_BY_ID);
    ResetOnExit reset(query);
    query.bind(1, connection().getLastInsertRowid());
    if (!query.executeStep())
        throw std::logic_error("the extension just written is missing");
    return read_extension(query);
}

void Database::load_open_session_totals() {
    SQLite::Statement query(connection(), SQL_OPEN_SESSION_TOTALS);
    while (query.executeStep())
        open_session_totals_[query.getColumn("session_id").getInt64()] = {
            query.getColumn("minutes").getInt64(), query.getColumn("cost_pkr").getInt64()};
}

Database::ExtensionTotals Database::extension_totals(std::int64_t session_id) const {
    if (const auto open = open_session_totals_.find(session_id); open != open_session_totals_.end())
        return open->second;
    auto& query = statement(SQL_EXTENSION_TOTALS);
    ResetOnExit reset(query);
    query.bind(1, session_id);
    query.executeStep();
    return {query.getColumn("minutes").getInt64(), query.getColumn("cost_pkr").getInt64()};
}

std::int64_t Database::total_extension_minutes(std::int64_t session_id) const {
    return extension_totals(session_id).minutes;
}

std::int64_t Database::total_extension_cost(std::int64_t session_id) const {
    return extension_totals(session_id).cost_pkr;
}

// --- packages ---

Package Database::create_package(const std::string& name, std::int64_t minutes,
                                 std::int64_t price_pkr) {
    auto& insert = statement(SQL_INSERT_PACKAGE);
    ResetOnExit reset(insert);
    insert.bind(1, name);
    insert.bind(2, minutes);
    insert.bind(3, price_pkr);
    run_write(insert);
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

std::optional<Package> Database::get_package(std::int64_t package_id) const {
    return first_row(statement(SQL_PACKAGE_BY_ID), package_id, read_package);
}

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
    update.bind(1, active ? 1 : 0);
    update.bind(2, package_id);
    run_write(update);
}

// --- audit log ---

void Database::record_audit(double ts, std::optional<std::int64_t> pc_id, const std::string& event,
                            const std::string& detail, const Actor& actor) {
    auto& insert = statement(SQL_INSERT_AUDIT);
    ResetOnExit reset(insert);
    insert.bind(1, ts);
    bind_optional(insert, 2, pc_id);
    insert.bind(3, event);
    insert.bind(4, detail);
    insert.bind(5, std::string(origin_name(actor.origin)));
    if (actor.user.empty())
        insert.bind(6);
    else
        insert.bind(6, actor.user);
    run_write(insert);
}

std::vector<AuditEvent> Database::list_audit(std::int64_t limit) const {
    auto& query = statement(SQL_LIST_AUDIT);
    ResetOnExit reset(query);
    query.bind(1, limit);
    std::vector<AuditEvent> events;
    while (query.executeStep())
        events.push_back(read_audit_event(query));
    return events;
}

std::vector<AuditEvent> Database::list_audit(const AuditFilter& filter, std::int64_t limit) const {
    // Only the conditions the filter sets go into the statement, so that SQLite can take the
    // index on ts or pc_id for them; an "? IS NULL OR" form would make it scan the whole log.
    std::string sql = "SELECT * FROM audit_log WHERE 1";
    if (filter.from)
        sql += " AND ts >= ?";
    if (filter.until)
        sql += " AND ts < ?";
    if (filter.pc_id)
        sql += " AND pc_id = ?";
    if (!filter.events.empty()) {
        sql += " AND event IN (?";
        for (std::size_t i = 1; i < filter.events.size(); ++i)
            sql += ", ?";
        sql += ")";
    }
    if (filter.after_id)
        sql += " AND id > ?";
    sql += " ORDER BY id DESC LIMIT ?";
    SQLite::Statement query(connection(), sql);
    int index = 0;
    if (filter.from)
        query.bind(++index, *filter.from);
    if (filter.until)
        query.bind(++index, *filter.until);
    if (filter.pc_id)
        query.bind(++index, *filter.pc_id);
    for (const std::string& event : filter.events)
        query.bind(++index, event);
    if (filter.after_id)
        query.bind(++index, *filter.after_id);
    query.bind(++index, limit);
    std::vector<AuditEvent> events;
    while (query.executeStep())
        events.push_back(read_audit_event(query));
    return events;
}

std::int64_t Database::latest_audit_id() const {
    auto& query = statement(SQL_LATEST_AUDIT_ID);
    ResetOnExit reset(query);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

// --- revenue ---

ReportSummary Database::revenue_summary(double start, double end) const {
    auto& query = statement(SQL_REVENUE_SUMMARY);
    ResetOnExit reset(query);
    query.bind(1, start);
    query.bind(2, end);
    query.executeStep();
    ReportSummary summary;
    summary.sessions = query.getColumn("sessions").getInt64();
    summary.revenue_pkr = query.getColumn("revenue_pkr").getInt64();
    summary.minutes = round_half_even(query.getColumn("minutes").getDouble());
    if (summary.sessions > 0) {
        // Rounded down, also for a negative total.
        summary.avg_pkr = summary.revenue_pkr / summary.sessions;
        if (summary.revenue_pkr % summary.sessions < 0)
            --summary.avg_pkr;
    }
    return summary;
}

std::vector<DayRevenue> Database::revenue_by_day(double start, double end) const {
    return rows_in_window<DayRevenue>(
        statement(SQL_REVENUE_BY_DAY), start, end, [](const SQLite::Statement& row) {
            return DayRevenue{row.getColumn("day").getString(),
                              row.getColumn("sessions").getInt64(),
                              row.getColumn("revenue_pkr").getInt64()};
        });
}

std::vector<PcRevenue> Database::revenue_by_pc(double start, double end) const {
    return rows_in_window<PcRevenue>(
        statement(SQL_REVENUE_BY_PC), start, end, [](const SQLite::Statement& row) {
            return PcRevenue{row.getColumn("pc_id").getInt64(), label_of_row(row),
                             row.getColumn("sessions").getInt64(),
                             row.getColumn("revenue_pkr").getInt64(),
                             round_half_even(row.getColumn("minutes").getDouble())};
        });
}

std::vector<ModeRevenue> Database::revenue_by_mode(double start, double end) const {
    return rows_in_window<ModeRevenue>(
        statement(SQL_REVENUE_BY_MODE), start, end, [](const SQLite::Statement& row) {
            return ModeRevenue{row.getColumn("mode").getString(),
                               row.getColumn("sessions").getInt64(),
                               row.getColumn("revenue_pkr").getInt64()};
        });
}

std::vector<SessionRow> Database::list_sessions_in_range(double start, double end) const {
    return rows_in_window<SessionRow>(
        statement(SQL_SESSIONS_IN_RANGE), start, end, [](const SQLite::Statement& row) {
            // A null column reads as 0.
            return SessionRow{row.getColumn("id").getInt64(),
                              label_of_row(row),
                              row.getColumn("mode").getString(),
                              row.getColumn("started_at").getDouble(),
                              row.getColumn("ended_at").getDouble(),
                              round_half_even(row.getColumn("used_minutes").getDouble()),
                              row.getColumn("amount_pkr").getInt64()};
        });
}

} // namespace zentavo::hub
