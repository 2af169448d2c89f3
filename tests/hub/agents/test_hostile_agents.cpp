// The agent port under hostile and broken clients: connections that never identify, garbage,
// overlong and deeply nested lines, resets and half-closed sockets. The server must end exactly
// the faulty connections, free them, and keep serving a well-behaved agent throughout.
#include "hub/agent_client.h"
#include "hub/agents/agent_server.h"
#include "hub/agents/discovery.h"
#include "hub/store/database.h"
#include "support/temp_dir.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
constexpr int SEND_SIDE = SD_SEND;
#else
#include <sys/socket.h>
constexpr int SEND_SIDE = SHUT_WR;
#endif

namespace zentavo::hub {
namespace {

using testing::AgentClient;
using testing::hello_payload;
using testing::settle;

constexpr int HELLO_DEADLINE_MS = 1000;
constexpr const char* GOOD_MAC = "02:00:00:00:0A:01";
// A number beyond the range of a double: the JSON parser reports it as out of range rather
// than as a syntax error, and once brought the whole hub down.
constexpr const char* NUMBER_OVERFLOW_LINE = "{\"type\":\"HEARTBEAT\",\"payload\":{\"n\":1e999}}\n";

class HostileAgentsTest : public ::testing::Test {
protected:
    HostileAgentsTest() {
        server.set_hello_timeout_ms(HELLO_DEADLINE_MS);
        server.start();
        server.on_message = [this](std::int64_t pc_id, const core::Message& message) {
            received.emplace_back(pc_id, message);
        };
    }

    std::unique_ptr<AgentClient> client() {
        auto agent = std::make_unique<AgentClient>(server.bound_port());
        EXPECT_TRUE(agent->connected());
        return agent;
    }
    std::unique_ptr<AgentClient> registered(const std::string& mac) {
        auto agent = client();
        EXPECT_EQ(core::decode(agent->hello(hello_payload(mac, secret))).type, core::WELCOME);
        return agent;
    }
    std::size_t live_connection_objects() const {
        return server.findChildren<AgentConnection*>(Qt::FindDirectChildrenOnly).size();
    }
    // The well-behaved agent still gets through: its REQUEST_EXTEND reaches the handler.
    void expect_served(AgentClient& agent, std::int64_t minutes) {
        const std::size_t before = received.size();
        agent.send(core::REQUEST_EXTEND, {{"minutes", minutes}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == before + 1; }, 3000));
        EXPECT_EQ(received.back().second.payload["minutes"], minutes);
    }

    testing::TempDir dir;
    Database store{dir.file_std("hub.sqlite")};
    std::string secret = (store.ensure_defaults(), store.get_setting("zone_secret", ""));
    AgentServer server{store, secret, "127.0.0.1", 0};
    std::vector<std::pair<std::int64_t, core::Message>> received;
};

TEST_F(HostileAgentsTest, ConnectionsThatNeverIdentify_AreClosedAtTheHelloDeadline) {
    QElapsedTimer since;
    since.start();
    auto silent = client();
    auto heartbeats_only = client();
    auto garbage = client();
    auto half_line = client();
    auto refused_secret = client();
    auto good = registered(GOOD_MAC);

    heartbeats_only->send(core::HEARTBEAT);
    garbage->send_raw("not json\n\x01\x02\xff\n{\"type\":\n");
    half_line->send_raw("{\"type\":\"HELLO\",\"payload\":{");
    refused_secret->send(core::HELLO, hello_payload("02:00:00:00:0A:02", "WrongSecret01"));
    EXPECT_TRUE(refused_secret->wait_closed()) << "a refused HELLO ends the connection at once";

    settle(HELLO_DEADLINE_MS / 4);
    heartbeats_only->send(core::HEARTBEAT); // traffic without a HELLO buys no time
    for (AgentClient* agent : {silent.get(), heartbeats_only.get(), garbage.get(), half_line.get()})
        EXPECT_TRUE(agent->is_open()) << "closed before the deadline";

    for (AgentClient* agent : {silent.get(), heartbeats_only.get(), garbage.get(), half_line.get()})
        EXPECT_TRUE(agent->wait_closed(HELLO_DEADLINE_MS * 5));
    EXPECT_GE(since.elapsed(), HELLO_DEADLINE_MS * 9 / 10); // a coarse timer may fire 5 % early
    for (AgentClient* agent : {silent.get(), heartbeats_only.get(), garbage.get(), half_line.get()})
        EXPECT_TRUE(agent->unread().isEmpty()) << "nothing is written to an unidentified client";

    // The registered agent is silent too, past the deadline: it stays registered.
    settle(HELLO_DEADLINE_MS);
    EXPECT_TRUE(good->is_open());
    EXPECT_EQ(server.connections().size(), 1u);
    EXPECT_EQ(store.get_pc_by_mac(GOOD_MAC)->status, "active");
    EXPECT_FALSE(store.get_pc_by_mac("02:00:00:00:0A:02"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return live_connection_objects() == 1; }, 3000))
        << "the closed connections are freed";
    expect_served(*good, 5);
}

