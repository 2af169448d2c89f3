/*
 * Drives the update prompts through real Qt dialogs, with a substitute updater standing in for the
 * release service and a timer-driven helper standing in for the person at the screen. A test sets
 * the substitute's outcome and the buttons to press, starts a check, then turns the event loop
 * until a box, a progress dialog or the applied callback turns up. Checks and downloads run on a
 * worker thread while the dialogs live on the test's own thread, so a test has to wait through the
 * event loop and not by blocking. The updater's counters and switches, the helper's records and
 * the two callback results are shared through the fixture and last for one test, so tests that
 * loop over cases reset what they compare.
 */
#include "core/release_config.h"
#include "core/version.h"
#include "hub/app/update_check.h"
#include "hub/substitute_updater.h"
#include "hub/ui/updates/update_ui.h"
#include "support/scoped_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <deque>
#include <gtest/gtest.h>
#include <thread>

using namespace zentavo;
using zentavo::testing::NEWER_RELEASE;
using zentavo::testing::SubstituteUpdater;

namespace {

// Values are copied out while the box is open, because the box may be gone by the time a test
// looks.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    // What Operator::flag returned when the box was first seen. It lets a test prove an order of
    // events, here that the update was marked before the question came up.
    bool flag_when_shown;
};

struct SeenProgress {
    QString title;
    QString label;
    // The first value of 40 or more that the polling met.
    int value;
};

// Watches for the message boxes and progress dialogs the prompts open and answers them.
class Operator : public QObject {
public:
    // A timer also fires inside the nested event loop of a modal dialog, so a box can be answered
    // while the code that opened it is still waiting for the result.
    Operator() {
        connect(&timer_, &QTimer::timeout, this, &Operator::look);
        timer_.start(5);
    }

    // The buttons to press, in turn, on the boxes that have them; other boxes get Ok.
    std::deque<QMessageBox::StandardButton> answers;
    // Presses the progress dialog's button right after the dialog has been recorded.
    bool cancel_download = false;
    // Both hooks have a default body because look() calls them without a test, and calling an
    // empty std::function throws.
    std::function<void()> on_progress_seen = [] {};
    std::function<bool()> flag = [] { return false; };
    std::vector<SeenBox> boxes;
    std::vector<SeenProgress> progress;

private:
    void look() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // The mark stops later ticks, 5 ms apart, from recording or clicking a window again
            // while it closes. It is stored on the widget and dies with it, so a new dialog at the
            // same address starts unmarked.
            if (!window->isVisible() || window->property("seen").toBool())
                continue;
            if (auto* box = qobject_cast<QMessageBox*>(window)) {
                window->setProperty("seen", true);
                boxes.push_back(
                    {box->windowTitle(), box->text(), box->icon(), box->standardButtons(), flag()});
                // button() gives null when the box has no such button. A Yes/No question with no
                // fitting answer queued is therefore left open, and the test's wait decides what
                // happens.
                QAbstractButton* choice = box->button(QMessageBox::Ok);
                // An answer is used up only by a box that offers it. With {Yes, Ok} queued, the
                // question takes Yes and the result box that follows takes Ok.
                if (!answers.empty() && box->button(answers.front())) {
                    choice = box->button(answers.front());
                    answers.pop_front();
                }
                // The click goes through the event loop, so look() has finished before the box
                // reacts. With the button as context, the call is dropped if the button is
                // destroyed first.
                if (choice)
                    QTimer::singleShot(0, choice, &QAbstractButton::click);
            } else if (auto* dialog = qobject_cast<QProgressDialog*>(window)) {
                // The dialog is left unmarked here, so the next tick looks at it again.
                if (dialog->value() < 40)
                    continue; // wait for the worker's first progress
                window->setProperty("seen", true);
                progress.push_back({dialog->windowTitle(), dialog->labelText(), dialog->value()});
                on_progress_seen();
                // The hook above has already run, so a cancel comes after the dialog was both
                // recorded and reported.
                if (cancel_download)
                    dialog->findChild<QPushButton*>()->click();
            }
        }
    }

    QTimer timer_;
};

