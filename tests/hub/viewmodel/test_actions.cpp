// The session actions facade over a real engine, store and agent server.

#include "core/errors.h"
#include "hub/engine_harness.h"
#include "hub/viewmodel/actions.h"

#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace zentavo::viewmodel {
namespace {

using testing::Hub;
using testing::T0;

// The tests call SessionActions and read the effect from the store or from the frames a connected
// agent receives. `hub` must stay declared before `actions`, which is built from its engine.
class ActionsTest : public ::testing::Test {
protected:
    // Runs the event loop until the queued work has had its turn.
    void run_loop() {
        QEventLoop loop;
        // The first timer fires behind work that is already queued. The second is set at that
        // point, so work queued in the meantime gets its turn too before the loop quits.
        QTimer::singleShot(0, &loop, [&] { QTimer::singleShot(0, &loop, &QEventLoop::quit); });
        loop.exec();
    }

    Hub hub;
    SessionActions actions{hub.engine};
};

TEST_F(ActionsTest, StartAndStartRate_StartTheSameRateSession) {
    auto first = hub.connect("aa:01");
    auto second = hub.connect("aa:02");
    actions.start(first->pc_id(), 45, 120);
    actions.start_rate(second->pc_id(), 45, 120);

    // Both ways of starting are held to the same expectations. The planned 45 minutes reach the
    // agent as 45 * 60 = 2700 seconds, and the payload is compared whole, so an extra or missing
    // key fails.
    for (auto* agent : {first.get(), second.get()}) {
        const hub::Session session = *hub.store.get_active_session(agent->pc_id());
        EXPECT_EQ(session.mode, "rate");
        EXPECT_EQ(session.planned_minutes, 45);
        EXPECT_EQ(session.rate_pkr, 120);
        EXPECT_EQ(agent->next_frame().payload,
                  core::Payload(
                      {{"seconds", 2700}, {"minutes", 45}, {"mode", "rate"}, {"rate_pkr", 120}}));
    }
}

TEST_F(ActionsTest, StartPackageAndPrepaid_PassTheirFigures) {
    const hub::Package package = hub.store.create_package("Evening", 180, 400);
    auto package_agent = hub.connect("aa:01");
    auto prepaid_agent = hub.connect("aa:02");
    const hub::PC on_package = *hub.store.get_pc(package_agent->pc_id());
    const hub::PC prepaid = *hub.store.get_pc(prepaid_agent->pc_id());

    // The call passes just the package's id and a rate of 90. The 180 minutes and the price of 400
    // checked below have to come from the stored package.
    actions.start_package(on_package.id, package.id, 90);
    const hub::Session package_session = *hub.store.get_active_session(on_package.id);
    EXPECT_EQ(package_session.mode, "package");
    EXPECT_EQ(package_session.planned_minutes, 180);
    EXPECT_EQ(package_session.package_price, 400);
    EXPECT_EQ(package_session.rate_pkr, 90);

    // The figures are 75 minutes, a rate of 100 and 300 paid in advance, all different so that
    // swapped arguments would show.
    actions.start_prepaid(prepaid.id, 75, 100, 300);
    const hub::Session prepaid_session = *hub.store.get_active_session(prepaid.id);
    EXPECT_EQ(prepaid_session.mode, "prepaid");
    EXPECT_EQ(prepaid_session.planned_minutes, 75);
    EXPECT_EQ(prepaid_session.prepaid_amount, 300);
}

TEST_F(ActionsTest, EngineRefusals_PassThroughUnchanged) {
    auto agent = hub.connect("aa:01");
    const hub::PC pc = *hub.store.get_pc(agent->pc_id());
    const hub::Package retired = hub.store.create_package("Old", 60, 100);
    // The package still exists but is no longer active, so the refusal is about its state and not
    // about an unknown id.
    hub.store.set_package_active(retired.id, false);
    // Caught by hand so that the message can be compared. ADD_FAILURE covers the case where the
    // call returns without throwing.
    try {
        actions.start_package(pc.id, retired.id, 100);
        ADD_FAILURE() << "no refusal";
    } catch (const core::ValueError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Package " + std::to_string(retired.id) + " is not available");
    }

    actions.start_rate(pc.id, 60, 100);
    const hub::Session first = *hub.store.get_active_session(pc.id);
    try {
        actions.start_prepaid(pc.id, 30, 100, 50);
        ADD_FAILURE() << "no refusal";
    } catch (const core::ValueError& error) {
        EXPECT_EQ(std::string(error.what()), "PC 1 already has an active session");
    }
    // Compares the whole session, so the refused start may not have altered or replaced the one
    // that was running.
    EXPECT_EQ(hub.store.get_active_session(pc.id), first);
}

TEST_F(ActionsTest, EndExtendAndMessage_GiveTheEnginesResults) {
    auto agent = hub.connect("aa:01");
    const hub::PC offline = hub.offline_pc("aa:02");

    // With no session open, ending and extending report that through their results and do not
    // throw, and the agent is sent nothing.
    EXPECT_EQ(actions.end(agent->pc_id()), std::nullopt);
    EXPECT_FALSE(actions.extend(agent->pc_id(), 10));
    EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));

    actions.start_rate(agent->pc_id(), 60, 100);
    // Takes the start frame off the agent's queue and makes sure the session began before it is
    // extended.
    ASSERT_EQ(agent->next_frame().type, core::START_SESSION);
    EXPECT_TRUE(actions.extend(agent->pc_id(), 30));
    const hub::Session session = *hub.store.get_active_session(agent->pc_id());
    EXPECT_EQ(hub.extension_sources(session.id), std::vector<std::string>{"admin"});
    // 60 planned and 30 added minutes have passed. At a rate of 100 for 60 minutes, 90 minutes
    // come to the 150 that end() returns.
    hub.now = T0 + 90 * 60;
    EXPECT_EQ(actions.end(agent->pc_id()), 150);

    EXPECT_TRUE(actions.message(agent->pc_id(), "Thanks!", true));
    // For a PC that is not connected, message() answers false, whereas lock() throws.
    EXPECT_FALSE(actions.message(offline.id, "Thanks!"));
}

