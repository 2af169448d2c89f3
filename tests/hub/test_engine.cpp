// The session engine's operator operations against a real store and a real agent server.

#include "core/errors.h"
#include "engine_harness.h"

#include <SQLiteCpp/Exception.h>
#include <limits>

namespace zentavo::hub {
namespace {

using testing::Hub;
using testing::T0;
using testing::TestAgent;

// Each test gets its own hub, with a store, a server, an engine and a clock. The clock stands at
// T0 until a test moves hub.now, so the minutes used are exact and no test has to wait for them.
class EngineTest : public ::testing::Test {
protected:
    Hub hub;
};

TEST_F(EngineTest, StartRate_StoresSessionMarksActiveAndSendsStartFrame) {
    auto agent = hub.connect("aa:01");
    const Session session =
        hub.engine.start_session(agent->pc_id(), {.mode = "rate", .minutes = 60, .rate_pkr = 100});

    EXPECT_EQ(session.pc_id, agent->pc_id());
    EXPECT_EQ(session.mode, "rate");
    EXPECT_EQ(session.started_at, T0);
    EXPECT_EQ(session.planned_minutes, 60);
    EXPECT_EQ(session.rate_pkr, 100);
    EXPECT_FALSE(session.ended_at);
    // The returned session has to equal the stored row in full, not just in the fields checked
    // above.
    EXPECT_EQ(hub.store.get_active_session(agent->pc_id()), session);
    EXPECT_EQ(hub.store.get_pc(agent->pc_id())->status, "active");

    // Comparing the encoded text pins down the key order as well as the values; 60 minutes go out
    // as 3600 seconds.
    const core::Message frame = agent->next_frame();
    EXPECT_EQ(core::encode(frame.type, frame.payload),
              "{\"type\":\"START_SESSION\",\"payload\":{\"seconds\":3600,\"minutes\":60,"
              "\"mode\":\"rate\",\"rate_pkr\":100}}\n");
}

TEST_F(EngineTest, Start_RefusesBeforeStoringOrSending) {
    // Three PCs so that the refused one has the id 3 the texts name.
    hub.offline_pc("aa:01");
    hub.offline_pc("aa:02");
    // Connected, so that the refusals below come from the package checks and not from a missing
    // agent.
    auto agent = hub.connect("aa:03");
    ASSERT_EQ(agent->pc_id(), 3);
    const Package retired = hub.store.create_package("Gone", 60, 150);
    hub.store.set_package_active(retired.id, false);
    // An id the catalogue does not hold; it gets the same text as a retired package.
    const std::int64_t missing_package = retired.id + 40;

    struct Case {
        SessionStart start;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{.mode = "package", .minutes = 0, .rate_pkr = 100}, "package mode requires a package_id"},
        {{.mode = "package", .package_id = retired.id},
         "Package " + std::to_string(retired.id) + " is not available"},
        {{.mode = "package", .package_id = missing_package},
         "Package " + std::to_string(missing_package) + " is not available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        try {
            hub.engine.start_session(3, c.start);
            ADD_FAILURE() << "no refusal";
        } catch (const core::ValueError& error) {
            // Only ValueError is caught, so a refusal of another type would fail the test by
            // escaping.
            EXPECT_EQ(std::string(error.what()), c.error);
        }
        EXPECT_FALSE(hub.store.get_active_session(3));
        EXPECT_EQ(hub.store.get_pc(3)->status, "active"); // as the HELLO left it
        EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));
    }

    const Session first = hub.engine.start_session(3, {.mode = "rate", .minutes = 30});
    // Takes the START_SESSION frame off the connection, so that the last check sees only what the
    // refused start might have sent.
    agent->next_frame();
    // With the clock moved on, a session that had been replaced would differ in its start time,
    // and the comparison below would notice.
    hub.now += 60;
    try {
        hub.engine.start_session(3, {.mode = "prepaid", .minutes = 90, .prepaid_amount = 200});
        ADD_FAILURE() << "no refusal";
    } catch (const core::ValueError& error) {
        EXPECT_STREQ(error.what(), "PC 3 already has an active session");
    }
    EXPECT_EQ(hub.store.get_active_session(3), first);
    EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));
}

