#pragma once

#include "hub/reports/report_figures.h"
#include "hub/reports/takings.h"
#include "hub/store/models.h"

#include <QDate>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace zentavo::hub {

class Database;

// Completed-session revenue over [range_start, range_end): built once, then only read. The
// lists keep the order in which the store returned them.
struct Report {
    double range_start = 0.0;
    double range_end = 0.0;
    ReportSummary summary;
    std::vector<DayRevenue> by_day;   // ascending date
    std::vector<PcRevenue> by_pc;     // highest revenue first
    std::vector<ModeRevenue> by_mode; // highest revenue first
    std::vector<SessionRow> sessions; // ascending end time
    ReportFigures figures;            // what the charts draw
    Takings takings;                  // what the bills became: taken, discounted, owed
};

// Reads the five revenue queries for the sessions that ended in [start, end), then the charts'
// figures and the takings for the same window; `now` cuts the utilisation at the clock
// (build_report_figures).
Report build_report(const Database& db, double start, double end,
                    double now = std::numeric_limits<double>::infinity());

// Local midnight of the date to local midnight of the next one: 23 or 25 hours long on the days
// the clocks change.
std::pair<double, double> day_range(const QDate& date);

// Local midnight of the month's first day to that of the next month's. Throws
// core::ValueError when month is outside 1 to 12.
std::pair<double, double> month_range(int year, int month);

// Both CSV writers encode text for the platform (UTF-8 here, the ANSI code page on Windows with
// "?" for what it lacks), end every row with CR LF, replace the file at `path` only once it is
// complete, and throw ReportError when it cannot be written.

// The summary CSV: the period it covers (period_text), totals with the takings after them, then
// revenue by PC, by mode and by day, and last the money taken by method.
void write_report_csv(const std::string& path, const Report& report);

// One row per session with local start and end times.
void write_sessions_csv(const std::string& path, const Report& report);

} // namespace zentavo::hub
