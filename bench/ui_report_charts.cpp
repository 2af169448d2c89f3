// The Reports page opening a month of a busy zone with its charts (bench/month_store.h), on the
// offscreen platform with the theme applied: the report read from the store, then the page's
// figures, layout and paint.
#include "core/formatting.h"
#include "hub/reports/revenue_report.h"
#include "hub/ui/reports/reports_panel.h"
#include "hub/ui/shared/theme.h"
#include "month_store.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

using zentavo::bench::MonthStore;
using zentavo::ui::ReportsPanel;

// What a click on "This month" costs: build_report, then a page that has never shown charts
// showing them, laid out and painted.
void BM_OpenMonthOnReportsPage(benchmark::State& state) {
    MonthStore& month = MonthStore::instance();
    for (auto _ : state) {
        ReportsPanel page;
        page.resize(1600, 940);
        page.set_summary(zentavo::hub::build_report(month.db, month.window_start, month.window_end,
                                                    month.window_end));
        benchmark::DoNotOptimize(page.grab());
    }
}
BENCHMARK(BM_OpenMonthOnReportsPage)->Unit(benchmark::kMillisecond);

// The page's share alone: the charts filled and the first paint, the report already read.
void BM_ChartsFirstPaint(benchmark::State& state) {
    MonthStore& month = MonthStore::instance();
    const zentavo::hub::Report report = zentavo::hub::build_report(
        month.db, month.window_start, month.window_end, month.window_end);
    for (auto _ : state) {
        ReportsPanel page;
        page.resize(1600, 940);
        page.set_summary(report);
        benchmark::DoNotOptimize(page.grab());
    }
}
BENCHMARK(BM_ChartsFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zentavo::ui::theme::apply_app_theme(app);
    zentavo::core::set_currency("PKR");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
