// A wall clock that is set back or forward while sessions run: bills, stored times and the audit
// trail of a booted hub driven by a wall clock and a steady clock the test moves apart.
#include "core/constants.h"
#include "core/protocol.h"
#include "hub/agent_client.h"
#include "hub/app/hub_core.h"
#include "hub/app/hub_tick.h"
#include "hub/audit/audit_sentence.h"
#include "support/temp_dir.h"

#include <QSignalSpy>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zentavo::app {
namespace {

using testing::AgentClient;
using testing::hello_payload;

constexpr double T0 = 1'700'000'000.0;
constexpr double HOUR = 3600.0;

// A booted hub on two clocks the test sets, with one connected agent.
struct SteppedHub {
    testing::TempDir dir;
    double wall = T0;
    double steady = 50.0; // any origin: only its differences count
    std::unique_ptr<HubCore> core = boot_core({.db_path = dir.file_std("hub.sqlite"),
                                               .host = "127.0.0.1",
                                               .tcp_port = 0,
                                               .udp_port = 0,
                                               .now = [this] { return wall; },
                                               .steady = [this] { return steady; }});
    HubTick tick{*core};
    AgentClient agent{core->runtime.server->bound_port()};
    std::int64_t pc_id = 0;

    SteppedHub() {
        const std::string secret = core->runtime.store->get_setting("zone_secret", "");
        const core::Message welcome =
            core::decode(agent.hello(hello_payload("00:1A:2B:3C:4D:5E", secret)));
        pc_id = welcome.payload.at("pc_id").get<std::int64_t>();
    }

