// The session engine's operator operations against a real store and a real agent server.

#include "core/errors.h"
#include "hub/engine_harness.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <functional>

namespace zentavo::hub {
namespace {

using testing::Hub;
using testing::T0;
using testing::TestAgent;

// Each test gets a hub of its own, with an empty store and a clock in hub.now that moves only when
// the test sets it.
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
    // The row read back equals the returned session in every field, so the caller has been handed
    // what is stored.
    EXPECT_EQ(hub.store.get_active_session(agent->pc_id()), session);
    EXPECT_EQ(hub.store.get_pc(agent->pc_id())->status, "active");

    // Compared as encoded text, so the order of the fields and the number format count too. The
    // seconds are the minutes times 60: 3600 for 60.
    const core::Message frame = agent->next_frame();
    EXPECT_EQ(core::encode(frame.type, frame.payload),
              "{\"type\":\"START_SESSION\",\"payload\":{\"seconds\":3600,\"minutes\":60,"
              "\"mode\":\"rate\",\"rate_pkr\":100}}\n");
}

TEST_F(EngineTest, Start_RefusesBeforeStoringOrSending) {
    // Three PCs so that the refused one has the id 3 the texts name.
    hub.offline_pc("aa:01");
    hub.offline_pc("aa:02");
    auto agent = hub.connect("aa:03");
    ASSERT_EQ(agent->pc_id(), 3);
    const Package retired = hub.store.create_package("Gone", 60, 150);
    // A retired package still has its row but cannot be sold; the next id was never given out.
    // Both must be refused with the same text.
    hub.store.set_package_active(retired.id, false);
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
            EXPECT_EQ(std::string(error.what()), c.error);
        }
        EXPECT_FALSE(hub.store.get_active_session(3));
        EXPECT_EQ(hub.store.get_pc(3)->status, "active"); // as the HELLO left it
        // A refused start must leave no trace in any of the three places: no session, no change of
        // status, no frame to the agent.
        EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));
    }

    const Session first = hub.engine.start_session(3, {.mode = "rate", .minutes = 30});
    // Takes the START_SESSION frame off the queue; left there, it would be found by the check at
    // the end that nothing was sent.
    agent->next_frame();
    // With the clock moved on, a session that replaced the first would differ in its start time,
    // so the equality below would show it.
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
    // Zero minutes ask for the package's own length, which is why package mode accepts a 0 that
    // the other modes refuse. The rate still comes from the caller and goes out in the frame
    // beside the 120 minutes.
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
    auto agent = hub.connect("aa:01");
    const Package package = hub.store.create_package("Hour", 60, 150);
    // The caller's 45 minutes and price of 120 win over the catalogue's 60 and 150. The package
    // minutes were not given and are filled in from the catalogue, so the planned and the package
    // minutes of one session may differ.
    const Session session = hub.engine.start_session(
        agent->pc_id(),
        {.mode = "package", .minutes = 45, .package_id = package.id, .package_price = 120});
    EXPECT_EQ(session.planned_minutes, 45);
    EXPECT_EQ(session.package_minutes, 60);
    EXPECT_EQ(session.package_price, 120);
    // Package minutes without a catalogue package are enough for package mode.
    auto other = hub.connect("aa:02");
    const Session free_form = hub.engine.start_session(
        other->pc_id(),
        {.mode = "package", .minutes = 30, .package_minutes = 30, .package_price = 90});
    EXPECT_FALSE(free_form.package_id);
    EXPECT_EQ(free_form.package_minutes, 30);
}

TEST_F(EngineTest, Start_RateFallsBackToThePcsOwnRate) {
    // The default is set to another value than the PC's own, so that 140 can only have come from
    // the PC.
    hub.store.set_setting("default_rate_pkr", "100");
    auto agent = hub.connect("aa:01");
    hub.store.set_pc_rate(agent->pc_id(), 140);
    EXPECT_EQ(hub.engine.start_session(agent->pc_id(), {.mode = "rate", .minutes = 60}).rate_pkr,
              140);
}

