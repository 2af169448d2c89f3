#pragma once

#include "core/constants.h"
#include "core/protocol.h"

#include <QTcpSocket>
#include <QTest>
#include <string>

namespace zentavo::testing {

// A HELLO payload the hub accepts, for the given MAC.
inline core::Payload hello_payload(const std::string& mac, const std::string& zone_secret) {
    return {{"protocol_version", core::PROTOCOL_VERSION},
            {"zone_secret", zone_secret},
            {"mac", mac},
            {"hardware_id", "0123456789abcdef"},
            {"hostname", "GAMER-" + mac.substr(mac.size() - 2)}};
}

// The agent's end of one loopback connection, driven from a test on the event-loop thread:
// every wait keeps the loop (and so the server under test) running.
class AgentClient {
public:
    explicit AgentClient(int port) {
        socket_.connectToHost("127.0.0.1", static_cast<quint16>(port));
        QObject::connect(&socket_, &QTcpSocket::readyRead,
                         [this] { received_ += socket_.readAll(); });
        (void)QTest::qWaitFor(
            [this] {
                return socket_.state() != QAbstractSocket::HostLookupState &&
                       socket_.state() != QAbstractSocket::ConnectingState;
            },
            3000);
        connected_ = socket_.state() == QAbstractSocket::ConnectedState;
    }

    bool connected() const { return connected_; }
    void send_raw(const std::string& bytes) {
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
        socket_.flush();
    }
    void send(const char* type, const core::Payload& payload = core::Payload::object()) {
        send_raw(core::encode(type, payload));
    }
    // Sends HELLO and waits for the first line back; empty when none came.
    std::string hello(const core::Payload& payload) {
        send(core::HELLO, payload);
        return next_line();
    }
    // The next complete line from the hub, line feed included, or empty after the timeout.
    std::string next_line(int timeout_ms = 3000) {
        (void)QTest::qWaitFor([this] { return received_.contains('\n'); }, timeout_ms);
        const qsizetype end = received_.indexOf('\n');
        if (end < 0)
            return {};
        const std::string line = received_.left(end + 1).toStdString();
        received_.remove(0, end + 1);
        return line;
    }
    // True once the hub has closed the connection.
    bool wait_closed(int timeout_ms = 3000) {
        return QTest::qWaitFor(
            [this] { return socket_.state() == QAbstractSocket::UnconnectedState; }, timeout_ms);
    }
    bool is_open() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    const QByteArray& unread() const { return received_; }
    void close() { socket_.disconnectFromHost(); }
    void abort() { socket_.abort(); }
    // For what Qt cannot do, such as closing only the sending half.
    qintptr socket_descriptor() const { return socket_.socketDescriptor(); }

private:
    QTcpSocket socket_;
    QByteArray received_;
    bool connected_ = false;
};

// Lets the loop run for a while, so that a test can see that nothing happened.
inline void settle(int ms = 150) {
    QTest::qWait(ms);
}

} // namespace zentavo::testing
