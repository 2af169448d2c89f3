// The dashboard's once-a-second query, tile_states, against one hand-written SQL query that
// fetches the same rows (every PC with its open session and that session's extension minutes)
// and does nothing with them. Arguments: number of PCs (half of them in a session, each open
// session with one extension), ended sessions of history per PC.
#include "bench/store_fixture.h"
#include "hub/agents/agent_server.h"
#include "hub/viewmodel/model.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace viewmodel = zentavo::viewmodel;

using viewmodel::DashboardModel;
using zentavo::bench::StoreFixture;
using zentavo::hub::AgentServer;

class TilesFixture : public StoreFixture {
public:
    void SetUp(const benchmark::State& state) override {
        StoreFixture::SetUp(state);
        // Never started: no agent is connected, so every tile's connection lookup misses.
        server_ = std::make_unique<AgentServer>(*store_, "bench-secret!", "127.0.0.1", 0);
        // Twenty minutes into every open session: all of them "active" with a running bill.
        model_ = std::make_unique<viewmodel::DashboardModel>(*store_, *server_,
                                                             [] { return START + 20 * 60; });
    }

    void TearDown(const benchmark::State& state) override {
        model_.reset();
        server_.reset();
        StoreFixture::TearDown(state);
    }

protected:
    std::unique_ptr<AgentServer> server_;
    std::unique_ptr<viewmodel::DashboardModel> model_;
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

BENCHMARK_REGISTER_F(TilesFixture, TileStates)->Apply(StoreFixture::sizes);
BENCHMARK_REGISTER_F(TilesFixture, RawQuery)->Apply(StoreFixture::sizes);

} // namespace

BENCHMARK_MAIN();
