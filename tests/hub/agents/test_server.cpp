#include "core/errors.h"
#include "hub/agent_client.h"
#include "hub/agents/agent_server.h"
#include "hub/store/database.h"
#include "support/temp_dir.h"

#include <QTcpServer>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zentavo::hub {
namespace {

using testing::AgentClient;
using testing::hello_payload;
using testing::settle;

constexpr const char* MAC_A = "00:1A:2B:3C:4D:01";
constexpr const char* MAC_B = "00:1A:2B:3C:4D:02";

class ServerTest : public ::testing::Test {
protected:
    ServerTest() {
        server.start();
        server.on_message = [this](std::int64_t pc_id, const core::Message& message) {
            received.emplace_back(pc_id, message);
        };
    }

    std::string status_of(std::int64_t pc_id) const { return store.get_pc(pc_id)->status; }
    std::int64_t pc_of(const std::string& mac) const { return store.get_pc_by_mac(mac)->id; }
    bool online(std::int64_t pc_id) const { return server.connections().count(pc_id) == 1; }
    core::Payload hello(const std::string& mac) const { return hello_payload(mac, secret); }

    testing::TempDir dir;
    Database store{dir.file_std("hub.sqlite")};
    std::string secret = (store.ensure_defaults(), store.get_setting("zone_secret", ""));
    double now = 100.0;
    AgentServer server{store, secret, "127.0.0.1", 0, [this] { return now; }};
    std::vector<std::pair<std::int64_t, core::Message>> received;
};

TEST_F(ServerTest, Hello_NewMachineIsRegisteredAndWelcomedByteExact) {
    AgentClient agent(server.bound_port());
    const std::string welcome = agent.hello(hello(MAC_A));

    const std::string hash = store.get_setting("admin_pass_hash", "");
    EXPECT_EQ(welcome, "{\"type\":\"WELCOME\",\"payload\":{\"pc_id\":1,\"pc_number\":null,"
                       "\"registered\":false,\"config\":{\"admin_user\":\"admin\","
                       "\"admin_pass_hash\":\"" +
                           hash +
                           "\",\"brand\":\"ZentavoHQ\",\"warn_thresholds\":\"10,5\","
                           "\"voice_lang\":\"en\",\"currency\":\"PKR\"}}}\n");
    const PC pc = *store.get_pc(1);
    EXPECT_EQ(pc.mac, MAC_A);
    EXPECT_EQ(pc.hostname, "GAMER-01");
    EXPECT_FALSE(pc.registered);
    EXPECT_EQ(pc.status, "active");
    ASSERT_TRUE(online(1));
    const AgentConnection& connection = *server.connections().at(1);
    EXPECT_EQ(connection.pc_id(), 1);
    EXPECT_EQ(connection.identity(), core::Identity(MAC_A, "0123456789abcdef", "GAMER-01"));
    EXPECT_EQ(connection.last_seen(), 100.0);
}

TEST_F(ServerTest, Hello_WelcomeCarriesNumberAndCurrentSettings) {
    AgentClient first(server.bound_port());
    first.hello(hello(MAC_A));
    first.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !online(1); }, 3000));
    store.assign_pc_number(1, 7, "Corner");
    store.set_setting("brand", "Arena");
    store.set_setting("currency", "USD");

    AgentClient again(server.bound_port());
    const core::Message welcome = core::decode(again.hello(hello(MAC_A)));
    EXPECT_EQ(welcome.payload["pc_number"], 7);
    EXPECT_EQ(welcome.payload["registered"], true);
    EXPECT_EQ(welcome.payload["config"]["brand"], "Arena");
    EXPECT_EQ(welcome.payload["config"]["currency"], "USD");
}