// START_SESSION, EXTEND, LOCK and UNLOCK are never resent when an agent comes back, so a command
// that cannot reach its agent is refused rather than stored as if it had.
TEST_F(EngineTest, Commands_ForAnAgentThatIsNotConnectedAreRefusedBeforeStoring) {
    const PC offline = hub.offline_pc("aa:01");
    hub.store.set_pc_status(offline.id, "offline");
    // The first id belongs to a known PC without a connection, the second to no PC at all. Both
    // get the same refusal, so a caller cannot tell the two apart by the error.
    for (const std::int64_t pc_id : {offline.id, std::int64_t{99}}) {
        SCOPED_TRACE(pc_id);
        const std::string refusal = "PC " + std::to_string(pc_id) + " is not connected";
        const std::function<void()> commands[] = {
            [&] { hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 60}); },
            [&] { hub.engine.lock(pc_id); },
            [&] { hub.engine.unlock(pc_id); },
        };
        for (const auto& command : commands) {
            try {
                command();
                ADD_FAILURE() << "no refusal";
            } catch (const NotConnected& error) {
                EXPECT_EQ(error.what(), refusal);
            }
        }
        EXPECT_FALSE(hub.store.get_active_session(pc_id));
    }
    // Neither lock nor unlock got as far as writing a status.
    EXPECT_EQ(hub.store.get_pc(offline.id)->status, "offline");
    // A message changes nothing in the store, so a missing agent is reported by the return value
    // and not by an exception.
    EXPECT_FALSE(hub.engine.send_message(offline.id, "nobody hears this"));
}

