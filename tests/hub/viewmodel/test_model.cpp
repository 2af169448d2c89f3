// The dashboard's tiles and header figures from a real store and a real agent server.

#include "core/errors.h"
#include "hub/engine_harness.h"
#include "hub/ui/model.h"

namespace zentavo::ui {
namespace {

using testing::Hub;
using testing::T0;

class ModelTest : public ::testing::Test {
protected:
    // The tile of one PC from a fresh query.
    TileState tile(std::int64_t pc_id) const {
        for (const TileState& state : model.tile_states())
            if (state.pc_id == pc_id)
                return state;
        throw std::runtime_error("no tile for PC " + std::to_string(pc_id));
    }

    Hub hub;
    DashboardModel model{hub.store, hub.server, [this] { return hub.now; }};
};

TEST_F(ModelTest, EmptyStore_GivesNoTilesAndZeroFigures) {
    EXPECT_TRUE(model.tile_states().empty());
    EXPECT_EQ(summarize_tiles({}), KpiSummary{});
}

TEST_F(ModelTest, PcWithoutSession_IsIdleWhenConnectedAndOfflineOtherwise) {
    auto agent = hub.connect("aa:01");
    hub.store.set_pc_rate(agent->pc_id(), 120);
    hub.store.assign_pc_number(agent->pc_id(), 4, "Bar 1");
    const hub::PC offline = hub.offline_pc("aa:02");

    EXPECT_EQ(tile(agent->pc_id()), (TileState{.pc_id = agent->pc_id(),
                                               .pc_number = 4,
                                               .name = "Bar 1",
                                               .status = "idle",
                                               .remaining_seconds = 0.0,
                                               .cost_pkr = 0,
                                               .connected = true,
                                               .registered = true,
                                               .rate_pkr = 120,
                                               .progress = 0.0}));
    const TileState idle_offline = tile(offline.id);
    EXPECT_EQ(idle_offline.status, "offline");
    EXPECT_FALSE(idle_offline.connected);
    EXPECT_FALSE(idle_offline.registered);
    EXPECT_FALSE(idle_offline.pc_number);
    EXPECT_FALSE(idle_offline.name);
    EXPECT_EQ(idle_offline.rate_pkr, offline.default_rate_pkr);
}

TEST_F(ModelTest, Tiles_FollowTheStoresPcOrder) {
    // Ids 1..4 numbered 3, none, 1, 3 list as 3, 1, 4, 2.
    const std::vector<std::optional<std::int64_t>> numbers = {3, std::nullopt, 1, 3};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const hub::PC pc = hub.offline_pc("cc:0" + std::to_string(i + 1));
        if (numbers[i])
            hub.store.assign_pc_number(pc.id, *numbers[i], "");
    }
    std::vector<std::int64_t> order;
    for (const TileState& state : model.tile_states())
        order.push_back(state.pc_id);
    EXPECT_EQ(order, (std::vector<std::int64_t>{3, 1, 4, 2}));
}

TEST_F(ModelTest, RunningSession_TimeGivesRemainingProgressAndStatus) {
    struct Case {
        const char* name;
        std::int64_t planned;
        std::int64_t extension;
        double elapsed;
        double remaining;
        const char* status;
        double progress;
    };
    const std::vector<Case> cases = {
        {"fresh", 60, 0, 0, 3600, "active", 0.0},
        {"one second past the window", 60, 0, 2999, 601, "active", 2999.0 / 3600},
        {"exactly the window", 60, 0, 3000, 600, "warning", 3000.0 / 3600},
        {"planned plus extension", 10, 51, 3630, 30, "warning", 3630.0 / 3660},
        {"exactly used up", 60, 0, 3600, 0, "locked", 1.0},
        {"long past the end", 60, 0, 9000, 0, "locked", 1.0},
        {"zero allowance", 0, 0, 0, 0, "locked", 0.0},
        {"zero allowance later", 0, 0, 500, 0, "locked", 0.0},
        {"clock set back", 60, 0, -300, 3600, "active", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto agent = hub.connect(std::string("dd:") + c.name);
        hub.now = T0;
        hub.engine.start_session(agent->pc_id(),
                                 {.mode = "rate", .minutes = c.planned, .rate_pkr = 100});
        if (c.extension)
            hub.engine.extend_session(agent->pc_id(), c.extension);
        hub.now = T0 + c.elapsed;

        const TileState state = tile(agent->pc_id());
        EXPECT_DOUBLE_EQ(state.remaining_seconds, c.remaining);
        EXPECT_EQ(state.status, c.status);
        EXPECT_DOUBLE_EQ(state.progress, c.progress);
        EXPECT_TRUE(state.connected);
        EXPECT_EQ(state.rate_pkr, 100);
    }
}

TEST_F(ModelTest, RunningBill_FollowsTheModeAndTheRoundingSettings) {
    const hub::Package hour = hub.store.create_package("Hour", 60, 150);
    struct Case {
        const char* name;
        hub::SessionStart start;
        std::int64_t extension;
        double elapsed_minutes;
        const char* rounding_mode;
        std::int64_t cost;
    };
    const std::vector<Case> cases = {
        {"rate nearest", {.mode = "rate", .minutes = 60, .rate_pkr = 100}, 0, 20, "nearest", 30},
        {"rate up", {.mode = "rate", .minutes = 60, .rate_pkr = 100}, 0, 20, "up", 40},
        {"rate past the allowance",
         {.mode = "rate", .minutes = 60, .rate_pkr = 100},
         0,
         90,
         "nearest",
         150},
        {"rate clock set back",
         {.mode = "rate", .minutes = 60, .rate_pkr = 100},
         0,
         -10,
         "nearest",
         0},
        {"prepaid first second",
         {.mode = "prepaid", .minutes = 60, .prepaid_amount = 250},
         30,
         0,
         "nearest",
         250},
        {"prepaid past the end",
         {.mode = "prepaid", .minutes = 60, .prepaid_amount = 250},
         30,
         200,
         "nearest",
         250},
        {"prepaid rounded",
         {.mode = "prepaid", .minutes = 60, .prepaid_amount = 94},
         0,
         5,
         "up",
         100},
        {"package inside",
         {.mode = "package", .rate_pkr = 100, .package_id = hour.id},
         0,
         45,
         "nearest",
         150},
        {"package overage",
         {.mode = "package", .rate_pkr = 100, .package_id = hour.id},
         0,
         75,
         "nearest",
         180},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.store.set_setting("rounding_mode", c.rounding_mode);
        const hub::PC pc = hub.offline_pc("ee:" + std::to_string(++n));
        hub.now = T0;
        hub.engine.start_session(pc.id, c.start);
        if (c.extension)
            hub.engine.extend_session(pc.id, c.extension);
        hub.now = T0 + c.elapsed_minutes * 60;
        EXPECT_EQ(tile(pc.id).cost_pkr, c.cost);
    }
}

TEST_F(ModelTest, RunningBill_AgreesWithTheSettledBillSaveForPrepaidExtensions) {
    const hub::Package hour = hub.store.create_package("Hour", 60, 150);
    hub.store.set_setting("rounding_step", "5");
    const std::vector<hub::SessionStart> starts = {
        {.mode = "rate", .minutes = 60, .rate_pkr = 90},
        {.mode = "package", .rate_pkr = 110, .package_id = hour.id},
        {.mode = "prepaid", .minutes = 60, .rate_pkr = 100, .prepaid_amount = 180},
    };
    int n = 0;
    for (const hub::SessionStart& start : starts) {
        SCOPED_TRACE(start.mode);
        const hub::PC pc = hub.offline_pc("ff:" + std::to_string(++n));
        hub.now = T0;
        hub.engine.start_session(pc.id, start);
        hub.engine.extend_session(pc.id, 20);
        hub.now = T0 + 77.3 * 60;
        const std::int64_t running = tile(pc.id).cost_pkr;
        const std::int64_t extension_cost =
            hub.store.total_extension_cost(hub.store.get_active_session(pc.id)->id);
        const std::int64_t settled = *hub.engine.end_session(pc.id);
        EXPECT_EQ(settled, start.mode == "prepaid" ? running + extension_cost : running);
    }
}

TEST_F(ModelTest, DisconnectedPcWithASession_KeepsItsTimeDerivedStatus) {
    auto agent = hub.connect("aa:01");
    const std::int64_t pc_id = agent->pc_id();
    hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 30, .rate_pkr = 100});
    agent.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.server.connections().contains(pc_id); },
                                testing::WAIT_MS));
    // The stored status says offline now; the tile goes by the session's time.
    ASSERT_EQ(hub.store.get_pc(pc_id)->status, "offline");

    for (const auto& [elapsed, status] : std::vector<std::pair<double, std::string>>{
             {60, "active"}, {1500, "warning"}, {1800, "locked"}}) {
        hub.now = T0 + elapsed;
        const std::vector<TileState> tiles = model.tile_states();
        ASSERT_EQ(tiles.size(), 1u);
        EXPECT_EQ(tiles[0].status, status);
        EXPECT_FALSE(tiles[0].connected);
        const KpiSummary summary = summarize_tiles(tiles);
        EXPECT_EQ(summary.online, 0);
        EXPECT_EQ(summary.active + summary.warning + summary.locked, 1);
        EXPECT_EQ(summary.offline, 0);
    }
}