TEST_F(ServerTest, Hello_RefusedWithoutReplyAndWithoutPc) {
    struct Case {
        const char* name;
        const char* member;
        core::Payload value; // a discarded value removes the member
    };
    const std::vector<Case> cases = {
        {"version 2", "protocol_version", 2},
        {"version as text", "protocol_version", "1"},
        {"version as boolean", "protocol_version", true},
        {"no version", "protocol_version", core::Payload(core::Payload::value_t::discarded)},
        {"wrong secret", "zone_secret", "ZentavoZone02"},
        {"secret prefix", "zone_secret", "ZentavoZone0"},
        {"non-ASCII secret", "zone_secret", "ZentavoZone0\u00e9"},
        {"no secret", "zone_secret", core::Payload(core::Payload::value_t::discarded)},
        {"no mac", "mac", core::Payload(core::Payload::value_t::discarded)},
        {"no hardware id", "hardware_id", core::Payload(core::Payload::value_t::discarded)},
        {"no hostname", "hostname", core::Payload(core::Payload::value_t::discarded)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::Payload payload = hello(MAC_A);
        if (c.value.is_discarded())
            payload.erase(c.member);
        else
            payload[c.member] = c.value;
        AgentClient agent(server.bound_port());
        agent.send(core::HELLO, payload);
        EXPECT_TRUE(agent.wait_closed());
        EXPECT_TRUE(agent.unread().isEmpty());
    }
    EXPECT_TRUE(store.list_pcs().empty());
    EXPECT_TRUE(server.connections().empty());
}

TEST_F(ServerTest, Hello_VersionAsFractionlessNumberIsAccepted) {
    core::Payload payload = hello(MAC_A);
    payload["protocol_version"] = 1.0;
    AgentClient agent(server.bound_port());
    EXPECT_EQ(core::decode(agent.hello(payload)).type, core::WELCOME);
}

TEST_F(ServerTest, Hello_IdentityThatIsNotTextEndsConnectionWithoutPc) {
    for (const auto& [member, value] : std::vector<std::pair<const char*, core::Payload>>{
             {"mac", nullptr}, {"hostname", 5}, {"hardware_id", core::Payload::array()}}) {
        SCOPED_TRACE(member);
        core::Payload payload = hello(MAC_A);
        payload[member] = value;
        AgentClient agent(server.bound_port());
        agent.send(core::HELLO, payload);
        EXPECT_TRUE(agent.wait_closed());
        EXPECT_TRUE(agent.unread().isEmpty());
    }
    EXPECT_TRUE(store.list_pcs().empty());
}

TEST_F(ServerTest, MessagesBeforeHello_AreIgnoredAndConnectionStaysOpen) {
    AgentClient agent(server.bound_port());
    agent.send(core::HEARTBEAT);
    agent.send(core::REQUEST_EXTEND, {{"minutes", 30}});
    agent.send(core::BYPASS_USED, {{"by", "admin"}});
    settle();
    EXPECT_TRUE(agent.is_open());
    EXPECT_TRUE(agent.unread().isEmpty());
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(core::decode(agent.hello(hello(MAC_A))).type, core::WELCOME);
}

TEST_F(ServerTest, Heartbeat_OnlyRefreshesLastSeen) {
    AgentClient agent(server.bound_port());
    agent.hello(hello(MAC_A));
    now = 250.5;
    agent.send(core::HEARTBEAT, {{"anything", 1}});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.connections().at(1)->last_seen() == 250.5; }, 3000));
    settle();
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(agent.unread().isEmpty());
    EXPECT_EQ(status_of(1), "active");
}

TEST_F(ServerTest, OtherMessages_ReachOnMessageInOrder) {
    AgentClient agent(server.bound_port());
    agent.hello(hello(MAC_A));
    agent.send(core::REQUEST_EXTEND, {{"minutes", 30}});
    agent.send(core::STATE);
    agent.send(core::BYPASS_USED, {{"by", "owner"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 3; }, 3000));
    EXPECT_EQ(received[0].first, 1);
    EXPECT_EQ(received[0].second, (core::Message{core::REQUEST_EXTEND, {{"minutes", 30}}}));
    EXPECT_EQ(received[1].second.type, core::STATE);
    EXPECT_EQ(received[2].second.payload["by"], "owner");
    EXPECT_TRUE(agent.is_open());
}

TEST_F(ServerTest, WithoutHandler_MessagesAreDroppedAndConnectionStays) {
    server.on_message = nullptr;
    AgentClient agent(server.bound_port());
    agent.hello(hello(MAC_A));
    agent.send(core::REQUEST_EXTEND, {{"minutes", 30}});
    settle();
    EXPECT_TRUE(agent.is_open());
    EXPECT_TRUE(agent.unread().isEmpty());
    EXPECT_TRUE(online(1));
}