TEST_F(EngineTest, StartPackage_TakesMinutesAndPriceFromThePackage) {
    auto agent = hub.connect("aa:01");
    const Package package = hub.store.create_package("Two hours", 120, 200);
    // Zero minutes leave the length to the package: 120 minutes, sent as 7200 seconds. The rate of
    // 80 is the caller's own and is kept beside the package price.
    const Session session = hub.engine.start_session(
        agent->pc_id(),
        {.mode = "package", .minutes = 0, .rate_pkr = 80, .package_id = package.id});

    EXPECT_EQ(session.planned_minutes, 120);
    EXPECT_EQ(session.package_id, package.id);
    EXPECT_EQ(session.package_minutes, 120);
    EXPECT_EQ(session.package_price, 200);
    const core::Message frame = agent->next_frame();
    EXPECT_EQ(frame.type, core::START_SESSION);
    EXPECT_EQ(frame.payload,
              core::Payload(
                  {{"seconds", 7200}, {"minutes", 120}, {"mode", "package"}, {"rate_pkr", 80}}));
}

TEST_F(EngineTest, StartPackage_KeepsFiguresGivenByTheCaller) {
    const PC pc = hub.offline_pc("aa:01");
    const Package package = hub.store.create_package("Hour", 60, 150);
    const Session session = hub.engine.start_session(
        pc.id, {.mode = "package", .minutes = 45, .package_id = package.id, .package_price = 120});
    EXPECT_EQ(session.planned_minutes, 45);
    EXPECT_EQ(session.package_minutes, 60);
    EXPECT_EQ(session.package_price, 120);
    // Package minutes without a catalogue package are enough for package mode.
    const PC other = hub.offline_pc("aa:02");
    const Session free_form = hub.engine.start_session(
        other.id, {.mode = "package", .minutes = 30, .package_minutes = 30, .package_price = 90});
    EXPECT_FALSE(free_form.package_id);
    EXPECT_EQ(free_form.package_minutes, 30);
}

TEST_F(EngineTest, Start_RateFallsBackToThePcsOwnRate) {
    hub.store.set_setting("default_rate_pkr", "100");
    const PC pc = hub.offline_pc("aa:01");
    hub.store.set_pc_rate(pc.id, 140);
    EXPECT_EQ(hub.engine.start_session(pc.id, {.mode = "rate", .minutes = 60}).rate_pkr, 140);
}

TEST_F(EngineTest, Start_OnAPcMissingFromTheRegistryIsRefusedByTheStore) {
    hub.store.set_setting("default_rate_pkr", "120");
    EXPECT_THROW(hub.engine.start_session(99, {.mode = "rate", .minutes = 60}), SQLite::Exception);
    EXPECT_FALSE(hub.store.get_active_session(99));
}