TEST_F(EngineTest, EndRate_BillsTheMinutesUsedAndSendsTheAmount) {
    auto agent = hub.connect("aa:01");
    const Session session =
        hub.engine.start_session(agent->pc_id(), {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    agent->next_frame();
    // Any status other than active would do here: it lets the check below tell a status left alone
    // from one set back to active.
    hub.store.set_pc_status(agent->pc_id(), "locked");
    hub.now = T0 + 30 * 60;

    // Half an hour at 100 per hour is 50. The same figure is returned, stored in the row and sent
    // to the agent.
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

// The allowance is the planned minutes plus the extensions. Time beyond it counts as used but is
// not billed; it is reported as locked_unbilled_minutes. A prepaid session of 60 minutes with 30
// added and ended after 200 thus has 90 billed and 110 locked.
TEST_F(EngineTest, Settle_BillsEachModeUpToItsAllowance) {
    const Package hour = hub.store.create_package("Hour", 60, 150);
    struct Case {
        const char* name;
        SessionStart start;
        std::int64_t extension_minutes;
        // Counted from the start of the session, not from the extension; a negative value ends it
        // before it began.
        double ended_after_minutes;
        Settlement settlement;
    };
    // Time is priced at 100 per hour and rounded to the nearest 10. In the rate case 80 minutes
    // come to 133.33 and so to 130; without the extension the bill would stop at 100, which leaves
    // 30 as the extension's share. time_up is set once the use reaches the allowance, so 90
    // minutes of 90 count as up while 80 of 90 do not.
    const std::vector<Case> cases = {
        // What was paid plus the stored extension cost, however long it ran; nothing rounded.
        {"prepaid",
         {.mode = "prepaid", .minutes = 60, .rate_pkr = 100, .prepaid_amount = 95},
         30,
         200,
         {.amount_pkr = 145,
          .prepaid_pkr = 95,
          .extensions_pkr = 50,
          .to_collect_pkr = 50,
          .used_minutes = 200,
          .billed_minutes = 90,
          .locked_unbilled_minutes = 110,
          .time_up = true}},
        // 150 plus 30 minutes of overage, which the extension's time added; its stored price is
        // not added again.
        {"package",
         {.mode = "package", .minutes = 0, .rate_pkr = 100, .package_id = hour.id},
         30,
         90,
         {.amount_pkr = 200,
          .extensions_pkr = 50,
          .to_collect_pkr = 200,
          .used_minutes = 90,
          .billed_minutes = 90,
          .time_up = true}},
        // Past the allowance the PC stands locked: the package bills no overage for it.
        {"package overrun",
         {.mode = "package", .minutes = 0, .rate_pkr = 100, .package_id = hour.id},
         0,
         120,
         {.amount_pkr = 150,
          .to_collect_pkr = 150,
          .used_minutes = 120,
          .billed_minutes = 60,
          .locked_unbilled_minutes = 60,
          .time_up = true}},
        // The extension time is already in the minutes used: it added the 20 minutes played of
        // it, not its 30 minutes' price.
        {"rate",
         {.mode = "rate", .minutes = 60, .rate_pkr = 100},
         30,
         80,
         {.amount_pkr = 130,
          .extensions_pkr = 30,
          .to_collect_pkr = 130,
          .used_minutes = 80,
          .billed_minutes = 80}},
        // Billing stops at the allowance.
        {"rate overrun",
         {.mode = "rate", .minutes = 60, .rate_pkr = 100},
         0,
         120,
         {.amount_pkr = 100,
          .to_collect_pkr = 100,
          .used_minutes = 120,
          .billed_minutes = 60,
          .locked_unbilled_minutes = 60,
          .time_up = true}},
        // A clock set back before the start bills no time.
        {"clock set back", {.mode = "rate", .minutes = 60, .rate_pkr = 100}, 0, -5, {}},
    };
    // Keeps every agent connected until the test ends. Each case takes a PC of its own, so no case
    // meets a session or an extension of an earlier one.
    std::vector<std::unique_ptr<testing::TestAgent>> agents;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agents.push_back(hub.connect("bb:" + std::to_string(agents.size())));
        const std::int64_t pc_id = agents.back()->pc_id();
        // The case before left the clock at its own end; every session has to start at T0 for the
        // minutes to add up.
        hub.now = T0;
        const Session session = hub.engine.start_session(pc_id, c.start);
        if (c.extension_minutes > 0) {
            // Minute 50 lies inside the 60 planned minutes and before the end of each case that
            // has an extension.
            hub.now = T0 + 50 * 60;
            ASSERT_TRUE(hub.engine.extend_session(pc_id, c.extension_minutes));
        }
        hub.now = T0 + c.ended_after_minutes * 60;
        EXPECT_EQ(hub.engine.settle_session(pc_id), c.settlement);
        const Session ended = *hub.store.get_session(session.id);
        EXPECT_EQ(ended.amount_pkr, c.settlement.amount_pkr);
        // The row keeps the time that really passed, 200 minutes in the prepaid case, and not the
        // 90 that were billed.
        EXPECT_DOUBLE_EQ(*ended.used_minutes, c.settlement.used_minutes);
    }
}

// Writes straight into the file, as an older or damaged hub might have left a row.
void spoil_session(Hub& hub, std::int64_t session_id, const std::string& assignment) {
    SQLite::Database file(hub.dir.file_std("zentavohq-hub.sqlite"), SQLite::OPEN_READWRITE);
    SQLite::Statement update(file, "UPDATE sessions SET " + assignment + " WHERE id = ?");
    update.bind(1, session_id);
    update.exec();
}

// A row that cannot be priced in full still closes: it bills what can be computed and says why,
// on the settlement and in the audit log.
TEST(EngineSettleTest, ARowThatCannotBePricedClosesWithWhatCanBeBilled) {
    // A case spoils either a column of the row or one setting. An empty pair holds null pointers,
    // and the loop tests the first of them to see whether there is a setting to write.
    struct Case {
        const char* name;
        std::string column; // empty: the row stays as stored
        std::pair<const char*, const char*> setting;
        std::int64_t amount;
        std::string note;
    };
    // The session runs 30 minutes at 100 per hour, so 50 is the bill wherever the time can still
    // be priced. A negative rate leaves no price and gives 0; a negative prepaid amount counts as
    // nothing paid and there are no extensions to add, which is 0 again. With a bad rounding
    // setting the bill is rounded to the nearest 10, which 50 already is, so only the note shows
    // the fallback.
    const std::vector<Case> cases = {
        {"negative rate",
         "rate_pkr = -500",
         {},
         0,
         "rate must be a whole number from 0 to 1000000, got -500; billed nothing"},
        {"unknown mode",
         "mode = 'weekly'",
         {},
         50,
         "unknown billing mode: 'weekly'; billed the time at the hourly rate"},
        {"package without figures",
         "mode = 'package'",
         {},
         50,
         "package mode requires package_minutes and package_price; billed the time at the "
         "hourly rate"},
        {"negative prepaid",
         "mode = 'prepaid', prepaid_amount = -40",
         {},
         0,
         "prepaid amount must be a whole number from 0 to 100000000, got -40; billed the "
         "readable payment and the extensions"},
        {"bad rounding step",
         "",
         {"rounding_step", "ten"},
         50,
         "invalid whole number: 'ten'; rounded to 10, nearest"},
        {"bad rounding mode",
         "",
         {"rounding_mode", "half"},
         50,
         "unknown rounding mode: 'half'; rounded to 10, nearest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A hub for each case, since a spoiled setting would otherwise carry over into the next
        // one.
        Hub hub;
        auto agent = hub.connect("aa:01");
        const Session session = hub.engine.start_session(
            agent->pc_id(), {.mode = "rate", .minutes = 60, .rate_pkr = 100});
        agent->next_frame();
        // The damage comes after the start, because the start has to pass with sound values.
        if (!c.column.empty())
            spoil_session(hub, session.id, c.column);
        if (c.setting.first)
            hub.store.set_setting(c.setting.first, c.setting.second);
        hub.now = T0 + 30 * 60;

        const std::optional<Settlement> settlement = hub.engine.settle_session(agent->pc_id());
        ASSERT_TRUE(settlement);
        EXPECT_EQ(settlement->amount_pkr, c.amount);
        EXPECT_EQ(settlement->note, c.note);
        EXPECT_EQ(hub.store.get_session(session.id)->amount_pkr, c.amount);
        // The agent is told the amount that was stored; the note goes to the settlement and the
        // audit log.
        EXPECT_EQ(agent->next_frame().payload, core::Payload({{"amount_pkr", c.amount}}));
        const std::vector<AuditEvent> audit =
            hub.store.list_audit({.events = {"settlement_note"}}, -1);
        // Exactly one entry: a session with one problem must not be noted twice.
        ASSERT_EQ(audit.size(), 1u);
        EXPECT_EQ(audit[0].detail, "session " + std::to_string(session.id) + ": " + c.note);
    }
}

TEST_F(EngineTest, EndAndExtend_WithoutAnOpenSessionStoreAndSendNothing) {
    auto agent = hub.connect("aa:01");
    EXPECT_EQ(hub.engine.end_session(agent->pc_id()), std::nullopt);
    // With the agent connected but no session open, this returns false. An exception is kept for a
    // missing connection or a bad value.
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

    // Without an actor the extension is recorded as coming from the admin; the one approved
    // automatically is recorded as coming from the customer.
    EXPECT_TRUE(hub.engine.extend_session(agent->pc_id(), 30));
    EXPECT_TRUE(hub.engine.extend_session(agent->pc_id(), 7, Actor::auto_approve()));
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 37);
    // 30 minutes at 100 per hour is 50; 7 minutes is 11.67, rounded to the nearest 10.
    EXPECT_EQ(hub.store.total_extension_cost(session.id), 60);
    EXPECT_EQ(hub.extension_sources(session.id), (std::vector<std::string>{"admin", "customer"}));
    // One frame goes out for each extension, in the order of the calls, and carries only the
    // minutes added, not the new total.
    const core::Message frame = agent->next_frame();
    EXPECT_EQ(core::encode(frame.type, frame.payload),
              "{\"type\":\"EXTEND\",\"payload\":{\"seconds\":1800,\"minutes\":30}}\n");
    EXPECT_EQ(agent->next_frame().payload, core::Payload({{"seconds", 420}, {"minutes", 7}}));
}

TEST_F(EngineTest, Extend_FollowsTheRoundingSettings) {
    auto agent = hub.connect("aa:01");
    const Session session =
        hub.engine.start_session(agent->pc_id(), {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    // Changed after the session has started, so the extension must read the rounding settings when
    // it is priced and not when the session began.
    hub.store.set_setting("rounding_step", "5");
    hub.store.set_setting("rounding_mode", "up");
    hub.engine.extend_session(agent->pc_id(), 7); // 11.67 up to the next 5
    EXPECT_EQ(hub.store.total_extension_cost(session.id), 15);
    // Zero minutes are refused outright, and the totals checked below stay as the first extension
    // left them.
    EXPECT_THROW(hub.engine.extend_session(agent->pc_id(), 0), core::ValueError); // nothing
    EXPECT_EQ(hub.store.total_extension_cost(session.id), 15);
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 7);
}

// An extension is priced before it is stored, so a rounding setting that cannot be read stops it
// with nothing written. Settling behaves the other way round: it falls back to a default and
// closes the session, because a customer who is leaving has to be billed.
TEST_F(EngineTest, Extend_FailsBeforeStoringOnBadSettings) {
    auto agent = hub.connect("aa:01");
    const Session session =
        hub.engine.start_session(agent->pc_id(), {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    // The start frame has to be read first, or the last check would take it for something sent by
    // a refused extension.
    agent->next_frame();
    for (const testing::BadRounding& bad : testing::BAD_ROUNDING) {
        SCOPED_TRACE(bad.key + " '" + bad.value + "'");
        testing::set_bad_rounding(hub.store, bad);
        try {
            hub.engine.extend_session(agent->pc_id(), 10);
            ADD_FAILURE() << "no refusal";
        } catch (const core::ValueError& error) {
            EXPECT_EQ(error.what(), bad.reason);
        }
    }
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 0);
    EXPECT_EQ(hub.store.get_active_session(agent->pc_id()), session);
    EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));
}

// A negative rate or amount used to be stored and then broke every bill of the session.
TEST_F(EngineTest, StartAndExtend_RefuseValuesOutOfBoundsBeforeStoring) {
    auto agent = hub.connect("aa:01");
    const std::int64_t pc_id = agent->pc_id();
    struct Case {
        SessionStart start;
        std::string error;
    };
    // The limits differ by field: a rate or a package price may be 0, while a prepaid amount and
    // the minutes start at 1. Modes are compared exactly, so a trailing space makes an unknown
    // one. The prepaid mode with a zero byte is built with its length, since a plain literal would
    // end at that byte; the text shows the byte escaped.
    const std::vector<Case> cases = {
        {{.mode = "hourly", .minutes = 10, .rate_pkr = 100}, "unknown billing mode: 'hourly'"},
        {{.mode = "package ", .minutes = 10, .rate_pkr = 100}, "unknown billing mode: 'package '"},
        {{.mode = std::string("prepaid\0", 8), .minutes = 10, .rate_pkr = 100},
         "unknown billing mode: 'prepaid\\u0000'"},
        {{.mode = "rate", .minutes = 0, .rate_pkr = 100},
         "minutes must be a whole number from 1 to 1440, got 0"},
        {{.mode = "prepaid", .minutes = 0, .rate_pkr = 100, .prepaid_amount = 100},
         "minutes must be a whole number from 1 to 1440, got 0"},
        {{.mode = "prepaid", .minutes = 60, .rate_pkr = 100, .prepaid_amount = 0},
         "prepaid amount must be a whole number from 1 to 100000000, got 0"},
        {{.mode = "rate", .minutes = 10, .rate_pkr = -500},
         "rate must be a whole number from 0 to 1000000, got -500"},
        {{.mode = "rate", .minutes = 10, .rate_pkr = 1'000'001},
         "rate must be a whole number from 0 to 1000000, got 1000001"},
        {{.mode = "rate", .minutes = -1, .rate_pkr = 100},
         "minutes must be a whole number from 1 to 1440, got -1"},
        {{.mode = "rate", .minutes = 1441, .rate_pkr = 100},
         "minutes must be a whole number from 1 to 1440, got 1441"},
        {{.mode = "prepaid", .minutes = 60, .rate_pkr = 100, .prepaid_amount = -1},
         "prepaid amount must be a whole number from 1 to 100000000, got -1"},
        {{.mode = "prepaid", .minutes = 60, .rate_pkr = 100, .prepaid_amount = 100'000'001},
         "prepaid amount must be a whole number from 1 to 100000000, got 100000001"},
        {{.mode = "package", .minutes = 60, .package_minutes = 0, .package_price = 150},
         "package minutes must be a whole number from 1 to 1440, got 0"},
        {{.mode = "package", .minutes = 60, .package_minutes = 60, .package_price = -5},
         "package price must be a whole number from 0 to 100000000, got -5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        try {
            hub.engine.start_session(pc_id, c.start);
            ADD_FAILURE() << "no refusal";
        } catch (const core::ValueError& error) {
            EXPECT_EQ(error.what(), c.error);
        }
        // Checked after each case, because a start that slipped through would make the next one
        // fail for having an active session.
        EXPECT_FALSE(hub.store.get_active_session(pc_id));
    }
    EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));

    // Starts 40 minutes below the limit of 1440, so that an extension which is valid by itself can
    // still be too long for the session.
    const Session session = hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 1400});
    agent->next_frame();
    // The first three fail on their own value. 41 lies within 1 to 1440 but would bring the
    // session to 1441, so it is the sum that is refused.
    const std::vector<std::pair<std::int64_t, std::string>> extensions = {
        {-30, "minutes must be a whole number from 1 to 1440, got -30"},
        {0, "minutes must be a whole number from 1 to 1440, got 0"},
        {1441, "minutes must be a whole number from 1 to 1440, got 1441"},
        {41, "a session may last at most 1440 minutes: it has 1400, and 41 more would make 1441"},
    };
    for (const auto& [minutes, refusal] : extensions) {
        try {
            hub.engine.extend_session(pc_id, minutes);
            ADD_FAILURE() << "no refusal of " << minutes;
        } catch (const core::ValueError& error) {
            EXPECT_EQ(error.what(), refusal);
        }
    }
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 0);
    EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));
}