TEST_F(ServerTest, HandlerThatThrows_EndsOnlyThatConnection) {
    server.on_message = [](std::int64_t, const core::Message& message) {
        if (message.payload.at("minutes").is_string())
            throw core::ValueError("minutes must be a whole number");
    };
    AgentClient faulty(server.bound_port());
    AgentClient other(server.bound_port());
    faulty.hello(hello(MAC_A));
    other.hello(hello(MAC_B));
    faulty.send(core::REQUEST_EXTEND, {{"minutes", "abc"}});
    EXPECT_TRUE(faulty.wait_closed());
    EXPECT_FALSE(online(pc_of(MAC_A)));
    EXPECT_EQ(status_of(pc_of(MAC_A)), "offline");
    EXPECT_TRUE(other.is_open());
    EXPECT_TRUE(online(pc_of(MAC_B)));
}

TEST_F(ServerTest, SecondConnection_ReplacesFirstWithoutGoingOffline) {
    AgentClient first(server.bound_port());
    first.hello(hello(MAC_A));
    AgentClient second(server.bound_port());
    EXPECT_EQ(core::decode(second.hello(hello(MAC_A))).type, core::WELCOME);

    EXPECT_TRUE(first.wait_closed());
    settle(); // the older connection's clean-up has run by now
    ASSERT_TRUE(online(1));
    EXPECT_EQ(server.connections().size(), 1u);
    EXPECT_EQ(status_of(1), "active");
    ASSERT_TRUE(server.send(1, core::LOCK));
    EXPECT_EQ(second.next_line(), "{\"type\":\"LOCK\",\"payload\":{}}\n");

    second.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !online(1); }, 3000));
    EXPECT_EQ(status_of(1), "offline");
}

TEST_F(ServerTest, ConnectionEnd_RemovesEntryAndMarksOffline) {
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "abort" : "close");
        AgentClient agent(server.bound_port());
        agent.hello(hello(MAC_A));
        ASSERT_TRUE(online(1));
        abort ? agent.abort() : agent.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !online(1); }, 3000));
        EXPECT_EQ(status_of(1), "offline");
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return server.findChildren<AgentConnection*>().empty(); }, 3000))
            << "an ended connection must not stay in memory";
    }
}

TEST_F(ServerTest, SilentRegisteredConnection_StaysOnline) {
    AgentClient agent(server.bound_port());
    agent.hello(hello(MAC_A));
    now = 1e9; // no heartbeat for a very long time: presence has no timeout
    settle(300);
    EXPECT_TRUE(online(1));
    EXPECT_TRUE(agent.is_open());
}

TEST_F(ServerTest, BadLines_AreDroppedAndLaterFramesStillHandled) {
    AgentClient agent(server.bound_port());
    agent.send_raw("this is not json\n");
    settle();
    EXPECT_EQ(core::decode(agent.hello(hello(MAC_A))).type, core::WELCOME);
    // Sent in one write: however the reads cut it, the good line behind the bad ones is handled
    // without waiting for more traffic.
    agent.send_raw(std::string("{\"type\":\"STATE\"\n[]\n{\"payload\":{}}\n") +
                   "{\"type\":\"STATE\",\"payload\":[1]}\n\xff\xfe\n" +
                   core::encode(core::REQUEST_EXTEND, {{"minutes", 15}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 1; }, 3000));
    EXPECT_EQ(received[0].second.payload["minutes"], 15);
    EXPECT_TRUE(agent.is_open());
}

