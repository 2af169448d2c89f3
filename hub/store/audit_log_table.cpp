// The store's audit log: the audit_log table, appended to and never changed.
#include "hub/store/audit_trail.h"
#include "hub/store/database.h"
#include "hub/store/statement_helpers.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace zentavo::hub {
namespace {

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

constexpr const char* SQL_INSERT_AUDIT =
    "INSERT INTO audit_log (ts, pc_id, event, detail, origin, user_name) VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* SQL_LIST_AUDIT = "SELECT * FROM audit_log ORDER BY id DESC LIMIT ?";
constexpr const char* SQL_LATEST_AUDIT_ID = "SELECT COALESCE(MAX(id), 0) FROM audit_log";

} // namespace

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

} // namespace zentavo::hub
