// The store's revenue reads over the sessions of a window: the totals grouped in SQL, the till's
// money of the window, and the one read behind the report's figures. For the figures the
// sessions come back row by row and are summed by the caller: grouping them three ways in SQL
// took three passes and three sorts of the table, four times as long for a month of a busy zone
// (bench/README.md).
#include "hub/store/database.h"
#include "hub/store/pc_label.h"
#include "hub/store/statement_helpers.h"

#include <SQLiteCpp/Statement.h>
#include <cmath>

namespace zentavo::hub {
namespace {

// Nearest whole number, halves to the even neighbour (30.5 -> 30, 31.5 -> 32), independent of
// the floating-point environment's rounding mode.
std::int64_t round_half_even(double value) {
    double whole = std::floor(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    return static_cast<std::int64_t>(whole);
}

std::string label_of_row(const SQLite::Statement& row) {
    return pc_label(row.getColumn("pc_id").getInt64(), optional_int(row.getColumn("pc_number")),
                    optional_text(row.getColumn("name")));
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

// The till's rows made in [?1, ?2), per method, in one pass: a write-off has no method, and a
// settlement that took more than it billed discounts nothing.
constexpr const char* SQL_PAYMENT_TOTALS =
    "SELECT method, "
    "COALESCE(SUM(CASE WHEN kind = 'settle' AND amount_pkr < billed_pkr "
    "THEN billed_pkr - amount_pkr END), 0) AS discounts_pkr, "
    "COALESCE(SUM(CASE WHEN kind = 'write_off' THEN billed_pkr END), 0) AS written_off_pkr, "
    "COUNT(CASE WHEN kind IN ('prepaid', 'settle', 'part') THEN 1 END) AS takings, "
    "COALESCE(SUM(CASE WHEN kind IN ('prepaid', 'settle', 'part') THEN amount_pkr END), 0) "
    "AS taken_pkr FROM payments WHERE at >= ?1 AND at < ?2 GROUP BY method";

// Ended in [?1, ?2) for the revenue, or in session during part of it for the utilisation.
constexpr const char* SQL_SESSIONS_FOR_FIGURES =
    "SELECT pc_id, mode, started_at, ended_at, amount_pkr FROM sessions "
    "WHERE (ended_at >= ?1 AND ended_at < ?2) OR (started_at < ?2 AND (ended_at IS NULL OR "
    "ended_at > ?1))";

} // namespace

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

PaymentTotals Database::payment_totals(double start, double end) const {
    auto& query = statement(SQL_PAYMENT_TOTALS);
    ResetOnExit reset(query);
    query.bind(1, start);
    query.bind(2, end);
    PaymentTotals totals;
    while (query.executeStep()) {
        totals.discounts_pkr += query.getColumn("discounts_pkr").getInt64();
        totals.written_off_pkr += query.getColumn("written_off_pkr").getInt64();
        const std::int64_t taken = query.getColumn("taken_pkr").getInt64();
        totals.taken_pkr += taken;
        if (query.getColumn("takings").getInt64() > 0)
            totals.taken_by_method[query.getColumn("method").getString()] += taken;
    }
    return totals;
}

std::int64_t Database::owed_by_sessions_ended(double start, double end) const {
    std::int64_t owed = 0;
    for (const UnpaidSession& unpaid : unpaid_sessions(start, end))
        owed += unpaid.owed_pkr;
    return owed;
}

void Database::visit_sessions_for_figures(
    double start, double end, const std::function<void(const SessionSpan&)>& visit) const {
    auto& query = statement(SQL_SESSIONS_FOR_FIGURES);
    ResetOnExit reset(query);
    query.bind(1, start);
    query.bind(2, end);
    SessionSpan span;
    while (query.executeStep()) {
        const SQLite::Column mode = query.getColumn(1);
        span.pc_id = query.getColumn(0).getInt64();
        span.mode = std::string_view(mode.getText(), static_cast<std::size_t>(mode.getBytes()));
        span.started_at = query.getColumn(2).getDouble();
        span.ended_at = optional_real(query.getColumn(3));
        span.amount_pkr = query.getColumn(4).getInt64();
        visit(span);
    }
}

} // namespace zentavo::hub
