#pragma once

#include "core/release_check.h"
#include "core/updater.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>

class QWidget;

// The console's side of the self-update: the hub's update configuration, the check on a
// background thread, the silent check after start, the manual check, and their prompts.
namespace zentavo::ui {

inline constexpr const char* ASSET_MATCH = "Server-Setup";
inline constexpr const char* APPID = "{3E7A9D21-4F06-48C2-A1E5-90B4D2C7F3A8}";
inline constexpr const char* EXE_NAME = "ZentavoHQ-Server.exe";
inline constexpr int SILENT_CHECK_DELAY_MS = 3000;

// A new controller with the hub's configuration: the deployment's release repository, the
// running VERSION, and the Qt Network fetchers of the deployment's release API.
std::shared_ptr<core::UpdateController> hub_update_controller();

// Start-up step before anything else exists: converge on the installed copy, then remove stray
// copies. True when this process handed over to the installed copy and must end at once.
bool converge_at_start();

// The manual check's outcome: "update" with the record, "current" with the running version, or
// "error".
struct CheckNowResult {
    std::string word;
    core::UpdateInfo update;
    std::string current;
};

CheckNowResult check_now(const core::UpdateController& controller);

// Runs `work` on a background thread that does not keep the process alive and hands its result
// to `done` on the GUI thread through a queued signal. A `work` that throws gives an invalid
// QVariant. `done` is dropped when `parent` is gone by then.
void _run_bg(QObject* parent, std::function<QVariant()> work,
             std::function<void(const QVariant&)> done);

// The silent check: prompts only when a newer release is found, calling `on_update_available`
// first; `on_applied` once the installer runs.
void check_and_prompt(std::shared_ptr<const core::UpdateController> controller, QWidget* parent,
                      std::function<void()> on_applied,
                      std::function<void()> on_update_available = {});

// The manual check: always shows one outcome (the question, up to date, or could not check).
void check_now_and_prompt(std::shared_ptr<const core::UpdateController> controller, QWidget* parent,
                          std::function<void()> on_applied);

// The two checks as slots for the start-up timer and the "Check for Updates…" actions.
class UpdateUi : public QObject {
    Q_OBJECT
public:
    UpdateUi(std::shared_ptr<const core::UpdateController> controller, QWidget* window,
             std::function<void()> on_applied, std::function<void()> on_update_available,
             QObject* parent = nullptr);

public slots:
    void check_silently();
    void check_interactively();

private:
    std::shared_ptr<const core::UpdateController> controller_;
    QPointer<QWidget> window_;
    std::function<void()> on_applied_;
    std::function<void()> on_update_available_;
};

} // namespace zentavo::ui
