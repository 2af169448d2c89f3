#include "hub/agents/agent_connection.h"

#include <utility>

namespace zentavo::hub {

namespace {

// The read size of one chunk: a bad line loses what the rest of its chunk decoded, so the chunk
// size is part of how forgiving the server is with garbage.
constexpr qint64 CHUNK_BYTES = 4096;

} // namespace

AgentConnection::AgentConnection(std::unique_ptr<AgentStream> stream, Dispatch dispatch,
                                 Ended ended, QObject* parent)
    : QObject(parent)
    , stream_(std::move(stream))
    , dispatch_(std::move(dispatch))
    , ended_callback_(std::move(ended)) {
    stream_->on_input = [this] { _read(); };
    // A peer may send its last lines and close at once: read them before the clean-up.
    stream_->on_ended = [this] {
        _read();
        close();
        deleteLater();
    };
}

// The stream goes with this object and drops its connection without a word to anyone.
AgentConnection::~AgentConnection() = default;

void AgentConnection::send(std::string_view type, const core::Payload& payload) {
    const std::string frame = core::encode(type, payload);
    if (ended_ || stream_->finished())
        throw ConnectionBroken("the agent's connection has closed");
    if (!stream_->write(frame.data(), static_cast<qint64>(frame.size())))
        throw ConnectionBroken("the agent's connection refused the write: " +
                               stream_->error_text().toStdString());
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
    if (stream_->finished())
        deleteLater();
    else
        stream_->close_when_sent(); // its end follows once the output has drained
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
    while (!ended_) {
        const QByteArray chunk = lines_behind_bad_one ? QByteArray() : stream_->read(CHUNK_BYTES);
        if (chunk.isEmpty() && !lines_behind_bad_one)
            break;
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
    qWarning("ZentavoHQ: agent connection from %s ended: %s", qPrintable(stream_->peer_address()),
             what);
}

} // namespace zentavo::hub
