#pragma once

#include "core/constants.h"

#include <QObject>
#include <memory>
#include <string>

class QUdpSocket;

namespace zentavo::hub {

// Answers every DISCOVER datagram with a HUB_HERE that names the agent server's port and the
// zone id, sent back to the asker alone. Anything else that arrives is dropped silently. Runs
// on the event-loop thread; closing it stops discovery.
class DiscoveryResponder : public QObject {
public:
    // Takes ownership of a bound socket.
    DiscoveryResponder(QUdpSocket* socket, int tcp_port, std::string zone_id);
    ~DiscoveryResponder() override;

    int tcp_port() const { return tcp_port_; }
    const std::string& zone_id() const { return zone_id_; }
    // The UDP port the responder listens on (useful after asking for port 0); 0 once closed.
    int bound_port() const;
    void close();

private:
    void _answer();

    QUdpSocket* socket_;
    int tcp_port_;
    std::string zone_id_;
};

// Binds a UDP endpoint with broadcast permitted on host and port and answers discovery through
// it. Throws std::runtime_error with the system's reason when the port cannot be bound (for
// example a second hub on the same machine).
std::unique_ptr<DiscoveryResponder> start_discovery(int tcp_port, const std::string& zone_id,
                                                    const std::string& host = "0.0.0.0",
                                                    int port = core::UDP_DISCOVERY_PORT);

} // namespace zentavo::hub
