/*
 * Exercises the discovery responder over real UDP sockets on loopback. The fixture starts a
 * responder on a free port, and a test sends it datagrams from an Asker and compares the raw bytes
 * that come back. Waiting for an answer runs the Qt event loop, while arrived() only drains what
 * is already queued, so a test that expects silence must first wait for something else.
 */
#include "core/protocol.h"
#include "hub/agents/discovery.h"

#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentavo::hub {
namespace {

// Must match the port and zone id the fixture passes to start_discovery, down to key order and the
// final line feed.
constexpr const char* HUB_HERE_FRAME =
    "{\"type\":\"HUB_HERE\",\"payload\":{\"tcp_port\":40123,\"zone_id\":\"0123abcd\"}}\n";

// An agent's discovery socket on loopback; never broadcasts.
class Asker {
public:
    Asker() { EXPECT_TRUE(socket_.bind(QHostAddress::LocalHost, 0)); }

    void ask(int port, const std::string& datagram) {
        socket_.writeDatagram(datagram.data(), static_cast<qint64>(datagram.size()),
                              QHostAddress::LocalHost, static_cast<quint16>(port));
    }
    // Every datagram that has arrived so far, without running the loop.
    std::vector<std::string> arrived() {
        std::vector<std::string> got;
        while (socket_.hasPendingDatagrams())
            got.push_back(socket_.receiveDatagram().data().toStdString());
        return got;
    }
    // Gives an empty string after three seconds without an answer, so a comparison with the
    // expected frame fails instead of hanging.
    std::string next_answer() {
        if (!socket_.hasPendingDatagrams() &&
            !QTest::qWaitFor([this] { return socket_.hasPendingDatagrams(); }, 3000))
            return {};
        return socket_.receiveDatagram().data().toStdString();
    }

private:
    QUdpSocket socket_;
};

class DiscoveryTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, which tests read back through bound_port().
    std::unique_ptr<DiscoveryResponder> responder =
        start_discovery(40123, "0123abcd", "127.0.0.1", 0);
    Asker asker;
};

TEST_F(DiscoveryTest, Discover_IsAnsweredToTheAskerByteExact) {
    ASSERT_NE(responder->bound_port(), 0);
    for (const std::string datagram :
         {"{\"type\":\"DISCOVER\",\"payload\":{}}", "{\"type\":\"DISCOVER\"}",
          "{\"type\":\"DISCOVER\",\"payload\":null}",
          "{\"type\":\"DISCOVER\",\"payload\":{\"zone\":\"other\",\"list\":[1,2]}}",
          "{\"type\":\"DISCOVER\",\"payload\":{}}\n", " {\"type\":\"DISCOVER\"}\r\n"}) {
        SCOPED_TRACE(datagram);
        asker.ask(responder->bound_port(), datagram);
        EXPECT_EQ(asker.next_answer(), HUB_HERE_FRAME);
    }
}

TEST_F(DiscoveryTest, OtherDatagrams_AreIgnoredSilently) {
    // The first entry holds two valid DISCOVER lines: one trailing line feed is accepted, a second
    // message in the same datagram is not.
    for (const std::string datagram :
         {"{\"type\":\"DISCOVER\",\"payload\":{}}\n{\"type\":\"DISCOVER\",\"payload\":{}}\n",
          "{\"type\":\"HELLO\",\"payload\":{}}\n", "{\"type\":\"HEARTBEAT\"}\n",
          "{\"type\":\"HUB_HERE\",\"payload\":{}}\n", "DISCOVER\n", "[]", "{\"payload\":{}}",
          "{\"type\":\"DISCOVER\",\"payload\":[]}", "{\"type\":\"DISCOVER\xff\"}", ""})
        asker.ask(responder->bound_port(), datagram);
    asker.ask(responder->bound_port(), core::encode(core::DISCOVER));
    // The responder takes datagrams in the order they come: once a later asker has its answer,
    // every answer to the datagrams before it has arrived too.
    Asker later;
    later.ask(responder->bound_port(), core::encode(core::DISCOVER));
    ASSERT_EQ(later.next_answer(), HUB_HERE_FRAME);
    // Exactly one frame, for the valid DISCOVER; a reply to any earlier datagram would lengthen
    // the list.
    EXPECT_EQ(asker.arrived(), std::vector<std::string>{HUB_HERE_FRAME});
}

TEST_F(DiscoveryTest, SecondResponderOnTheSamePort_Fails) {
    EXPECT_THROW(start_discovery(40123, "0123abcd", "127.0.0.1", responder->bound_port()),
                 std::runtime_error);
}

TEST_F(DiscoveryTest, Close_StopsAnswering) {
    // Read before close(), after which bound_port() gives 0.
    const int port = responder->bound_port();
    responder->close();
    EXPECT_EQ(responder->bound_port(), 0);
    asker.ask(port, core::encode(core::DISCOVER));
    QTest::qWait(200);
    EXPECT_TRUE(asker.arrived().empty());
}

} // namespace
} // namespace zentavo::hub
