/*
 * Starts the hub's parts in order of dependence, runs the event loop until a signal arrives and
 * stops the parts in reverse. run_hub opens the database, then the server that works on it, then
 * discovery, which needs the server's port; the HubRuntime it returns owns all three. run_headless
 * adds the environment settings, the console messages and the exit code, with ShutdownSignals
 * turning Ctrl+C into an orderly end of the loop.
 */
#include "hub/runner.h"

#include "core/open_file_limit.h"
#include "core/security.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zentavo::hub {

namespace {

std::string where(const std::string& host, int port) {
    return host + ":" + std::to_string(port);
}

// Turns SIGINT and SIGTERM into a quit of the event loop: the handler only writes a byte to a
// socket pair, and the loop reads it like any other event.
class ShutdownSignals {
public:
    // Needs an existing QCoreApplication, since the notifier depends on the thread's event
    // dispatcher. The handlers are installed last, so a signal cannot reach _on_signal before
    // write_fd_ is set.
    ShutdownSignals() {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0)
            throw std::runtime_error("cannot create the signal pipe");
        write_fd_ = fds_[0];
        notifier_ = std::make_unique<QSocketNotifier>(fds_[1], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            char byte = 0;
            // The byte has to be taken out, or the notifier would keep firing for the same signal.
            [[maybe_unused]] const auto got = ::read(fds_[1], &byte, 1);
            QCoreApplication::quit();
        });
        struct sigaction action = {};
        action.sa_handler = &ShutdownSignals::_on_signal;
        sigemptyset(&action.sa_mask);
        // System calls that a signal interrupts are resumed where possible instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    // The default handlers return first, so a late signal cannot write to a closed descriptor. The
    // notifier goes before the sockets because Qt must stop watching a descriptor before it is
    // closed.
    ~ShutdownSignals() {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        notifier_.reset();
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    // The notifier's lambda holds this, and a copy would close the same descriptors twice.
    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;

private:
    // Runs in signal context, where only async-signal-safe calls are allowed: write is one,
    // QCoreApplication::quit is not.
    static void _on_signal(int) {
        const char byte = 1;
        [[maybe_unused]] const auto sent = ::write(write_fd_, &byte, 1);
    }

    // Static because a signal handler receives no object pointer; this allows for one live
    // instance at a time.
    static inline int write_fd_ = -1;
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

int port_from_environment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    // The whole text must be a number: "80x" stops at the "x" and is refused. A value too large
    // for long comes back as LONG_MAX or LONG_MIN and fails the range check. 0 passes and lets the
    // system choose a free port.
    if (*end != '\0' || port < 0 || port > 65535)
        throw std::runtime_error(std::string(name) + " must be a port number, got \"" + text +
                                 "\"");
    return static_cast<int>(port);
}

} // namespace

// Reverse of the start order, so the database closes after the server that uses it. The null
// checks let this run on a runtime that was only partly filled.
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
    } catch (const std::exception& error) {
        throw std::runtime_error("cannot open the database " + db_path + ": " + error.what());
    }
    // The defaults go in before the secret is read, as both the server and the zone id are built
    // from it.
    runtime.initial_admin_password = runtime.store->ensure_defaults();
    const std::string secret = runtime.store->get_setting("zone_secret", "");

    // The server receives the database by reference; the unique_ptr keeps that object at one
    // address when the runtime is moved to the caller.
    runtime.server = std::make_unique<HubServer>(*runtime.store, secret, host, tcp_port);
    try {
        runtime.server->start();
    } catch (const std::exception& error) {
        throw std::runtime_error("cannot listen for agents on " + where(host, tcp_port) + ": " +
                                 error.what());
    }
    try {
        // Takes the port really bound, not tcp_port: with 0 the two differ, and agents need the
        // real one.
        runtime.discovery =
            start_discovery(runtime.server->bound_port(), core::zone_id(secret), host, udp_port);
    } catch (const std::exception& error) {
        throw std::runtime_error("cannot answer discovery on " + where(host, udp_port) + ": " +
                                 error.what());
    }
    return runtime;
}

int run_headless() {
    // Declared outside the try block because the parts must live on while the event loop runs.
    HubRuntime runtime;
    // Optional, so that construction can fail inside the try block and the handlers can be removed
    // at a chosen moment below.
    std::optional<ShutdownSignals> stop_signals;
    std::string host = "0.0.0.0";
    try {
        stop_signals.emplace(); // a signal during the start ends the loop as soon as it runs
        if (const char* text = std::getenv("ZENTAVOHQ_HUB_HOST"); text && *text)
            host = text;
        const int tcp_port = port_from_environment("ZENTAVOHQ_HUB_TCP_PORT", core::TCP_PORT);
        const int udp_port =
            port_from_environment("ZENTAVOHQ_HUB_UDP_PORT", core::UDP_DISCOVERY_PORT);
        core::raise_open_file_limit();
        runtime = run_hub(HEADLESS_DB_FILE, host, tcp_port, udp_port);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zentavohq-hub: %s\n", error.what());
        return 1;
    }
    if (runtime.initial_admin_password)
        std::printf("Initial admin password (shown only this once): %s\n",
                    runtime.initial_admin_password->c_str());
    std::printf("ZentavoHQ hub: agents on %s, discovery on UDP port %d; stop with Ctrl+C\n",
                where(host, runtime.server->bound_port()).c_str(), runtime.discovery->bound_port());
    // Output to a pipe or file is buffered, and these lines would otherwise wait there while exec
    // blocks.
    std::fflush(stdout);

    QCoreApplication::exec();
    // Default signal handling is back before the parts stop, so a second Ctrl+C ends the process
    // at once if stopping hangs.
    stop_signals.reset();
    try {
        runtime.shutdown();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zentavohq-hub: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace zentavo::hub
