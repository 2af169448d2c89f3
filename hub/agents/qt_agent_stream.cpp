#include "hub/agents/qt_agent_stream.h"

#include <QHostAddress>

namespace zentavo::hub {

QtAgentStream::QtAgentStream(qintptr descriptor) {
    socket_.setSocketDescriptor(descriptor);
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
        if (on_input)
            on_input();
    });
    const auto end = [this] {
        if (ended_)
            return;
        ended_ = true;
        if (on_ended)
            on_ended();
    };
    // A peer may send its last lines and close at once: they stay readable after the end.
    QObject::connect(&socket_, &QTcpSocket::errorOccurred, end);
    QObject::connect(&socket_, &QTcpSocket::disconnected, end);
}

QtAgentStream::~QtAgentStream() {
    // None of the socket's last signals may reach an owner that is going away.
    QObject::disconnect(&socket_, nullptr, nullptr, nullptr);
    socket_.abort();
}

QByteArray QtAgentStream::read(qint64 max) {
    return socket_.read(max);
}

bool QtAgentStream::write(const char* data, qint64 size) {
    return socket_.state() == QAbstractSocket::ConnectedState && socket_.write(data, size) == size;
}

QString QtAgentStream::error_text() const {
    return socket_.errorString();
}

void QtAgentStream::close_when_sent() {
    if (!finished())
        socket_.disconnectFromHost(); // "disconnected" follows once the output has drained
}

bool QtAgentStream::finished() const {
    return ended_ || socket_.state() == QAbstractSocket::UnconnectedState;
}

QString QtAgentStream::peer_address() const {
    return socket_.peerAddress().toString();
}

std::unique_ptr<AgentStream> QtAgentStreams::adopt(qintptr descriptor) {
    return std::make_unique<QtAgentStream>(descriptor);
}

} // namespace zentavo::hub
