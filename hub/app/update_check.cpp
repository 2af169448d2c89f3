#include "hub/app/update_check.h"

#include "core/release_config.h"
#include "core/version.h"
#include "hub/release_fetcher.h"

#include <thread>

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
    // The worker holds the bridge until it has emitted; deleteLater hands the deletion back to
    // the loop's thread, so a parent that goes away meanwhile cannot leave the worker a dead
    // object.
    std::shared_ptr<BackgroundBridge> bridge(
        new BackgroundBridge, [](BackgroundBridge* object) { object->deleteLater(); });
    QObject::connect(bridge.get(), &BackgroundBridge::ready, parent ? parent : bridge.get(),
                     std::move(done), Qt::QueuedConnection);
    std::thread([bridge, work = std::move(work)] {
        QVariant result;
        try {
            result = work();
        } catch (...) {
            result = QVariant();
        }
        emit bridge->ready(result);
    }).detach();
}

} // namespace zentavo::app

#include "update_check.moc"
