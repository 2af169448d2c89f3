// The pages joined to HubGui as the console start-up joins them: a click on a page reaches the
// store or the engine, and the next refresh shows the outcome.

#include "core/errors.h"
#include "core/formatting.h"
#include "core/security.h"
#include "hub/controllers/audit_controller.h"
#include "hub/controllers/packages_controller.h"
#include "hub/controllers/pc_registry.h"
#include "hub/controllers/reports_controller.h"
#include "hub/controllers/requests_controller.h"
#include "hub/controllers/settings_controller.h"
#include "hub/engine_harness.h"
#include "hub/reports/revenue_report.h"
#include "hub/test_reports_support.h"
#include "hub/ui/audit/audit_panel.h"
#include "hub/ui/dashboard/dashboard_grid.h"
#include "hub/ui/dashboard/start_session_dialog.h"
#include "hub/ui/dashboard/tile.h"
#include "hub/ui/packages/packages_panel.h"
#include "hub/ui/pcs/pcs_page.h"
#include "hub/ui/pcs/unregistered_panel.h"
#include "hub/ui/print_qt.h"
#include "hub/ui/reports/reports_panel.h"
#include "hub/ui/requests/requests_panel.h"
#include "hub/ui/settings/settings_panel.h"
#include "hub/ui/shared/panels.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/shell/console.h"
#include "hub/ui/shell/hub_gui.h"
#include "hub/ui/shell/shell.h"
#include "hub/ui/till/till_panel.h"
#include "hub/viewmodel/actions.h"
#include "hub/viewmodel/model.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace viewmodel = zentavo::viewmodel;

namespace {

namespace core = zentavo::core;
namespace ui = zentavo::ui;
namespace controllers = zentavo::controllers;
using zentavo::testing::Hub;
using zentavo::testing::TestAgent;

// Runs `body` inside a running event loop, as a click handler runs, then lets the loop serve
// queued work until `done` holds (or five seconds pass). Returns done().
bool in_event_loop(const std::function<void()>& body, const std::function<bool()>& done) {
    // The loop and the deadline are created before the body runs, so time the body itself takes
    // counts against the limit.
    QEventLoop loop;
    const QDeadlineTimer deadline(zentavo::testing::WAIT_MS);
    QTimer poll;
    // Two things end the loop: the condition holding, or the deadline passing. Without the second,
    // a condition that never comes true would hang the test run instead of failing it.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    // The zero timer fires only once exec() is running, which puts the body inside the loop.
    // Polling starts after the body returns, so a condition that already held beforehand cannot
    // end the loop before the click has happened.
    QTimer::singleShot(0, &loop, [&] {
        body();
        poll.start(5);
    });
    loop.exec();
    // Asked again here, because the loop may have ended on the deadline. The caller's ASSERT_TRUE
    // then tells a finished action from a timeout.
    return done();
}

// The boxes and save dialogs of a page, answered by the test.
struct Operator {
    QString save_to;              // what the save dialog returns; empty is Cancel
    std::vector<QString> boxes;   // "title: text" of every box, in order
    std::vector<QString> dialogs; // "caption | suggested | filter" of every save dialog

