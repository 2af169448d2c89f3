/*
 * Tests the steps between an updater and the hub's event loop: a check result becomes a word with
 * its payload, work runs on another thread and its result comes back to the loop, and the hub's
 * controller carries fixed settings. Results from the background arrive only while the loop turns,
 * so those tests wait with qWaitFor or qWait and don't block.
 */
#include "core/release_config.h"
#include "core/version.h"
#include "hub/app/update_check.h"
#include "hub/substitute_updater.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace zentavo;
using zentavo::testing::NEWER_RELEASE;
using zentavo::testing::SubstituteUpdater;

namespace {

TEST(CheckNow, PairsAWordWithItsPayload) {
    auto updater = std::make_shared<SubstituteUpdater>();
    const core::UpdateController controller("o/r", "1.2.10", "Server-Setup", "{A}", "x.exe",
                                            updater);
    // The controller shares this updater, so changing the field changes what the next check
    // reports. The word and its payload are read from two separate checks with the same answer.
    updater->check_result = core::CheckResult::update(NEWER_RELEASE);
    EXPECT_EQ(app::check_now(controller).word, "update");
    EXPECT_EQ(app::check_now(controller).update, NEWER_RELEASE);
    updater->check_result = core::CheckResult::none();
    EXPECT_EQ(app::check_now(controller).word, "current");
    EXPECT_EQ(app::check_now(controller).current, "1.2.10");
    updater->check_result = core::CheckResult::failed("HTTP status 503");
    EXPECT_EQ(app::check_now(controller).word, "error");
    EXPECT_EQ(app::check_now(controller).reason, "HTTP status 503");
}

TEST(RunInBackground, HandsTheResultToTheLoopThroughAQueuedSignal) {
    QObject parent;
    // Written on the worker and read only after both results have arrived, so the handover puts
    // the write before the read.
    std::thread::id worked_on;
    std::vector<QVariant> results;
    app::run_in_background(
        &parent,
        [&worked_on] {
            worked_on = std::this_thread::get_id();
            return QVariant(42);
        },
        [&results](const QVariant& value) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            results.push_back(value);
        });
    // Work that throws still hands something over, an invalid QVariant, so the count below reaches
    // 2.
    app::run_in_background(
        &parent, []() -> QVariant { throw std::runtime_error("broken"); },
        [&results](const QVariant& value) { results.push_back(value); });
    ASSERT_TRUE(QTest::qWaitFor([&results] { return results.size() == 2; }, 10000));
    EXPECT_NE(worked_on, std::this_thread::get_id());
    // The two jobs may finish in either order, so both 42 then invalid and invalid then 42 pass.
    EXPECT_TRUE(results[0] == QVariant(42) || results[1] == QVariant(42));
    EXPECT_TRUE(!results[0].isValid() || !results[1].isValid());
}

TEST(RunInBackground, DropsTheResultWhenTheParentIsGone) {
    std::atomic<bool> release = false;
    std::atomic<bool> worked = false;
    bool handed = false;
    {
        // The parent dies at the end of this block while the work still spins on release, so the
        // result is ready only after its receiver has gone.
        QObject parent;
        app::run_in_background(
            &parent,
            [&release, &worked] {
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                worked = true;
                return QVariant(1);
            },
            [&handed](const QVariant&) { handed = true; });
    }
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&worked] { return worked.load(); }, 10000));
    // The flag is set just before the work returns; the extra turns of the loop give a result that
    // was wrongly kept time to show up.
    QTest::qWait(100);
    EXPECT_FALSE(handed);
}

TEST(HubUpdateController, CarriesTheHubsConfiguration) {
    const auto controller = app::hub_update_controller();
    EXPECT_EQ(controller->repo(), core::release_repo());
    EXPECT_EQ(controller->current(), core::VERSION);
    // These expected values are written out here, so changing them in the hub means changing them
    // here too.
    EXPECT_EQ(controller->asset_match(), "Server-Setup");
    EXPECT_EQ(controller->appid(), "{3E7A9D21-4F06-48C2-A1E5-90B4D2C7F3A8}");
    EXPECT_EQ(controller->exe_name(), "ZentavoHQ-Server.exe");
}

} // namespace
