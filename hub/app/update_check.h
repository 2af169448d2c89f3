#pragma once

#include "core/release_check.h"
#include "core/updater.h"

#include <QMetaType>
#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>

// The hub's self-update without its prompts: its update configuration, the check, and the
// worker thread that keeps the network off the event loop. The console and the windowless hub
// both use it.
namespace zentavo::app {

inline constexpr const char* ASSET_MATCH = "Server-Setup";
inline constexpr const char* APPID = "{3E7A9D21-4F06-48C2-A1E5-90B4D2C7F3A8}";
inline constexpr const char* EXE_NAME = "ZentavoHQ-Server.exe";
// The check after start waits this long, so that it never slows the start itself.
inline constexpr int SILENT_CHECK_DELAY_MS = 3000;

// A new controller with the hub's configuration: the deployment's release repository, the
// running VERSION, and the Qt Network fetchers of the deployment's release API.
std::shared_ptr<core::UpdateController> hub_update_controller();

// A check's outcome: "update" with the record, "current" with the running version, or "error"
// with the reason.
struct CheckNowResult {
    std::string word;
    core::UpdateInfo update;
    std::string current;
    std::string reason = {};
};

CheckNowResult check_now(const core::UpdateController& controller);

// Runs `work` on a background thread that does not keep the process alive and hands its result
// to `done` on the thread of the event loop through a queued signal. A `work` that throws gives
// an invalid QVariant. `done` is dropped when `parent` is gone by then.
void run_in_background(QObject* parent, std::function<QVariant()> work,
                       std::function<void(const QVariant&)> done);

} // namespace zentavo::app

Q_DECLARE_METATYPE(zentavo::app::CheckNowResult)
