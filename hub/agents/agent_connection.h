#pragma once

#include "core/identity.h"
#include "core/protocol.h"
#include "hub/agents/agent_stream.h"

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace zentavo::hub {

class AgentServer;

// A frame was written to a connection that has already gone.
class ConnectionBroken : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One agent's TCP connection: reads its lines in chunks of 4096 bytes through a FrameBuffer and
// writes the hub's frames. It becomes registered as a PC when the server accepts a HELLO; the
// server's connection table holds registered connections only. Lives on the event-loop thread
// and deletes itself (deleteLater) once it has ended.
class AgentConnection : public QObject {
public:
    // Handles one decoded message; false ends the connection (a refused HELLO). A throw is
    // faulty input: it ends the connection too.
    using Dispatch = std::function<bool(AgentConnection&, const core::Message&)>;
    // Runs once, whichever way the connection ends, before the socket is closed.
    using Ended = std::function<void(AgentConnection&)>;

    AgentConnection(std::unique_ptr<AgentStream> stream, Dispatch dispatch, Ended ended,
                    QObject* parent);
    ~AgentConnection() override;

    // Valid once registered: the PC's registry id and the identity from its accepted HELLO.
    std::int64_t pc_id() const { return pc_id_.value_or(0); }
    bool registered() const { return pc_id_.has_value(); }
    const core::Identity& identity() const { return *identity_; }
    // Monotonic seconds at the accepted HELLO or the latest HEARTBEAT.
    double last_seen() const { return last_seen_; }

    // Hands one frame to the socket's output buffer. Throws ConnectionBroken when the
    // connection has ended or the socket refuses the write.
    void send(std::string_view type, const core::Payload& payload = core::Payload::object());

    // Ends the connection from the hub's side: stops reading, runs the clean-up, then closes
    // the stream once what was already written has been sent. Safe to call more than once.
    void close();
    bool ended() const { return ended_; }

    // Closes the connection unless a HELLO has been accepted on it within `ms` milliseconds, so
    // that a client that never identifies cannot hold the agent port's resources for ever. A
    // registered agent that falls silent later stays registered.
    void expect_hello_within(int ms);

private:
    friend class AgentServer;
    void _register(std::int64_t pc_id, core::Identity identity, double now);
    void _touch(double now) { last_seen_ = now; }

    void _read();
    void _report(const char* what);

    std::unique_ptr<AgentStream> stream_;
    Dispatch dispatch_;
    Ended ended_callback_;
    core::FrameBuffer buffer_;
    std::optional<std::int64_t> pc_id_;
    std::optional<core::Identity> identity_;
    double last_seen_ = 0.0;
    bool ended_ = false;
    QTimer hello_deadline_;
};

} // namespace zentavo::hub