    // The callbacks keep a pointer to this object, so it must stay where it is and outlive any
    // page that may still call them. They read save_to at the moment of the call, which lets a
    // test change the answer between two clicks.
    ui::Prompts prompts() {
        ui::Prompts prompts;
        // Every question is answered yes. A save that asks first therefore leaves two entries, the
        // question and then the outcome, while a save refused before the question leaves one.
        prompts.ask = [this](QWidget*, const QString& title, const QString& text) {
            boxes.push_back(title + ": " + text);
            return true;
        };
        prompts.inform = [this](QWidget*, const QString& title, const QString& text) {
            boxes.push_back(title + ": " + text);
        };
        // Warnings land in the same list as plain messages, so a test tells them apart by their
        // title and text, not by their kind.
        prompts.warn = prompts.inform;
        prompts.save_path = [this](QWidget* parent, const QString& caption,
                                   const QString& suggested, const QString& filter) {
            // The page must ask for its dialog without a parent widget.
            EXPECT_EQ(parent, nullptr);
            dialogs.push_back(caption + " | " + suggested + " | " + filter);
            return save_to;
        };
        return prompts;
    }
};

// Finds a button by its exact label, taking the first match, or returns null when there is none. A
// button whose label changes, such as Deactivate turning into Reactivate, is found only under the
// label it has now.
QPushButton* button_in(QWidget* widget, const QString& text) {
    for (QPushButton* button : widget->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Runs pdftotext with "-" as the output name, so the text arrives on standard output and no extra
// file is made. A missing tool, a run over 30 seconds or a nonzero exit code marks the test
// failed, but the function still returns what it read.
std::string pdf_text(const QString& path) {
    QProcess process;
    process.start(QStandardPaths::findExecutable("pdftotext"), {path, "-"});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        ADD_FAILURE() << "pdftotext failed on " << path.toStdString();
    return process.readAllStandardOutput().toStdString();
}

// The console's pieces over a test hub, wired by connect_panels like the start-up does.
class PagesWiringTest : public ::testing::Test {
protected:
    // The prompts are replaced on the four pages these tests click through, so no click opens a
    // real modal box that would block the run. The audit page is not joined here; it takes part
    // only in refresh().
    PagesWiringTest() {
        settings_page.set_prompts(person.prompts());
        reports_page.set_prompts(person.prompts());
        pcs_page.set_prompts(person.prompts());
        packages_page.set_prompts(person.prompts());
        ui::connect_panels(gui, &settings_page, &pcs_page, &requests_page, &packages_page,
                           &reports_page);
        // The export buttons are joined by a call of their own. Without it the report buttons
        // would load reports, but the export tests would find no dialog and no file.
        ui::connect_report_exports(gui, reports_page);
        // Like a store's defaults: the page refuses to save an empty admin user name.
        hub.store.set_setting("admin_user", "admin");
    }
    // The currency symbol is state of the whole process, not of this fixture, and a test that
    // saves US Dollar changes it. Putting PKR back keeps the "Rs" that later tests expect.
    ~PagesWiringTest() override { core::set_currency("PKR"); }

    // Brings four pages up to date with the store and the engine. The dashboard tiles follow
    // gui.refresh() instead, the settings page is filled with set_values(), and the reports page
    // loads when one of its range buttons is clicked.
    void refresh() {
        ui::refresh_panels(gui, &pcs_page, &requests_page, &packages_page, &audit_page);
    }

    // A connected, numbered PC with a rate session of an hour running: the first is "Bar 1",
    // the next "Bar 2", since no two PCs share a number.
    std::unique_ptr<TestAgent> pc_in_session(const std::string& mac) {
        // The steps build on each other: connecting gives the PC its id, and the number and the
        // session are then stored under that id.
        auto agent = hub.connect(mac);
        const std::int64_t number = ++sessions_started_;
        hub.store.assign_pc_number(agent->pc_id(), number, "Bar " + std::to_string(number));
        hub.engine.start_session(agent->pc_id(), {.mode = "rate", .minutes = 60, .rate_pkr = 120});
        // Takes the start frame off the agent's queue, so the next frame a test reads is the one
        // its own action caused.
        EXPECT_EQ(agent->next_frame().type, core::START_SESSION);
        return agent;
    }

    // Raised before use, so the first PC gets number 1. A test that numbers PCs itself must keep
    // clear of the values this will hand out.
    std::int64_t sessions_started_ = 0;
    // Declared ahead of the model, the controllers and the gui because they are built from it;
    // members are destroyed in reverse, so the hub goes last. Its `now` is the clock of the whole
    // fixture: the lambdas below read it at each call, so adding 60 to it moves the model, the
    // controllers and the reports page on by a minute.
    Hub hub;
    viewmodel::DashboardModel model{hub.store, hub.server, [this] { return hub.now; }};
    ui::DashboardGrid grid;
    controllers::SettingsController settings{hub.store};
    controllers::UnregisteredController unregistered{hub.store};
    controllers::RequestsController requests{hub.engine, viewmodel::SessionActions(hub.engine),
                                             hub.store, [this] { return hub.now; }};
    controllers::PackagesController packages{hub.store, [this] { return hub.now; }};
    controllers::AuditController audit{hub.store};
    controllers::ReportsController reports{hub.store};
    // Takes the addresses of the controllers, so they are declared above it and outlive it.
    ui::HubGui gui{model, grid, viewmodel::SessionActions(hub.engine),
                   ui::HubGuiControllers{.settings = &settings,
                                         .unregistered = &unregistered,
                                         .requests = &requests,
                                         .packages = &packages,
                                         .server = &hub.server,
                                         .audit = &audit,
                                         .reports = &reports}};
    // Declared before the pages because their prompts point into it; the pages are destroyed
    // first.
    Operator person;
    ui::SettingsPanel settings_page;
    ui::RequestsPanel requests_page;
    ui::UnregisteredPanel pcs_page;
    ui::PackagesPanel packages_page;
    ui::AuditPanel audit_page;
    ui::ReportsPanel reports_page{nullptr, [this] { return hub.now; }};
};

TEST_F(PagesWiringTest, ApprovingAPendingRequestExtendsTheSessionAsAdmin) {
    auto agent = pc_in_session("aa:00:00:00:00:01");
    const std::int64_t session = hub.store.get_active_session(agent->pc_id())->id;
    agent->send(core::REQUEST_EXTEND, {{"minutes", 30}});
    // The request travels from the agent to the hub through the event loop, so the test has to let
    // the loop run until the engine holds it. Refreshing earlier would show no row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.engine.pending_requests().empty(); }));
    refresh();
    ASSERT_EQ(requests_page.rows().size(), 1u);

    // The click runs inside an event loop and the test waits for the store to hold the 30 minutes,
    // so it does not depend on the extension being stored by the time click() returns.
    QPushButton* approve = button_in(requests_page.rows().at(agent->pc_id()), "Approve");
    ASSERT_TRUE(in_event_loop([&] { approve->click(); },
                              [&] { return hub.store.total_extension_minutes(session) == 30; }));
    // The source shows who granted the time: one entry, from the admin's click, and none from any
    // other route.
    EXPECT_EQ(hub.extension_sources(session), std::vector<std::string>{"admin"});
    EXPECT_TRUE(hub.engine.pending_requests().empty());
    const core::Message extend = agent->next_frame();
    EXPECT_EQ(extend.type, core::EXTEND);
    EXPECT_EQ(extend.payload.value("minutes", 0), 30);

    // The row goes when the page is refreshed against the engine's now empty list of requests.
    refresh();
    EXPECT_TRUE(requests_page.rows().empty());
}

TEST_F(PagesWiringTest, DenyingDropsTheRequestAndSendsNothing) {
    auto agent = pc_in_session("aa:00:00:00:00:02");
    const std::int64_t session = hub.store.get_active_session(agent->pc_id())->id;
    agent->send(core::REQUEST_EXTEND, {{"minutes", 45}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.engine.pending_requests().empty(); }));
    refresh();
    button_in(requests_page.rows().at(agent->pc_id()), "Deny")->click();
    // Denying takes effect within the click itself, so no event loop is run before the check.
    EXPECT_TRUE(hub.engine.pending_requests().empty());
    EXPECT_TRUE(zentavo::testing::nothing_sent_before_marker(hub, *agent));
    // The dropped request must not have been granted on its way out: none of the 45 minutes is
    // recorded.
    EXPECT_EQ(hub.store.total_extension_minutes(session), 0);
    refresh();
    EXPECT_TRUE(requests_page.rows().empty());
}

TEST_F(PagesWiringTest, AssigningANumberRemovesTheCardAtTheNextRefresh) {
    // Connected but given no number, which is what earns the PC a card on this page.
    auto agent = hub.connect("aa:00:00:00:00:03");
    refresh();
    ASSERT_EQ(pcs_page.rows().size(), 1u);
    // The pointer is used again after refresh(), so the test also relies on a refresh keeping the
    // card of a PC that is still waiting, not building a new one.
    QFrame* card = pcs_page.rows().at(agent->pc_id());
    card->findChild<QLineEdit*>("number")->setText("7");
    card->findChild<QLineEdit*>("name")->setText("Station 7");
    refresh(); // what is being typed survives the tick
    EXPECT_EQ(card->findChild<QLineEdit*>("name")->text(), "Station 7");

    button_in(card, "Assign")->click();
    const zentavo::hub::PC pc = *hub.store.get_pc(agent->pc_id());
    EXPECT_TRUE(pc.registered);
    EXPECT_EQ(pc.pc_number, 7);
    EXPECT_EQ(pc.name, "Station 7");
    EXPECT_TRUE(pcs_page.rows().contains(agent->pc_id())); // until the next refresh
    refresh();
    EXPECT_TRUE(pcs_page.rows().empty());
    // The page is never shown in this test, so isVisible() would be false whatever happened.
    // isVisibleTo() asks whether the label would appear if the page did.
    EXPECT_TRUE(pcs_page.empty_state()->isVisibleTo(&pcs_page));
}

TEST_F(PagesWiringTest, SavingWritesAllNineKeysAndTheTilesShowTheNewCurrencyNextTick) {
    auto agent = pc_in_session("aa:00:00:00:00:04");
    hub.now += 30 * 60; // half an hour in: a running bill to show
    gui.refresh();
    // The label is looked up once and read again after the save. It must therefore be updated in
    // place by gui.refresh(), not replaced along with its tile.
    const QLabel* cost = grid.tiles().at(agent->pc_id())->findChild<QLabel*>("cost");
    ASSERT_TRUE(cost->text().startsWith("Rs ")) << cost->text().toStdString();

    // Only the three keys without a usable empty value have rows: a save writes all nine.
    hub.store.set_setting("default_rate_pkr", "100");
    // The third of those keys, admin_user, already has its row from the fixture's constructor.
    hub.store.set_setting("rounding_step", "10");
    settings_page.set_values(settings.get_all());
    qobject_cast<QComboBox*>(settings_page.field("currency"))->setCurrentIndex(1); // US Dollar
    // Both boxes get the same text; the repeat box is part of what the operator fills in to change
    // the password.
    settings_page.password_input()->setText("n3w-pass");
    settings_page.password_repeat_input()->setText("n3w-pass");
    settings_page.save_button()->click();

    EXPECT_EQ(person.boxes, (std::vector<QString>{"Save settings: Save these settings?",
                                                  "Settings saved: Your settings have been "
                                                  "saved."}));
    // Six of the nine keys had no row before the click, so finding a row for each shows that the
    // save wrote the page's whole set, not just the edited fields.
    for (std::string_view key : controllers::SettingsController::EDITABLE)
        EXPECT_TRUE(hub.store.get_setting(std::string(key))) << key;
    EXPECT_EQ(hub.store.get_setting("currency"), "USD");
    EXPECT_EQ(hub.store.get_setting("rounding_mode"), "nearest");
    EXPECT_EQ(hub.store.get_setting("auto_approve"), "0");
    EXPECT_EQ(settings.get_all(), settings_page.values());
    // The store holds a hash, so the password is checked by verifying it against that hash and not
    // by comparing text.
    EXPECT_TRUE(core::verify_password("n3w-pass", hub.store.get_setting("admin_pass_hash", "")));
    // The password boxes are emptied after a successful save, so a second click on Save would not
    // set the password again.
    EXPECT_EQ(settings_page.new_password(), "");
    EXPECT_EQ(settings_page.password_repeat_input()->text(), "");
    // The symbol changes with the save itself, but the tile keeps its old text until it is next
    // painted from the model, hence the gui.refresh() that follows.
    EXPECT_EQ(core::current_symbol(), "$");

    gui.refresh();
    EXPECT_TRUE(cost->text().startsWith("$ ")) << cost->text().toStdString();
}

TEST_F(PagesWiringTest, AnEmptyPasswordBoxLeavesTheStoredHash) {
    // Not a real hash, just a mark that any write to the key would replace.
    hub.store.set_setting("admin_pass_hash", "kept");
    hub.store.set_setting("rounding_step", "10");
    settings_page.set_values(settings.get_all());
    // A change that must get through. The new rate in the store proves the save took place, so the
    // untouched hash cannot be put down to a refused save.
    qobject_cast<QLineEdit*>(settings_page.field("default_rate_pkr"))->setText("150");
    settings_page.save_button()->click();
    EXPECT_EQ(hub.store.get_setting("admin_pass_hash"), "kept");
    EXPECT_EQ(hub.store.get_setting("default_rate_pkr"), "150");
}

// Saved with the brand box emptied, the page shows the default brand the store now holds.
TEST_F(PagesWiringTest, ABrandSavedBlankComesBackAsTheDefault) {
    // The rate and the rounding step need valid values here, or the page would refuse the save
    // before the brand mattered.
    hub.store.set_setting("default_rate_pkr", "100");
    hub.store.set_setting("rounding_step", "10");
    hub.store.set_setting("brand", "Arena");
    settings_page.set_values(settings.get_all());
    auto* brand = qobject_cast<QLineEdit*>(settings_page.field("brand"));
    // Two spaces, so text that is blank without being empty has to count as no brand as well.
    brand->setText("  ");
    settings_page.save_button()->click();
    EXPECT_EQ(person.boxes.back(), "Settings saved: Your settings have been saved.");
    EXPECT_EQ(hub.store.get_setting("brand"), "ZentavoHQ");
    // The box itself must change too, or the page would go on showing a brand that differs from
    // the stored one.
    EXPECT_EQ(brand->text(), "ZentavoHQ");
}

TEST_F(PagesWiringTest, AnInvalidEntryRefusesTheWholeSave) {
    hub.store.set_setting("default_rate_pkr", "100");
    hub.store.set_setting("rounding_step", "10");
    hub.store.set_setting("brand", "Arena");
    settings_page.set_values(settings.get_all());
    // The one bad entry: the step must be greater than 0. The brand, currency and password typed
    // next to it are there to show that nothing is saved in part.
    qobject_cast<QLineEdit*>(settings_page.field("rounding_step"))->setText("0");
    qobject_cast<QLineEdit*>(settings_page.field("brand"))->setText("Renamed");
    qobject_cast<QComboBox*>(settings_page.field("currency"))->setCurrentIndex(2); // Euro
    settings_page.password_input()->setText("typed");
    settings_page.save_button()->click();

    // A single box means the entries are checked before the question is asked; a valid form would
    // have brought up "Save these settings?" first.
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0], "Settings not saved: Rounding step must be a whole number "
                               "greater than 0.");
    EXPECT_EQ(hub.store.get_setting("rounding_step"), "10");
    EXPECT_EQ(hub.store.get_setting("brand"), "Arena");
    // Neither the currency nor the hash had a row before the click, so any value found here would
    // come from a partial save.
    EXPECT_EQ(hub.store.get_setting("currency"), std::nullopt);
    EXPECT_EQ(hub.store.get_setting("admin_pass_hash"), std::nullopt);
    EXPECT_EQ(core::current_symbol(), "Rs");
    // What was typed stays on the page, password included, so the operator can correct the step
    // and save again without typing the rest anew.
    EXPECT_EQ(settings_page.values().at("brand"), "Renamed");
    EXPECT_EQ(settings_page.new_password(), "typed");
}