TEST_F(ModelTest, StoredLockStatus_DoesNotChangeTheTile) {
    auto agent = hub.connect("aa:01");
    hub.engine.start_session(agent->pc_id(), {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    hub.engine.lock(agent->pc_id());
    EXPECT_EQ(tile(agent->pc_id()).status, "active");
}

TEST_F(ModelTest, WarningWindow_IsTheModelsOwn) {
    DashboardModel wide{hub.store, hub.server, [this] { return hub.now; }, 1200.0};
    hub.store.set_setting("warn_thresholds", "30,20");
    const hub::PC pc = hub.offline_pc("aa:01");
    hub.engine.start_session(pc.id, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    hub.now = T0 + 2400; // 1200 s left
    EXPECT_EQ(wide.tile_states().at(0).status, "warning");
    EXPECT_EQ(tile(pc.id).status, "active");
}

TEST_F(ModelTest, BadRoundingOrBilling_EndsTheQuery) {
    const hub::PC pc = hub.offline_pc("aa:01");
    hub.engine.start_session(pc.id, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    for (const char* step : {"abc", "0", "-10", "2.5"}) {
        SCOPED_TRACE(step);
        hub.store.set_setting("rounding_step", step);
        EXPECT_THROW(model.tile_states(), core::ValueError);
    }
    hub.store.set_setting("rounding_step", "10");
    hub.store.set_setting("rounding_mode", "half");
    EXPECT_THROW(model.tile_states(), core::ValueError);
    hub.store.set_setting("rounding_mode", "up");

    // A session stored with a mode billing does not know.
    const hub::PC other = hub.offline_pc("aa:02");
    hub.engine.start_session(other.id, {.mode = "hourly", .minutes = 60, .rate_pkr = 100});
    EXPECT_THROW(model.tile_states(), core::ValueError);
}

TEST_F(ModelTest, Tiles_ReflectChangesAtTheNextCall) {
    auto agent = hub.connect("aa:01");
    EXPECT_EQ(tile(agent->pc_id()).status, "idle");
    hub.engine.start_session(agent->pc_id(), {.mode = "rate", .minutes = 10, .rate_pkr = 100});
    EXPECT_EQ(tile(agent->pc_id()).status, "warning");
    hub.engine.extend_session(agent->pc_id(), 60);
    EXPECT_DOUBLE_EQ(tile(agent->pc_id()).remaining_seconds, 70 * 60);
    hub.now += 60;
    hub.engine.end_session(agent->pc_id());
    EXPECT_EQ(
        tile(agent->pc_id()),
        (TileState{.pc_id = agent->pc_id(), .status = "idle", .connected = true, .rate_pkr = 100}));
}

TEST(SummarizeTilesTest, CountsStatusesOnlineAndRunningBills) {
    auto tile = [](const char* status, bool connected, std::int64_t cost) {
        return TileState{.status = status, .cost_pkr = cost, .connected = connected};
    };
    const std::vector<TileState> tiles = {
        tile("active", true, 100),
        tile("warning", false, 40),
        tile("locked", true, 250),
        tile("idle", true, 0),
        tile("offline", false, 0),
        tile("offline", false, 0),
        // A bill on a tile that is not running, and a status outside the five, count in no sum.
        tile("idle", true, 999),
        tile("paused", true, 70),
    };
    EXPECT_EQ(summarize_tiles(tiles), (KpiSummary{.total = 8,
                                                  .online = 5,
                                                  .active = 1,
                                                  .warning = 1,
                                                  .locked = 1,
                                                  .idle = 2,
                                                  .offline = 2,
                                                  .in_progress_pkr = 390}));
}

} // namespace
} // namespace zentavo::ui
