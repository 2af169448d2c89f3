// The session engine's handling of the agents' extension requests and bypass reports, over a real
// agent server on loopback.

#include "core/errors.h"
#include "hub/engine_harness.h"

#include <SQLiteCpp/Database.h>
#include <algorithm>

namespace zentavo::hub {
namespace {

using testing::Hub;
using testing::T0;
using testing::TestAgent;

// Each test starts with one connected agent and a running 60-minute session. Some tests pass
// messages straight to the engine, so that results and exceptions show at once; others send them
// through the agent's socket.
class AgentMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        agent = hub.connect("aa:01");
        pc_id = agent->pc_id();
        session = hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
        // Taking this frame off the agent's queue matters: later checks read the next frame as the
        // answer to the test's own action, and a leftover START_SESSION would be mistaken for it.
        ASSERT_EQ(agent->next_frame().type, core::START_SESSION);
    }

    core::Message request(const core::Payload& payload) {
        return {.type = core::REQUEST_EXTEND, .payload = payload};
    }

    // Members are destroyed in reverse order, so the agent goes before the hub it is connected to.
    // Keep the hub declared first.
    Hub hub;
    std::unique_ptr<TestAgent> agent;
    std::int64_t pc_id = 0;
    Session session;
};

TEST_F(AgentMessageTest, RequestExtend_ReadsMinutesAsAWholeNumber) {
    struct Case {
        core::Payload minutes;
        std::optional<std::int64_t> pending; // none: the request is ignored
    };
    // A JSON number is cut toward zero before the range check: 30.9 becomes 30, while 0.4 becomes
    // 0 and is ignored like a plain 0. Strings may carry surrounding spaces or a plus sign. The
    // accepted range is 1 to 1440 minutes, a full day, so 1441 leaves nothing pending.
    const std::vector<Case> cases = {
        {30, 30},   {30.9, 30}, {"45", 45}, {" 45 ", 45}, {"+12", 12},  {0, {}},    {-5, {}},
        {"-5", {}}, {-2.7, {}}, {0.4, {}},  {"0", {}},    {1440, 1440}, {1441, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes.dump());
        // Clears what the previous case left, or an ignored request would still find the older one
        // pending. On the first pass there is nothing to deny, and the call must tolerate that.
        hub.engine.deny_request(pc_id);
        hub.engine.handle_agent_message(pc_id, request({{"minutes", c.minutes}}));
        if (c.pending)
            EXPECT_EQ(hub.engine.pending_requests(),
                      (std::map<std::int64_t, ExtensionRequest>{
                          {pc_id, {.session_id = session.id, .minutes = *c.pending}}}));
        else
            EXPECT_TRUE(hub.engine.pending_requests().empty());
    }
    // A payload without the minutes key is ignored quietly. A key that is present but null is
    // different: it raises, as the next test shows.
    hub.engine.handle_agent_message(pc_id, request(core::Payload::object()));
    EXPECT_TRUE(hub.engine.pending_requests().empty());
}

// Values that are not readable as a whole number raise instead of being ignored. The string "4.5"
// fails although the number 30.9 is accepted and cut, and an array is refused even when it holds a
// good number.
TEST_F(AgentMessageTest, RequestExtend_UnreadableMinutesRaise) {
    for (const core::Payload& minutes :
         {core::Payload("abc"), core::Payload("4.5"), core::Payload(""), core::Payload(nullptr),
          core::Payload(true), core::Payload::array({30})}) {
        SCOPED_TRACE(minutes.dump());
        EXPECT_THROW(hub.engine.handle_agent_message(pc_id, request({{"minutes", minutes}})),
                     core::ValueError);
    }
    EXPECT_TRUE(hub.engine.pending_requests().empty());
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 0);
}

TEST_F(AgentMessageTest, RequestExtend_UnreadableMinutesEndThatAgentsConnection) {
    auto bystander = hub.connect("aa:02");
    // The same ValueError as above, now raised while a message from the wire is handled: it costs
    // this agent its connection and marks its PC offline, while the other agent stays connected.
    agent->send(core::REQUEST_EXTEND, {{"minutes", "lots"}});
    EXPECT_TRUE(agent->wait_disconnected());
    EXPECT_FALSE(hub.server.connections().contains(pc_id));
    EXPECT_EQ(hub.store.get_pc(pc_id)->status, "offline");
    EXPECT_TRUE(hub.server.connections().contains(bystander->pc_id()));
    EXPECT_TRUE(hub.engine.pending_requests().empty());
}