TEST_F(PagesWiringTest, AStoreThatRefusesTheWriteIsReportedNotConfirmed) {
    // The values are handed over directly and are valid, so the page's own checks pass and the
    // failure can only come from the store.
    settings_page.set_values(
        {{"default_rate_pkr", "100"}, {"rounding_step", "10"}, {"admin_user", "admin"}});
    hub.store.close(); // every later store call throws
    settings_page.save_button()->click();
    // The first box is the question, answered yes; the second is the failure. No "Settings saved"
    // may follow.
    ASSERT_EQ(person.boxes.size(), 2u);
    EXPECT_TRUE(person.boxes[1].startsWith("Settings not saved: "))
        << person.boxes[1].toStdString();
}

TEST_F(PagesWiringTest, AStoreThatRefusesWritesShowsThePageCommandsReasonAndTheConsoleGoesOn) {
    auto agent = hub.connect("aa:00:00:00:00:07");
    // Made before the triggers exist, since they would refuse the insert. It gives the page a row
    // with a Deactivate button.
    const zentavo::hub::Package hour = packages.create("Hour", 60, 150);
    refresh();
    QFrame* card = pcs_page.rows().at(agent->pc_id());
    card->findChild<QLineEdit*>("number")->setText("4");
    packages_page.name_input()->setText("Evening");

    // Another connection to the file makes SQLite itself refuse every write of these commands.
    SQLite::Database file(hub.dir.file_std("zentavohq-hub.sqlite"), SQLite::OPEN_READWRITE);
    // One trigger for each command tried below: assigning a number updates pcs, adding a package
    // inserts into packages, and deactivating one updates packages.
    const char* refusals[] = {"BEFORE UPDATE ON pcs", "BEFORE INSERT ON packages",
                              "BEFORE UPDATE ON packages"};
    for (int i = 0; i < 3; ++i)
        file.exec(std::string("CREATE TRIGGER refuse_") + std::to_string(i) + " " + refusals[i] +
                  " BEGIN SELECT RAISE(ABORT, 'the disk refused the write'); END");
    // Triggers belong to the database file, so those added through the second connection also stop
    // the hub's own writes. The text given to RAISE comes back as the error's message, which is
    // why the boxes can be compared word for word.
    button_in(card, "Assign")->click();
    packages_page.add_button()->click();
    button_in(packages_page.rows().at(hour.id), "Deactivate")->click();
    EXPECT_EQ(person.boxes, (std::vector<QString>{
                                "PC not assigned: the disk refused the write",
                                "Package not added: the disk refused the write",
                                "Package not deactivated: the disk refused the write",
                            }));
    // A refused command must leave the data as it was: the PC is still without a number, and the
    // package list holds just the first package, still active.
    EXPECT_FALSE(hub.store.get_pc(agent->pc_id())->registered);
    EXPECT_EQ(packages.all(), std::vector<zentavo::hub::Package>{hour});

    // Once writes are taken again the same clicks go through.
    for (int i = 0; i < 3; ++i)
        file.exec("DROP TRIGGER refuse_" + std::to_string(i));
    // Neither form is filled in again, so the card must still hold "4" and the package form
    // "Evening" after the refusals.
    button_in(card, "Assign")->click();
    packages_page.add_button()->click();
    // Still the three boxes from before: a command that succeeds brings up none.
    EXPECT_EQ(person.boxes.size(), 3u);
    EXPECT_EQ(hub.store.get_pc(agent->pc_id())->pc_number, 4);
    EXPECT_EQ(packages.all().size(), 2u);
}

