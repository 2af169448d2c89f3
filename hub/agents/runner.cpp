/*
 * Brings the hub up in dependency order and takes it down in reverse. run_hub opens the store,
 * hands it to the agent server, and starts discovery last because discovery announces the port the
 * server got. run_headless wraps this with settings from the environment, stop requests and the Qt
 * event loop, and turns exceptions into a line on standard error and an exit code.
 */
#include "hub/agents/runner.h"

#include "core/open_file_limit.h"
#include "core/platform.h"
#include "core/security.h"
#include "hub/common/environment.h"
#include "hub/store/damaged_database.h"

#include <QCoreApplication>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace zentavo::hub {

namespace {

std::string where(const std::string& host, int port) {
    return host + ":" + std::to_string(port);
}

} // namespace

// A member may be null, as in a runtime that was never started. The server works on the store, so
// the store closes after it.
void HubRuntime::shutdown() {
    if (discovery)
        discovery->close();
    if (server)
        server->stop();
    if (store)
        store->close();
}

HubRuntime run_hub(const std::string& db_path, const std::string& host, int tcp_port,
                   int udp_port) {
    HubRuntime runtime;
    try {
        runtime.store = std::make_unique<Database>(db_path);
    } catch (const DamagedDatabaseError&) {
        // Rethrown with its own type, so that a caller can still catch it as DamagedDatabaseError.
        throw; // it names the file already, and its backup is for the caller to offer
    } catch (const std::exception& error) {
        throw std::runtime_error("cannot open the database " + db_path + ": " + error.what());
    }
    // Runs before the secret is read, so that a new store already has its defaults by then.
    runtime.initial_admin_password = runtime.store->ensure_defaults();
    const std::string secret = runtime.store->get_setting("zone_secret", "");

    // The server gets the Database itself, which stays at the same address when the runtime that
    // owns it is moved to the caller.
    runtime.server = std::make_unique<AgentServer>(*runtime.store, secret, host, tcp_port);
    try {
        runtime.server->start();
    } catch (const std::exception& error) {
        throw std::runtime_error("cannot listen for agents on " + where(host, tcp_port) + ": " +
                                 error.what());
    }
    try {
        runtime.discovery =
            start_discovery(runtime.server->bound_port(), core::zone_id(secret), host, udp_port);
    } catch (const std::exception& error) {
        throw std::runtime_error("cannot answer discovery on " + where(host, udp_port) + ": " +
                                 error.what());
    }
    return runtime;
}

int run_headless() {
    HubRuntime runtime;
    std::optional<core::platform::StopRequests> stop_requests;
    std::string host = "0.0.0.0";
    try {
        // A request during the start ends the loop as soon as it runs. Posted, so that it may come
        // from any thread.
        stop_requests.emplace([](const char*) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
        });
        host = host_from_environment();
        const int tcp_port =
            port_from_environment("ZENTAVOHQ_HUB_TCP_PORT").value_or(core::TCP_PORT);
        const int udp_port =
            port_from_environment("ZENTAVOHQ_HUB_UDP_PORT").value_or(core::UDP_DISCOVERY_PORT);
        core::raise_open_file_limit();
        // When run_hub throws, this assignment does not happen: the parts already started are
        // destroyed with its local runtime, and this one stays empty.
        runtime = run_hub(HEADLESS_DB_FILE, host, tcp_port, udp_port);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zentavohq-hub: %s\n", error.what());
        return 1;
    }
    if (runtime.initial_admin_password)
        std::printf("Initial admin password (shown only this once): %s\n",
                    runtime.initial_admin_password->c_str());
    // Prints the bound ports, not the requested ones, so a request for port 0 shows the port the
    // system picked.
    std::printf("ZentavoHQ hub: agents on %s, discovery on UDP port %d; stop with Ctrl+C\n",
                where(host, runtime.server->bound_port()).c_str(), runtime.discovery->bound_port());
    // Output to a pipe or file is buffered in blocks, and without the flush these lines could stay
    // unseen while the loop runs.
    std::fflush(stdout);

    QCoreApplication::exec();
    stop_requests.reset();
    try {
        runtime.shutdown();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zentavohq-hub: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace zentavo::hub
