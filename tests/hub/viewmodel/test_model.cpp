// The dashboard's tiles and header figures from a real store and a real agent server.

#include "core/errors.h"
#include "hub/engine_harness.h"
#include "hub/viewmodel/model.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <memory>
#include <vector>

namespace zentavo::viewmodel {
namespace {

using testing::Hub;
using testing::T0;

// Checks dashboard tiles and their summary against a real store, engine and agent server, with the
// clock set by hand. Tests put rows in place through the engine, or straight through the store
// where the row is one a start would not give, then move hub.now and read the tile. The model
// reads that same clock, so a session's time and bill follow from T0 plus the chosen offset. Tiles
// are queried afresh on each call, so a change shows without any refresh step. The totals come
// from summarize_tiles, which works on a plain list of tiles and is also tested without a hub.
class ModelTest : public ::testing::Test {
protected:
    // The tile of one PC from a fresh query.
    TileState tile(std::int64_t pc_id) const {
        // The loop keeps the returned list alive until it ends, and the matching tile is copied
        // out, so the caller holds no reference into a list that is gone.
        for (const TileState& state : model.tile_states())
            if (state.pc_id == pc_id)
                return state;
        // A PC without a tile ends the test with this message instead of handing back a default
        // tile, which could pass for an idle one. Tests that expect no tile therefore look at the
        // whole list instead.
        throw std::runtime_error("no tile for PC " + std::to_string(pc_id));
    }

    // A number set past the store's check, as a file written before numbers were checked may
    // hold one twice.
    void number_unchecked(std::int64_t pc_id, std::int64_t number) const {
        // A second connection to the file the store has open. The update commits on its own when
        // it runs, so the model's next query through the store sees it.
        SQLite::Database file(hub.dir.file_std("zentavohq-hub.sqlite"), SQLite::OPEN_READWRITE);
        SQLite::Statement update(file, "UPDATE pcs SET pc_number = ?, registered = 1 WHERE id = ?");
        update.bind(1, number);
        update.bind(2, pc_id);
        update.exec();
    }

    // Must stay above the model: members are built in declaration order, and the model's
    // initializer takes the hub's store, server and clock.
    Hub hub;
    DashboardModel model{hub.store, hub.server, [this] { return hub.now; }};
};

TEST_F(ModelTest, RetiredPcs_HaveNoTileUnlessASessionIsStillOpenOnThem) {
    const hub::Group vip = hub.store.create_group("VIP", 200);
    auto agent = hub.connect("aa:09");
    hub.store.set_pc_group(agent->pc_id(), vip.id);
    const hub::PC gone = hub.offline_pc("aa:10");
    hub.store.retire_pc(gone.id, T0);
    // A session that opened on a retired PC (a stale web page) stays in sight until settled.
    const hub::PC stale = hub.offline_pc("aa:11");
    hub.store.retire_pc(stale.id, T0);
    hub.store.create_session(stale.id, "rate", T0, 60, 100);

    // Comparing the full id list proves both sides at once: the connected PC and the retired one
    // with an open session are there, and the retired one without a session is not.
    std::vector<std::int64_t> ids;
    for (const TileState& state : model.tile_states())
        ids.push_back(state.pc_id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{agent->pc_id(), stale.id}));
    EXPECT_EQ(tile(agent->pc_id()).group, "VIP");
    EXPECT_EQ(tile(agent->pc_id()).group_id, vip.id);
    EXPECT_EQ(tile(stale.id).group, "");
    const KpiSummary figures = summarize_tiles(model.tile_states());
    EXPECT_EQ(figures.total, 2);
    // The retired PC has no agent, yet it does not count as offline, because its open session
    // gives it a running status.
    EXPECT_EQ(figures.offline, 0);
}

TEST_F(ModelTest, EmptyStore_GivesNoTilesAndZeroFigures) {
    EXPECT_TRUE(model.tile_states().empty());
    // A default KpiSummary is the expected value, so a figure added to the struct later is covered
    // here too, provided the struct's comparison includes it.
    EXPECT_EQ(summarize_tiles({}), KpiSummary{});
}

TEST_F(ModelTest, PcWithoutSession_IsIdleWhenConnectedAndOfflineOtherwise) {
    auto agent = hub.connect("aa:01");
    hub.store.set_pc_rate(agent->pc_id(), 120);
    hub.store.assign_pc_number(agent->pc_id(), 4, "Bar 1");
    const hub::PC offline = hub.offline_pc("aa:02");

    // The comparison covers the whole tile. Fields not named here, such as the group, the mode and
    // the error, must hold their defaults, so a stray value in one of them fails the test as well.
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
    // With no session to take a rate from, the tile shows the PC's own default rate.
    EXPECT_EQ(idle_offline.rate_pkr, offline.default_rate_pkr);
}

TEST_F(ModelTest, Tiles_FollowTheStoresPcOrder) {
    // Ids 1..4 numbered 3, none, 1, 3 list as 3, 1, 4, 2.
    const std::vector<std::optional<std::int64_t>> numbers = {3, std::nullopt, 1, 3};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const hub::PC pc = hub.offline_pc("cc:0" + std::to_string(i + 1));
        if (numbers[i])
            number_unchecked(pc.id, *numbers[i]);
    }
    std::vector<std::int64_t> order;
    for (const TileState& state : model.tile_states())
        order.push_back(state.pc_id);
    // PC 3 holds number 1 and comes first. PCs 1 and 4 share number 3, so the lower id leads. PC 2
    // has no number and goes last.
    EXPECT_EQ(order, (std::vector<std::int64_t>{3, 1, 4, 2}));
}