TEST_F(PagesWiringTest, AnEditOrReactivationTheStoreRefusesIsReportedAndTheFormKeepsTheEdit) {
    const zentavo::hub::Package hour = packages.create("Hour", 60, 150);
    const zentavo::hub::Package old = packages.create("Old", 30, 80);
    // Retired before the trigger is added, because deactivating is itself an update of packages.
    packages.deactivate(old.id);
    refresh();
    SQLite::Database file(hub.dir.file_std("zentavohq-hub.sqlite"), SQLite::OPEN_READWRITE);
    file.exec("CREATE TRIGGER refuse BEFORE UPDATE ON packages "
              "BEGIN SELECT RAISE(ABORT, 'the disk refused the write'); END");

    // Puts the package into the form. While one is being edited, the add button saves the change
    // to it instead of adding another.
    button_in(packages_page.rows().at(hour.id), "Edit")->click();
    packages_page.price_input()->setValue(175);
    packages_page.add_button()->click();
    button_in(packages_page.rows().at(old.id), "Reactivate")->click();
    EXPECT_EQ(person.boxes, (std::vector<QString>{
                                "Package not changed: the disk refused the write",
                                "Package not reactivated: the disk refused the write",
                            }));
    // The retired package is read from the store again, because the copy in `old` was taken while
    // it was still active and would not compare equal.
    EXPECT_EQ(packages.all(),
              (std::vector<zentavo::hub::Package>{hour, *hub.store.get_package(old.id)}));
    EXPECT_FALSE(hub.store.get_package(old.id)->active);
    // The form must stay on the package with the typed price of 175. Had it gone back to adding,
    // the click after the trigger is dropped would make a new package instead of changing this
    // one.
    EXPECT_EQ(packages_page.editing(), hour.id);
    EXPECT_EQ(packages_page.price_input()->value(), 175);

    file.exec("DROP TRIGGER refuse");
    packages_page.add_button()->click();
    EXPECT_EQ(hub.store.get_package(hour.id)->price_pkr, 175);
    EXPECT_EQ(packages_page.editing(), std::nullopt);
}

TEST_F(PagesWiringTest, AReportThatCannotBeReadIsReportedAndTheLastOneStays) {
    // The day and month a report covers depend on the local time zone, so it is fixed to give the
    // same ranges on any machine.
    zentavo::testing::ScopedTimeZone zone("UTC");
    reports_page.today_button()->click();
    ASSERT_TRUE(gui.last_report());
    // A copy, so the comparison at the end is with the report as first loaded, even if the gui's
    // own one were replaced.
    const zentavo::hub::Report loaded = *gui.last_report();
    const QString summary = reports_page.summary_label()->text();

    hub.store.close(); // every later store call throws
    // A month is a different range from the day already loaded, so a report swapped in despite the
    // failure would show in range_start and range_end.
    reports_page.month_button()->click();
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_TRUE(person.boxes[0].startsWith("Report not loaded: ")) << person.boxes[0].toStdString();
    EXPECT_EQ(reports_page.summary_label()->text(), summary);
    EXPECT_EQ(gui.last_report()->range_start, loaded.range_start);
    EXPECT_EQ(gui.last_report()->range_end, loaded.range_end);
}