// Sleeping in qWait keeps timers, dialogs and results from the worker moving. The condition is
// evaluated once more at the end, so one that comes true during the last wait still counts.
template <typename Condition> bool wait_until(Condition condition, int ms = 10000) {
    const QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(5);
    return condition();
}

// Members are built in the order written: the key is in the environment before the controller
// exists, and the controller gets an updater that is already there.
class Prompts : public ::testing::Test {
protected:
    // A build that can accept an update: it has a key to check the installer against.
    const zentavo::testing::ScopedEnv key{"ZENTAVOHQ_UPDATE_PUBLIC_KEY", "test-key"};
    // Shared with the controller, so a test can change the outcome after the controller has been
    // built.
    std::shared_ptr<SubstituteUpdater> updater = std::make_shared<SubstituteUpdater>();
    std::shared_ptr<core::UpdateController> controller = std::make_shared<core::UpdateController>(
        "ZentavoHQ/releases", "1.2.10", app::ASSET_MATCH, app::APPID, app::EXE_NAME, updater);
    QWidget window;
    Operator person;
    // Counts calls of the callback given for an applied update; 0 means the application would have
    // kept running.
    int applied = 0;
    bool update_available = false;

    void check_silently() {
        // Set before the check starts, so that the first box already samples the right flag.
        person.flag = [this] { return update_available; };
        ui::check_and_prompt(
            controller, &window, [this] { ++applied; }, [this] { update_available = true; });
    }
    // A silent outcome has nothing to wait for but the worker itself.
    void settle() {
        // The count shows that the check was called, not that its result has arrived. The extra
        // 100 ms let the result reach this thread and let the 5 ms timer notice a box that should
        // not be there.
        ASSERT_TRUE(wait_until([this] { return updater->checks > 0; }));
        QTest::qWait(100);
    }
};

TEST_F(Prompts, SilentCheckShowsNothingWithoutAnUpdate) {
    // The throwing outcome has to stay last, because nothing sets check_throws back to false
    // between rounds.
    const std::function<void(SubstituteUpdater&)> outcomes[] = {
        [](SubstituteUpdater& u) { u.check_result = core::CheckResult::none(); },
        [](SubstituteUpdater& u) { u.check_result = core::CheckResult::failed(); },
        [](SubstituteUpdater& u) { u.check_throws = true; },
    };
    for (const auto& outcome : outcomes) {
        // Without the reset, settle() would see the count of the previous round and return before
        // this round's check ran.
        updater->checks = 0;
        outcome(*updater);
        check_silently();
        settle();
        EXPECT_TRUE(person.boxes.empty());
        EXPECT_FALSE(update_available);
    }
    EXPECT_NE(updater->check_thread, std::this_thread::get_id());
}

TEST_F(Prompts, SilentCheckMarksTheUpdateThenAsksAndNoStops) {
    updater->check_result = core::CheckResult::update(NEWER_RELEASE);
    person.answers = {QMessageBox::No};
    check_silently();
    ASSERT_TRUE(wait_until([this] { return person.boxes.size() == 1; }));
    // Gives the click on No time to be delivered, and a download wrongly started by it time to
    // show in the counter.
    QTest::qWait(50);
    const SeenBox& question = person.boxes[0];
    EXPECT_EQ(question.title, "Update available");
    EXPECT_EQ(question.text, "ZentavoHQ v1.3.0 is available. Update now?");
    EXPECT_EQ(question.icon, QMessageBox::Question);
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(question.flag_when_shown) << "the status label lights before the question";
    EXPECT_TRUE(update_available);
    EXPECT_EQ(updater->downloads, 0);
    EXPECT_EQ(applied, 0);
}

