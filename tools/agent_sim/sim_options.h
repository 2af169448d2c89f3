#pragma once

#include "core/constants.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace zentavo::agent_sim {

// What one run of the simulator does; see the --help text in sim_options.cpp.
struct SimOptions {
    int pcs = 1;
    int first_pc = 1; // number of the first PC, so that several runs can share one zone's PCs
    std::uint64_t seed = 1;
    QString host; // empty: find the hub by discovery
    int port = core::TCP_PORT;
    QString discover = "255.255.255.255";
    int discovery_port = core::UDP_DISCOVERY_PORT;
    int request_extend_minutes = 0; // 0: never ask
    double request_every_s = 60.0;
    double bypass_every_s = 0.0; // 0: never report a bypass
    double duration_s = 0.0;     // 0: run until interrupted
    bool echo_sent = false;
    // Every PC heartbeats in the same instant instead of on its own clock.
    bool lockstep = false;
};

// Parses the command line; prints the help or an error and exits on --help or a bad option.
SimOptions parse_options(const QStringList& arguments);

} // namespace zentavo::agent_sim