    // Both clocks run on together.
    void run(double seconds) {
        wall += seconds;
        steady += seconds;
    }
    TickReading tick_now() {
        QSignalSpy ticked(&tick, &HubTick::ticked);
        tick.tick();
        return ticked.isEmpty() ? TickReading{} : ticked.first().first().value<TickReading>();
    }
    std::vector<hub::AuditEvent> clock_rows() {
        return core->runtime.store->list_audit({.events = {hub::audit_event::clock_stepped}}, -1);
    }
};

struct SessionKind {
    const char* name;
    hub::SessionStart start;
    std::int64_t bill_after_30_min; // at 100 per hour, step 10, "nearest"
};

const std::vector<SessionKind> KINDS = {
    {"rate", {.mode = core::MODE_RATE, .minutes = 120, .rate_pkr = 100}, 50},
    {"prepaid",
     {.mode = core::MODE_PREPAID, .minutes = 60, .rate_pkr = 100, .prepaid_amount = 90},
     90},
    {"package",
     {.mode = core::MODE_PACKAGE,
      .minutes = 60,
      .rate_pkr = 100,
      .package_minutes = 20,
      .package_price = 40},
     60}, // 20 minutes for 40, then 10 minutes of overage
};

struct Step {
    const char* name;
    double seconds;
};

const std::vector<Step> STEPS = {
    {"back_one_hour", -HOUR},
    {"back_past_the_start", -3 * HOUR},
    {"forward_one_hour", HOUR},
    {"forward_a_day", 24 * HOUR},
};

// Ten minutes in, the wall clock is set by `step`; twenty minutes later the session ends.
struct Played {
    hub::Settlement settlement;
    hub::Session stored;
    std::vector<hub::AuditEvent> clock_rows;
    std::vector<std::optional<double>> steps_seen;
};

Played play_30_minutes(const SessionKind& kind, double step) {
    SteppedHub hub;
    std::vector<std::optional<double>> seen;
    seen.push_back(hub.tick_now().clock_step_s);
    const hub::Session started = hub.core->engine->start_session(hub.pc_id, kind.start);
    hub.run(10 * 60);
    seen.push_back(hub.tick_now().clock_step_s);
    hub.wall += step;
    seen.push_back(hub.tick_now().clock_step_s);
    for (int minute = 0; minute < 20; ++minute) {
        hub.run(60);
        seen.push_back(hub.tick_now().clock_step_s);
    }
    const auto settlement = hub.core->engine->settle_session(hub.pc_id);
    return {.settlement = settlement.value_or(hub::Settlement{}),
            .stored = hub.core->runtime.store->get_session(started.id).value(),
            .clock_rows = hub.clock_rows(),
            .steps_seen = seen};
}

TEST(ClockSteps, BillsCountThePlayedTimeWhateverTheWallClockDid) {
    for (const SessionKind& kind : KINDS) {
        const Played steady_run = play_30_minutes(kind, 0.0);
        ASSERT_EQ(steady_run.settlement.amount_pkr, kind.bill_after_30_min) << kind.name;
        EXPECT_TRUE(steady_run.clock_rows.empty()) << kind.name;
        for (const Step& step : STEPS) {
            SCOPED_TRACE(std::string(kind.name) + ", clock " + step.name);
            const Played played = play_30_minutes(kind, step.seconds);
            EXPECT_EQ(played.settlement.amount_pkr, steady_run.settlement.amount_pkr);
            EXPECT_NEAR(played.settlement.used_minutes, 30.0, 1e-9);
            ASSERT_TRUE(played.stored.ended_at);
            EXPECT_GE(*played.stored.ended_at, played.stored.started_at);
            EXPECT_NEAR(*played.stored.ended_at - played.stored.started_at, 30 * 60.0, 1e-6);
            EXPECT_EQ(played.stored.amount_pkr, played.settlement.amount_pkr);
            // Seen once, on the tick after the step, and written once.
            int stepped_ticks = 0;
            for (const std::optional<double>& seen : played.steps_seen)
                if (seen) {
                    ++stepped_ticks;
                    EXPECT_DOUBLE_EQ(*seen, step.seconds);
                }
            EXPECT_EQ(stepped_ticks, 1);
            ASSERT_EQ(played.clock_rows.size(), 1u);
            EXPECT_EQ(played.clock_rows[0].pc_id, std::nullopt);
        }
    }
}

TEST(ClockSteps, TheRunningBillAndTimeLeftIgnoreAStepBack) {
    SteppedHub hub;
    hub.core->engine->start_session(hub.pc_id,
                                    {.mode = core::MODE_RATE, .minutes = 120, .rate_pkr = 100});
    hub.run(90 * 60);
    hub.wall -= HOUR; // 90 minutes played, the clock says 30
    const TickReading reading = hub.tick_now();
    ASSERT_TRUE(reading.tiles_read);
    ASSERT_EQ(reading.tiles.size(), 1u);
    EXPECT_EQ(reading.tiles[0].cost_pkr, 150);
    EXPECT_DOUBLE_EQ(reading.tiles[0].remaining_seconds, 30 * 60.0);
    EXPECT_EQ(hub.core->engine->end_session(hub.pc_id), 150);
}

TEST(ClockSteps, TheAuditSaysWhichWayAndHowFar) {
    SteppedHub hub;
    hub.tick_now();
    hub.wall -= HOUR;
    hub.tick_now();
    hub.run(1);
    hub.tick_now(); // no further step
    hub.wall += 90;
    hub.tick_now();
    const std::vector<hub::AuditEvent> rows = hub.clock_rows();
    ASSERT_EQ(rows.size(), 2u);
    std::vector<std::string> sentences;
    for (const hub::AuditEvent& row : rows)
        sentences.push_back(hub::audit_sentence(row, "", "PKR"));
    std::sort(sentences.begin(), sentences.end());
    EXPECT_EQ(sentences, (std::vector<std::string>{"System clock set back 1 h",
                                                   "System clock set forward 2 min"}));
}

TEST(ClockSteps, ARestartMidSessionResumesFromTheStoredWallTimes) {
    testing::TempDir dir;
    const std::string path = dir.file_std("hub.sqlite");
    double wall = T0;
    double steady = 10.0;
    std::int64_t session_id = 0;
    {
        auto core = boot_core({.db_path = path,
                               .host = "127.0.0.1",
                               .tcp_port = 0,
                               .udp_port = 0,
                               .now = [&] { return wall; },
                               .steady = [&] { return steady; }});
        AgentClient agent(core->runtime.server->bound_port());
        const std::string secret = core->runtime.store->get_setting("zone_secret", "");
        const auto welcome = core::decode(agent.hello(hello_payload("00:1A:2B:3C:4D:5E", secret)));
        session_id = core->engine
                         ->start_session(welcome.payload.at("pc_id").get<std::int64_t>(),
                                         {.mode = core::MODE_RATE, .minutes = 60, .rate_pkr = 100})
                         .id;
        wall += 20 * 60;
        steady += 20 * 60;
    }
    // Down for ten minutes; the new process's steady clock starts elsewhere.
    wall += 10 * 60;
    steady = 7.0;
    auto core = boot_core({.db_path = path,
                           .host = "127.0.0.1",
                           .tcp_port = 0,
                           .udp_port = 0,
                           .now = [&] { return wall; },
                           .steady = [&] { return steady; }});
    const hub::Session open = core->runtime.store->get_session(session_id).value();
    EXPECT_DOUBLE_EQ(core->engine->elapsed_seconds(open), 30 * 60.0);
    wall -= HOUR; // set back after the restart: the session runs on regardless
    steady += 15 * 60;
    wall += 15 * 60;
    EXPECT_DOUBLE_EQ(core->engine->elapsed_seconds(open), 45 * 60.0);
    const auto settled = core->engine->settle_session(open.pc_id);
    ASSERT_TRUE(settled);
    EXPECT_NEAR(settled->used_minutes, 45.0, 1e-9);
    EXPECT_EQ(settled->amount_pkr, 80); // 75 rounds up to 80
}

} // namespace
} // namespace zentavo::app
