#include "core/version.h"
#include "hub/agents/headless_options.h"
#include "hub/agents/runner.h"
#include "hub/app/data_folder.h"
#include "hub/app/service.h"
#include "hub/app/update_check.h"
#include "hub/common/environment.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>

namespace {

// The service's settings: the data folder from the command line or the console's, the bind
// address and ports from the environment, as for the console.
zentavo::app::ServiceOptions service_options(const zentavo::hub::HeadlessOptions& options) {
    namespace app = zentavo::app;
    namespace hub = zentavo::hub;
    return {.data_dir =
                options.data_dir ? app::as_path(*options.data_dir) : app::console_data_dir(),
            .host = hub::host_from_environment(),
            .tcp_port = hub::port_from_environment("ZENTAVOHQ_HUB_TCP_PORT"),
            .udp_port = hub::port_from_environment("ZENTAVOHQ_HUB_UDP_PORT"),
            .update_check_delay_ms = app::SILENT_CHECK_DELAY_MS,
            .restore_latest_backup = options.restore_latest_backup};
}

} // namespace

// zentavohq-hub: the hub without a window; the agent server alone (run_headless), or the whole
// hub with --service (run_service).
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zentavohq-hub");
    QCoreApplication::setApplicationVersion(zentavo::core::VERSION);
    const zentavo::hub::HeadlessOptions options =
        zentavo::hub::parse_headless_options(QCoreApplication::arguments());
    if (!options.service)
        return zentavo::hub::run_headless();
    try {
        return zentavo::app::run_service(service_options(options));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zentavohq-hub: %s\n", error.what());
        return 1;
    }
}