TEST_F(AgentMessageTest, RequestExtend_OverTheWireBecomesPendingWithoutAnAnswer) {
    agent->send(core::REQUEST_EXTEND, {{"minutes", 20}});
    agent->send(core::REQUEST_EXTEND, {{"minutes", 15}});
    // Waits for the value 15, not just for a pending entry, because the first request alone would
    // already satisfy that and the size check could run too early.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The contains check has to come first: at() throws on a missing key, and the
            // predicate is polled before the messages have arrived.
            return hub.engine.pending_requests().contains(pc_id) &&
                   hub.engine.pending_requests().at(pc_id).minutes == 15;
        },
        testing::WAIT_MS));
    // The second request replaced the first; the agent heard nothing back.
    EXPECT_EQ(hub.engine.pending_requests().size(), 1u);
    EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));
}

TEST_F(AgentMessageTest, AutoApproval_FollowsTheSettingAndTheCap) {
    struct Case {
        const char* auto_approve;
        std::string cap;
        std::int64_t minutes;
        bool extended;
    };
    // The cap is inclusive: 30 against a cap of 30 is extended, 45 is not. A cap that is empty or
    // not a number sets no limit, while " 30 " still counts as 30 and stops 31. The switch must be
    // exactly "1"; "true" and "1 " leave approval off.
    const std::vector<Case> cases = {
        {"1", "30", 45, false},  {"1", "30", 30, true}, {"1", "30", 10, true},
        {"1", "abc", 45, true},  {"1", "", 500, true},  {"1", " 30 ", 31, false},
        {"true", "", 10, false}, {"0", "", 10, false},  {"1 ", "", 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.auto_approve) + " cap '" + c.cap + "' for " +
                     std::to_string(c.minutes));
        hub.store.set_setting("auto_approve", c.auto_approve);
        hub.store.set_setting("auto_approve_cap", c.cap);
        hub.engine.deny_request(pc_id);
        // The cases share one session, so its total keeps growing. After the 30-minute case the
        // 10-minute one starts from 30 and must end at 40, hence the comparison with the earlier
        // total.
        const std::int64_t before = hub.store.total_extension_minutes(session.id);

        hub.engine.handle_agent_message(pc_id, request({{"minutes", c.minutes}}));
        // Nothing is extended before the handler has returned.
        EXPECT_EQ(hub.store.total_extension_minutes(session.id), before);
        // Approval runs as a separate task after the handler. Settling lets it finish; checks on
        // its result made before this point would see the old state.
        hub.settle();

        if (c.extended) {
            EXPECT_TRUE(hub.engine.pending_requests().empty());
            EXPECT_EQ(hub.store.total_extension_minutes(session.id), before + c.minutes);
            const core::Message frame = agent->next_frame();
            EXPECT_EQ(frame.type, core::EXTEND);
            EXPECT_EQ(frame.payload.at("minutes"), c.minutes);
        } else {
            // A request that is not approved automatically stays pending for the operator, and the
            // agent is told nothing.
            EXPECT_EQ(hub.engine.pending_requests().at(pc_id).minutes, c.minutes);
            EXPECT_EQ(hub.store.total_extension_minutes(session.id), before);
            EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));
        }
    }
    EXPECT_FALSE(hub.engine.last_task_error());
}

TEST(AutoApprovalTest, WithoutACapRowEveryRequestIsExtendedAsCustomer) {
    Hub hub;
    auto agent = hub.connect("aa:01");
    const PC pc = *hub.store.get_pc(agent->pc_id());
    const Session session =
        hub.engine.start_session(pc.id, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    hub.store.set_setting("auto_approve", "1");
    // Guards the premise: the row must be absent altogether, which is a different case from the
    // empty cap tested above.
    ASSERT_FALSE(hub.store.get_setting("auto_approve_cap"));
    hub.now = T0 + 120;

    hub.engine.handle_agent_message(pc.id,
                                    {.type = core::REQUEST_EXTEND, .payload = {{"minutes", 240}}});
    // The approval is counted as a running task as soon as the handler returns, and is gone from
    // the count after settling.
    EXPECT_EQ(hub.engine.running_tasks(), 1);
    hub.settle();
    EXPECT_EQ(hub.engine.running_tasks(), 0);
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 240);
    // 240 minutes at 100 an hour cost 400.
    EXPECT_EQ(hub.store.total_extension_cost(session.id), 400);
    EXPECT_TRUE(hub.engine.pending_requests().empty());
}