TEST_F(EngineTest, Start_OnADisconnectedPcStoresAndMarksActive) {
    const PC pc = hub.offline_pc("aa:01");
    hub.engine.start_session(pc.id, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    EXPECT_TRUE(hub.store.get_active_session(pc.id));
    EXPECT_EQ(hub.store.get_pc(pc.id)->status, "active");
}

TEST_F(EngineTest, EndRate_BillsTheMinutesUsedAndSendsTheAmount) {
    auto agent = hub.connect("aa:01");
    const Session session =
        hub.engine.start_session(agent->pc_id(), {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    agent->next_frame();
    // Set apart from "active", so that the check further down can tell an untouched status from
    // one that ending has reset.
    hub.store.set_pc_status(agent->pc_id(), "locked");
    // Half an hour at 100 per hour makes the 50 expected below.
    hub.now = T0 + 30 * 60;

    EXPECT_EQ(hub.engine.end_session(agent->pc_id()), 50);
    const Session ended = *hub.store.get_session(session.id);
    EXPECT_EQ(ended.ended_at, T0 + 30 * 60);
    EXPECT_DOUBLE_EQ(*ended.used_minutes, 30.0);
    EXPECT_EQ(ended.amount_pkr, 50);
    EXPECT_FALSE(hub.store.get_active_session(agent->pc_id()));
    EXPECT_EQ(hub.store.get_pc(agent->pc_id())->status, "locked"); // ending leaves it alone
    const core::Message frame = agent->next_frame();
    EXPECT_EQ(core::encode(frame.type, frame.payload),
              "{\"type\":\"END_SESSION\",\"payload\":{\"amount_pkr\":50}}\n");
}

TEST_F(EngineTest, End_BillsEachModeWithOrWithoutExtensionCosts) {
    const Package hour = hub.store.create_package("Hour", 60, 150);
    struct Case {
        const char* name;
        SessionStart start;
        std::int64_t extension_minutes;
        double ended_after_minutes;
        std::int64_t amount;
        double used_minutes;
    };
    const std::vector<Case> cases = {
        // The prepaid amount plus the stored extension cost, however long it ran.
        {"prepaid",
         {.mode = "prepaid", .minutes = 60, .rate_pkr = 100, .prepaid_amount = 100},
         30,
         200,
         150,
         200},
        // 150 plus 30 minutes of overage; the extension's stored 50 is not added again.
        {"package",
         {.mode = "package", .minutes = 0, .rate_pkr = 100, .package_id = hour.id},
         30,
         90,
         200,
         90},
        // The extension time is already in the minutes used.
        {"rate", {.mode = "rate", .minutes = 60, .rate_pkr = 100}, 30, 90, 150, 90},
        // Not capped at the allowance.
        {"rate overrun", {.mode = "rate", .minutes = 60, .rate_pkr = 100}, 0, 120, 200, 120},
        // A clock set back before the start bills no time.
        {"clock set back", {.mode = "rate", .minutes = 60, .rate_pkr = 100}, 0, -5, 0, 0},
        {"prepaid rounded",
         {.mode = "prepaid", .minutes = 60, .prepaid_amount = 95},
         0,
         10,
         100,
         10},
    };
    std::int64_t pc_number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PC pc = hub.offline_pc("bb:" + std::to_string(++pc_number));
        hub.now = T0;
        const Session session = hub.engine.start_session(pc.id, c.start);
        if (c.extension_minutes > 0) {
            hub.now = T0 + 50 * 60;
            ASSERT_TRUE(hub.engine.extend_session(pc.id, c.extension_minutes));
        }
        hub.now = T0 + c.ended_after_minutes * 60;
        EXPECT_EQ(hub.engine.end_session(pc.id), c.amount);
        const Session ended = *hub.store.get_session(session.id);
        EXPECT_EQ(ended.amount_pkr, c.amount);
        EXPECT_DOUBLE_EQ(*ended.used_minutes, c.used_minutes);
    }
}

TEST_F(EngineTest, EndAndExtend_WithoutAnOpenSessionStoreAndSendNothing) {
    auto agent = hub.connect("aa:01");
    // No open session gives nullopt, which a caller can tell from a session that was billed 0.
    EXPECT_EQ(hub.engine.end_session(agent->pc_id()), std::nullopt);
    // With the agent connected, a missing session is reported by false and not by an exception.
    EXPECT_FALSE(hub.engine.extend_session(agent->pc_id(), 30));
    EXPECT_TRUE(hub.store.list_audit().empty());
    EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));
}

TEST_F(EngineTest, Extend_StoresThePricedExtensionAndSendsIt) {
    auto agent = hub.connect("aa:01");
    const Session session = hub.engine.start_session(
        agent->pc_id(), {.mode = "prepaid", .minutes = 60, .rate_pkr = 100, .prepaid_amount = 300});
    agent->next_frame();
    hub.now = T0 + 600;

    EXPECT_TRUE(hub.engine.extend_session(agent->pc_id(), 30));
    EXPECT_TRUE(hub.engine.extend_session(agent->pc_id(), 7, "customer"));
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 37);
    // 30 minutes at 100 per hour is 50; 7 minutes is 11.67, rounded to the nearest 10.
    EXPECT_EQ(hub.store.total_extension_cost(session.id), 60);
    EXPECT_EQ(hub.extension_sources(session.id), (std::vector<std::string>{"admin", "customer"}));
    const core::Message frame = agent->next_frame();
    EXPECT_EQ(core::encode(frame.type, frame.payload),
              "{\"type\":\"EXTEND\",\"payload\":{\"seconds\":1800,\"minutes\":30}}\n");
    EXPECT_EQ(agent->next_frame().payload, core::Payload({{"seconds", 420}, {"minutes", 7}}));
}

TEST_F(EngineTest, Extend_FollowsTheRoundingSettings) {
    const PC pc = hub.offline_pc("aa:01");
    const Session session =
        hub.engine.start_session(pc.id, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    hub.store.set_setting("rounding_step", "5");
    hub.store.set_setting("rounding_mode", "up");
    hub.engine.extend_session(pc.id, 7); // 11.67 up to the next 5
    EXPECT_EQ(hub.store.total_extension_cost(session.id), 15);
    hub.engine.extend_session(pc.id, 0); // a free extension of nothing
    EXPECT_EQ(hub.store.total_extension_cost(session.id), 15);
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 7);
}