TEST_F(ModelTest, RunningSession_TimeGivesRemainingProgressAndStatus) {
    // Planned and extension are minutes, while elapsed and remaining are seconds. The allowance is
    // planned plus extension: 10 and 51 minutes make 3660 s, so 3630 s elapsed leave 30 s.
    struct Case {
        const char* name;
        std::int64_t planned;
        std::int64_t extension;
        double elapsed;
        double remaining;
        const char* status;
        double progress;
    };
    // The default warning window is 600 s and includes its edge: 601 s left is active, 600 s is
    // warning. At zero the status is locked, and progress stops at 1.0. A zero allowance gives
    // progress 0.0 rather than a division by zero. A clock 300 s behind the start counts as no
    // time elapsed, so 3600 s remain and not 3900.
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
        // The clock goes back before the start because the previous case moved it. The engine
        // takes the start time from this clock, and the elapsed offset below is counted from T0.
        hub.now = T0;
        // No start gives a session no time any more; a file of an older hub may hold one.
        if (c.planned == 0)
            hub.store.create_session(agent->pc_id(), "rate", T0, 0, 100);
        else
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
        EXPECT_EQ(state.mode, "rate");
        // The time_up flag and the locked status must agree in every case, including the zero
        // allowances that are used up from the first second.
        EXPECT_EQ(state.time_up, std::string(c.status) == "locked");
        EXPECT_FALSE(state.connection_lost);
    }
}

TEST_F(ModelTest, RunningBill_FollowsTheModeAndTheRoundingSettings) {
    const hub::Package hour = hub.store.create_package("Hour", 60, 150);
    struct Case {
        const char* name;
        // Each case is a start request, an extension in minutes bought at T0, and the minutes
        // elapsed when the bill is read.
        hub::SessionStart start;
        std::int64_t extension;
        double elapsed_minutes;
        const char* rounding_mode;
        std::int64_t cost;
    };
    // Bills here round to steps of 10: 20 minutes at 100 an hour is 33.3, giving 30 to the nearest
    // and 40 upwards. A prepaid 250 plus a 30 minute extension at 100 is 300 from the first
    // second, while a bare prepaid 94 stays 94 even when rounding up. The 60 minute package with
    // 30 minutes added costs 150 plus 15 minutes over, which is 25, and 175 rounds to 180. Without
    // the extension, billing stops at 60 minutes, so 75 minutes still cost 150.
    const std::vector<Case> cases = {
        {"rate nearest", {.mode = "rate", .minutes = 60, .rate_pkr = 100}, 0, 20, "nearest", 30},
        {"rate up", {.mode = "rate", .minutes = 60, .rate_pkr = 100}, 0, 20, "up", 40},
        // A rate session stops billing when its time is up.
        {"rate past the allowance",
         {.mode = "rate", .minutes = 60, .rate_pkr = 100},
         0,
         90,
         "nearest",
         100},
        {"rate clock set back",
         {.mode = "rate", .minutes = 60, .rate_pkr = 100},
         0,
         -10,
         "nearest",
         0},
        // What was paid, plus the extensions bought since.
        {"prepaid first second",
         {.mode = "prepaid", .minutes = 60, .rate_pkr = 100, .prepaid_amount = 250},
         30,
         0,
         "nearest",
         300},
        {"prepaid past the end",
         {.mode = "prepaid", .minutes = 60, .rate_pkr = 100, .prepaid_amount = 250},
         30,
         200,
         "nearest",
         300},
        {"prepaid as paid",
         {.mode = "prepaid", .minutes = 60, .prepaid_amount = 94},
         0,
         5,
         "up",
         94},
        {"package inside",
         {.mode = "package", .rate_pkr = 100, .package_id = hour.id},
         0,
         45,
         "nearest",
         150},
        {"package overage in an extension",
         {.mode = "package", .rate_pkr = 100, .package_id = hour.id},
         30,
         75,
         "nearest",
         180},
        {"package past the allowance",
         {.mode = "package", .rate_pkr = 100, .package_id = hour.id},
         0,
         75,
         "nearest",
         150},
    };
    std::vector<std::unique_ptr<testing::TestAgent>> agents;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting belongs to the whole store and outlives the case, so each case sets its own.
        // Sessions from earlier cases are still open and reprice with it, but only the new PC's
        // tile is read.
        hub.store.set_setting("rounding_mode", c.rounding_mode);
        // The vector keeps every agent alive, and its size before the push gives each one a
        // distinct address.
        agents.push_back(hub.connect("ee:" + std::to_string(agents.size())));
        const std::int64_t pc_id = agents.back()->pc_id();
        hub.now = T0;
        hub.engine.start_session(pc_id, c.start);
        if (c.extension)
            hub.engine.extend_session(pc_id, c.extension);
        hub.now = T0 + c.elapsed_minutes * 60;
        EXPECT_EQ(tile(pc_id).cost_pkr, c.cost);
    }
}