// The status is stored first and the frame follows, which is what lets a failed write send
// nothing. Reading the store before the frame shows that it is already updated when the call
// returns.
TEST_F(EngineTest, LockAndUnlock_StoreTheStatusThenSend) {
    auto agent = hub.connect("aa:01");

    hub.engine.lock(agent->pc_id());
    EXPECT_EQ(hub.store.get_pc(agent->pc_id())->status, "locked");
    EXPECT_EQ(core::encode(agent->next_frame().type, {}), "{\"type\":\"LOCK\",\"payload\":{}}\n");
    hub.engine.unlock(agent->pc_id());
    EXPECT_EQ(hub.store.get_pc(agent->pc_id())->status, "active");
    const core::Message unlock = agent->next_frame();
    EXPECT_EQ(core::encode(unlock.type, unlock.payload), "{\"type\":\"UNLOCK\",\"payload\":{}}\n");
    // Neither looks at a session.
    EXPECT_FALSE(hub.store.get_active_session(agent->pc_id()));
}

// Nothing goes to the agent for a change the store did not keep (a full disk, say).
TEST_F(EngineTest, Operations_ThatCannotBeStoredSendNothing) {
    auto agent = hub.connect("aa:01");
    const std::int64_t pc_id = agent->pc_id();
    // A second connection to the same file. A trigger belongs to the database and not to a
    // connection, so one created here also stops the engine's own writes.
    SQLite::Database file(hub.dir.file_std("zentavohq-hub.sqlite"), SQLite::OPEN_READWRITE);
    // Takes the part of the trigger that names the moment, the column and the table. RAISE(ABORT)
    // makes that write fail in the engine, where it surfaces as SQLite::Exception. The name is
    // fixed, so a trigger must be dropped before the next one is made.
    const auto refuse = [&](const std::string& what) {
        file.exec("CREATE TRIGGER refused " + what +
                  " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    };
    struct Case {
        const char* what;
        std::string trigger;
        bool in_session;
        std::function<void()> operation;
    };
    // The two starts fail at different points: one at the insert of the session, the other at the
    // status update. In both cases no session may remain, so a start that fails on the status must
    // not leave its session row behind.
    const std::vector<Case> cases = {
        {"lock", "BEFORE UPDATE OF status ON pcs", false, [&] { hub.engine.lock(pc_id); }},
        {"unlock", "BEFORE UPDATE OF status ON pcs", false, [&] { hub.engine.unlock(pc_id); }},
        {"start, session refused", "BEFORE INSERT ON sessions", false,
         [&] { hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 60}); }},
        {"start, status refused", "BEFORE UPDATE OF status ON pcs", false,
         [&] { hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 60}); }},
        {"extend", "BEFORE INSERT ON extensions", true,
         [&] { hub.engine.extend_session(pc_id, 30); }},
        {"end", "BEFORE UPDATE OF ended_at ON sessions", true,
         [&] { hub.engine.settle_session(pc_id); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.in_session) {
            // Started before the trigger exists, so that only the operation under test meets it.
            hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 60});
            agent->next_frame();
        }
        refuse(c.trigger);
        EXPECT_THROW(c.operation(), SQLite::Exception);
        // Dropped before the clean-up below, whose settlement writes the same columns that the
        // last case blocks.
        file.exec("DROP TRIGGER refused");
        EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));
        // An operation that failed leaves things as they were: a session that was open stays open,
        // and none appears where there was none.
        EXPECT_EQ(hub.store.get_active_session(pc_id).has_value(), c.in_session);
        if (c.in_session) {
            // The next case starts a session on the same PC, which would be refused while this one
            // is open. The frame that ends it is read as well, to keep it out of the next check.
            hub.engine.settle_session(pc_id);
            agent->next_frame();
        }
    }
}

