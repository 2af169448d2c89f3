/*
 * Checks for a newer release in the background, asks the user, then downloads and starts the
 * installer. check_and_prompt is the quiet path and check_now_and_prompt the one that reports its
 * outcome; both meet in ask_and_apply, which leads to download_and_apply_with_progress. Slow work
 * goes to run_in_background along with a callback that gets the result as a QVariant and shows the
 * message boxes. The window travels into these callbacks as a QPointer, which turns null if the
 * window is deleted in the meantime.
 */
#include "hub/ui/updates/update_ui.h"

#include "core/release_config.h"
#include "core/version.h"
#include "hub/app/update_check.h"

#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>

// Lets a CheckResult travel inside a QVariant, which is how check_and_prompt gets it back from the
// worker.
Q_DECLARE_METATYPE(zentavo::core::CheckResult)

namespace zentavo::ui {
namespace {

using app::CheckNowResult;
using app::run_in_background;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

void show_not_applied(QWidget* parent) {
    QMessageBox::information(parent, "Update", "The update could not be applied right now.");
}

void show_cancelled(QWidget* parent) {
    QMessageBox::information(parent, "Update",
                             "The download was cancelled. ZentavoHQ Server was not updated.");
}

void show_not_set_up(QWidget* parent) {
    QMessageBox::information(
        parent, "Check for Updates",
        QStringLiteral("Updates are not set up for this build.\n\nThis copy of ZentavoHQ Server "
                       "(v%1) cannot check its installers, so it cannot update itself: install "
                       "a newer release by hand.")
            .arg(core::VERSION));
}

// Downloads and starts the installer off the GUI thread behind a progress dialog whose Cancel
// stops the download between reads; then quits through `on_applied` or says it did not work.
void download_and_apply_with_progress(
    const std::shared_ptr<const core::UpdateController>& controller,
    const QPointer<QWidget>& parent, const core::UpdateInfo& info,
    const std::function<void()>& on_applied) {
    // Held by shared_ptr because the worker and the dialog's lambdas both use them and either side
    // may finish last; atomic because the two run on different threads.
    auto percent = std::make_shared<std::atomic<int>>(0);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);

    auto* dialog = new QProgressDialog(QString("Downloading ZentavoHQ %1…").arg(text(info.version)),
                                       "Cancel", 0, 100, parent);
    dialog->setWindowTitle("Update");
    dialog->setWindowModality(Qt::WindowModal);
    // Reaching 100 would otherwise reset and hide the dialog while the worker may still be busy.
    // The result callback closes it instead.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setValue(0);
    QObject::connect(dialog, &QProgressDialog::canceled, dialog,
                     [cancelled] { *cancelled = true; });
    // The worker only stores a number; the dialog reads it here, on its own thread.
    auto* poll = new QTimer(dialog);
    // The timer is a child of the dialog and goes with it. Values above 100 are capped to the
    // dialog's range.
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, percent, cancelled] {
        dialog->setValue(std::min(percent->load(), 100));
        if (dialog->wasCanceled())
            *cancelled = true;
    });
    poll->start(100);
    dialog->show();

    run_in_background(
        dialog,
        [controller, info, percent, cancelled] {
            // The worker has its own copies and touches no widget: it reports through percent and
            // asks cancelled whether to stop.
            return QVariant(text(controller->download_and_apply(
                info, [percent](int value) { percent->store(value); },
                [cancelled] { return cancelled->load(); })));
        },
        [dialog, parent, on_applied, cancelled](const QVariant& word) {
            // Read first: closing the dialog counts as pressing its Cancel.
            const bool was_cancelled = *cancelled;
            dialog->close();
            dialog->deleteLater();
            if (core::unattended_update_allowed())
                std::fprintf(stderr, "update: %s\n", qPrintable(word.toString()));
            // Whatever on_applied or a message box throws is swallowed here, so that it does not
            // travel up into Qt's event loop.
            try {
                // The result word is looked at before the cancel flag: if Cancel came too late and
                // the update was applied, on_applied still runs.
                if (word.toString() == core::RESULT_APPLIED) {
                    if (on_applied)
                        on_applied();
                } else if (was_cancelled) {
                    show_cancelled(parent);
                } else {
                    show_not_applied(parent);
                }
            } catch (...) {
            }
        });
}

