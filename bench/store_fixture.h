// A store file in a temporary folder of its own, filled for a benchmark. Arguments: number of
// PCs (numbered in reverse, so lists really sort; every odd one in an open session that started
// at START), ended sessions of history per PC. Every session has one extension, so the
// extensions table grows with the history. Session ids run through the history first, round by
// round, then the open sessions.
#pragma once

#include "hub/store/database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace zentavo::bench {

class StoreFixture : public benchmark::Fixture {
public:
    static constexpr double START = 1.7e9;

    void SetUp(const benchmark::State& state) override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("zentavo-bench-store-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "zentavohq-hub.sqlite").string();
        {
            hub::Database schema(path_);
            schema.set_setting("rounding_step", "10");
            schema.set_setting("rounding_mode", "nearest");
        }
        fill(state.range(0), state.range(1));
        // Opened as the hub opens it at start, with the history already in the file.
        store_ = std::make_unique<hub::Database>(path_);
    }

    void TearDown(const benchmark::State&) override {
        store_.reset();
        std::filesystem::remove_all(folder_);
    }

    // The sizes every benchmark on this fixture runs at: {pcs, history}.
    static void sizes(benchmark::internal::Benchmark* bench) {
        bench->ArgNames({"pcs", "history"})
            ->Args({100, 0})
            ->Args({100, 30})
            ->Args({1000, 0})
            ->Args({1000, 30})
            ->Unit(benchmark::kMicrosecond);
    }

protected:
    std::filesystem::path folder_;
    std::string path_;
    std::unique_ptr<hub::Database> store_;

private:
    // One transaction on a second connection: the store's one commit per write would take
    // minutes for this many rows.
    void fill(std::int64_t pcs, std::int64_t history) const {
        SQLite::Database raw(path_, SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(raw);
        SQLite::Statement pc(raw, "INSERT INTO pcs (mac, hardware_id, hostname, pc_number, name, "
                                  "default_rate_pkr, registered) VALUES (?, 'hw', 'host', ?, ?, "
                                  "100, 1)");
        SQLite::Statement ended(raw, "INSERT INTO sessions (pc_id, mode, started_at, ended_at, "
                                     "planned_minutes, rate_pkr, used_minutes, amount_pkr) "
                                     "VALUES (?, 'rate', ?, ?, 60, 100, 60.0, 100)");
        SQLite::Statement open(raw, "INSERT INTO sessions (pc_id, mode, started_at, "
                                    "planned_minutes, rate_pkr) VALUES (?, 'rate', ?, 60, 100)");
        SQLite::Statement extension(raw, "INSERT INTO extensions (session_id, minutes, source, "
                                         "created_at, cost_pkr) VALUES (?, 15, 'admin', ?, 30)");
        const auto add_session = [&](std::int64_t pc_id, double started_at,
                                     std::optional<double> ended_at) {
            auto& session = ended_at ? ended : open;
            session.bind(1, pc_id);
            session.bind(2, started_at);
            if (ended_at)
                session.bind(3, *ended_at);
            session.exec();
            session.reset();
            extension.bind(1, raw.getLastInsertRowid());
            extension.bind(2, started_at + 60);
            extension.exec();
            extension.reset();
        };
        for (std::int64_t id = 1; id <= pcs; ++id) {
            pc.bind(1, "MAC-" + std::to_string(id));
            pc.bind(2, pcs - id);
            pc.bind(3, "Station " + std::to_string(id));
            pc.exec();
            pc.reset();
        }
        // Round 0 is the latest: an hour's session that ended an hour before START.
        for (std::int64_t round = 0; round < history; ++round) {
            const double ended_at = START - 3600.0 * double(2 * round + 1);
            for (std::int64_t id = 1; id <= pcs; ++id)
                add_session(id, ended_at - 3600.0, ended_at);
        }
        for (std::int64_t id = 1; id <= pcs; id += 2)
            add_session(id, START, std::nullopt);
        transaction.commit();
    }
};

} // namespace zentavo::bench