TEST_F(EngineTest, ExtendAndEnd_FailBeforeStoringOnBadInputOrSettings) {
    auto agent = hub.connect("aa:01");
    const Session session =
        hub.engine.start_session(agent->pc_id(), {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    agent->next_frame();
    hub.now = T0 + 600;
    try {
        hub.engine.extend_session(agent->pc_id(), -30);
        ADD_FAILURE() << "negative extension accepted";
    } catch (const core::ValueError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("amount must be non-negative, got "))
            << error.what();
    }
    for (const char* step : {"abc", "", "0"}) {
        SCOPED_TRACE(step);
        hub.store.set_setting("rounding_step", step);
        EXPECT_THROW(hub.engine.extend_session(agent->pc_id(), 10), core::ValueError);
        EXPECT_THROW(hub.engine.end_session(agent->pc_id()), core::ValueError);
    }
    hub.store.set_setting("rounding_step", "10");
    hub.store.set_setting("rounding_mode", "half");
    EXPECT_THROW(hub.engine.end_session(agent->pc_id()), core::ValueError);

    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 0);
    EXPECT_EQ(hub.store.get_active_session(agent->pc_id()), session);
    EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));
}

TEST_F(EngineTest, StartAndExtend_RefuseMinutesWhoseSecondsDoNotFit) {
    const PC pc = hub.offline_pc("aa:01");
    const std::int64_t too_many = std::numeric_limits<std::int64_t>::max() / 60 + 1;
    EXPECT_THROW(hub.engine.start_session(pc.id, {.mode = "rate", .minutes = too_many}),
                 core::ValueError);
    EXPECT_FALSE(hub.store.get_active_session(pc.id));

    // At a rate of 0 the price cannot refuse them.
    const Session session =
        hub.engine.start_session(pc.id, {.mode = "rate", .minutes = 60, .rate_pkr = 0});
    EXPECT_THROW(hub.engine.extend_session(pc.id, too_many), core::ValueError);
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 0);
}

TEST_F(EngineTest, LockAndUnlock_WriteTheStatusConnectedOrNot) {
    auto agent = hub.connect("aa:01");
    const PC offline = hub.offline_pc("aa:02");

    hub.engine.lock(agent->pc_id());
    EXPECT_EQ(hub.store.get_pc(agent->pc_id())->status, "locked");
    EXPECT_EQ(core::encode(agent->next_frame().type, {}), "{\"type\":\"LOCK\",\"payload\":{}}\n");
    hub.engine.unlock(agent->pc_id());
    EXPECT_EQ(hub.store.get_pc(agent->pc_id())->status, "active");
    const core::Message unlock = agent->next_frame();
    EXPECT_EQ(core::encode(unlock.type, unlock.payload), "{\"type\":\"UNLOCK\",\"payload\":{}}\n");

    hub.engine.lock(offline.id);
    EXPECT_EQ(hub.store.get_pc(offline.id)->status, "locked");
    hub.engine.unlock(offline.id);
    EXPECT_EQ(hub.store.get_pc(offline.id)->status, "active");
    // Neither looks at a session.
    EXPECT_FALSE(hub.store.get_active_session(offline.id));
}

TEST_F(EngineTest, SendMessage_ReachesOnlyAConnectedAgent) {
    auto agent = hub.connect("aa:01");
    const PC offline = hub.offline_pc("aa:02");

    EXPECT_TRUE(hub.engine.send_message(agent->pc_id(), "Caf\u00e9 closes at ten", true));
    const core::Message frame = agent->next_frame();
    EXPECT_EQ(core::encode(frame.type, frame.payload),
              "{\"type\":\"MESSAGE\",\"payload\":{\"text\":\"Caf\\u00e9 closes at ten\","
              "\"speak\":true}}\n");
    EXPECT_TRUE(hub.engine.send_message(agent->pc_id(), "quiet"));
    // The speak flag is sent even when the caller leaves it out, and is then false.
    EXPECT_EQ(agent->next_frame().payload.at("speak"), false);
    EXPECT_FALSE(hub.engine.send_message(offline.id, "nobody hears this"));
}

TEST_F(EngineTest, Operations_AfterTheAgentLeftStoreAndSendNothing) {
    auto agent = hub.connect("aa:01");
    const std::int64_t pc_id = agent->pc_id();
    agent.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.server.connections().contains(pc_id); },
                                testing::WAIT_MS));

    hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    hub.now += 30 * 60;
    EXPECT_TRUE(hub.engine.extend_session(pc_id, 30));
    EXPECT_FALSE(hub.engine.send_message(pc_id, "hello?"));
    EXPECT_EQ(hub.engine.end_session(pc_id), 50);
}

} // namespace
} // namespace zentavo::hub
