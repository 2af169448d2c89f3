/*
 * Sets up the Qt application, parses the options and runs one AgentFleet in the event loop until
 * it quits.
 */
#include "core/open_file_limit.h"
#include "core/version.h"
#include "tools/agent_sim/agent_fleet.h"
#include "tools/agent_sim/sim_options.h"

#include <QCoreApplication>
#include <cstdio>
#include <stdexcept>

// zentavohq-agent-sim: simulated agents for trying, demonstrating and measuring the hub.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zentavohq-agent-sim");
    // Set before parsing, because --version prints it and exits there.
    QCoreApplication::setApplicationVersion(zentavo::core::VERSION);
    const auto options = zentavo::agent_sim::parse_options(QCoreApplication::arguments());
    // Each PC holds its own socket, so the limit is raised before the fleet connects any.
    zentavo::core::raise_open_file_limit();
    try {
        // Declared after app, so the fleet's sockets and timers are destroyed while the
        // application still exists.
        zentavo::agent_sim::AgentFleet fleet(options);
        fleet.start();
        return QCoreApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zentavohq-agent-sim: %s\n", error.what());
        return 2;
    }
}
