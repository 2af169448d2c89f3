#include "core/version.h"
#include "tools/agent_sim/agent_fleet.h"
#include "tools/agent_sim/sim_options.h"

#include <QCoreApplication>
#include <cstdio>
#include <stdexcept>
#include <sys/resource.h>

namespace {

// One socket per simulated PC: a thousand PCs need more than the default 1024 descriptors.
void allow_many_connections() {
    rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

// zentavohq-agent-sim: simulated agents for trying, demonstrating and measuring the hub.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zentavohq-agent-sim");
    QCoreApplication::setApplicationVersion(zentavo::core::VERSION);
    const auto options = zentavo::agent_sim::parse_options(QCoreApplication::arguments());
    allow_many_connections();
    try {
        zentavo::agent_sim::AgentFleet fleet(options);
        fleet.start();
        return QCoreApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zentavohq-agent-sim: %s\n", error.what());
        return 2;
    }
}
