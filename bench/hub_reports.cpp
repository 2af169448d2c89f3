// The month report of a busy zone: 300 PCs and 100,000 ended sessions in one month.
#include "hub/db.h"
#include "hub/reports.h"
#include "hub/reports_pdf.h"

#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <random>

namespace {

using namespace zentavo::hub;

constexpr int PC_COUNT = 300;
constexpr int SESSION_COUNT = 100'000;

// One store file for every benchmark, filled once. The PCs go through the Database API; the
// sessions are inserted in one transaction, since 100,000 separately committed writes would
// time the disk rather than the report.
struct MonthStore {
    MonthStore()
        : db(dir.filePath("zentavohq-hub.sqlite").toStdString()) {
        std::vector<std::int64_t> pcs;
        for (int i = 0; i < PC_COUNT; ++i) {
            const PC pc = db.resolve_or_create("02:00:00:00:" + std::to_string(i), "hw", "host");
            db.assign_pc_number(pc.id, i + 1, i % 3 == 0 ? "Station " + std::to_string(i) : "");
            pcs.push_back(pc.id);
        }
        const auto [start, end] = month_range(2026, 3);
        window_start = start;
        window_end = end;
        SQLite::Database writer(dir.filePath("zentavohq-hub.sqlite").toStdString(),
                                SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(writer);
        SQLite::Statement insert(writer, "INSERT INTO sessions (pc_id, mode, started_at, ended_at, "
                                         "planned_minutes, rate_pkr, used_minutes, amount_pkr) "
                                         "VALUES (?, ?, ?, ?, 60, 150, ?, ?)");
        std::mt19937 random(2026);
        std::uniform_real_distribution<double> when(start, end - 1);
        std::uniform_real_distribution<double> minutes(10, 240);
        const char* const modes[] = {"rate", "package", "prepaid"};
        for (int i = 0; i < SESSION_COUNT; ++i) {
            const double ended = when(random);
            const double used = minutes(random);
            insert.bind(1, pcs[static_cast<std::size_t>(i % PC_COUNT)]);
            insert.bind(2, modes[i % 3]);
            insert.bind(3, ended - used * 60);
            insert.bind(4, ended);
            insert.bind(5, used);
            insert.bind(6, static_cast<std::int64_t>(used * 150 / 60));
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    }

    QTemporaryDir dir;
    Database db;
    double window_start = 0;
    double window_end = 0;
};

MonthStore& store() {
    static MonthStore instance;
    return instance;
}

void BM_BuildMonthReport(benchmark::State& state) {
    MonthStore& month = store();
    for (auto _ : state)
        benchmark::DoNotOptimize(build_report(month.db, month.window_start, month.window_end));
}
BENCHMARK(BM_BuildMonthReport)->Unit(benchmark::kMillisecond);

void BM_RenderMonthPdf(benchmark::State& state) {
    MonthStore& month = store();
    const Report report = build_report(month.db, month.window_start, month.window_end);
    const std::string path = month.dir.filePath("month.pdf").toStdString();
    for (auto _ : state)
        render_report_pdf(path, report, "ZentavoHQ");
}
BENCHMARK(BM_RenderMonthPdf)->Unit(benchmark::kMillisecond);

void BM_BuildAndRenderMonthPdf(benchmark::State& state) {
    MonthStore& month = store();
    const std::string path = month.dir.filePath("month.pdf").toStdString();
    for (auto _ : state)
        render_report_pdf(path, build_report(month.db, month.window_start, month.window_end),
                          "ZentavoHQ");
}
BENCHMARK(BM_BuildAndRenderMonthPdf)->Unit(benchmark::kMillisecond);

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