TEST_F(ActionsTest, LockAndUnlock_ReachTheEngine) {
    auto agent = hub.connect("aa:01");
    const hub::PC pc = *hub.store.get_pc(agent->pc_id());
    actions.lock(pc.id);
    // Read afresh from the store after each call, because `pc` is a copy from before the lock.
    EXPECT_EQ(hub.store.get_pc(pc.id)->status, "locked");
    actions.unlock(pc.id);
    EXPECT_EQ(hub.store.get_pc(pc.id)->status, "active");
    // The console and the web learn that a PC without its agent got nothing.
    const hub::PC offline = hub.offline_pc("aa:02");
    // The offline PC is the second one registered, hence "PC 2" in the reason.
    try {
        actions.lock(offline.id);
        ADD_FAILURE() << "no refusal";
    } catch (const core::ValueError& error) {
        EXPECT_STREQ(error.what(), "PC 2 is not connected");
    }
}

TEST_F(ActionsTest, Settle_ShowsWhatWasPaidAndWhatIsLeftToCollect) {
    auto agent = hub.connect("aa:01");
    EXPECT_EQ(actions.settle(agent->pc_id()), std::nullopt);
    // 95 is paid for 60 minutes and the 30 added minutes cost 50 at the rate of 100. The amount is
    // 95 + 50 = 145, of which 145 - 95 = 50 is left to collect. Settling after 45 of the 90
    // minutes takes nothing off, and time_up is false because time remained.
    actions.start_prepaid(agent->pc_id(), 60, 100, 95);
    actions.extend(agent->pc_id(), 30);
    hub.now = T0 + 45 * 60;
    const std::optional<hub::Settlement> settlement = actions.settle(agent->pc_id());
    ASSERT_TRUE(settlement);
    EXPECT_EQ(settlement->amount_pkr, 145);
    EXPECT_EQ(settlement->prepaid_pkr, 95);
    EXPECT_EQ(settlement->extensions_pkr, 50);
    EXPECT_EQ(settlement->to_collect_pkr, 50);
    EXPECT_FALSE(settlement->time_up);
    EXPECT_EQ(settlement->note, "");
    EXPECT_FALSE(hub.store.get_active_session(agent->pc_id()));
}

TEST_F(ActionsTest, Schedule_RunsAfterTheCallerReturnsAndDropsErrors) {
    auto agent = hub.connect("aa:01");
    const hub::PC pc = *hub.store.get_pc(agent->pc_id());
    std::vector<std::string> order;
    // schedule() needs a running event loop, so the calls are made from a timer callback inside
    // run_loop(). The lambdas hold references to locals of the test, which stay alive because
    // run_loop() returns after the queued work has run.
    QTimer::singleShot(0, [&] {
        actions.schedule([&](const SessionActions& queued) {
            queued.start_rate(pc.id, 60, 100);
            order.emplace_back("started");
        });
        // The second start is refused; the refusal goes nowhere.
        actions.schedule([&](const SessionActions& queued) {
            // Noted before the start, since the refusal throws and the rest of the lambda is
            // skipped.
            order.emplace_back("second start");
            queued.start_rate(pc.id, 30, 100);
        });
        // Queued behind the refused start, so it also shows that an error does not stop what comes
        // after it.
        actions.schedule([&](const SessionActions& queued) {
            queued.extend(pc.id, 10);
            order.emplace_back("extended");
        });
        // Comes first in the expected order although it is written last: schedule() only queues.
        order.emplace_back("returned");
    });
    run_loop();
    EXPECT_EQ(order, (std::vector<std::string>{"returned", "started", "second start", "extended"}));
    const hub::Session session = *hub.store.get_active_session(pc.id);
    // 60 is the first start's figure; the refused one asked for 30.
    EXPECT_EQ(session.planned_minutes, 60);
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 10);
}