TEST_F(ServerTest, FrameSplitAcrossWrites_IsHandledOnce) {
    AgentClient agent(server.bound_port());
    agent.hello(hello(MAC_A));
    const std::string frame = core::encode(core::REQUEST_EXTEND, {{"minutes", 20}});
    agent.send_raw(frame.substr(0, 10));
    settle(50);
    agent.send_raw(frame.substr(10) + "\r\n\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 1; }, 3000));
    settle(50);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(ServerTest, OverlongLine_EndsThatConnectionOnly) {
    AgentClient flooder(server.bound_port());
    AgentClient other(server.bound_port());
    flooder.hello(hello(MAC_A));
    other.hello(hello(MAC_B));
    flooder.send_raw(std::string(core::MAX_LINE_BYTES + 1024, 'x'));
    EXPECT_TRUE(flooder.wait_closed());
    EXPECT_FALSE(online(pc_of(MAC_A)));
    EXPECT_EQ(status_of(pc_of(MAC_A)), "offline");

    other.send(core::REQUEST_EXTEND, {{"minutes", 5}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 1; }, 3000));
    EXPECT_EQ(received[0].first, pc_of(MAC_B));
}

TEST_F(ServerTest, RepeatedHello_ForSamePcEndsItsOwnConnection) {
    AgentClient agent(server.bound_port());
    agent.hello(hello(MAC_A));
    agent.send(core::HELLO, hello(MAC_A));
    EXPECT_TRUE(agent.wait_closed());
    EXPECT_FALSE(online(1));
    EXPECT_EQ(status_of(1), "offline");
}

TEST_F(ServerTest, RepeatedHello_RefusedEndsConnectionAndPcGoesOffline) {
    AgentClient agent(server.bound_port());
    agent.hello(hello(MAC_A));
    core::Payload wrong = hello(MAC_A);
    wrong["zone_secret"] = "nope";
    agent.send(core::HELLO, wrong);
    EXPECT_TRUE(agent.wait_closed());
    EXPECT_FALSE(online(1));
    EXPECT_EQ(status_of(1), "offline");
}

TEST_F(ServerTest, RepeatedHello_ForAnotherPcMovesTheConnection) {
    AgentClient agent(server.bound_port());
    agent.hello(hello(MAC_A));
    EXPECT_EQ(core::decode(agent.hello(hello(MAC_B))).payload["pc_id"], 2);
    EXPECT_TRUE(agent.is_open());
    EXPECT_FALSE(online(1)) << "the first PC must not stay online through a connection that "
                               "now speaks for another";
    EXPECT_EQ(status_of(1), "offline");
    EXPECT_TRUE(online(2));

    agent.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !online(2); }, 3000));
    EXPECT_EQ(status_of(2), "offline");
}

TEST_F(ServerTest, MacCase_MakesADifferentPc) {
    AgentClient upper(server.bound_port());
    AgentClient lower(server.bound_port());
    upper.hello(hello("AA:BB:CC:DD:EE:FF"));
    lower.hello(hello("aa:bb:cc:dd:ee:ff"));
    EXPECT_EQ(store.list_pcs().size(), 2u);
    EXPECT_EQ(server.connections().size(), 2u);
    EXPECT_TRUE(upper.is_open());
}

TEST_F(ServerTest, Send_ReportsWhetherTheFrameWasHandedOver) {
    EXPECT_FALSE(server.send(1, core::LOCK));
    AgentClient agent(server.bound_port());
    agent.hello(hello(MAC_A));
    EXPECT_TRUE(server.send(1, core::MESSAGE, {{"text", "\u00e9"}, {"speak", true}}));
    EXPECT_EQ(agent.next_line(),
              "{\"type\":\"MESSAGE\",\"payload\":{\"text\":\"\\u00e9\",\"speak\":true}}\n");
}

TEST(ServerLifecycle, BoundPortBeforeStartFails) {
    testing::TempDir dir;
    Database store(dir.file_std("hub.sqlite"));
    AgentServer server(store, "ZentavoZone01", "127.0.0.1", 0);
    try {
        server.bound_port();
        FAIL() << "bound_port did not fail";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "server not started");
    }
    server.stop(); // never started: nothing to do
}

TEST(ServerLifecycle, StartOnTakenPortFails) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    testing::TempDir dir;
    Database store(dir.file_std("hub.sqlite"));
    AgentServer server(store, "ZentavoZone01", "127.0.0.1", taken.serverPort());
    EXPECT_THROW(server.start(), std::runtime_error);
}

TEST_F(ServerTest, Stop_ClosesEveryConnectionAndMarksPcsOffline) {
    AgentClient registered(server.bound_port());
    registered.hello(hello(MAC_A));
    AgentClient anonymous(server.bound_port());
    settle(50);
    const int port = server.bound_port();

    server.stop();
    EXPECT_TRUE(server.connections().empty());
    EXPECT_EQ(status_of(1), "offline");
    EXPECT_TRUE(registered.wait_closed());
    EXPECT_TRUE(anonymous.wait_closed());
    AgentClient late(port);
    EXPECT_FALSE(late.connected());
}

} // namespace
} // namespace zentavo::hub