TEST_F(HostileAgentsTest, HelloJustBeforeTheDeadline_IsAcceptedAndKept) {
    auto late = client();
    settle(HELLO_DEADLINE_MS / 2);
    EXPECT_EQ(core::decode(late->hello(hello_payload(GOOD_MAC, secret))).type, core::WELCOME);
    settle(HELLO_DEADLINE_MS);
    EXPECT_TRUE(late->is_open());
    expect_served(*late, 7);
}

TEST_F(HostileAgentsTest, FloodOfFaultyClients_EndsOnlyThemAndFreesThem) {
    // Setting up the flood takes a while on a loaded machine: the faulty clients get a longer
    // deadline, and their survival of the garbage is checked only while it cannot have passed.
    constexpr int FLOOD_DEADLINE_MS = 3000;
    server.set_hello_timeout_ms(FLOOD_DEADLINE_MS);
    auto good = registered(GOOD_MAC);
    QElapsedTimer since_first_client;
    since_first_client.start();
    std::mt19937 random(11);
    std::vector<std::unique_ptr<AgentClient>> overlong, garbage, nested, reset;
    for (int i = 0; i < 8; ++i) {
        overlong.push_back(client());
        overlong.back()->send_raw(std::string(core::MAX_LINE_BYTES + 1, '{'));
        garbage.push_back(client());
        std::string noise(4096, '\0');
        for (char& byte : noise)
            byte = static_cast<char>(random());
        garbage.back()->send_raw(noise + "\n");
        // Nesting as deep as one line allows: the parser must neither overflow nor give up
        // the connection for it.
        nested.push_back(client());
        const std::size_t depth = core::MAX_LINE_BYTES / 2 - 16;
        nested.back()->send_raw(std::string(depth, '[') + std::string(depth, ']') + "\n");
        reset.push_back(client());
        reset.back()->abort();
    }
    expect_served(*good, 3);

    for (const auto& agent : overlong)
        EXPECT_TRUE(agent->wait_closed()) << "an overlong line ends its connection";
    if (since_first_client.elapsed() < FLOOD_DEADLINE_MS * 9 / 10) {
        for (const auto& agent : garbage)
            EXPECT_TRUE(agent->is_open()) << "garbage alone does not end a connection";
        for (const auto& agent : nested)
            EXPECT_TRUE(agent->is_open());
    }
    for (const auto& agent : garbage)
        EXPECT_TRUE(agent->wait_closed(FLOOD_DEADLINE_MS * 3)) << "but the HELLO deadline does";
    for (const auto& agent : nested)
        EXPECT_TRUE(agent->wait_closed(FLOOD_DEADLINE_MS * 3));

    EXPECT_TRUE(QTest::qWaitFor([&] { return live_connection_objects() == 1; }, 3000));
    EXPECT_EQ(server.connections().size(), 1u);
    expect_served(*good, 4);
}

TEST_F(HostileAgentsTest, NumberBeyondDouble_IsABadLineNotACrash) {
    auto before_hello = client();
    before_hello->send_raw(NUMBER_OVERFLOW_LINE);
    auto good = registered(GOOD_MAC);
    good->send_raw(NUMBER_OVERFLOW_LINE);
    good->send_raw(std::string("{\"type\":\"REQUEST_EXTEND\",\"payload\":{\"minutes\":-1e400}}\n"));
    settle();
    EXPECT_TRUE(before_hello->is_open());
    EXPECT_TRUE(good->is_open());
    EXPECT_TRUE(received.empty()) << "the bad lines are dropped";
    expect_served(*good, 6);

    // The same line as a discovery datagram is dropped, and the next DISCOVER is answered.
    auto discovery = start_discovery(server.bound_port(), "abcd1234", "127.0.0.1", 0);
    QUdpSocket asker;
    ASSERT_TRUE(asker.bind(QHostAddress::LocalHost, 0));
    asker.writeDatagram(NUMBER_OVERFLOW_LINE, QHostAddress::LocalHost,
                        quint16(discovery->bound_port()));
    asker.writeDatagram(QByteArray::fromStdString(core::encode(core::DISCOVER)),
                        QHostAddress::LocalHost, quint16(discovery->bound_port()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return asker.hasPendingDatagrams(); }, 3000));
    EXPECT_EQ(core::decode(asker.receiveDatagram().data().toStdString()).type, core::HUB_HERE);
}

TEST_F(HostileAgentsTest, HalfClosedAfterHello_GoesOfflineAndIsFreed) {
    auto good = registered(GOOD_MAC);
    auto agent = client();
    agent->send(core::HELLO, hello_payload("02:00:00:00:0A:03", secret));
    agent->send(core::REQUEST_EXTEND, {{"minutes", 9}});
    ASSERT_EQ(::shutdown(agent->socket_descriptor(), SEND_SIDE), 0);

    // The lines sent before the close are still handled, then the end of stream ends it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, 3000));
    EXPECT_EQ(received.back().second.payload["minutes"], 9);
    const auto pc = store.get_pc_by_mac("02:00:00:00:0A:03");
    ASSERT_TRUE(pc);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.connections().count(pc->id) == 0; }, 3000));
    EXPECT_EQ(store.get_pc(pc->id)->status, "offline");
    EXPECT_TRUE(QTest::qWaitFor([&] { return live_connection_objects() == 1; }, 3000));
    expect_served(*good, 2);
}

} // namespace
} // namespace zentavo::hub