TEST_F(PagesWiringTest, ExportsWriteTheLoadedReportWithTheBrand) {
    zentavo::testing::ScopedTimeZone zone("UTC");
    hub.store.set_setting("brand", "Arena Fifty");
    const zentavo::hub::PC pc = hub.offline_pc("aa:00:00:00:00:05");
    // A finished session: begun an hour before now, ended a minute before now and stored with 59
    // minutes and Rs 100, the figures the summary line shows below.
    const auto session = hub.store.create_session(pc.id, "rate", hub.now - 3600, 60, 100);
    hub.store.end_session(session.id, hub.now - 60, 59, 100);

    // Before any load: the operator is told, and no dialog opens.
    zentavo::testing::TempDir out;
    // A real path is ready, so the absence of a file cannot be taken for a cancelled dialog.
    person.save_to = out.file("early.csv");
    reports_page.export_csv_button()->click();
    EXPECT_TRUE(person.dialogs.empty());
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_TRUE(person.boxes[0].startsWith("Nothing to export: "));
    EXPECT_FALSE(QFile::exists(person.save_to));

    reports_page.today_button()->click();
    EXPECT_EQ(reports_page.summary_label()->text(),
              "Revenue: Rs 100   \u00b7   Sessions: 1   \u00b7   Minutes: 59");

    person.save_to = out.file("today.csv");
    reports_page.export_csv_button()->click();
    person.save_to = out.file("today.pdf");
    reports_page.export_pdf_button()->click();
    // The suggested names carry the brand and the day; the page says where each file went.
    EXPECT_EQ(person.dialogs, (std::vector<QString>{
                                  "Export CSV | Arena-Fifty-report-2023-11-14.csv | CSV (*.csv)",
                                  "Export PDF | Arena-Fifty-report-2023-11-14.pdf | PDF (*.pdf)"}));
    // One label serves both exports and names the last file written, here the PDF.
    EXPECT_EQ(reports_page.saved_label()->text(),
              "Saved to " + QDir::toNativeSeparators(out.file("today.pdf")));
    EXPECT_FALSE(reports_page.saved_label()->isHidden());
    QFile csv(out.file("today.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(csv.readAll().contains("100"));
    // The brand is looked for in the text taken out of the finished PDF, so this covers what a
    // reader of the document sees, not only the file's name.
    EXPECT_NE(pdf_text(out.file("today.pdf")).find("Arena Fifty"), std::string::npos);
    EXPECT_EQ(person.boxes.size(), 1u); // no box for a successful export

    // A session that ends after the load is not in the export until the next load.
    const auto later = hub.store.create_session(pc.id, "rate", hub.now - 30, 60, 100);
    // This session brings in Rs 40. An export that read the store again would total 100 + 40 =
    // 140, so finding no "140" in the file shows that it was written from the loaded report.
    hub.store.end_session(later.id, hub.now - 10, 1, 40);
    person.save_to = out.file("snapshot.csv");
    reports_page.export_csv_button()->click();
    QFile snapshot(out.file("snapshot.csv"));
    ASSERT_TRUE(snapshot.open(QIODevice::ReadOnly));
    EXPECT_FALSE(snapshot.readAll().contains("140"));

    // Cancel writes nothing and says nothing.
    person.save_to.clear();
    reports_page.export_pdf_button()->click();
    // The one box is still the "Nothing to export" from the start of the test.
    EXPECT_EQ(person.boxes.size(), 1u);
}

TEST_F(PagesWiringTest, AFailedExportShowsTheReasonAndKeepsThePage) {
    zentavo::testing::ScopedTimeZone zone("UTC");
    reports_page.month_button()->click();
    const QString summary = reports_page.summary_label()->text();
    zentavo::testing::TempDir out;
    // The folder in this path does not exist, so the file cannot be opened for writing.
    person.save_to = out.file("missing/folder/report.pdf");
    reports_page.export_pdf_button()->click();
    ASSERT_EQ(person.boxes.size(), 1u);
    // The label that names a saved file must not appear for one that was never written.
    EXPECT_TRUE(reports_page.saved_label()->isHidden());
    EXPECT_TRUE(person.boxes[0].startsWith("Export failed: The report could not be saved.\n\n"));
    EXPECT_TRUE(person.boxes[0].contains("missing/folder/report.pdf"))
        << person.boxes[0].toStdString();
    EXPECT_EQ(reports_page.summary_label()->text(), summary);
    EXPECT_TRUE(gui.last_report());
}

TEST_F(PagesWiringTest, ARetiredPackageLeavesTheStartDialogAndCannotStart) {
    auto agent = hub.connect("aa:00:00:00:00:06");
    hub.store.assign_pc_number(agent->pc_id(), 2, "");
    packages_page.name_input()->setText("Evening");
    packages_page.minutes_input()->setValue(180);
    packages_page.price_input()->setValue(500);
    packages_page.add_button()->click();
    packages_page.name_input()->setText("Hour");
    // Same minutes and price as the first package, so only the name can tell which of the two the
    // dialog offers.
    packages_page.minutes_input()->setValue(180);
    packages_page.price_input()->setValue(500);
    packages_page.add_button()->click();
    refresh();
    ASSERT_EQ(packages_page.rows().size(), 2u);
    const std::int64_t evening = packages.all().front().id;
    button_in(packages_page.rows().at(evening), "Deactivate")->click();
    refresh();
    EXPECT_EQ(packages_page.rows().size(), 2u); // retired, still listed

    std::vector<QString> offered;
    // on_tile() opens a modal dialog and does not return until it closes. The look at its package
    // list is therefore queued beforehand and runs from the dialog's own event loop.
    QTimer::singleShot(0, &packages_page, [&] {
        auto* dialog = qobject_cast<ui::StartSessionDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        for (int i = 0; i < dialog->package_box()->count(); ++i)
            offered.push_back(dialog->package_box()->itemText(i));
        // Closing the dialog lets on_tile() return without starting a session, which the last
        // check of the test depends on.
        dialog->reject();
    });
    // A watchdog closes whatever is still open, so a dialog that did not show fails, not hangs.
    QTimer::singleShot(3000, &packages_page, [] {
        // Tied to packages_page, so the call is dropped if the page is destroyed before the three
        // seconds are over.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    gui.on_tile(agent->pc_id());
    EXPECT_EQ(offered, std::vector<QString>{"Hour \u2014 180 min \u00b7 Rs 500"});

    // Leaving the package out of the dialog is not enough: the engine must refuse its id too, for
    // a start that does not come from a freshly filled dialog.
    EXPECT_THROW(
        hub.engine.start_session(agent->pc_id(), {.mode = "package", .package_id = evening}),
        core::ValueError);
    EXPECT_EQ(hub.store.get_active_session(agent->pc_id()), std::nullopt);
}

// What a double click delivers to a button: press, release, a double-click press, release.
void double_click(QWidget* button) {
    const QPointF at = QRectF(button->rect()).center();
    const auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
        // `held` is the set of buttons down once the event has happened, so it is the left button
        // for a press and none for a release, while the button that caused the event is the left
        // one throughout.
        QMouseEvent event(type, at, button->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        // sendEvent() delivers at once, so both clicks have been handled when double_click()
        // returns and the caller can check straight away.
        QApplication::sendEvent(button, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    // Qt sends the second press of a double click as its own event type. A button treats it as a
    // press, so the release after it makes a second click.
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
}

// A double click used to add two packages, and with the form as it starts, two nameless free
// ones: each click emitted what the boxes held, and the boxes kept it.
TEST_F(PagesWiringTest, ADoubleClickOnAddAddsOnePackageAndEmptiesTheForm) {
    // The page is sized, shown and laid out first, because the mouse events are aimed at the
    // middle of the button's real rectangle.
    packages_page.resize(800, 500);
    packages_page.show();
    QApplication::processEvents();
    QPushButton* add = packages_page.add_button();
    double_click(add);
    EXPECT_TRUE(packages.all().empty()); // no name, nothing to add

    packages_page.name_input()->setText("Evening");
    packages_page.minutes_input()->setValue(180);
    packages_page.price_input()->setValue(500);
    // The first click adds the package and clears the name. The second finds a form without a name
    // and so has nothing to add.
    double_click(add);
    ASSERT_EQ(packages.all().size(), 1u);
    EXPECT_EQ(packages.all().front().name, "Evening");
    EXPECT_EQ(packages.all().front().price_pkr, 500);
    EXPECT_EQ(packages_page.name_input()->text(), "");
    // With the name cleared the button is disabled until a name is typed again.
    EXPECT_FALSE(add->isEnabled());
    EXPECT_TRUE(person.boxes.empty());
}

// A session copies its package's terms when it starts: an edit made while it runs changes the
// next session's bill, never the running one's.
TEST_F(PagesWiringTest, EditingAPackageMidSessionLeavesTheRunningBillOnItsOldTerms) {
    auto agent = hub.connect("aa:00:00:00:00:08");
    hub.store.assign_pc_number(agent->pc_id(), 8, "Station 8");
    // Billed by this rate, 50 minutes would come to 120 × 50 / 60 = Rs 100. That differs from both
    // the old price of 150 and the new one of 300, so the amount tells which terms were used.
    hub.store.set_pc_rate(agent->pc_id(), 120);
    const zentavo::hub::Package hour = packages.create("Hour", 60, 150);
    hub.engine.start_session(agent->pc_id(), {.mode = "package", .package_id = hour.id});
    EXPECT_EQ(agent->next_frame().type, core::START_SESSION);

    refresh();
    button_in(packages_page.rows().at(hour.id), "Edit")->click();
    packages_page.name_input()->setText("Short hour");
    packages_page.minutes_input()->setValue(30);
    packages_page.price_input()->setValue(300);
    packages_page.add_button()->click();
    EXPECT_TRUE(person.boxes.empty());
    // Compared under the same id, so the edit must have changed the stored package and not put a
    // new one beside it.
    EXPECT_EQ(*hub.store.get_package(hour.id),
              (zentavo::hub::Package{
                  .id = hour.id, .name = "Short hour", .minutes = 30, .price_pkr = 300}));
    EXPECT_EQ(packages_page.editing(), std::nullopt);
    refresh();
    EXPECT_TRUE(packages_page.rows()
                    .at(hour.id)
                    ->findChild<QLabel*>("packageText")
                    ->text()
                    .startsWith("Short hour \u2014 30 min"));

    // 50 minutes in: within the old hour, past the new half hour.
    hub.now += 50 * 60;
    const std::optional<zentavo::hub::Settlement> bill = hub.engine.settle_session(agent->pc_id());
    ASSERT_TRUE(bill);
    // The old terms hold: 50 minutes fit in the 60 the session started with, for Rs 150. Under the
    // edited terms it would have run past 30 minutes on a price of 300.
    EXPECT_EQ(bill->amount_pkr, 150);

    // Started after the edit, so this session copies the new terms: 30 minutes for Rs 300.
    const zentavo::hub::Session next =
        hub.engine.start_session(agent->pc_id(), {.mode = "package", .package_id = hour.id});
    EXPECT_EQ(next.package_minutes, 30);
    EXPECT_EQ(next.package_price, 300);
    EXPECT_EQ(next.planned_minutes, 30);
}

TEST_F(PagesWiringTest, ReactivatingARetiredPackageLetsSessionsStartOnItAgain) {
    auto agent = hub.connect("aa:00:00:00:00:09");
    const zentavo::hub::Package evening = packages.create("Evening", 180, 500);
    refresh();
    button_in(packages_page.rows().at(evening.id), "Deactivate")->click();
    refresh();
    // A retired package keeps its row, with Reactivate in place of Deactivate.
    QPushButton* reactivate = button_in(packages_page.rows().at(evening.id), "Reactivate");
    ASSERT_NE(reactivate, nullptr);
    // Shows that the package really is closed to new sessions first; otherwise the successful
    // start further down would prove nothing about the reactivation.
    EXPECT_THROW(
        hub.engine.start_session(agent->pc_id(), {.mode = "package", .package_id = evening.id}),
        core::ValueError);

    reactivate->click();
    refresh();
    EXPECT_NE(button_in(packages_page.rows().at(evening.id), "Deactivate"), nullptr);
    EXPECT_EQ(
        hub.engine.start_session(agent->pc_id(), {.mode = "package", .package_id = evening.id})
            .package_price,
        500);
    // The store lists the newest event first. Putting each one at the front of the vector turns
    // them back into the order they happened, and the prefix test leaves out events such as the
    // session start.
    std::vector<std::string> events;
    for (const zentavo::hub::AuditEvent& event : hub.store.list_audit())
        if (event.event.starts_with("package_"))
            events.insert(events.begin(), event.event);
    EXPECT_EQ(events, (std::vector<std::string>{"package_added", "package_deactivated",
                                                "package_reactivated"}));
}

TEST_F(PagesWiringTest, RequestRowsNameThePcSayHowLongAgoAndKeepTheirPlace) {
    auto first = pc_in_session("aa:00:00:00:00:0a");
    auto second = hub.connect("aa:00:00:00:00:0b"); // never numbered
    hub.engine.start_session(second->pc_id(), {.mode = "rate", .minutes = 60});
    EXPECT_EQ(second->next_frame().type, core::START_SESSION);
    // Hands the request straight to the engine, not through the agent's connection, so it is
    // pending when the call returns and its time is exactly hub.now.
    const auto ask = [this](TestAgent& agent, int minutes) {
        hub.engine.handle_agent_message(
            agent.pc_id(), {.type = core::REQUEST_EXTEND, .payload = {{"minutes", minutes}}});
    };
    // Reads the rows in the order the page shows them, so one comparison covers both the wording
    // and the place of each row.
    const auto texts = [this] {
        std::vector<QString> rows;
        for (QFrame* row : requests_page.shown())
            rows.push_back(row->findChild<QLabel*>("requestPc")->text() + " | " +
                           row->findChild<QLabel*>("requestMinutes")->text() + " | " +
                           row->findChild<QLabel*>("requestAge")->text());
        return rows;
    };
    refresh();
    EXPECT_TRUE(requests_page.empty_state()->isVisibleTo(&requests_page));

    // The PC that connected second asks first, which makes the order of arrival differ from the
    // order of the ids.
    ask(*second, 15);
    refresh();
    // 150 seconds are two and a half minutes, shown as "2 min ago": the age is rounded down to
    // whole minutes.
    hub.now += 150;
    ask(*first, 30);
    refresh();
    EXPECT_FALSE(requests_page.empty_state()->isVisibleTo(&requests_page));
    // Listed as they came, not by PC id.
    EXPECT_EQ(texts(),
              (std::vector<QString>{
                  "New gaming PC \u00b7 host-aa:00:00:00:00:0b | +15 min requested | 2 min ago",
                  "PC 1 \u00b7 Bar 1 | +30 min requested | just now",
              }));
    // A QPointer turns null when its frame is deleted, so if a refresh rebuilt the row the later
    // comparison would fail instead of matching a stale address.
    QPointer<QFrame> kept = requests_page.rows().at(first->pc_id());
    QPushButton* approve = button_in(kept, "Approve");
    // Moves the remaining request from "just now" to "1 min ago", so the kept row has to change
    // its text without being replaced.
    hub.now += 60;
    ASSERT_TRUE(in_event_loop(
        [&] { button_in(requests_page.rows().at(second->pc_id()), "Approve")->click(); },
        [&] { return hub.engine.pending_requests().size() == 1; }));
    refresh();
    EXPECT_EQ(texts(), std::vector<QString>{"PC 1 \u00b7 Bar 1 | +30 min requested | 1 min ago"});
    EXPECT_EQ(requests_page.rows().at(first->pc_id()), kept.data());
    // The button must survive as well as the frame: if a refresh replaced it between the press and
    // the release of the mouse, the click would be lost.
    EXPECT_EQ(button_in(kept, "Approve"), approve);
}

TEST_F(PagesWiringTest, ANewAuditEventIsOnTopAtTheNextRefresh) {
    hub.store.record_audit(hub.now - 5, 3, "session_start", "rate");
    refresh();
    ASSERT_EQ(audit_page.rows().size(), 1u);
    // Tied to no PC and recorded five seconds after the first event, so it belongs above it.
    hub.store.record_audit(hub.now, std::nullopt, "settings_saved");
    refresh();
    // rows() finds frames by key, while shown() gives them from top to bottom, so front() is the
    // topmost row.
    const std::vector<QFrame*> order = audit_page.findChild<ui::RowList*>()->shown();
    ASSERT_EQ(order.size(), 2u);
    QStringList texts;
    // The texts of the row's labels are joined, so the check does not depend on which label
    // carries the event. The stored "settings_saved" must appear as "Settings saved".
    for (const QLabel* label : order.front()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.join(' ').contains("Settings saved")) << texts.join(' ').toStdString();
}

TEST(PagesBoot, TheStartUpBuildsTheSidebarAndWiresTheExports) {
    zentavo::testing::TempDir dir;
    // Both variables are set before the start-up that is to find them. The release address points
    // at this machine, so the test does not depend on an outside service.
    qputenv("ZENTAVOHQ_ADMIN_PASSWORD", "boot-test");
    qputenv("ZENTAVOHQ_RELEASE_API", "http://127.0.0.1:9");
    // Port 0 lets the system choose free ports, so the test can run beside a hub already using its
    // usual ones.
    const std::unique_ptr<ui::Console> console =
        ui::_boot({.db_path = dir.file_std("zentavohq-hub.sqlite"),
                   .host = "127.0.0.1",
                   .tcp_port = 0,
                   .udp_port = 0,
                   .tray = ui::HubMainWindow::Tray::absent,
                   .on_quit = [] {}});
    // With the timer stopped, no refresh runs in the background while the pages are being checked.
    console->ticker->stop();

    std::vector<QString> titles;
    for (int i = 0; i < console->shell->sidebar()->count(); ++i)
        titles.push_back(console->shell->sidebar()->item(i)->text());
    // Must stop the test on a mismatch, since the loop below uses the same index for both lists.
    ASSERT_EQ(titles.size(), 8u);
    const std::vector<QString> expected = {"Dashboard", "Requests", "Till",  "PCs",
                                           "Packages",  "Reports",  "Audit", "Settings"};
    // Only the end of the text is compared, which leaves room for something in front of the title.
    for (std::size_t i = 0; i < titles.size(); ++i)
        EXPECT_TRUE(titles[i].endsWith(expected[i])) << titles[i].toStdString();
    QStackedWidget* stack = console->shell->stack();
    // The pages must lie in the stack in the order of the sidebar's rows, or choosing a row would
    // open the wrong page. Row 0 is the dashboard, so the checks begin at 1.
    EXPECT_EQ(stack->widget(1), console->pages.requests);
    EXPECT_EQ(stack->widget(2), console->pages.till);
    EXPECT_EQ(stack->widget(3), console->pages.pcs);
    EXPECT_EQ(stack->widget(4), console->pages.packages);
    EXPECT_EQ(stack->widget(5), console->pages.reports);
    EXPECT_EQ(stack->widget(6), console->pages.audit);
    EXPECT_EQ(stack->widget(7), console->pages.settings);
    // The database is new, so this value comes from the defaults the start-up puts in place and
    // shows that the settings page was filled from them.
    EXPECT_EQ(console->pages.settings->values().at("rounding_step"), "10");

    Operator person;
    console->pages.reports->set_prompts(person.prompts());
    console->pages.reports->today_button()->click();
    // An empty store still gives a report, with zeros, and such a report can be exported.
    EXPECT_EQ(console->pages.reports->summary_label()->text(),
              "Revenue: Rs 0   \u00b7   Sessions: 0   \u00b7   Minutes: 0");
    person.save_to = dir.file("boot.csv");
    console->pages.reports->export_csv_button()->click();
    EXPECT_TRUE(QFile::exists(person.save_to));
    // The environment belongs to the process, so the variables are removed to keep them from tests
    // that run later.
    qunsetenv("ZENTAVOHQ_ADMIN_PASSWORD");
    qunsetenv("ZENTAVOHQ_RELEASE_API");
}

} // namespace

namespace {

QColor token(const char* value) {
    return QColor(QLatin1String(value));
}

// Each page filled with a zone's worth of data, grabbed as the themed console paints it. The
// pictures land in the build folder; docs/ keeps copies.
TEST_F(PagesWiringTest, ThePagesPaintTheirCardsInTheTheme) {
    zentavo::testing::ScopedTimeZone zone("Asia/Karachi");
    // instance() returns the base class, so it is cast to the QApplication the theme needs. The
    // theme is applied before the pages are shown and grabbed.
    ui::theme::apply_app_theme(*static_cast<QApplication*>(QCoreApplication::instance()));

    std::vector<std::unique_ptr<TestAgent>> asking;
    for (const auto& [mac, minutes] :
         {std::pair{"3c:7c:3f:a1:22:01", 30}, std::pair{"3c:7c:3f:a1:22:02", 15},
          std::pair{"3c:7c:3f:a1:22:03", 60}}) {
        asking.push_back(pc_in_session(mac));
        // Clear of the numbers pc_in_session gives (1, 2, 3), which must stay free.
        const int number = 3 * int(asking.size()) + 1;
        // Moves each PC from the number it was started with to 4, 7 and 10 in turn. The first goes
        // from 1 to 4, for example, which frees 1 and leaves 2 for the next PC.
        hub.store.assign_pc_number(asking.back()->pc_id(), number,
                                   "Station " + std::to_string(number));
        hub.engine.handle_agent_message(
            asking.back()->pc_id(),
            {.type = core::REQUEST_EXTEND, .payload = {{"minutes", minutes}}});
        refresh(); // the requests came a few minutes apart
        // Spaces the requests out: when the loop ends they are 510, 340 and 170 seconds old, so
        // the picture shows three different ages.
        hub.now += 170;
    }
    for (const char* mac : {"3c:7c:3f:a1:22:0b", "3c:7c:3f:a1:22:0c", "b4:2e:99:10:7f:e2"})
        hub.offline_pc(mac);
    for (const auto& [name, minutes, price] :
         std::vector<std::tuple<const char*, int, int>>{{"Happy Hour", 60, 150},
                                                        {"Evening", 180, 500},
                                                        {"Night Owl", 480, 900},
                                                        {"Weekend Marathon", 720, 1300}})
        packages.create(name, minutes, price);
    // One retired package among active ones, so the picture has both kinds of row.
    packages.deactivate(packages.all().at(2).id);
    const char* events[][2] = {{"session_start", "rate 60 min"},
                               {"extend", "+30 min (admin)"},
                               {"session_end", "Rs 180"},
                               {"bypass_used", "admin"},
                               {"session_start", "package Evening"}};
    // Fourteen events ten minutes apart, from 8400 seconds ago up to 600. Numbers 3, 8 and 13
    // belong to no PC; the others are spread over ids 1 to 6.
    for (int i = 0; i < 14; ++i)
        hub.store.record_audit(hub.now - 600 * (14 - i),
                               i % 5 == 3 ? std::nullopt : std::optional<std::int64_t>(i % 6 + 1),
                               events[i % 5][0], events[i % 5][1]);
    const zentavo::hub::PC bar = hub.offline_pc("b4:2e:99:10:7f:e3");
    // Five finished sessions of 45 to 65 minutes and Rs 80 to 160, which add up to 275 minutes and
    // Rs 600.
    for (int i = 0; i < 5; ++i) {
        const auto session =
            hub.store.create_session(bar.id, "rate", hub.now - 7200 + i * 900, 60, 100);
        hub.store.end_session(session.id, hub.now - 3600 + i * 600, 45 + i * 5, 80 + i * 20);
    }
    settings.update({{"default_rate_pkr", "100"},
                     {"rounding_step", "10"},
                     {"rounding_mode", "nearest"},
                     {"auto_approve", "1"},
                     {"auto_approve_cap", "30"},
                     {"brand", "Arena Fifty"},
                     {"voice_lang", "en"},
                     {"currency", "PKR"},
                     {"admin_user", "admin"}});
    settings_page.set_values(settings.get_all());
    refresh();
    pcs_page.rows().begin()->second->findChild<QLineEdit*>("number")->setText("12");
    // Loaded after the sessions have been stored, since a report does not pick up sessions that
    // end later.
    reports_page.today_button()->click();
    zentavo::testing::TempDir exports;
    person.save_to = exports.file("Arena-Fifty-report.pdf");
    // Exported so that the line saying where the file was saved is in the picture as well.
    reports_page.export_pdf_button()->click();

    const std::vector<std::pair<const char*, QWidget*>> pages = {
        {"requests", &requests_page}, {"pcs", &pcs_page},     {"packages", &packages_page},
        {"reports", &reports_page},   {"audit", &audit_page}, {"settings", &settings_page}};
    for (const auto& [name, page] : pages) {
        // The pages are all resized and shown first, and the events processed once afterwards, so
        // their layouts have settled before the first grab.
        page->resize(1000, 720);
        page->show();
    }
    QApplication::processEvents();
    for (const auto& [name, page] : pages) {
        const QImage shot = page->grab().toImage();
        EXPECT_TRUE(shot.save(QStringLiteral(ZENTAVO_BINARY_ROOT "/page-%1.png").arg(name)));
        // Two pixels in from the left and near the bottom edge lies the page's own margin, clear
        // of the cards, so the background colour must be found there.
        EXPECT_EQ(shot.pixelColor(2, shot.height() - 3), token(ui::theme::BG_ELEV)) << name;
    }
    // A row card's inside is PANEL on the page's BG_ELEV.
    const QImage requests_shot = requests_page.grab().toImage();
    // The rows are keyed by PC id, and 3 is the third PC connected in this test's fresh store.
    QFrame* row = requests_page.rows().at(3);
    // Halfway across and three pixels down is past the card's border but still above its contents,
    // so the pixel shows the plain fill.
    const QPoint inside = row->mapTo(&requests_page, QPoint(row->width() / 2, 3));
    EXPECT_EQ(requests_shot.pixelColor(inside), token(ui::theme::PANEL));
    core::set_currency("PKR");
}

} // namespace
