// The store's sessions and extensions tables, and the extension sums kept for the open sessions.
#include "hub/store/database.h"
#include "hub/store/statement_helpers.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <stdexcept>

namespace zentavo::hub {
namespace {

// Where a record's columns sit in one statement's rows, found by name once for all the rows a
// statement returns: SQLiteCpp's lookup by name builds a string and searches a map each time,
// which costs more than reading the value, and the dashboard reads every PC and open session
// every second. By name, since a migrated sessions table has its later columns at the end.
struct SessionColumns {
    // Zero-based positions, good only for the statement they were read from: a file whose columns
    // came through migrations can order them differently from a new one.
    int id, pc_id, mode, started_at, ended_at, planned_minutes, rate_pkr, package_id,
        package_minutes, package_price, prepaid_amount, used_minutes, amount_pkr, paid;

    // A name the statement does not return makes getColumnIndex throw, so the query has to select
    // every sessions column, as the SELECT * statements below do. Names belong to the prepared
    // statement, so this works before the first step.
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

// `at` must be built from the statement that `row` is. The nullable columns stay optional, so that
// a null is not mistaken for 0: a session without ended_at is still open, and one without
// amount_pkr has no stored bill.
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

// Looks up all the names for a single row, which suits the reads by id and by PC; a loop over many
// rows should build SessionColumns once and use the overload above.
Session read_session(const SQLite::Statement& row) {
    return read_session(row, SessionColumns(row));
}

// Reads by name on each row. granted_after_s is null in rows written before that column was added,
// hence the optional.
Extension read_extension(const SQLite::Statement& row) {
    Extension extension;
    extension.id = row.getColumn("id").getInt64();
    extension.session_id = row.getColumn("session_id").getInt64();
    extension.minutes = row.getColumn("minutes").getInt64();
    extension.source = row.getColumn("source").getString();
    extension.created_at = row.getColumn("created_at").getDouble();
    extension.cost_pkr = row.getColumn("cost_pkr").getInt64();
    extension.granted_after_s = optional_real(row.getColumn("granted_after_s"));
    return extension;
}

// ended_at, used_minutes and amount_pkr are left out and so start null, and paid takes its default
// of 0: the new row is an open, unpaid session.
constexpr const char* SQL_INSERT_SESSION =
    "INSERT INTO sessions (pc_id, mode, started_at, planned_minutes, rate_pkr, package_id, "
    "package_minutes, package_price, prepaid_amount) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* SQL_SESSION_BY_ID = "SELECT * FROM sessions WHERE id = ?";
// The partial unique index on sessions allows one open row per PC, so at most one row qualifies.
constexpr const char* SQL_ACTIVE_SESSION =
    "SELECT * FROM sessions WHERE pc_id = ? AND ended_at IS NULL ORDER BY id DESC LIMIT 1";
// Ordered as the partial index is, so SQLite scans it and sorts nothing.
constexpr const char* SQL_ACTIVE_SESSIONS =
    "SELECT * FROM sessions WHERE ended_at IS NULL ORDER BY pc_id, id";
// Does not touch paid: the trigger on payments sets it when a settlement or write-off is inserted.
constexpr const char* SQL_END_SESSION =
    "UPDATE sessions SET ended_at = ?, used_minutes = ?, amount_pkr = ? WHERE id = ?";

constexpr const char* SQL_INSERT_EXTENSION =
    "INSERT INTO extensions (session_id, minutes, source, created_at, cost_pkr, granted_after_s) "
    "VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* SQL_EXTENSION_BY_ID = "SELECT * FROM extensions WHERE id = ?";
constexpr const char* SQL_SESSION_EXTENSIONS =
    "SELECT * FROM extensions WHERE session_id = ? ORDER BY id";
// An aggregate without GROUP BY returns exactly one row, and COALESCE turns the null sum of a
// session without extensions into 0.
constexpr const char* SQL_EXTENSION_TOTALS =
    "SELECT COALESCE(SUM(minutes), 0) AS minutes, COALESCE(SUM(cost_pkr), 0) AS cost_pkr "
    "FROM extensions WHERE session_id = ?";
// One pass for all open sessions; SQLite builds a transient index for the join.
constexpr const char* SQL_OPEN_SESSION_TOTALS =
    "SELECT s.id AS session_id, COALESCE(SUM(e.minutes), 0) AS minutes, "
    "COALESCE(SUM(e.cost_pkr), 0) AS cost_pkr FROM sessions s "
    "LEFT JOIN extensions e ON e.session_id = s.id WHERE s.ended_at IS NULL GROUP BY s.id";

} // namespace

// Stores an open session and returns it as read back from the file. The file refuses a second open
// session on the same PC through its partial unique index.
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
    // The connection remembers only its latest insert, so the id is taken before anything else can
    // write.
    const auto id = connection().getLastInsertRowid();
    // A new session has no extensions, so its kept sums start at zero; the entry is what lets
    // add_extension keep them current and extension_totals answer without a query.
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

// The column positions are looked up once, before the loop, and serve every row.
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
    // The kept sums cover open sessions only. From here on extension_totals adds up this session's
    // stored rows instead, with the same result.
    open_session_totals_.erase(session_id);
    return get_session(session_id);
}

// Writes the extension first and then adds it to the kept sums: an open session at 30 minutes and
// 100 PKR that gets 15 minutes for 50 PKR stands at 45 and 150.
Extension Database::add_extension(std::int64_t session_id, std::int64_t minutes,
                                  const std::string& source, double created_at,
                                  std::int64_t cost_pkr, std::optional<double> granted_after_s) {
    {
        auto& insert = statement(SQL_INSERT_EXTENSION);
        ResetOnExit reset(insert);
        insert.bind(1, session_id);
        insert.bind(2, minutes);
        insert.bind(3, source);
        insert.bind(4, created_at);
        insert.bind(5, cost_pkr);
        bind_optional(insert, 6, granted_after_s);
        run_write(insert);
    }
    // Uses find, not operator[]: creating an entry here for a session that has none would hold
    // this extension alone and hide the earlier ones from extension_totals.
    if (const auto open = open_session_totals_.find(session_id);
        open != open_session_totals_.end()) {
        open->second.minutes += minutes;
        open->second.cost_pkr += cost_pkr;
    }
    auto& query = statement(SQL_EXTENSION_BY_ID);
    ResetOnExit reset(query);
    // Still the extension's id, since nothing has been inserted on this connection in between.
    query.bind(1, connection().getLastInsertRowid());
    if (!query.executeStep())
        throw std::logic_error("the extension just written is missing");
    // The record is built before `reset` runs on the way out, while the statement still stands on
    // its row.
    return read_extension(query);
}

std::vector<Extension> Database::list_extensions(std::int64_t session_id) const {
    auto& query = statement(SQL_SESSION_EXTENSIONS);
    ResetOnExit reset(query);
    query.bind(1, session_id);
    std::vector<Extension> extensions;
    while (query.executeStep())
        extensions.push_back(read_extension(query));
    return extensions;
}

// Fills the kept sums from the file for sessions that are already open. The LEFT JOIN gives a
// session without extensions an entry of zeros, and assignment replaces an existing entry, so a
// repeated call does not count anything twice.
void Database::load_open_session_totals() {
    SQLite::Statement query(connection(), SQL_OPEN_SESSION_TOTALS);
    while (query.executeStep())
        open_session_totals_[query.getColumn("session_id").getInt64()] = {
            query.getColumn("minutes").getInt64(), query.getColumn("cost_pkr").getInt64()};
}

// Answers from the kept sums for an open session and from SQL otherwise. The two agree only while
// every new extension goes through add_extension; a row inserted another way would be missing from
// the kept sums.
Database::ExtensionTotals Database::extension_totals(std::int64_t session_id) const {
    if (const auto open = open_session_totals_.find(session_id); open != open_session_totals_.end())
        return open->second;
    auto& query = statement(SQL_EXTENSION_TOTALS);
    ResetOnExit reset(query);
    query.bind(1, session_id);
    // The step's result needs no check, as this query always has one row; an id without
    // extensions, known or not, gives 0 and 0.
    query.executeStep();
    return {query.getColumn("minutes").getInt64(), query.getColumn("cost_pkr").getInt64()};
}

std::int64_t Database::total_extension_minutes(std::int64_t session_id) const {
    return extension_totals(session_id).minutes;
}

std::int64_t Database::total_extension_cost(std::int64_t session_id) const {
    return extension_totals(session_id).cost_pkr;
}

} // namespace zentavo::hub