TEST_F(EngineTest, SendMessage_ReachesOnlyAConnectedAgent) {
    auto agent = hub.connect("aa:01");
    const PC offline = hub.offline_pc("aa:02");

    EXPECT_TRUE(hub.engine.send_message(agent->pc_id(), "Caf\u00e9 closes at ten", true));
    const core::Message frame = agent->next_frame();
    // Letters outside ASCII travel as JSON escapes, so the accented letter appears in the frame as
    // a backslash sequence.
    EXPECT_EQ(core::encode(frame.type, frame.payload),
              "{\"type\":\"MESSAGE\",\"payload\":{\"text\":\"Caf\\u00e9 closes at ten\","
              "\"speak\":true}}\n");
    EXPECT_TRUE(hub.engine.send_message(agent->pc_id(), "quiet"));
    // Speaking is off unless it is asked for, and the field is sent either way.
    EXPECT_EQ(agent->next_frame().payload.at("speak"), false);
    EXPECT_FALSE(hub.engine.send_message(offline.id, "nobody hears this"));
}

TEST_F(EngineTest, Operations_AfterTheAgentLeftEndButSendNothing) {
    auto agent = hub.connect("aa:01");
    const std::int64_t pc_id = agent->pc_id();
    hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    agent.reset();
    // The server notices the closed connection only when its events are handled, so the test waits
    // with the event loop running. Without the wait the calls below could still find the PC
    // connected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.server.connections().contains(pc_id); },
                                testing::WAIT_MS));

    hub.now += 30 * 60;
    // More time would be of no use on a PC that cannot be told about it, so the extension is
    // refused although the session is open.
    EXPECT_THROW(hub.engine.extend_session(pc_id, 30), NotConnected);
    EXPECT_FALSE(hub.engine.send_message(pc_id, "hello?"));
    // The customer still pays on the way out.
    EXPECT_EQ(hub.engine.end_session(pc_id), 50);
}

} // namespace
} // namespace zentavo::hub
