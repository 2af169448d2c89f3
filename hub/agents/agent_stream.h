#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace zentavo::hub {

// The byte stream under one agent connection. It tells its owner when input may be waiting and,
// once, when it has ended; the owner reads the input in chunks of its choosing. Lives and is
// used on the event-loop thread.
class AgentStream {
public:
    virtual ~AgentStream() = default;

    // Input has arrived (read() now returns it).
    std::function<void()> on_input;
    // The stream has ended: closed by the peer, failed, or closed by close_when_sent() once its
    // output was sent. Input received before the end can still be read. Called at most once.
    std::function<void()> on_ended;

    // Up to `max` bytes of the input received so far; empty when none is waiting.
    virtual QByteArray read(qint64 max) = 0;
    // Queues bytes for the peer. False when the stream has ended, is closing or refuses them.
    virtual bool write(const char* data, qint64 size) = 0;
    // Why the last write was refused.
    virtual QString error_text() const = 0;
    // Stops reading and closes once the queued output has been sent; on_ended follows, possibly
    // before this returns. Does nothing once the stream has ended.
    virtual void close_when_sent() = 0;
    // True once the stream has ended, whether or not on_ended was called.
    virtual bool finished() const = 0;
    virtual QString peer_address() const = 0;
};

// Turns accepted sockets into agent streams; one per server.
class AgentStreams {
public:
    virtual ~AgentStreams() = default;
    // Takes ownership of an accepted, connected socket descriptor.
    virtual std::unique_ptr<AgentStream> adopt(qintptr descriptor) = 0;
};

// The streams the agent server uses on this system: the event-loop-friendly kind where the system
// has one, Qt's sockets elsewhere. ZENTAVOHQ_AGENT_SOCKETS=qt asks for Qt's sockets everywhere
// (to compare the two, and to run the portable kind's tests on any system).
std::unique_ptr<AgentStreams> make_agent_streams();

} // namespace zentavo::hub
