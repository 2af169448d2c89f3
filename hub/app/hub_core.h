#pragma once

#include "hub/agents/runner.h"
#include "hub/app/backup_schedule.h"
#include "hub/sessions/session_engine.h"
#include "hub/till/till.h"
#include "hub/viewmodel/model.h"
#include "hub/web/web_app.h"

#include <QString>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace zentavo::app {

// How one run of the hub starts, with a window or without. A port that is not given is the
// protocol's default; a port of 0 asks the system for a free one.
struct CoreOptions {
    std::string db_path;
    std::string host = "0.0.0.0"; // agent server, discovery and web companion
    std::optional<int> tcp_port = std::nullopt;
    std::optional<int> udp_port = std::nullopt;
    // The wall clock of the engine, the view-model and the till; none: the system's.
    std::function<double()> now = {};
    // What running time is measured on; none: the system's steady clock, or `now` itself when
    // a wall clock is given.
    std::function<double()> steady = {};
};

// What the hub runs whatever its face: the runtime (store, agent server, discovery), the engine
// every agent message goes to, the view-model, the till and the web companion. Members go in
// reverse order: the web companion first, the runtime last.
struct HubCore {
    HubCore() = default;
    HubCore(const HubCore&) = delete;
    HubCore& operator=(const HubCore&) = delete;

    hub::HubRuntime runtime;
    std::unique_ptr<hub::SessionEngine> engine;
    std::unique_ptr<viewmodel::DashboardModel> model;
    std::unique_ptr<hub::Till> till;
    std::optional<web::WebCompanion> web; // none until started, or when it could not start
    std::unique_ptr<BackupSchedule> backups; // gone first: it waits for a backup under way
    std::string host;
    std::function<double()> now = hub::system_now; // the clock every part above runs on
    hub::Clocks clocks;                            // `now` and the steady clock beside it
    QString server_address; // "<reachable address>:<agent port>", found once at start
    // The clear text of the web login's password when the store generated it at this start:
    // shown to the operator once, then dropped.
    std::optional<std::string> initial_admin_password;
};

// Opens the store, starts the agent server and discovery, wires the engine to the agents'
// messages, sets the display currency, builds the view-model and the till and starts the
// backups. A database found empty or damaged throws hub::DamagedDatabaseError. Throws
// std::runtime_error naming the step that failed; nothing stays running then.
std::unique_ptr<HubCore> boot_core(const CoreOptions& options);

// Starts the web companion on the core's host, last, once the rest is up. A port fallback or a
// failure is one line on `out`; without a port the core runs on without it.
void start_web(HubCore& core, std::ostream& out);

} // namespace zentavo::app