TEST_F(ActionsTest, Schedule_WithoutARunningLoopDropsTheOperation) {
    auto agent = hub.connect("aa:01");
    const hub::PC pc = *hub.store.get_pc(agent->pc_id());
    bool ran = false;
    // Called straight from the test body, where no event loop is running.
    actions.schedule([&](const SessionActions& queued) {
        ran = true;
        queued.start_rate(pc.id, 60, 100);
    });
    // A loop that starts later must not pick the operation up: it was dropped, not postponed.
    run_loop();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(hub.store.get_active_session(pc.id));
}

// What either front end may pass is checked below them: each refusal says why, and neither the
// session, the extension, the payment nor an audit row is stored, nor anything sent.
TEST_F(ActionsTest, BadInputIsRefusedWithItsReasonAndNothingStored) {
    auto agent = hub.connect("aa:01");
    const std::int64_t pc = agent->pc_id();
    // The open session is written directly to the store and not started through the engine, so the
    // agent gets no start frame that would spoil the check for silence below.
    hub.store.write_together([&] {
        // 1430 planned and 5 added minutes make 1435. Five more would reach the limit of 1440
        // exactly; the case below asks for 6 and would make 1441.
        const hub::Session open = hub.store.create_session(pc, "rate", T0, 1430, 100);
        hub.store.add_extension(open.id, 5, "admin", T0, 0);
    });
    const std::int64_t session = hub.store.get_active_session(pc)->id;
    auto idle = hub.connect("aa:02");
    const std::int64_t free_pc = idle->pc_id();
    const struct {
        const char* what;
        std::function<void()> act;
        std::string reason;
    } cases[] = {
        {"a rate start of no time", [&] { actions.start_rate(free_pc, 0, 100); },
         "minutes must be a whole number from 1 to 1440, got 0"},
        {"a prepaid start of no time", [&] { actions.start_prepaid(free_pc, 0, 100, 100); },
         "minutes must be a whole number from 1 to 1440, got 0"},
        {"a prepaid start of no money", [&] { actions.start_prepaid(free_pc, 60, 100, 0); },
         "prepaid amount must be a whole number from 1 to 100000000, got 0"},
        {"an extension of no time", [&] { actions.extend(pc, 0); },
         "minutes must be a whole number from 1 to 1440, got 0"},
        {"an extension past a day", [&] { actions.extend(pc, 6); },
         "a session may last at most 1440 minutes: it has 1435, and 6 more would make 1441"},
        {"a message longer than the page allows",
         [&] { actions.message(pc, std::string(501, 'x')); },
         "a message may be at most 500 characters, got 501"},
        {"an accented message longer than the page allows",
         [&] {
             std::string text;
             // Each round adds one character of two UTF-8 bytes, giving 1002 bytes but 501
             // characters. The expected reason says 501, so the limit has to count characters.
             for (int i = 0; i < 501; ++i)
                 text += "\xc3\xa9";
             actions.message(pc, text);
         },
         "a message may be at most 500 characters, got 501"},
    };
    // Counted after the setup, so that rows written by connecting the agents or opening the
    // session do not matter.
    const std::size_t audited = hub.store.list_audit({}, -1).size();
    for (const auto& c : cases) {
        // Names the case in a failure message, as all of them share the same lines.
        SCOPED_TRACE(c.what);
        try {
            c.act();
            ADD_FAILURE() << "not refused";
        } catch (const core::ValueError& error) {
            EXPECT_EQ(error.what(), c.reason);
        }
    }
    EXPECT_FALSE(hub.store.get_active_session(free_pc));
    EXPECT_EQ(hub.store.total_extension_minutes(session), 5);
    EXPECT_EQ(hub.store.list_audit({}, -1).size(), audited);
    // Waits up to 300 ms; "NONE" stands for no frame. One look after the loop covers all the
    // cases, because a frame from any of them would still be queued.
    EXPECT_EQ(agent->next_frame(300).type, "NONE");
    EXPECT_EQ(idle->next_frame(300).type, "NONE");
    // A message at the page's limit goes out whole.
    EXPECT_TRUE(actions.message(pc, std::string(500, 'x')));
    // The next frame the agent gets is this message, with all 500 characters, so the limit itself
    // is allowed.
    EXPECT_EQ(agent->next_frame().payload.value("text", "").size(), 500u);
}

} // namespace
} // namespace zentavo::viewmodel
