// The month report of a busy zone: 300 PCs and 100,000 ended sessions in one month.
#include "hub/reports/pdf/revenue_report_pdf.h"
#include "hub/reports/report_figures.h"
#include "month_store.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

namespace {

using namespace zentavo::hub;

using zentavo::bench::MonthStore;

// Every benchmark here fetches the store through this function before its timing loop, so work
// done on the first call to instance() stays out of the measured time.
MonthStore& store() {
    return MonthStore::instance();
}

void BM_BuildMonthReport(benchmark::State& state) {
    MonthStore& month = store();
    for (auto _ : state)
        benchmark::DoNotOptimize(build_report(month.db, month.window_start, month.window_end));
}
BENCHMARK(BM_BuildMonthReport)->Unit(benchmark::kMillisecond);

// What build_report read before it built the charts' figures.
void BM_FiveRevenueQueries(benchmark::State& state) {
    // The five reads run back to back over the same window, so the reported time is their sum and
    // not that of any one query.
    MonthStore& month = store();
    const double start = month.window_start;
    const double end = month.window_end;
    for (auto _ : state) {
        benchmark::DoNotOptimize(month.db.revenue_summary(start, end));
        benchmark::DoNotOptimize(month.db.revenue_by_day(start, end));
        benchmark::DoNotOptimize(month.db.revenue_by_pc(start, end));
        benchmark::DoNotOptimize(month.db.revenue_by_mode(start, end));
        benchmark::DoNotOptimize(month.db.list_sessions_in_range(start, end));
    }
}
BENCHMARK(BM_FiveRevenueQueries)->Unit(benchmark::kMillisecond);

// Measures the figures alone, over the same window as the hand-written query below, so that the
// two times can be set side by side.
void BM_BuildMonthFigures(benchmark::State& state) {
    MonthStore& month = store();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            build_report_figures(month.db, month.window_start, month.window_end, month.window_end));
}
BENCHMARK(BM_BuildMonthFigures)->Unit(benchmark::kMillisecond);

// The floor the figures are compared with: the same figures as one statement a developer would
// write by hand, local dates and hours from SQLite's own conversion of every row, each row read.
constexpr const char* HAND_WRITTEN_FIGURES =
    "WITH w AS (SELECT * FROM sessions WHERE ended_at >= ?1 AND ended_at < ?2) "
    "SELECT 'day', strftime('%Y-%m-%d', ended_at, 'unixepoch', 'localtime') AS k, COUNT(*), "
    "TOTAL(amount_pkr) FROM w GROUP BY k "
    "UNION ALL SELECT 'hour', strftime('%H', ended_at, 'unixepoch', 'localtime') AS k, COUNT(*), "
    "TOTAL(amount_pkr) FROM w GROUP BY k "
    "UNION ALL SELECT 'pc', pc_id, COUNT(*), TOTAL(amount_pkr) FROM w GROUP BY pc_id "
    "UNION ALL SELECT 'group', g.name, COUNT(*), TOTAL(w.amount_pkr) FROM w "
    "LEFT JOIN pcs p ON p.id = w.pc_id LEFT JOIN pc_groups g ON g.id = p.group_id GROUP BY g.name "
    "UNION ALL SELECT 'mode', mode, COUNT(*), TOTAL(amount_pkr) FROM w GROUP BY mode "
    "UNION ALL SELECT 'in session', NULL, COUNT(*), "
    "TOTAL(MIN(COALESCE(ended_at, ?2), ?2) - MAX(started_at, ?1)) FROM sessions "
    "WHERE started_at < ?2 AND (ended_at IS NULL OR ended_at > ?1)";

void BM_HandWrittenFiguresQuery(benchmark::State& state) {
    MonthStore& month = store();
    // Opens a second, read-only connection to the file in the store's directory, so the query runs
    // on plain SQLite without going through month.db.
    SQLite::Database reader(month.dir.filePath("zentavohq-hub.sqlite").toStdString(),
                            SQLite::OPEN_READONLY);
    // Prepared once outside the loop, so parsing and planning the SQL are not timed, only binding,
    // stepping and resetting.
    SQLite::Statement query(reader, HAND_WRITTEN_FIGURES);
    for (auto _ : state) {
        // The SQL reuses the numbered parameters ?1 and ?2 in all its branches, so these two binds
        // set the window for the whole UNION.
        query.bind(1, month.window_start);
        query.bind(2, month.window_end);
        double total = 0;
        // SQLite computes rows as they are stepped, so the loop must run to the end for every
        // branch to be paid for. Columns count from 0, so 3 is the TOTAL. The sum mixes money with
        // the last branch's seconds in session and serves only to consume the rows.
        while (query.executeStep())
            total += query.getColumn(3).getDouble();
        // SQLite refuses new bindings on a statement that was stepped and not reset, so without
        // this the next iteration would fail at its first bind.
        query.reset();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_HandWrittenFiguresQuery)->Unit(benchmark::kMillisecond);

// The report is built once before the loop, so only rendering and writing the PDF are timed. Each
// iteration writes to the same path.
void BM_RenderMonthPdf(benchmark::State& state) {
    MonthStore& month = store();
    const Report report = build_report(month.db, month.window_start, month.window_end);
    const std::string path = month.dir.filePath("month.pdf").toStdString();
    for (auto _ : state)
        render_report_pdf(path, report, "ZentavoHQ");
}
BENCHMARK(BM_RenderMonthPdf)->Unit(benchmark::kMillisecond);

// Here the report is built anew inside the loop, so the time covers the whole path from store to
// PDF. What it exceeds BM_RenderMonthPdf by is roughly the cost of build_report.
void BM_BuildAndRenderMonthPdf(benchmark::State& state) {
    MonthStore& month = store();
    const std::string path = month.dir.filePath("month.pdf").toStdString();
    for (auto _ : state)
        render_report_pdf(path, build_report(month.db, month.window_start, month.window_end),
                          "ZentavoHQ");
}
BENCHMARK(BM_BuildAndRenderMonthPdf)->Unit(benchmark::kMillisecond);

// One iteration writes both files from a single report built beforehand, so the time is that of
// the two writers together, without the queries.
void BM_WriteMonthCsvs(benchmark::State& state) {
    MonthStore& month = store();
    const Report report = build_report(month.db, month.window_start, month.window_end);
    const std::string summary = month.dir.filePath("month.csv").toStdString();
    const std::string sessions = month.dir.filePath("sessions.csv").toStdString();
    for (auto _ : state) {
        write_report_csv(summary, report);
        write_sessions_csv(sessions, report);
    }
}
BENCHMARK(BM_WriteMonthCsvs)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
