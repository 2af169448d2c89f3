#include "hub/agent_connection.h"

#include <QTcpSocket>
#include <utility>

namespace zentavo::hub {

namespace {

// The read size of one chunk: a bad line loses what the rest of its chunk decoded, so the chunk
// size is part of how forgiving the server is with garbage.
constexpr qint64 CHUNK_BYTES = 4096;

} // namespace

AgentConnection::AgentConnection(QTcpSocket* socket, Dispatch dispatch, Ended ended,
                                 QObject* parent)
    : QObject(parent)
    , socket_(socket)
    , dispatch_(std::move(dispatch))
    , ended_callback_(std::move(ended)) {
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &AgentConnection::_read);
    // A peer may send its last lines and close at once: read them before the clean-up.
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
        _read();
        close();
    });
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        _read();
        close();
        deleteLater();
    });
}

AgentConnection::~AgentConnection() {
    // The socket is a child and dies after this body; none of its last signals may reach us.
    QObject::disconnect(socket_, nullptr, this, nullptr);
    socket_->abort();
}

void AgentConnection::send(std::string_view type, const core::Payload& payload) {
    const std::string frame = core::encode(type, payload);
    if (ended_ || socket_->state() != QAbstractSocket::ConnectedState)
        throw ConnectionBroken("the agent's connection has closed");
    const auto size = static_cast<qint64>(frame.size());
    if (socket_->write(frame.data(), size) != size)
        throw ConnectionBroken("the agent's connection refused the write: " +
                               socket_->errorString().toStdString());
}

void AgentConnection::close() {
    if (ended_)
        return;
    ended_ = true;
    try {
        ended_callback_(*this);
    } catch (const std::exception& error) {
        _report(error.what());
    }
    if (socket_->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
    else
        socket_->disconnectFromHost(); // "disconnected" follows once the output has drained
}

void AgentConnection::expect_hello_within(int ms) {
    hello_deadline_.setSingleShot(true);
    connect(&hello_deadline_, &QTimer::timeout, this, [this] {
        if (!registered())
            close();
    });
    hello_deadline_.start(ms);
}

void AgentConnection::_register(std::int64_t pc_id, core::Identity identity, double now) {
    pc_id_ = pc_id;
    identity_ = std::move(identity);
    last_seen_ = now;
    hello_deadline_.stop();
}

void AgentConnection::_read() {
    // Complete lines behind a bad one stay in the frame buffer; they are fed on at once rather
    // than left waiting for a next chunk that may never come.
    bool lines_behind_bad_one = false;
    while (!ended_ && (lines_behind_bad_one || socket_->bytesAvailable() > 0)) {
        const QByteArray chunk = lines_behind_bad_one ? QByteArray() : socket_->read(CHUNK_BYTES);
        lines_behind_bad_one = false;
        std::vector<core::Message> messages;
        try {
            messages = buffer_.feed(std::string_view(chunk.constData(), chunk.size()));
        } catch (const core::FrameTooLong& error) {
            _report(error.what());
            close();
            return;
        } catch (const core::ValueError&) {
            lines_behind_bad_one = true; // a bad line costs what its chunk decoded before it
            continue;
        }
        for (const core::Message& message : messages) {
            try {
                if (!dispatch_(*this, message)) {
                    close();
                    return;
                }
            } catch (const std::exception& error) {
                _report(error.what());
                close();
                return;
            } catch (...) {
                _report("unknown error");
                close();
                return;
            }
            if (ended_)
                return;
        }
    }
}

void AgentConnection::_report(const char* what) {
    qWarning("ZentavoHQ: agent connection from %s ended: %s",
             qPrintable(socket_->peerAddress().toString()), what);
}

} // namespace zentavo::hub
