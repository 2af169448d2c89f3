// The grouped reads behind the report's figures: each one pass over the sessions, grouped in
// SQL so that a month of a busy zone comes back as a few thousand rows, not as every session.
#include "hub/db.h"
#include "hub/statement_helpers.h"

#include <SQLiteCpp/Statement.h>

namespace zentavo::hub {
namespace {

// The sessions the revenue queries read: ended in the half-open window [?1, ?2).
#define ENDED_IN_WINDOW " s.ended_at IS NOT NULL AND s.ended_at >= ?1 AND s.ended_at < ?2 "

// The quarter is rounded down also before 1970, where CAST rounds towards zero.
constexpr const char* SQL_REVENUE_BY_QUARTER_HOUR =
    "SELECT CAST(s.ended_at / 900 AS INTEGER) - (s.ended_at < CAST(s.ended_at / 900 AS INTEGER) "
    "* 900) AS quarter, COUNT(*) AS sessions, COALESCE(SUM(s.amount_pkr), 0) AS revenue_pkr "
    "FROM sessions s WHERE" ENDED_IN_WINDOW "GROUP BY quarter";
constexpr const char* SQL_REVENUE_BY_PC_AND_MODE =
    "SELECT s.pc_id AS pc_id, p.pc_number AS pc_number, p.name AS name, p.group_id AS group_id, "
    "s.mode AS mode, COUNT(*) AS sessions, COALESCE(SUM(s.amount_pkr), 0) AS revenue_pkr "
    "FROM sessions s LEFT JOIN pcs p ON p.id = s.pc_id WHERE" ENDED_IN_WINDOW
    "GROUP BY s.pc_id, s.mode";
// A session's time inside [?1, ?2), an open one running until ?3 (the clock).
#define SESSION_END_IN_WINDOW " MIN(COALESCE(ended_at, ?3), ?2, ?3) "
#define SESSION_START_IN_WINDOW " MAX(started_at, ?1) "
constexpr const char* SQL_SESSION_TIME_BY_PC =
    "SELECT pc_id, TOTAL(" SESSION_END_IN_WINDOW "-" SESSION_START_IN_WINDOW ") AS seconds "
    "FROM sessions WHERE started_at < ?2 AND (ended_at IS NULL OR ended_at > ?1) "
    "AND" SESSION_END_IN_WINDOW ">" SESSION_START_IN_WINDOW "GROUP BY pc_id";

#undef SESSION_START_IN_WINDOW
#undef SESSION_END_IN_WINDOW
#undef ENDED_IN_WINDOW

} // namespace

std::vector<QuarterHourRevenue> Database::revenue_by_quarter_hour(double start, double end) const {
    auto& query = statement(SQL_REVENUE_BY_QUARTER_HOUR);
    ResetOnExit reset(query);
    query.bind(1, start);
    query.bind(2, end);
    std::vector<QuarterHourRevenue> rows;
    while (query.executeStep())
        rows.push_back({query.getColumn(0).getInt64(), query.getColumn(1).getInt64(),
                        query.getColumn(2).getInt64()});
    return rows;
}

std::vector<PcModeRevenue> Database::revenue_by_pc_and_mode(double start, double end) const {
    auto& query = statement(SQL_REVENUE_BY_PC_AND_MODE);
    ResetOnExit reset(query);
    query.bind(1, start);
    query.bind(2, end);
    std::vector<PcModeRevenue> rows;
    while (query.executeStep()) {
        const std::int64_t pc_id = query.getColumn(0).getInt64();
        rows.push_back(
            {pc_id,
             _pc_label(pc_id, optional_int(query.getColumn(1)), optional_text(query.getColumn(2))),
             optional_int(query.getColumn(3)), query.getColumn(4).getString(),
             query.getColumn(5).getInt64(), query.getColumn(6).getInt64()});
    }
    return rows;
}

std::vector<PcSessionTime> Database::session_time_by_pc(double start, double end,
                                                        double now) const {
    auto& query = statement(SQL_SESSION_TIME_BY_PC);
    ResetOnExit reset(query);
    query.bind(1, start);
    query.bind(2, end);
    query.bind(3, now);
    std::vector<PcSessionTime> rows;
    while (query.executeStep())
        rows.push_back({query.getColumn(0).getInt64(), query.getColumn(1).getDouble()});
    return rows;
}

} // namespace zentavo::hub
