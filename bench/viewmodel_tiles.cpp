// The dashboard's once-a-second query, tile_states, against one hand-written SQL query that
// fetches the same rows (every PC with its open session and that session's extension minutes)
// and does nothing with them. Arguments: number of PCs (half of them in a session, each open
// session with one extension), ended sessions of history per PC.
#include "hub/db.h"
#include "hub/server.h"
#include "hub/ui/model.h"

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
#include <vector>

namespace {

using zentavo::hub::Database;
using zentavo::hub::HubServer;
using zentavo::ui::DashboardModel;

constexpr double START = 1.7e9;

class TilesFixture : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State& state) override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("zentavo-bench-tiles-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "zentavohq-hub.sqlite").string();
        {
            Database schema(path_);
            schema.set_setting("rounding_step", "10");
            schema.set_setting("rounding_mode", "nearest");
        }
        fill(state.range(0), state.range(1));
        store_ = std::make_unique<Database>(path_);
        // Never started: no agent is connected, so every tile's connection lookup misses.
        server_ = std::make_unique<HubServer>(*store_, "bench-secret!", "127.0.0.1", 0);
        // Twenty minutes into every open session: all of them "active" with a running bill.
        model_ =
            std::make_unique<DashboardModel>(*store_, *server_, [] { return START + 20 * 60; });
    }

    void TearDown(const benchmark::State&) override {
        model_.reset();
        server_.reset();
        store_.reset();
        std::filesystem::remove_all(folder_);
    }

protected:
    // One transaction on a second connection: the store's one commit per write would take
    // minutes for this many rows.
    void fill(std::int64_t pcs, std::int64_t history) const {
        SQLite::Database raw(path_, SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(raw);
        SQLite::Statement pc(raw, "INSERT INTO pcs (mac, hardware_id, hostname, pc_number, name, "
                                  "default_rate_pkr, registered) VALUES (?, 'hw', 'host', ?, ?, "
                                  "100, 1)");
        SQLite::Statement session(raw, "INSERT INTO sessions (pc_id, mode, started_at, ended_at, "
                                       "planned_minutes, rate_pkr) VALUES (?, 'rate', ?, ?, 60, "
                                       "100)");
        SQLite::Statement extension(raw, "INSERT INTO extensions (session_id, minutes, source, "
                                         "created_at, cost_pkr) VALUES (?, 15, 'admin', ?, 30)");
        const auto add_session = [&](std::int64_t pc_id, std::optional<double> ended_at) {
            session.bind(1, pc_id);
            session.bind(2, START);
            ended_at ? session.bind(3, *ended_at) : session.bind(3);
            session.exec();
            session.reset();
            extension.bind(1, raw.getLastInsertRowid());
            extension.bind(2, START + 60);
            extension.exec();
            extension.reset();
        };
        for (std::int64_t id = 1; id <= pcs; ++id) {
            pc.bind(1, "MAC-" + std::to_string(id));
            pc.bind(2, pcs - id); // numbers in reverse, so the list really sorts
            pc.bind(3, "Station " + std::to_string(id));
            pc.exec();
            pc.reset();
        }
        for (std::int64_t round = 0; round < history; ++round)
            for (std::int64_t id = 1; id <= pcs; ++id)
                add_session(id, START - 3600.0 * double(round + 1));
        for (std::int64_t id = 1; id <= pcs; id += 2)
            add_session(id, std::nullopt);
        transaction.commit();
    }

    std::filesystem::path folder_;
    std::string path_;
    std::unique_ptr<Database> store_;
    std::unique_ptr<HubServer> server_;
    std::unique_ptr<DashboardModel> model_;
};

BENCHMARK_DEFINE_F(TilesFixture, TileStates)(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(model_->tile_states());
}

// The floor: the same rows in one statement, read into plain values, on a connection of its own.
struct RawRow {
    std::int64_t id = 0;
    std::optional<std::int64_t> pc_number;
    std::optional<std::string> name;
    bool registered = false;
    std::int64_t default_rate_pkr = 0;
    std::optional<std::string> mode;
    double started_at = 0.0;
    std::int64_t planned_minutes = 0;
    std::int64_t rate_pkr = 0;
    std::int64_t extension_minutes = 0;
};

BENCHMARK_DEFINE_F(TilesFixture, RawQuery)(benchmark::State& state) {
    // Without SQLite's per-connection mutex, as the store opens its file.
    SQLite::Database raw(path_, SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
    SQLite::Statement query(
        raw,
        // Each PC's open session is one search of the one-open-session-per-PC index; the
        // extension sums come from one pass over the extensions table (it has no index on
        // session_id) joined to the open sessions by their key. Faster than summing through a
        // common table of the open sessions or one sum per session, with or without history.
        "SELECT p.id, p.pc_number, p.name, p.registered, p.default_rate_pkr, s.mode, "
        "s.started_at, s.planned_minutes, s.rate_pkr, COALESCE(x.minutes, 0) "
        "FROM pcs p LEFT JOIN sessions s ON s.pc_id = p.id AND s.ended_at IS NULL "
        "LEFT JOIN (SELECT e.session_id, SUM(e.minutes) AS minutes FROM sessions o "
        "JOIN extensions e ON e.session_id = o.id WHERE o.ended_at IS NULL "
        "GROUP BY e.session_id) x ON x.session_id = s.id "
        "ORDER BY p.pc_number IS NULL, p.pc_number, p.id");
    for (auto _ : state) {
        std::vector<RawRow> rows;
        while (query.executeStep()) {
            RawRow row;
            row.id = query.getColumn(0).getInt64();
            if (!query.isColumnNull(1))
                row.pc_number = query.getColumn(1).getInt64();
            if (!query.isColumnNull(2))
                row.name = query.getColumn(2).getString();
            row.registered = query.getColumn(3).getInt64() != 0;
            row.default_rate_pkr = query.getColumn(4).getInt64();
            if (!query.isColumnNull(5)) {
                row.mode = query.getColumn(5).getString();
                row.started_at = query.getColumn(6).getDouble();
                row.planned_minutes = query.getColumn(7).getInt64();
                row.rate_pkr = query.getColumn(8).getInt64();
            }
            row.extension_minutes = query.getColumn(9).getInt64();
            rows.push_back(std::move(row));
        }
        query.reset();
        benchmark::DoNotOptimize(rows);
    }
}

void sizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"pcs", "history"})
        ->Args({100, 0})
        ->Args({100, 30})
        ->Args({1000, 0})
        ->Args({1000, 30})
        ->Unit(benchmark::kMicrosecond);
}

BENCHMARK_REGISTER_F(TilesFixture, TileStates)->Apply(sizes);
BENCHMARK_REGISTER_F(TilesFixture, RawQuery)->Apply(sizes);

} // namespace

BENCHMARK_MAIN();