// Steps shared by both checks once a newer release is known: ask, then download and apply.
void ask_and_apply(const std::shared_ptr<const core::UpdateController>& controller,
                   const QPointer<QWidget>& parent, const core::UpdateInfo& info,
                   const std::function<void()>& on_applied) {
    // An unattended run has nobody to answer a question, so it is skipped and a line on stderr
    // takes its place.
    if (core::unattended_update_allowed()) {
        std::fprintf(stderr, "update: applying ZentavoHQ %s unattended\n", info.version.c_str());
        download_and_apply_with_progress(controller, parent, info, on_applied);
        return;
    }
    const auto answer = QMessageBox::question(
        parent, "Update available",
        QString("ZentavoHQ %1 is available. Update now?").arg(text(info.version)),
        QMessageBox::Yes | QMessageBox::No);
    // Closing the box without an answer ends here too, since anything but Yes does.
    if (answer != QMessageBox::Yes)
        return;
    download_and_apply_with_progress(controller, parent, info, on_applied);
}

} // namespace

bool converge_at_start() {
    const auto controller = app::hub_update_controller();
    // cleanup() runs only after converge() has returned false; on a handover it is skipped and the
    // caller is told to end.
    if (controller->converge())
        return true;
    controller->cleanup();
    return false;
}

void check_and_prompt(const std::shared_ptr<const core::UpdateController>& controller,
                      QWidget* parent, const std::function<void()>& on_applied,
                      const std::function<void()>& on_update_available) {
    // An update this build would refuse is never offered; the manual check says why.
    if (!core::updates_set_up())
        return;
    QPointer<QWidget> window(parent);
    run_in_background(
        parent, [controller] { return QVariant::fromValue(controller->check()); },
        [controller, window, on_applied, on_update_available](const QVariant& value) {
            // A check that failed in the worker may come back without a CheckResult. The quiet
            // check then ends without a word, as it does for any kind other than update.
            if (!value.canConvert<core::CheckResult>())
                return;
            const auto result = value.value<core::CheckResult>();
            if (result.kind != core::CheckResult::Kind::update)
                return;
            try {
                // Called before the question, so the listener hears of the update even if the user
                // answers No. The callback may be empty, hence the test.
                if (on_update_available)
                    on_update_available();
                ask_and_apply(controller, window, result.info, on_applied);
            } catch (...) {
            }
        });
}

void check_now_and_prompt(const std::shared_ptr<const core::UpdateController>& controller,
                          QWidget* parent, const std::function<void()>& on_applied) {
    if (!core::updates_set_up()) {
        show_not_set_up(parent);
        return;
    }
    QPointer<QWidget> window(parent);
    run_in_background(
        parent, [controller] { return QVariant::fromValue(app::check_now(*controller)); },
        [controller, window, on_applied](const QVariant& value) {
            // A value that holds no CheckNowResult is turned into the word "error", so a failed
            // manual check ends in the warning box instead of silence.
            const CheckNowResult result = value.canConvert<CheckNowResult>()
                                              ? value.value<CheckNowResult>()
                                              : CheckNowResult{"error", {}, {}};
            try {
                if (result.word == "update")
                    ask_and_apply(controller, window, result.update, on_applied);
                else if (result.word == "current")
                    QMessageBox::information(window, "You're up to date",
                                             "You have the latest version.\n\nZentavoHQ Server v" +
                                                 text(result.current));
                else
                    QMessageBox::warning(window, "Couldn't check for updates",
                                         "Could not reach the update server. Check your internet "
                                         "connection and try again.");
            } catch (...) {
            }
        });
}

UpdateUi::UpdateUi(std::shared_ptr<const core::UpdateController> controller, QWidget* window,
                   std::function<void()> on_applied, std::function<void()> on_update_available,
                   QObject* parent)
    : QObject(parent)
    , controller_(std::move(controller))
    , window_(window)
    , on_applied_(std::move(on_applied))
    , on_update_available_(std::move(on_update_available)) {}

void UpdateUi::check_silently() {
    check_and_prompt(controller_, window_, on_applied_, on_update_available_);
}

// Unlike the silent check, this one does not pass on_update_available_, so that callback hears
// nothing of an update found by hand.
void UpdateUi::check_interactively() {
    check_now_and_prompt(controller_, window_, on_applied_);
}

} // namespace zentavo::ui
