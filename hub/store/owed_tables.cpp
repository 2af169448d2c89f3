// The store's extension_requests and agent_deliveries: what waits for the operator or for a PC's
// agent, kept across restarts.
#include "hub/store/database.h"
#include "hub/store/statement_helpers.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace zentavo::hub {

namespace {

// resolved_at and resolution are not in the column list: a request begins open, and only the
// update below fills them.
constexpr const char* SQL_INSERT_REQUEST =
    "INSERT INTO extension_requests (pc_id, session_id, minutes, requested_at) VALUES (?, ?, ?, ?)";
// Matches by PC and not by request id, so one call closes whatever that PC still has open. The IS
// NULL test keeps a request that is already resolved from having its time and resolution
// overwritten.
constexpr const char* SQL_RESOLVE_REQUEST =
    "UPDATE extension_requests SET resolved_at = ?, resolution = ? "
    "WHERE pc_id = ? AND resolved_at IS NULL";
// The join hides an unresolved request once its session has ended, even though the row itself
// still has no resolved_at.
constexpr const char* SQL_OPEN_REQUESTS =
    "SELECT r.* FROM extension_requests r JOIN sessions s ON s.id = r.session_id "
    "WHERE r.resolved_at IS NULL AND s.ended_at IS NULL ORDER BY r.pc_id, r.id";
// The last one is the resolved request with the highest id, not the one with the latest
// resolved_at.
constexpr const char* SQL_LAST_RESOLUTION =
    "SELECT * FROM extension_requests WHERE pc_id = ? AND resolved_at IS NOT NULL "
    "ORDER BY id DESC LIMIT 1";
constexpr const char* SQL_INSERT_DELIVERY =
    "INSERT INTO agent_deliveries (pc_id, type, payload, created_at) VALUES (?, ?, ?, ?)";
// Oldest first, so that a caller who sends the frames in this order keeps the order in which they
// were stored.
constexpr const char* SQL_OWED_DELIVERIES =
    "SELECT * FROM agent_deliveries WHERE pc_id = ? AND delivered_at IS NULL ORDER BY id";
// There is no test on delivered_at here, so marking the same delivery again replaces the first
// time and outcome.
constexpr const char* SQL_MARK_DELIVERED =
    "UPDATE agent_deliveries SET delivered_at = ?, outcome = ? WHERE id = ?";

StoredRequest read_request(const SQLite::Statement& row) {
    return {.id = row.getColumn("id").getInt64(),
            .pc_id = row.getColumn("pc_id").getInt64(),
            .session_id = row.getColumn("session_id").getInt64(),
            .minutes = row.getColumn("minutes").getInt64(),
            .requested_at = row.getColumn("requested_at").getDouble(),
            .resolved_at = optional_real(row.getColumn("resolved_at")),
            .resolution = optional_text(row.getColumn("resolution"))};
}

AgentDelivery read_delivery(const SQLite::Statement& row) {
    return {.id = row.getColumn("id").getInt64(),
            .pc_id = row.getColumn("pc_id").getInt64(),
            .type = row.getColumn("type").getString(),
            .payload = row.getColumn("payload").getString(),
            .created_at = row.getColumn("created_at").getDouble(),
            .delivered_at = optional_real(row.getColumn("delivered_at")),
            .outcome = optional_text(row.getColumn("outcome"))};
}

} // namespace

// Leaves the PC with the new request as its only open one. If PC 3 has request 7 open and asks
// again at 500.0, row 7 is resolved at 500.0 as replaced and a new row is inserted; the returned
// record carries that new row's id.
StoredRequest Database::add_extension_request(std::int64_t pc_id, std::int64_t session_id,
                                              std::int64_t minutes, double requested_at) {
    StoredRequest request{
        .pc_id = pc_id, .session_id = session_id, .minutes = minutes, .requested_at = requested_at};
    write_together([&] {
        // Must run before the insert: the update picks rows by pc_id alone, so run afterwards it
        // would close the new request as well.
        resolve_extension_request(pc_id, requested_at, "a newer request replaced it");
        auto& insert = statement(SQL_INSERT_REQUEST);
        ResetOnExit reset(insert);
        insert.bind(1, pc_id);
        insert.bind(2, session_id);
        insert.bind(3, minutes);
        insert.bind(4, requested_at);
        run_write(insert);
        // The last rowid belongs to the connection, so it is read straight after the insert,
        // before another insert can change it.
        request.id = connection().getLastInsertRowid();
    });
    return request;
}

void Database::resolve_extension_request(std::int64_t pc_id, double resolved_at,
                                         const std::string& resolution) {
    auto& update = statement(SQL_RESOLVE_REQUEST);
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so each use
    // of a statement here is paired with a guard like this one.
    ResetOnExit reset(update);
    update.bind(1, resolved_at);
    update.bind(2, resolution);
    update.bind(3, pc_id);
    run_write(update);
}

std::vector<StoredRequest> Database::open_extension_requests() const {
    auto& query = statement(SQL_OPEN_REQUESTS);
    ResetOnExit reset(query);
    std::vector<StoredRequest> requests;
    while (query.executeStep())
        requests.push_back(read_request(query));
    return requests;
}

std::optional<StoredRequest> Database::last_resolved_request(std::int64_t pc_id) const {
    return first_row(statement(SQL_LAST_RESOLUTION), pc_id, read_request);
}

// The returned record is built from the arguments and not read back; its delivered_at and outcome
// stay none, which marks it as still owed.
AgentDelivery Database::add_agent_delivery(std::int64_t pc_id, const std::string& type,
                                           const std::string& payload, double created_at) {
    auto& insert = statement(SQL_INSERT_DELIVERY);
    ResetOnExit reset(insert);
    insert.bind(1, pc_id);
    insert.bind(2, type);
    insert.bind(3, payload);
    insert.bind(4, created_at);
    run_write(insert);
    return {.id = connection().getLastInsertRowid(),
            .pc_id = pc_id,
            .type = type,
            .payload = payload,
            .created_at = created_at};
}

// Reading does not mark anything: a frame comes back on each call until mark_delivered is called
// with its id.
std::vector<AgentDelivery> Database::owed_deliveries(std::int64_t pc_id) const {
    auto& query = statement(SQL_OWED_DELIVERIES);
    ResetOnExit reset(query);
    query.bind(1, pc_id);
    std::vector<AgentDelivery> owed;
    while (query.executeStep())
        owed.push_back(read_delivery(query));
    return owed;
}

// Any outcome settles the delivery, since owed_deliveries looks only at delivered_at. A frame that
// was replaced or became moot is therefore marked here too, although it was not sent.
void Database::mark_delivered(std::int64_t delivery_id, double delivered_at,
                              const std::string& outcome) {
    auto& update = statement(SQL_MARK_DELIVERED);
    ResetOnExit reset(update);
    update.bind(1, delivered_at);
    update.bind(2, outcome);
    update.bind(3, delivery_id);
    run_write(update);
}

} // namespace zentavo::hub