TEST_F(ModelTest, RunningBill_IsWhatSettlingWouldBill) {
    const hub::Package hour = hub.store.create_package("Hour", 60, 150);
    hub.store.set_setting("rounding_step", "5");
    const std::vector<hub::SessionStart> starts = {
        {.mode = "rate", .minutes = 60, .rate_pkr = 90},
        {.mode = "package", .rate_pkr = 110, .package_id = hour.id},
        {.mode = "prepaid", .minutes = 60, .rate_pkr = 100, .prepaid_amount = 180},
    };
    std::vector<std::unique_ptr<testing::TestAgent>> agents;
    // The 20 minute extension makes an allowance of 80 minutes, so 77.3 falls inside it and 95
    // past it. At 90 an hour the rate session comes to 115.95 before rounding in the first case,
    // and is held at 80 minutes, or 120, in the second.
    for (const double minutes : {77.3, 95.0}) {
        for (const hub::SessionStart& start : starts) {
            SCOPED_TRACE(start.mode + " after " + std::to_string(minutes));
            agents.push_back(hub.connect("ff:" + std::to_string(agents.size())));
            const std::int64_t pc_id = agents.back()->pc_id();
            hub.now = T0;
            hub.engine.start_session(pc_id, start);
            hub.engine.extend_session(pc_id, 20);
            hub.now = T0 + minutes * 60;
            // The tile has to be read before settling, which closes the session. The clock does
            // not move between the two, so both price the same elapsed time.
            const TileState running = tile(pc_id);
            const hub::Settlement settled = *hub.engine.settle_session(pc_id);
            EXPECT_EQ(settled.amount_pkr, running.cost_pkr);
            EXPECT_EQ(settled.time_up, running.time_up);
        }
    }
}

TEST_F(ModelTest, DisconnectedPcWithASession_KeepsItsTimeDerivedStatus) {
    auto agent = hub.connect("aa:01");
    const std::int64_t pc_id = agent->pc_id();
    hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 30, .rate_pkr = 100});
    agent.reset();
    // The server learns of the dropped connection through the event loop, so the test keeps that
    // loop running until the PC leaves the connection list. Checking at once could still find it
    // connected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.server.connections().contains(pc_id); },
                                testing::WAIT_MS));
    // The stored status says offline now; the tile goes by the session's time.
    ASSERT_EQ(hub.store.get_pc(pc_id)->status, "offline");

    // Of the 1800 s bought, 60 s elapsed leave 1740 (active), 1500 leave 300 (warning) and 1800
    // leave none (locked).
    for (const auto& [elapsed, status] : std::vector<std::pair<double, std::string>>{
             {60, "active"}, {1500, "warning"}, {1800, "locked"}}) {
        hub.now = T0 + elapsed;
        const std::vector<TileState> tiles = model.tile_states();
        ASSERT_EQ(tiles.size(), 1u);
        EXPECT_EQ(tiles[0].status, status);
        EXPECT_FALSE(tiles[0].connected);
        EXPECT_TRUE(tiles[0].connection_lost);
        const KpiSummary summary = summarize_tiles(tiles);
        EXPECT_EQ(summary.online, 0);
        EXPECT_EQ(summary.connection_lost, 1);
        // A lost connection is counted on top of the running status, not in place of it: the tile
        // is in one of these three figures and in connection_lost, but not in offline.
        EXPECT_EQ(summary.active + summary.warning + summary.locked, 1);
        EXPECT_EQ(summary.offline, 0);
    }

    // Back again: the tile is a healthy one once more.
    agent = hub.connect("aa:01");
    EXPECT_FALSE(tile(pc_id).connection_lost);
}