TEST_F(Prompts, YesDownloadsOffTheGuiThreadWithProgressAndQuitsOnceApplied) {
    updater->check_result = core::CheckResult::update(NEWER_RELEASE);
    person.answers = {QMessageBox::Yes};
    // The hold stays on until Operator has recorded the progress dialog, so the release of the
    // download is tied to the dialog having been seen at 40.
    updater->hold = true;
    person.on_progress_seen = [this] { updater->hold = false; };
    check_silently();
    ASSERT_TRUE(wait_until([this] { return applied == 1; }));
    // Leaves time for a further box to appear before the boxes are counted.
    QTest::qWait(50);
    EXPECT_EQ(person.boxes.size(), 1u) << "no box after the installer started";
    EXPECT_NE(updater->download_thread, std::this_thread::get_id());
    ASSERT_EQ(person.progress.size(), 1u);
    EXPECT_EQ(person.progress[0].title, "Update");
    EXPECT_EQ(person.progress[0].label, "Downloading ZentavoHQ v1.3.0…");
    EXPECT_EQ(person.progress[0].value, 40);
}

TEST_F(Prompts, UnattendedRunAppliesWithoutAskingOnlyBesideALoopbackApi) {
    struct Case {
        const char* api;
        bool asks;
    };
    // Both cases set the unattended variable and differ in the address alone, so the address
    // decides whether the question is skipped.
    for (const Case c : {Case{"http://127.0.0.1:9", false}, Case{"https://api.github.com", true}}) {
        const zentavo::testing::ScopedEnv api("ZENTAVOHQ_RELEASE_API", c.api);
        const zentavo::testing::ScopedEnv unattended(core::UNATTENDED_UPDATE_ENV, "1");
        updater->check_result = core::CheckResult::update(NEWER_RELEASE);
        person.boxes.clear();
        person.answers = {QMessageBox::No};
        // The updater is not renewed between cases, so its counters run on. The second case
        // compares with the count before it and not with zero.
        const int downloads_before = updater->downloads;
        applied = 0;
        check_silently();
        if (c.asks) {
            ASSERT_TRUE(wait_until([this] { return person.boxes.size() == 1; })) << c.api;
            EXPECT_EQ(person.boxes[0].title, "Update available") << c.api;
            QTest::qWait(50);
            EXPECT_EQ(updater->downloads, downloads_before) << c.api;
        } else {
            ASSERT_TRUE(wait_until([this] { return applied == 1; })) << c.api;
            EXPECT_TRUE(person.boxes.empty()) << "no question when unattended";
            // Holds because the loopback case comes first; the count covers the whole test so far.
            EXPECT_EQ(updater->applies, 1);
        }
    }
}

TEST_F(Prompts, AFailedCancelledOrDeclinedUpdateSaysWhichAndKeepsRunning) {
    const char* const NOT_APPLIED = "The update could not be applied right now.";
    struct Case {
        bool download_ok;
        bool apply_ok;
        bool cancel;
        const char* text;
    };
    // One round per way to fail: the download fails, the finished download cannot be applied, or
    // the person cancels. Only the second round gets as far as applying, which is why applies ends
    // at 1 after three rounds.
    for (const Case c :
         {Case{false, true, false, NOT_APPLIED}, Case{true, false, false, NOT_APPLIED},
          Case{true, true, true,
               "The download was cancelled. ZentavoHQ Server was not updated."}}) {
        updater->check_result = core::CheckResult::update(NEWER_RELEASE);
        updater->download_ok = c.download_ok;
        updater->apply_ok = c.apply_ok;
        updater->wait_for_cancel = c.cancel;
        person.cancel_download = c.cancel;
        person.boxes.clear();
        // Yes accepts the question and starts the download; Ok closes the box that reports the
        // outcome.
        person.answers = {QMessageBox::Yes, QMessageBox::Ok};
        check_silently();
        // Two boxes: the question, then the outcome.
        ASSERT_TRUE(wait_until([this] { return person.boxes.size() == 2; }));
        EXPECT_EQ(person.boxes[1].title, "Update");
        EXPECT_EQ(person.boxes[1].text, c.text);
        EXPECT_EQ(person.boxes[1].icon, QMessageBox::Information);
        EXPECT_EQ(applied, 0);
    }
    EXPECT_EQ(updater->applies, 1) << "only the completed download was started";
}

