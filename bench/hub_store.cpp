// The store reads that the console's one-second refresh makes: two settings, the PC list, and
// for every PC its open session and, when it has one, the session's extension minutes.
// Arguments: number of PCs (half of them in a session), ended sessions of history per PC (each
// with one extension, so the extensions table grows with it).
#include "hub/db.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using zentavo::hub::Database;

class StoreFixture : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State& state) override {
        const auto pcs = state.range(0);
        const auto history = state.range(1);
        folder_ = std::filesystem::temp_directory_path() /
                  ("zentavo-bench-store-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        const auto path = (folder_ / "zentavohq-hub.sqlite").string();
        std::filesystem::remove(path);
        std::filesystem::remove(path + "-wal");
        std::filesystem::remove(path + "-shm");
        {
            Database schema(path);
            schema.set_setting("rounding_step", "10");
            schema.set_setting("rounding_mode", "nearest");
        }
        fill(path, pcs, history);
        // Opened as the hub opens it at start, with the history already in the file.
        db_ = std::make_unique<Database>(path);
    }

    void TearDown(const benchmark::State&) override {
        db_.reset();
        std::filesystem::remove_all(folder_);
    }

protected:
    // History goes in through one transaction of a second connection: the store's own
    // one-commit-per-write path would take minutes for this many rows.
    static void fill(const std::string& path, std::int64_t pcs, std::int64_t history) {
        SQLite::Database raw(path, SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(raw);
        SQLite::Statement pc(raw,
                             "INSERT INTO pcs (mac, hardware_id, hostname, pc_number, "
                             "default_rate_pkr, registered) VALUES (?, 'hw', 'host', ?, 100, 1)");
        SQLite::Statement session(raw, "INSERT INTO sessions (pc_id, mode, started_at, ended_at, "
                                       "planned_minutes, rate_pkr, used_minutes, amount_pkr) "
                                       "VALUES (?, 'rate', ?, ?, 60, 100, 60.0, 100)");
        SQLite::Statement extension(raw, "INSERT INTO extensions (session_id, minutes, source, "
                                         "created_at, cost_pkr) VALUES (?, 15, 'admin', ?, 30)");
        double clock = 1.7e9;
        const auto add_session = [&](std::int64_t pc_id, bool open) {
            session.bind(1, pc_id);
            session.bind(2, clock);
            open ? session.bind(3) : session.bind(3, clock + 3600.0);
            session.exec();
            session.reset();
            extension.bind(1, raw.getLastInsertRowid());
            extension.bind(2, clock + 60.0);
            extension.exec();
            extension.reset();
            clock += 10.0;
        };
        for (std::int64_t id = 1; id <= pcs; ++id) {
            pc.bind(1, "MAC-" + std::to_string(id));
            pc.bind(2, pcs - id); // numbers in reverse, so the list really sorts
            pc.exec();
            pc.reset();
        }
        for (std::int64_t round = 0; round < history; ++round)
            for (std::int64_t id = 1; id <= pcs; ++id)
                add_session(id, false);
        for (std::int64_t id = 1; id <= pcs; id += 2)
            add_session(id, true);
        transaction.commit();
    }

    std::filesystem::path folder_;
    std::unique_ptr<Database> db_;
};

BENCHMARK_DEFINE_F(StoreFixture, RefreshTick)(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(db_->get_setting("rounding_step", "10"));
        benchmark::DoNotOptimize(db_->get_setting("rounding_mode", "nearest"));
        std::int64_t minutes = 0;
        for (const auto& pc : db_->list_pcs()) {
            if (const auto session = db_->get_active_session(pc.id))
                minutes += db_->total_extension_minutes(session->id);
        }
        benchmark::DoNotOptimize(minutes);
    }
}

BENCHMARK_DEFINE_F(StoreFixture, ListPcs)(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(db_->list_pcs());
}

BENCHMARK_DEFINE_F(StoreFixture, ActiveSessionsOfAllPcs)(benchmark::State& state) {
    for (auto _ : state)
        for (std::int64_t id = 1; id <= state.range(0); ++id)
            benchmark::DoNotOptimize(db_->get_active_session(id));
}

BENCHMARK_DEFINE_F(StoreFixture, ExtensionMinutesOfOpenSessions)(benchmark::State& state) {
    const auto first_open = state.range(0) * state.range(1) + 1;
    for (auto _ : state)
        for (std::int64_t id = first_open; id < first_open + state.range(0) / 2; ++id)
            benchmark::DoNotOptimize(db_->total_extension_minutes(id));
}

BENCHMARK_DEFINE_F(StoreFixture, GetSetting)(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(db_->get_setting("rounding_step", "10"));
}

void sizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"pcs", "history"})
        ->Args({100, 0})
        ->Args({100, 30})
        ->Args({1000, 0})
        ->Args({1000, 30})
        ->Unit(benchmark::kMicrosecond);
}

BENCHMARK_REGISTER_F(StoreFixture, RefreshTick)->Apply(sizes);
BENCHMARK_REGISTER_F(StoreFixture, ListPcs)->Apply(sizes);
BENCHMARK_REGISTER_F(StoreFixture, ActiveSessionsOfAllPcs)->Apply(sizes);
BENCHMARK_REGISTER_F(StoreFixture, ExtensionMinutesOfOpenSessions)->Apply(sizes);
BENCHMARK_REGISTER_F(StoreFixture, GetSetting)->Args({100, 0})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