TEST_F(AgentMessageTest, AutoApproval_OverTheWireExtendsWithSourceCustomer) {
    hub.store.set_setting("auto_approve", "1");
    hub.store.set_setting("auto_approve_cap", "30");
    hub.now = T0 + 300;
    agent->send(core::REQUEST_EXTEND, {{"minutes", "30"}});
    const core::Message frame = agent->next_frame();
    // Compares the encoded line exactly, including key order and the final newline. The minutes
    // were sent as the string "30" but go back as a number, with 30 * 60 = 1800 seconds beside
    // them.
    EXPECT_EQ(core::encode(frame.type, frame.payload),
              "{\"type\":\"EXTEND\",\"payload\":{\"seconds\":1800,\"minutes\":30}}\n");
    hub.settle();
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 30);
    // 30 minutes at 100 an hour cost 50.
    EXPECT_EQ(hub.store.total_extension_cost(session.id), 50);
    EXPECT_FALSE(hub.engine.last_task_error());
    EXPECT_EQ(hub.extension_sources(session.id), std::vector<std::string>{"customer"});
}

TEST_F(AgentMessageTest, AutoApproval_WithoutAnOpenSessionStoresNothing) {
    hub.store.set_setting("auto_approve", "1");
    hub.now = T0 + 60;
    hub.engine.end_session(pc_id);
    ASSERT_EQ(agent->next_frame().type, core::END_SESSION);

    hub.engine.handle_agent_message(pc_id, request({{"minutes", 10}}));
    hub.settle();
    // Finding no open session is a normal outcome for the task, not a failure to be kept.
    EXPECT_FALSE(hub.engine.last_task_error());
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 0);
    EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));
}

TEST_F(AgentMessageTest, AutoApproval_FailureIsKeptAsTheLastTaskError) {
    hub.store.set_setting("auto_approve", "1");
    // A rounding step that is not a number makes the extension itself fail with ValueError. The
    // request is valid, so the handler does not throw and the error surfaces in the task.
    hub.store.set_setting("rounding_step", "ten");
    hub.engine.handle_agent_message(pc_id, request({{"minutes", 10}}));
    hub.settle();

    ASSERT_TRUE(hub.engine.last_task_error());
    EXPECT_THROW(std::rethrow_exception(hub.engine.last_task_error()), core::ValueError);
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 0);
    // Not extended, so the request waits in the inbox for the operator instead of vanishing.
    EXPECT_EQ(hub.engine.pending_requests().at(pc_id).minutes, 10);

    hub.store.set_setting("rounding_step", "10");
    hub.engine.handle_agent_message(pc_id, request({{"minutes", 20}}));
    hub.settle();
    // A later success does not clear the error: it is the most recent failure. The newer
    // request replaced the waiting one.
    EXPECT_TRUE(hub.engine.last_task_error());
    // The total is 20, not 30: the failed request for 10 is not retried when the newer one
    // succeeds.
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 20);
    EXPECT_TRUE(hub.engine.pending_requests().empty());
}

// The store refusing an auto-approved extension (a full disk) must not lose the customer's ask.
TEST_F(AgentMessageTest, AutoApproval_ThatCannotBeStoredWaitsInTheInbox) {
    hub.store.set_setting("auto_approve", "1");
    // A second connection to the hub's own database file. The trigger aborts inserts into the
    // extensions table alone, so the engine can still write elsewhere.
    SQLite::Database file(hub.dir.file_std("zentavohq-hub.sqlite"), SQLite::OPEN_READWRITE);
    file.exec("CREATE TRIGGER full BEFORE INSERT ON extensions "
              "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    hub.engine.handle_agent_message(pc_id, request({{"minutes", 15}}));
    hub.settle();
    EXPECT_TRUE(hub.engine.last_task_error());
    EXPECT_EQ(hub.engine.pending_requests().at(pc_id),
              (ExtensionRequest{.session_id = session.id, .minutes = 15}));

    // Approving while the disk is still full keeps it waiting too; once there is room it goes.
    EXPECT_THROW(hub.engine.approve_request(pc_id), SQLite::Exception);
    EXPECT_TRUE(hub.engine.pending_requests().contains(pc_id));
    EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));
    file.exec("DROP TRIGGER full");
    hub.engine.approve_request(pc_id);
    EXPECT_TRUE(hub.engine.pending_requests().empty());
    // A single row, so the failed attempts left none behind. Its source is "admin" because the
    // operator approved it; an automatic approval records "customer".
    EXPECT_EQ(hub.extension_sources(session.id), std::vector<std::string>{"admin"});
    EXPECT_EQ(agent->next_frame().payload, core::Payload({{"seconds", 900}, {"minutes", 15}}));
}

