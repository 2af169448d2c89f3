#include "hub/app/update_check.h"

#include "core/release_config.h"
#include "core/version.h"
#include "hub/updates/release_fetcher.h"

#include <QThread>

namespace zentavo::app {
namespace {

// Lives on the loop's thread; its queued `ready` carries a worker's result back to it.
class BackgroundBridge : public QObject {
    Q_OBJECT
signals:
    void ready(const QVariant& result);
};

} // namespace

std::shared_ptr<core::UpdateController> hub_update_controller() {
    return std::make_shared<core::UpdateController>(
        core::release_repo(), core::VERSION, ASSET_MATCH, APPID, EXE_NAME,
        std::make_shared<core::ModuleUpdater>(hub::default_release_fetcher().fetchers()));
}

CheckNowResult check_now(const core::UpdateController& controller) {
    const core::CheckResult result = controller.check();
    switch (result.kind) {
    case core::CheckResult::Kind::update:
        return {"update", result.info, {}};
    case core::CheckResult::Kind::none:
        return {"current", {}, controller.current()};
    case core::CheckResult::Kind::failed:
        break;
    }
    return {"error", {}, {}, result.reason};
}

void run_in_background(QObject* parent, std::function<QVariant()> work,
                       std::function<void(const QVariant&)> done) {
    auto* bridge = new BackgroundBridge;
    QObject::connect(bridge, &BackgroundBridge::ready, parent ? parent : bridge, std::move(done),
                     Qt::QueuedConnection);
    // A QThread rather than a bare std::thread: Qt frees the data of a thread it did not start in
    // that thread's exit handlers, which crashed under MinGW's thread library once the fetchers'
    // network objects had used it. Nothing waits for it: a check still running when the program
    // ends ends with it.
    QThread* thread = QThread::create([bridge, work = std::move(work)] {
        QVariant result;
        try {
            result = work();
        } catch (...) {
            result = QVariant();
        }
        emit bridge->ready(result);
    });
    // The result was queued before the thread finished, so it reaches `done` before these run.
    QObject::connect(thread, &QThread::finished, bridge, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace zentavo::app

#include "update_check.moc"
