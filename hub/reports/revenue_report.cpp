/*
 * Collects the revenue of a time window from the database into a Report and writes that Report as
 * CSV. build_report does the reading; the two writers use only the finished Report, so an export
 * repeats the figures it was given without querying again. Each writer composes its whole text in
 * UTF-8 and passes it to write_csv, which encodes it and replaces the file. day_range and
 * month_range supply windows in the half-open form that build_report expects.
 */
#include "hub/reports/revenue_report.h"

#include "core/errors.h"
#include "hub/common/atomic_write.h"
#include "hub/common/csv.h"
#include "hub/common/local_time.h"
#include "hub/common/text_encoding.h"
#include "hub/reports/report_period.h"
#include "hub/store/database.h"

namespace zentavo::hub {
namespace {

// Plain digits with no grouping or currency sign: 12500 gives "12500", so an amount brings no
// comma into its cell.
std::string number(std::int64_t value) {
    return std::to_string(value);
}

void write_csv(const std::string& path, const std::string& utf8_text) {
    write_file_atomically(path, utf8_to_platform(utf8_text));
}

} // namespace

// Every query gets the same start and end, so the sections of the report describe one window.
Report build_report(const Database& db, double start, double end, double now) {
    Report report;
    report.range_start = start;
    report.range_end = end;
    report.summary = db.revenue_summary(start, end);
    report.by_day = db.revenue_by_day(start, end);
    report.by_pc = db.revenue_by_pc(start, end);
    report.by_mode = db.revenue_by_mode(start, end);
    report.sessions = db.list_sessions_in_range(start, end);
    report.figures = build_report_figures(db, start, end, now);
    // The billed figure comes from the summary, so the summary has to be filled before this call.
    report.takings = build_takings(db, start, end, report.summary.revenue_pkr);
    return report;
}

std::pair<double, double> day_range(const QDate& date) {
    // addDays carries over month and year ends: 31 December 2026 is followed by 1 January 2027.
    const QDate next = date.addDays(1);
    return {local_midnight(date.year(), date.month(), date.day()),
            local_midnight(next.year(), next.month(), next.day())};
}

std::pair<double, double> month_range(int year, int month) {
    // Checked first, because the call below relies on a month past the end being carried into the
    // next year, and a wrong month must not slip through that way.
    if (month < 1 || month > 12)
        throw core::ValueError("month must be in 1..12, got " + std::to_string(month));
    // December passes month 13, which local_midnight has to carry into January: month 12 of 2026
    // ends at the midnight that begins 1 January 2027.
    return {local_midnight(year, month, 1), local_midnight(year, month + 1, 1)};
}

void write_report_csv(const std::string& path, const Report& report) {
    const ReportSummary& summary = report.summary;
    // The stored end is exclusive, so it goes through report_days: a window from 1 March to the
    // midnight of 1 April 2026 reads "1–31 Mar 2026".
    std::string text =
        csv_row({"Period", period_text(report_days(report.range_start, report.range_end))});
    text += csv_row({});
    text += csv_row({"SUMMARY"});
    const Takings& takings = report.takings;
    // Total revenue is what was billed; the takings' columns come after the ones readers know.
    text += csv_row({"Total revenue", "Sessions", "Minutes", "Avg/session", "Discounts",
                     "Written off", "Taken", "Still owed"});
    // The values are matched to the headings above by position alone, so a new column has to be
    // added to both rows at the same place.
    text += csv_row({number(summary.revenue_pkr), number(summary.sessions), number(summary.minutes),
                     number(summary.avg_pkr), number(takings.discounts_pkr),
                     number(takings.written_off_pkr), number(takings.taken_pkr),
                     number(takings.owed_pkr)});
    text += csv_row({});
    // This section and those after it print their title and headings even when they have no rows,
    // so the layout stays the same for an empty period.
    text += csv_row({"Revenue by PC"});
    text += csv_row({"label", "sessions", "revenue", "minutes"});
    for (const PcRevenue& pc : report.by_pc)
        text +=
            csv_row({pc.label, number(pc.sessions), number(pc.revenue_pkr), number(pc.minutes)});
    text += csv_row({});
    text += csv_row({"Revenue by mode"});
    text += csv_row({"mode", "sessions", "revenue"});
    for (const ModeRevenue& mode : report.by_mode)
        text += csv_row({mode.mode, number(mode.sessions), number(mode.revenue_pkr)});
    text += csv_row({});
    text += csv_row({"Revenue by day"});
    text += csv_row({"day", "sessions", "revenue"});
    for (const DayRevenue& day : report.by_day)
        text += csv_row({day.day, number(day.sessions), number(day.revenue_pkr)});
    text += csv_row({});
    text += csv_row({"Taken by method"});
    text += csv_row({"method", "taken"});
    // The map is walked in key order, so methods come sorted by name and not by amount.
    for (const auto& [method, taken] : takings.taken_by_method)
        text += csv_row({method, number(taken)});
    write_csv(path, text);
}

void write_sessions_csv(const std::string& path, const Report& report) {
    // One flat table without titles or blank rows, so each line has the same seven columns.
    std::string text = csv_row({"id", "pc", "mode", "started", "ended", "minutes", "amount_pkr"});
    for (const SessionRow& session : report.sessions) {
        text += csv_row({number(session.id), session.pc_label, session.mode,
                         local_iso_text(session.started_at), local_iso_text(session.ended_at),
                         number(session.minutes), number(session.amount_pkr)});
    }
    write_csv(path, text);
}

} // namespace zentavo::hub
