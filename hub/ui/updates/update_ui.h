#pragma once

#include "core/updater.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QWidget;

// The console's side of the self-update: the start-up convergence, the silent check after start,
// the manual check, and their prompts.
namespace zentavo::ui {

// Start-up step before anything else exists: converge on the installed copy, then remove stray
// copies. True when this process handed over to the installed copy and must end at once.
bool converge_at_start();

// The silent check: prompts only when a newer release is found, calling `on_update_available`
// first; `on_applied` once the installer runs.
void check_and_prompt(const std::shared_ptr<const core::UpdateController>& controller,
                      QWidget* parent, const std::function<void()>& on_applied,
                      const std::function<void()>& on_update_available = {});

// The manual check: always shows one outcome (the question, up to date, or could not check).
void check_now_and_prompt(const std::shared_ptr<const core::UpdateController>& controller,
                          QWidget* parent, const std::function<void()>& on_applied);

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