// A drop during a session is what an operator needs to find later; a PC without a session, or
// an agent replacing its own connection, leaves no line.
TEST_F(AgentMessageTest, ConnectionDropAndReturn_AreAuditedDuringASession) {
    auto idle = hub.connect("aa:02");
    idle.reset();
    hub.now = T0 + 60;
    agent.reset();
    // The server notices the drops while events are processed, so the clock stays at T0 + 60 until
    // both are gone. Moving it earlier could stamp the loss with the later time.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return hub.server.connections().empty(); }, testing::WAIT_MS));
    hub.now = T0 + 120;
    agent = hub.connect("aa:01");
    auto replacement = hub.connect("aa:01"); // the same PC again: no drop, no return
    ASSERT_TRUE(agent->wait_disconnected());
    idle = hub.connect("aa:02");

    const std::string detail = "session " + std::to_string(session.id);
    const AuditFilter connections = {.events = {"connection_lost", "connection_back"}};
    std::vector<AuditEvent> audit = hub.store.list_audit(connections, -1);
    std::reverse(audit.begin(), audit.end()); // oldest first
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[0], (AuditEvent{.id = audit[0].id,
                                    .ts = T0 + 60,
                                    .pc_id = pc_id,
                                    .event = "connection_lost",
                                    .detail = detail}));
    EXPECT_EQ(audit[1], (AuditEvent{.id = audit[1].id,
                                    .ts = T0 + 120,
                                    .pc_id = pc_id,
                                    .event = "connection_back",
                                    .detail = detail}));

    // The hub stopping closes every connection itself: no agent dropped.
    hub.server.stop();
    // The PC's session is still open and its replacement agent connected when the server stops, so
    // a stop treated as a drop would add a third row.
    EXPECT_EQ(hub.store.list_audit(connections, -1).size(), 2u);
}

TEST_F(AgentMessageTest, RequestExtend_WithoutAnOpenSessionIsDropped) {
    hub.engine.end_session(pc_id);
    ASSERT_EQ(agent->next_frame().type, core::END_SESSION);
    hub.engine.handle_agent_message(pc_id, request({{"minutes", 25}}));
    EXPECT_TRUE(hub.engine.pending_requests().empty());
}

TEST_F(AgentMessageTest, BypassUsed_IsAudited) {
    hub.now = T0 + 42;
    agent->send(core::BYPASS_USED, {{"by", "Ayesha"}});
    agent->send(core::BYPASS_USED);
    // Queries the store again on each call, so the wait below sees rows as they arrive.
    const auto bypasses = [&] { return hub.store.list_audit({.events = {"bypass_used"}}, -1); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return bypasses().size() == 2; }, testing::WAIT_MS));

    const std::vector<AuditEvent> audit = bypasses();
    ASSERT_EQ(audit.size(), 2u);
    // The list is newest first: index 1 is the first report, which named someone, and index 0 the
    // one sent without a payload, which is still audited with an empty detail.
    EXPECT_EQ(audit[1].actor, Actor::agent());
    EXPECT_EQ(audit[1].ts, T0 + 42);
    EXPECT_EQ(audit[1].pc_id, pc_id);
    EXPECT_EQ(audit[1].event, "bypass_used");
    EXPECT_EQ(audit[1].detail, "Ayesha");
    EXPECT_EQ(audit[0].event, "bypass_used");
    EXPECT_EQ(audit[0].detail, "");
    EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));
}

TEST_F(AgentMessageTest, BypassUsed_AuditFailureIsIgnored) {
    hub.store.close(); // every store call now throws
    EXPECT_NO_THROW(hub.engine.handle_agent_message(
        pc_id, {.type = core::BYPASS_USED, .payload = {{"by", "tech"}}}));
}

TEST_F(AgentMessageTest, OtherMessagesAreIgnored) {
    // The payload would be a valid extension request, so the message type alone must keep it from
    // being handled as one.
    for (const char* type : {core::STATE, core::ACK, core::PLAY, core::CONFIG, "SOMETHING"})
        hub.engine.handle_agent_message(pc_id, {.type = type, .payload = {{"minutes", 30}}});
    EXPECT_TRUE(hub.engine.pending_requests().empty());
    EXPECT_EQ(hub.store.list_audit().size(), 1u) << "only the start of SetUp";
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 0);
    EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));
}

} // namespace
} // namespace zentavo::hub