TEST_F(ModelTest, OperatorLock_ShowsUntilUnlockedOrTheAgentComesBack) {
    auto agent = hub.connect("aa:01");
    const std::int64_t pc_id = agent->pc_id();
    hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    EXPECT_FALSE(tile(pc_id).operator_locked);
    hub.engine.lock(pc_id);
    // "locked" as a status still means the time is up; the operator's lock is its own flag.
    EXPECT_EQ(tile(pc_id).status, "active");
    EXPECT_TRUE(tile(pc_id).operator_locked);
    hub.engine.unlock(pc_id);
    EXPECT_FALSE(tile(pc_id).operator_locked);

    // A new HELLO is the agent's own word on its state: the hub resends no LOCK after it.
    hub.engine.lock(pc_id);
    // The first agent object is still alive here, so it is the second HELLO from the same address
    // that clears the flag, not a disconnect made by the test.
    auto again = hub.connect("aa:01");
    EXPECT_FALSE(tile(pc_id).operator_locked);
}

TEST_F(ModelTest, WarningWindow_IsTheModelsOwn) {
    // Two models share one store and one clock and differ only in the window. With 1200 s left,
    // the wide one warns at its exact edge and the default one stays active, so the
    // warn_thresholds setting drives neither.
    DashboardModel wide{hub.store, hub.server, [this] { return hub.now; }, 1200.0};
    hub.store.set_setting("warn_thresholds", "30,20");
    auto agent = hub.connect("aa:01");
    hub.engine.start_session(agent->pc_id(), {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    hub.now = T0 + 2400; // 1200 s left
    EXPECT_EQ(wide.tile_states().at(0).status, "warning");
    EXPECT_EQ(tile(agent->pc_id()).status, "active");
}

// Rows the engine would refuse today may still be in an operator's file.
TEST_F(ModelTest, AnUnpriceableSession_MarksItsOwnTileAndTheRestGoOn) {
    auto agent = hub.connect("aa:01");
    const std::int64_t good = agent->pc_id();
    hub.engine.start_session(good, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    struct Bad {
        const char* mode;
        std::int64_t rate;
        std::optional<std::int64_t> package_minutes;
        std::optional<std::int64_t> prepaid;
        const char* error;
    };
    const Bad bad_rows[] = {
        {"rate", -500, {}, {}, "rate must be a whole number from 0 to 1000000, got -500"},
        {"weekly", 100, {}, {}, "unknown billing mode: 'weekly'"},
        {"package", 100, {}, {}, "package mode requires package_minutes and package_price"},
        {"prepaid",
         100,
         {},
         -40,
         "prepaid amount must be a whole number from 0 to 100000000, got -40"},
    };
    std::vector<std::int64_t> bad_ids;
    for (const Bad& bad : bad_rows) {
        const hub::PC pc = hub.offline_pc("bad:" + std::to_string(bad_ids.size()));
        // Written straight to the store so that the bad values reach the file. Every row has 60
        // minutes planned, which leaves 30 at the time of the check.
        hub.store.create_session(pc.id, bad.mode, T0, 60, bad.rate, std::nullopt,
                                 bad.package_minutes, std::nullopt, bad.prepaid);
        bad_ids.push_back(pc.id);
    }
    hub.now = T0 + 30 * 60;

    const std::vector<TileState> tiles = model.tile_states();
    for (std::size_t i = 0; i < bad_ids.size(); ++i) {
        SCOPED_TRACE(bad_rows[i].error);
        const TileState state = tile(bad_ids[i]);
        EXPECT_EQ(state.error, bad_rows[i].error);
        EXPECT_EQ(state.cost_pkr, 0);
        EXPECT_DOUBLE_EQ(state.remaining_seconds, 30 * 60); // the clock still runs
    }
    EXPECT_EQ(tile(good).error, "");
    EXPECT_EQ(tile(good).cost_pkr, 50);
    const KpiSummary summary = summarize_tiles(tiles);
    // The four bad sessions still have time left, but count as errors and not as active. That
    // leaves the good one, whose 30 minutes at 100 an hour make the 50 in progress.
    EXPECT_EQ(summary.errors, 4);
    EXPECT_EQ(summary.active, 1);
    EXPECT_EQ(summary.in_progress_pkr, 50);

    // A bad rounding setting leaves every running bill unpriced, and idle tiles as they were.
    auto idle = hub.connect("aa:02");
    for (const testing::BadRounding& bad : testing::BAD_ROUNDING) {
        SCOPED_TRACE(bad.key + " '" + bad.value + "'");
        testing::set_bad_rounding(hub.store, bad);
        EXPECT_EQ(tile(good).error, bad.reason);
        EXPECT_EQ(tile(good).cost_pkr, 0);
        // An idle tile has no bill to price, so the broken setting does not reach it.
        EXPECT_EQ(tile(idle->pc_id()).error, "");
        EXPECT_EQ(tile(idle->pc_id()).status, "idle");
    }
}

TEST_F(ModelTest, Tiles_ReflectChangesAtTheNextCall) {
    auto agent = hub.connect("aa:01");
    EXPECT_EQ(tile(agent->pc_id()).status, "idle");
    hub.engine.start_session(agent->pc_id(), {.mode = "rate", .minutes = 10, .rate_pkr = 100});
    // Ten minutes is exactly the 600 s window, so the session is in warning from its first second.
    EXPECT_EQ(tile(agent->pc_id()).status, "warning");
    hub.engine.extend_session(agent->pc_id(), 60);
    EXPECT_DOUBLE_EQ(tile(agent->pc_id()).remaining_seconds, 70 * 60);
    hub.now += 60;
    hub.engine.end_session(agent->pc_id());
    // The whole tile is compared again, so a mode, cost or remaining time left over from the ended
    // session would fail here.
    EXPECT_EQ(
        tile(agent->pc_id()),
        (TileState{.pc_id = agent->pc_id(), .status = "idle", .connected = true, .rate_pkr = 100}));
}

// Needs no hub: the summary is worked out from the listed tiles alone, so they can hold
// combinations picked by hand, such as a bill on an idle tile.
TEST(SummarizeTilesTest, CountsStatusesOnlineAndWhatRunningSessionsHaveStillToCollect) {
    auto tile = [](const char* status, bool connected, std::int64_t cost) {
        return TileState{.status = status, .cost_pkr = cost, .connected = connected};
    };
    std::vector<TileState> tiles = {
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
    // A prepaid session's money was taken at its start: only its extensions are still to come.
    tiles.push_back(TileState{.status = "active", .cost_pkr = 230, .prepaid_pkr = 150});
    // Nothing is left to collect here, as the cost equals what was prepaid. The tile above adds
    // 230 less 150, which is 80.
    tiles.push_back(TileState{.status = "warning", .cost_pkr = 150, .prepaid_pkr = 150});
    // A running tile whose agent dropped, and two that could not be priced: counted apart.
    tiles.push_back(TileState{.status = "active", .cost_pkr = 30, .connection_lost = true});
    tiles.push_back(TileState{.status = "active", .cost_pkr = 500, .error = "bad row"});
    // An unpriced tile stays out of the status counts and the money, but this one is connected and
    // so still counts as online.
    tiles.push_back(TileState{.status = "locked", .connected = true, .error = "bad row"});
    // The money is 100 + 40 + 250 + 80 + 0 + 30 = 500; the dropped agent's 30 is in, the unpriced
    // 500 is out. The five status counts add up to 10, and the two errors and the paused tile make
    // up the total of 13.
    EXPECT_EQ(summarize_tiles(tiles), (KpiSummary{.total = 13,
                                                  .online = 6,
                                                  .active = 3,
                                                  .warning = 2,
                                                  .locked = 1,
                                                  .idle = 2,
                                                  .offline = 2,
                                                  .in_progress_pkr = 500,
                                                  .connection_lost = 1,
                                                  .errors = 2}));
}

} // namespace
} // namespace zentavo::viewmodel
