#include "hub/agents/agent_stream.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace zentavo::hub {
namespace {

// Hands over accepted sockets as bare descriptors, as the agent server takes them.
class DescriptorListener : public QTcpServer {
public:
    std::optional<qintptr> accepted;

protected:
    void incomingConnection(qintptr descriptor) override { accepted = descriptor; }
};

// Both kinds of agent stream, chosen as the hub chooses them, over one loopback connection whose
// peer end is a plain Qt socket driven by the test.
class AgentStreamTest : public ::testing::TestWithParam<const char*> {
protected:
    AgentStreamTest() {
        qputenv("ZENTAVOHQ_AGENT_SOCKETS", GetParam());
        streams = make_agent_streams();
        qunsetenv("ZENTAVOHQ_AGENT_SOCKETS");
        listener.listen(QHostAddress::LocalHost, 0);
        peer.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        if (QTest::qWaitFor([this] { return listener.accepted.has_value(); }, 3000))
            stream = streams->adopt(*listener.accepted);
        if (!stream)
            return;
        stream->on_input = [this] { take_input(); };
        stream->on_ended = [this] {
            take_input(); // what came before the end is still there
            ++ends;
        };
    }

    void take_input() {
        for (QByteArray chunk = stream->read(4096); !chunk.isEmpty(); chunk = stream->read(4096))
            input += chunk.toStdString();
    }

    std::unique_ptr<AgentStreams> streams;
    DescriptorListener listener;
    QTcpSocket peer;
    std::unique_ptr<AgentStream> stream;
    std::string input;
    int ends = 0;
};

TEST_P(AgentStreamTest, LinesSentJustBeforeThePeerClosesAreReadAndTheEndComesOnce) {
    ASSERT_TRUE(stream);
    const std::string lines = "{\"type\":\"HEARTBEAT\"}\n{\"type\":\"BYPASS_USED\"}\n";
    peer.write(lines.data(), static_cast<qint64>(lines.size()));
    peer.disconnectFromHost();

    ASSERT_TRUE(QTest::qWaitFor([this] { return ends > 0; }, 3000));
    EXPECT_EQ(input, lines);
    EXPECT_TRUE(stream->finished());
    EXPECT_FALSE(stream->write("x\n", 2)) << "a stream that has ended takes no output";
    QTest::qWait(50);
    EXPECT_EQ(ends, 1);
}

// More output than the socket takes at once waits in the stream; closing it sends all of it, in
// order, before the connection ends.
TEST_P(AgentStreamTest, OutputBeyondWhatTheSocketTakesArrivesWholeBeforeTheClose) {
    ASSERT_TRUE(stream);
    std::string sent;
    for (int frame = 0; frame < 4000; ++frame) {
        const std::string line = "{\"type\":\"MESSAGE\",\"payload\":{\"text\":\"" +
                                 std::to_string(frame) + ' ' + std::string(2000, 'x') + "\"}}\n";
        ASSERT_TRUE(stream->write(line.data(), static_cast<qint64>(line.size()))) << frame;
        sent += line;
    }
    stream->close_when_sent();

    std::string received;
    QObject::connect(&peer, &QTcpSocket::readyRead,
                     [this, &received] { received += peer.readAll().toStdString(); });
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return peer.state() == QAbstractSocket::UnconnectedState; }, 10000));
    received += peer.readAll().toStdString();
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "the output arrived out of order or changed";
    EXPECT_TRUE(QTest::qWaitFor([this] { return ends == 1; }, 3000));
}

INSTANTIATE_TEST_SUITE_P(Kinds, AgentStreamTest, ::testing::Values("epoll", "qt"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

} // namespace
} // namespace zentavo::hub
