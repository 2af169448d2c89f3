#pragma once

#include "core/constants.h"
#include "hub/agents/agent_server.h"
#include "hub/agents/discovery.h"
#include "hub/store/database.h"

#include <memory>
#include <optional>
#include <string>

namespace zentavo::hub {

// The hub runtime without engine or console: the store, the agent server and discovery.
// Members are destroyed in reverse order: discovery, then the server, then the store.
struct HubRuntime {
    std::unique_ptr<Database> store;
    std::unique_ptr<AgentServer> server;
    std::unique_ptr<DiscoveryResponder> discovery;
    // The clear text of the initial admin password when the store generated one just now.
    std::optional<std::string> initial_admin_password;

    // Closes discovery, stops the server and closes the store, in that order.
    void shutdown();
};

// Opens the store at db_path and fills its defaults, starts the agent server on host and
// tcp_port, then discovery on host and udp_port announcing the port the server actually bound.
// Port 0 asks the system for a free port. Throws std::runtime_error naming the step that failed
// (the database, the agent port, the discovery port) with the system's reason; a database found
// empty or damaged throws its DamagedDatabaseError as it is.
HubRuntime run_hub(const std::string& db_path, const std::string& host = "0.0.0.0",
                   int tcp_port = core::TCP_PORT, int udp_port = core::UDP_DISCOVERY_PORT);

// The file the headless hub keeps in its working folder.
inline constexpr const char* HEADLESS_DB_FILE = "zentavohq-hub.sqlite";

// The headless hub: run_hub on HEADLESS_DB_FILE in the working folder, printing the initial
// admin password once when one was generated, until SIGINT or SIGTERM; then shuts down and
// returns 0. A start that fails prints one line on standard error and returns 1. The bind
// address and ports default to all interfaces and the protocol's ports; the environment
// variables ZENTAVOHQ_HUB_HOST, ZENTAVOHQ_HUB_TCP_PORT and ZENTAVOHQ_HUB_UDP_PORT override them.
// Needs a QCoreApplication.
int run_headless();

} // namespace zentavo::hub
