#pragma once

#include "core/constants.h"
#include "core/protocol.h"
#include "hub/agents/agent_connection.h"
#include "hub/store/models.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QTcpServer;

namespace zentavo::hub {

class AgentStreams;
class Database;

// Time a new connection has to get a HELLO accepted before the server closes it.
inline constexpr int HELLO_TIMEOUT_MS = 60000;

// Seconds on the monotonic clock; the default clock of a connection's last_seen.
double monotonic_seconds();

// The agent server: accepts agent connections, checks each HELLO, registers the PC, answers
// WELCOME and keeps the table of live connections, which is the hub's only notion of "online".
// Every other message of a registered agent goes to on_message. Runs on the event-loop thread.
class AgentServer : public QObject {
public:
    // PC id to its live connection, at most one per PC. The connections belong to the server.
    using Connections = std::map<std::int64_t, AgentConnection*>;
    // Receives every message of a registered agent but HELLO and HEARTBEAT, synchronously. A
    // throw (for example core::ValueError) counts as faulty input and ends that connection.
    using MessageHandler = std::function<void(std::int64_t pc_id, const core::Message& message)>;

    AgentServer(Database& store, std::string zone_secret, std::string host = "0.0.0.0",
                int port = core::TCP_PORT,
                std::function<double()> monotonic_now = monotonic_seconds);
    ~AgentServer() override;

    // Told, after the table changed, when a PC's agent arrives (a HELLO for a PC without a live
    // connection) and when it goes (its connection ended). A connection replaced by a newer one
    // of the same PC is neither. Must not throw.
    using PresenceHandler = std::function<void(std::int64_t pc_id, bool connected)>;

    MessageHandler on_message;
    PresenceHandler on_presence;

    // The live table itself; readers must not change it.
    const Connections& connections() const { return connections_; }
    // Port of the listening socket (useful after asking for port 0). Throws std::logic_error
    // "server not started" before start().
    int bound_port() const;
    // Listens on host and port. Throws std::runtime_error with the system's reason when it
    // cannot (a port that is taken, an address that is not local).
    void start();
    // Closes every connection (each runs its clean-up now, so its PC is marked offline, without
    // telling on_presence) and the listening socket. Does nothing when never started.
    void stop();

    // The HELLO deadline of connections accepted from now on (HELLO_TIMEOUT_MS by default).
    void set_hello_timeout_ms(int ms) { hello_timeout_ms_ = ms; }

    // Hands one frame to the PC's connection. False when the PC is not connected; throws
    // ConnectionBroken when its connection has gone.
    bool send(std::int64_t pc_id, std::string_view type,
              const core::Payload& payload = core::Payload::object());

private:
    void _accept(qintptr descriptor);
    bool _dispatch(AgentConnection& connection, const core::Message& message);
    bool _hello(AgentConnection& connection, const core::Payload& payload);
    PC _resolve(const core::Identity& identity);
    void _store_status(std::int64_t pc_id, const std::string& status);
    core::Payload _welcome(const PC& pc) const;
    void _release(AgentConnection& connection);

    Database& store_;
    std::string zone_secret_;
    std::string host_;
    int port_;
    int bound_port_ = 0;
    std::function<double()> monotonic_now_;
    int hello_timeout_ms_ = HELLO_TIMEOUT_MS;
    std::unique_ptr<AgentStreams> streams_;
    std::unique_ptr<QTcpServer> listener_;
    Connections connections_;
};

} // namespace zentavo::hub