TEST_F(Prompts, ABuildWithoutAnUpdateKeyOffersNothingAndTheManualCheckSaysWhy) {
    // Replaces the fixture's test key for the length of this test.
    const zentavo::testing::ScopedEnv no_key("ZENTAVOHQ_UPDATE_PUBLIC_KEY", nullptr);
    if (core::updates_set_up())
        GTEST_SKIP() << "this build carries an update key of its own";
    updater->check_result = core::CheckResult::update(NEWER_RELEASE);
    check_silently();
    // settle() would not do here: it waits for a check to be counted, and the point is that none
    // takes place.
    QTest::qWait(100);
    EXPECT_TRUE(person.boxes.empty());
    EXPECT_FALSE(update_available);

    ui::check_now_and_prompt(controller, &window, [this] { ++applied; });
    ASSERT_TRUE(wait_until([this] { return person.boxes.size() == 1; }));
    QTest::qWait(100);
    ASSERT_EQ(person.boxes.size(), 1u) << "said once, with no question after it";
    EXPECT_EQ(person.boxes[0].title, "Check for Updates");
    EXPECT_EQ(person.boxes[0].text,
              QStringLiteral("Updates are not set up for this build.\n\nThis copy of ZentavoHQ "
                             "Server (v%1) cannot check its installers, so it cannot update "
                             "itself: install a newer release by hand.")
                  .arg(core::VERSION));
    EXPECT_EQ(updater->checks, 0) << "the release service is not even asked";
    EXPECT_EQ(updater->downloads, 0);
}

TEST_F(Prompts, ManualCheckAlwaysShowsOneOutcome) {
    struct Case {
        core::CheckResult result;
        bool throws;
        const char* title;
        const char* text;
        QMessageBox::Icon icon;
    };
    // The third row pairs an ordinary result with a throw, so an exception has to lead to the same
    // box as a reported failure.
    const Case cases[] = {
        {core::CheckResult::none(), false, "You're up to date",
         "You have the latest version.\n\nZentavoHQ Server v1.2.10", QMessageBox::Information},
        {core::CheckResult::failed(), false, "Couldn't check for updates",
         "Could not reach the update server. Check your internet connection and try again.",
         QMessageBox::Warning},
        {core::CheckResult::none(), true, "Couldn't check for updates",
         "Could not reach the update server. Check your internet connection and try again.",
         QMessageBox::Warning},
        {core::CheckResult::update(NEWER_RELEASE), false, "Update available",
         "ZentavoHQ v1.3.0 is available. Update now?", QMessageBox::Question},
    };
    // One object serves all four rounds, so a finished check has to leave it ready for the next.
    ui::UpdateUi updates(
        controller, &window, [this] { ++applied; }, [this] { update_available = true; });
    for (const auto& c : cases) {
        updater->check_result = c.result;
        updater->check_throws = c.throws;
        person.boxes.clear();
        // No is meant for the update question. A box without that button gets Ok instead and
        // leaves the answer in the queue, which is refilled each round.
        person.answers = {QMessageBox::No};
        updates.check_interactively();
        ASSERT_TRUE(wait_until([this] { return person.boxes.size() == 1; })) << c.title;
        EXPECT_EQ(person.boxes[0].title, c.title);
        EXPECT_EQ(person.boxes[0].text, c.text);
        EXPECT_EQ(person.boxes[0].icon, c.icon);
    }
    EXPECT_FALSE(update_available) << "the manual check leaves the status label alone";
}

TEST(ConvergeAtStart, ADevelopmentRunNeverHandsOver) {
    EXPECT_FALSE(ui::converge_at_start());
}

} // namespace
