#pragma once

#include "tools/agent_sim/sim_options.h"
#include "tools/agent_sim/simulated_pc.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>
#include <string>
#include <vector>

namespace zentavo::agent_sim {

// All simulated PCs of one run: finds the hub (DISCOVER, or the given host), connects every PC
// to it and reports on standard error when each PC has had its first WELCOME.
class AgentFleet : public QObject {
public:
    explicit AgentFleet(SimOptions options);

    void start();

private:
    void _discover();
    void _read_discovery();
    void _connect_all(const QHostAddress& host, quint16 port);

    SimOptions options_;
    std::string zone_secret_;
    std::string zone_id_;
    std::vector<SimulatedPc*> pcs_;
    QUdpSocket discovery_;
    QTimer rediscover_;
    QElapsedTimer since_connect_;
    int welcomed_ = 0;
};

} // namespace zentavo::agent_sim
