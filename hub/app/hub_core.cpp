#include "hub/app/hub_core.h"

#include "core/constants.h"
#include "core/formatting.h"
#include "core/platform.h"
#include "hub/app/lan_address.h"

namespace zentavo::app {

std::unique_ptr<HubCore> boot_core(const CoreOptions& options) {
    auto core = std::make_unique<HubCore>();
    core->host = options.host;
    core->runtime =
        hub::run_hub(options.db_path, options.host, options.tcp_port.value_or(core::TCP_PORT),
                     options.udp_port.value_or(core::UDP_DISCOVERY_PORT));
    core->initial_admin_password = std::move(core->runtime.initial_admin_password);
    core->runtime.initial_admin_password.reset();
    hub::Database& store = *core->runtime.store;

    core->clocks = hub::clocks_from(options.now);
    if (options.steady)
        core->clocks.steady = options.steady;
    core->now = core->clocks.wall;
    core->engine = std::make_unique<hub::SessionEngine>(store, *core->runtime.server, core->clocks);
    core->runtime.server->on_message = [engine = core->engine.get()](std::int64_t pc_id,
                                                                     const core::Message& message) {
        engine->handle_agent_message(pc_id, message);
    };
    // Display currency and the agents' address, both fixed for the run.
    core::set_currency(store.get_setting("currency", "PKR"));
    core->server_address = QStringLiteral("%1:%2")
                               .arg(reachable_address(QString::fromStdString(options.host)))
                               .arg(core->runtime.server->bound_port());

    core->model = std::make_unique<viewmodel::DashboardModel>(store, *core->runtime.server,
                                                              *core->engine, core->now);
    core->till = std::make_unique<hub::Till>(store, core->now);
    core->backups = std::make_unique<BackupSchedule>(
        store, std::filesystem::absolute(core::platform::path_from_utf8(options.db_path)),
        core->now);
    core->backups->start();
    return core;
}

void start_web(HubCore& core, std::ostream& out) {
    const QString host = QString::fromStdString(core.host);
    core.web =
        web::start_web_companion(*core.runtime.store, *core.model, *core.engine,
                                 reachable_address(host).toStdString(), out, host, core.clocks);
}

} // namespace zentavo::app
