#pragma once

#include "core/identity.h"
#include "core/protocol.h"
#include "tools/agent_sim/sim_options.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <random>

namespace zentavo::agent_sim {

// The identity of simulated PC number `index` (from 1): a locally administered unicast MAC and a
// hardware id derived from the seed, so a rerun with the same seed gives the same PCs.
core::Identity simulated_identity(std::uint64_t seed, int index);

// Prints one encoded frame, without its line feed, as "<who> <direction> <frame>" on standard
// output: direction '<' for a frame received, '>' for one sent.
void print_frame(const std::string& who, char direction, const std::string& frame);

// One simulated agent: a TCP connection that says HELLO, heartbeats, optionally asks for more
// time and reports bypasses, prints what it receives and reconnects when the hub drops it.
// `index` (from 1) and the options' seed draw its heartbeat clock.
class SimulatedPc : public QObject {
public:
    SimulatedPc(int index, const SimOptions& options, std::string zone_secret, QObject* parent);
    ~SimulatedPc() override;

    void connect_to(const QHostAddress& host, quint16 port);
    // Called once, at this PC's first WELCOME.
    std::function<void()> on_first_welcome;

private:
    void _connected();
    void _disconnected();
    void _read();
    void _send(const char* type, const core::Payload& payload = core::Payload::object());
    void _start_heartbeat();
    void _heartbeat();

    core::Identity identity_;
    const SimOptions& options_;
    std::string zone_secret_;
    QHostAddress host_;
    quint16 port_ = 0;
    QTcpSocket socket_;
    core::FrameBuffer buffer_;
    QTimer heartbeat_;
    std::mt19937_64 clock_;
    QTimer request_extend_;
    QTimer bypass_;
    bool welcomed_ = false;
};

} // namespace zentavo::agent_sim
