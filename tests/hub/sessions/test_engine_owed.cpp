// What the engine keeps for a PC beyond one connection and one run: an end or a lock made while
// its agent was away reaches it when it comes back, and a customer's request outlives a restart.
// Over real agent connections on loopback.

#include "hub/audit/audit_sentence.h"
#include "hub/engine_harness.h"

namespace zentavo::hub {
namespace {

using testing::Hub;
using testing::T0;
using testing::TestAgent;
using testing::WAIT_MS;

class OwedTest : public ::testing::Test {
protected:
    void SetUp() override {
        agent = hub.connect("aa:01");
        pc_id = agent->pc_id();
        hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
        ASSERT_EQ(agent->next_frame().type, core::START_SESSION);
    }

    void go_away() {
        agent.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hub.server.connections().empty(); }, WAIT_MS));
    }

    // The agent comes back; returns its first frame after WELCOME.
    core::Message come_back(int timeout_ms = WAIT_MS) {
        agent = hub.connect("aa:01");
        return agent->next_frame(timeout_ms);
    }

    std::vector<AuditEvent> delivered_rows() {
        return hub.store.list_audit({.pc_id = pc_id, .events = {audit_event::delivered_on_return}},
                                    -1);
    }

    Hub hub;
    std::unique_ptr<TestAgent> agent;
    std::int64_t pc_id = 0;
};

TEST_F(OwedTest, AnEndWhileAwayIsSentRightAfterTheWelcomeOfItsReturn) {
    go_away();
    hub.now = T0 + 30 * 60;
    ASSERT_EQ(hub.engine.end_session(pc_id), 50);
    hub.now = T0 + 42 * 60;

    const core::Message first = come_back();
    EXPECT_EQ(first.type, core::END_SESSION);
    EXPECT_EQ(first.payload, core::Payload({{"amount_pkr", 50}}));
    EXPECT_TRUE(hub.store.owed_deliveries(pc_id).empty());
    const std::vector<AuditEvent> rows = delivered_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(audit_sentence(rows[0], "PC 5", "Rs"),
              "PC 5: ended on the PC when it came back (ended 12 min earlier)");

    // Delivered once: the next return brings nothing.
    agent.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.server.connections().empty(); }, WAIT_MS));
    EXPECT_EQ(come_back(300).type, "NONE");
    EXPECT_EQ(delivered_rows().size(), 1u);
}

TEST_F(OwedTest, ALockWhileAwayIsSentOnReturnAndTheNewestStateWins) {
    struct Case {
        const char* what;
        bool end_after_lock;
        const char* sent;
    };
    for (const Case& c : {Case{"lock only", false, core::LOCK},
                          Case{"end after the lock", true, core::END_SESSION}}) {
        SCOPED_TRACE(c.what);
        if (!hub.store.get_active_session(pc_id)) {
            hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
            ASSERT_EQ(agent->next_frame().type, core::START_SESSION);
        }
        go_away();
        hub.engine.lock(pc_id);
        EXPECT_EQ(hub.store.get_pc(pc_id)->status, core::STATUS_LOCKED);
        if (c.end_after_lock)
            hub.engine.end_session(pc_id);

        EXPECT_EQ(come_back().type, c.sent);
        EXPECT_EQ(agent->next_frame(300).type, "NONE") << "only the newest state is sent";
        EXPECT_TRUE(hub.store.owed_deliveries(pc_id).empty());
        if (!c.end_after_lock) {
            EXPECT_EQ(hub.store.get_pc(pc_id)->status, core::STATUS_LOCKED);
        }
    }
    EXPECT_EQ(delivered_rows().size(), 2u);
}

TEST_F(OwedTest, ANewSessionSinceMakesAnOwedEndMoot) {
    go_away();
    hub.engine.end_session(pc_id);
    // What a delivery that never went out leaves: the end is still owed when a new session
    // starts on the PC.
    const std::vector<AgentDelivery> owed = hub.store.owed_deliveries(pc_id);
    ASSERT_EQ(owed.size(), 1u);
    hub.store.create_session(pc_id, "rate", hub.now + 60, 60, 100);

    EXPECT_EQ(come_back(300).type, "NONE");
    EXPECT_TRUE(hub.store.owed_deliveries(pc_id).empty());
    EXPECT_TRUE(delivered_rows().empty());
    EXPECT_TRUE(hub.store.get_active_session(pc_id));
}

TEST_F(OwedTest, NothingToLockWithoutAnAgentOrASession) {
    hub.engine.end_session(pc_id);
    ASSERT_EQ(agent->next_frame().type, core::END_SESSION);
    go_away();
    EXPECT_THROW(hub.engine.lock(pc_id), NotConnected);
    EXPECT_THROW(hub.engine.unlock(pc_id), NotConnected);
    EXPECT_TRUE(hub.store.owed_deliveries(pc_id).empty());
    EXPECT_EQ(hub.store.get_pc(pc_id)->status, core::STATUS_OFFLINE);
}

// The hub stops with a request waiting; a new store and engine on the same file find it, and
// the operator can grant it once the agent is back.
TEST_F(OwedTest, APendingRequestOutlivesARestartAndCanBeApproved) {
    agent->send(core::REQUEST_EXTEND, {{"minutes", 25}});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return hub.engine.pending_requests().contains(pc_id); }, WAIT_MS));
    const std::int64_t session_id = hub.store.get_active_session(pc_id)->id;
    hub.server.stop();

    Database store(hub.dir.file_std("zentavohq-hub.sqlite"));
    AgentServer server(store, core::zone_secret(), "127.0.0.1", 0);
    server.start();
    double now = T0 + 600;
    SessionEngine engine(store, server, [&now] { return now; });
    server.on_message = [&engine](std::int64_t pc, const core::Message& message) {
        engine.handle_agent_message(pc, message);
    };
    const std::map<std::int64_t, ExtensionRequest> expected = {
        {pc_id, {.session_id = session_id, .minutes = 25}}};
    EXPECT_EQ(engine.pending_requests(), expected);

    TestAgent back(server.bound_port(), "aa:01");
    engine.approve_request(pc_id);
    const core::Message extend = back.next_frame();
    EXPECT_EQ(extend.type, core::EXTEND);
    EXPECT_EQ(extend.payload.value("minutes", 0), 25);
    EXPECT_EQ(store.total_extension_minutes(session_id), 25);
    EXPECT_TRUE(engine.pending_requests().empty());
    EXPECT_TRUE(store.open_extension_requests().empty());
    server.stop();
}

// Why a request went is kept with its row, and an approval that comes after is told so.
TEST_F(OwedTest, AnApprovalAfterTheRequestWentSaysWhy) {
    const std::string gone = "PC " + std::to_string(pc_id) + " has no pending request";
    struct Case {
        const char* what;
        std::function<void()> then;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"denied", [&] { hub.engine.deny_request(pc_id); }, gone + ": it was denied"},
        {"its session ended", [&] { hub.engine.end_session(pc_id); }, gone + ": its session ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!hub.store.get_active_session(pc_id))
            hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
        agent->send(core::REQUEST_EXTEND, {{"minutes", 10}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return hub.engine.pending_requests().contains(pc_id); },
                                    WAIT_MS));
        c.then();
        try {
            hub.engine.approve_request(pc_id);
            ADD_FAILURE() << "approved";
        } catch (const core::ValueError& error) {
            EXPECT_EQ(error.what(), c.reason);
        }
    }
}

} // namespace
} // namespace zentavo::hub
