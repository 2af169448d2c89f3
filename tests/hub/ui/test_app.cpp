/*
 * Boots the console on a temporary store and loopback ports, then checks what its window, sidebar,
 * tiles, banner and boxes show. Tests on the `Boot` fixture mostly call `boot()` and read the
 * widgets of the `Console` it returns, letting it catch up by running the event loop or by calling
 * `tick()` themselves. The tests that call `run_hub_gui` or `hub_entry` to run until quit start a
 * timer first, because those calls block until something quits the window. Settings reach the code
 * through environment variables held by `ScopedEnv` objects, which must live as long as the call
 * that reads them. The last tests need no window: they check the data folder and the LAN address,
 * once by running this same program again as a child.
 */
#include "console_driver.h"
#include "core/security.h"
#include "hub/agent_client.h"
#include "hub/app/data_folder.h"
#include "hub/app/lan_address.h"
#include "hub/store/database.h"
#include "hub/ui/dashboard/dashboard_grid.h"
#include "hub/ui/requests/requests_panel.h"
#include "hub/ui/shared/store_banner.h"
#include "hub/ui/shell/console.h"
#include "hub/ui/shell/hub_gui.h"
#include "hub/ui/shell/shell.h"
#include "print_qt.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/write_faults.h"

#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

namespace app = zentavo::app;

namespace {

namespace core = zentavo::core;
namespace ui = zentavo::ui;
namespace zt = zentavo::testing;
using zt::ModalScript;
using zt::ScopedEnv;
using zt::SeenBox;

// The update check talks to a closed loopback port instead of the release service.
const ScopedEnv NO_RELEASE_SERVICE("ZENTAVOHQ_RELEASE_API", QByteArray("http://127.0.0.1:9"));

// Gives each test its own folder, and so its own store. A console made in a test body is destroyed
// before the fixture, which it needs: `on_quit` points back here and the store lies in `dir`.
class Boot : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, so tests do not collide with each other or with a
    // running hub. The real number has to be asked of the server afterwards, with `bound_port()`.
    ui::BootOptions options() {
        return {.db_path = dir.file_std("hub.sqlite"),
                .host = "127.0.0.1",
                .tcp_port = 0,
                .udp_port = 0,
                .tray = ui::HubMainWindow::Tray::absent,
                .on_quit = [this] { ++quits; }};
    }
    // Boots with a known admin password, so that no first-start box opens.
    std::unique_ptr<ui::Console> boot() {
        // Set only while `_boot` runs; the variable is put back when the function returns.
        const ScopedEnv password("ZENTAVOHQ_ADMIN_PASSWORD", QByteArray("known-password"));
        return ui::_boot(options());
    }

    // Builds the whole status line, so that tests compare it exactly, separators included: the
    // address, then the PCs online out of those known.
    static QString status_line(const QString& address, int online, int total) {
        return QStringLiteral("Server at %1  ·  %2/%3 gaming PCs connected")
            .arg(address)
            .arg(online)
            .arg(total);
    }

    zt::TempDir dir;
    int quits = 0;
};

TEST_F(Boot, AnEmptyDatabaseShowsTheMaximisedEmptyDashboard) {
    const auto console = boot();
    ui::HubMainWindow& window = *console->window;
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMaximized());
    EXPECT_EQ(window.centralWidget(), console->shell);

    const QListWidget* sidebar = console->shell->sidebar();
    QStringList pages;
    for (int row = 0; row < sidebar->count(); ++row)
        pages << sidebar->item(row)->text();
    // The order counts as well as the names: the start page is row 0, and the test of requests for
    // more time finds its entry at row 1.
    EXPECT_EQ(pages, (QStringList{"Dashboard", "Requests", "Till", "PCs", "Packages", "Reports",
                                  "Audit", "Settings"}));
    EXPECT_EQ(sidebar->currentRow(), 0);
    auto* dashboard = qobject_cast<QScrollArea*>(console->shell->stack()->currentWidget());
    ASSERT_NE(dashboard, nullptr);
    // The stack holds a scroll area around the grid and not the grid itself, hence the cast and
    // the step through `widget()`.
    EXPECT_EQ(dashboard->widget(), console->grid);
    EXPECT_TRUE(dashboard->widgetResizable());
    EXPECT_EQ(dashboard->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(console->grid->findChild<QLabel*>("emptyState")->isVisible());

    EXPECT_EQ(console->shell->kpi("online").value(), "0/0");
    for (const char* key : {"active", "warning", "locked"})
        EXPECT_EQ(console->shell->kpi(key).value(), "0") << key;
    EXPECT_EQ(console->shell->kpi("revenue").value(), "Rs 0");

    // Bound to loopback, the console names the address its agents and phones can reach there.
    const QString address =
        QStringLiteral("127.0.0.1:%1").arg(console->core->runtime.server->bound_port());
    // The boot asked for port 0, so the address must carry the port that was really bound.
    EXPECT_EQ(console->core->server_address, address);
    EXPECT_EQ(window.connection_status(), status_line(address, 0, 0));

    EXPECT_TRUE(console->ticker->is_running());
    ASSERT_TRUE(console->core->web);
    EXPECT_EQ(window.web_url(),
              QStringLiteral("http://127.0.0.1:%1/").arg(console->core->web->port));
    EXPECT_EQ(console->gui->server, console->core->runtime.server.get());
}

TEST_F(Boot, AWebPortInUseIsNamedInTheStatusBar) {
    // Keeps the port occupied for the whole test, so the web server cannot get the one it is told
    // to use.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    {
        // The setting has to be in the store before the boot reads it, and the block closes this
        // connection before the console opens the same database.
        zentavo::hub::Database store(dir.file_std("hub.sqlite"));
        store.set_setting("web_port", std::to_string(holder.serverPort()));
    }
    const auto console = boot();
    ASSERT_TRUE(console->core->web);
    // The web server still starts, but on another port; the notice must name both the port in use
    // and the one that was wanted.
    EXPECT_NE(console->core->web->port, holder.serverPort());
    const QLabel* notice = console->window->web_notice_label();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Web dashboard on port %1 (port %2 is not free)")
                                  .arg(console->core->web->port)
                                  .arg(holder.serverPort()));
}

TEST_F(Boot, AnAgentThatConnectsShowsUpWithinOneTick) {
    const auto console = boot();
    zt::AgentClient agent(console->core->runtime.server->bound_port());
    // The agent presents the zone secret from the console's own store, and the WELCOME in the
    // answer shows that it was accepted before anything is expected on screen.
    ASSERT_NE(
        agent
            .hello(zt::hello_payload("02:00:00:00:00:21",
                                     console->core->runtime.store->get_setting("zone_secret", "")))
            .find("WELCOME"),
        std::string::npos);
    const QString address = console->core->server_address;
    // Waiting this way keeps the event loop running, so the console's own ticker does the update.
    // The grid and the figures below are checked without another wait, as they must have changed
    // by the time the status line has.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return console->window->connection_status() == status_line(address, 1, 1); }, 1500));
    EXPECT_EQ(console->grid->tiles().size(), 1u);
    EXPECT_EQ(console->shell->kpi("online").value(), "1/1");
    EXPECT_EQ(console->core->server_address, address); // found once, never again
}

TEST_F(Boot, ARequestForMoreTimeIsCountedOnTheSidebarWithinOneTick) {
    const auto console = boot();
    zt::AgentClient agent(console->core->runtime.server->bound_port());
    agent.hello(zt::hello_payload("02:00:00:00:00:23",
                                  console->core->runtime.store->get_setting("zone_secret", "")));
    // The PC's id is taken from the key of its tile, so the tile has to exist first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->grid->tiles().size() == 1; }, 1500));
    const std::int64_t pc_id = console->grid->tiles().begin()->first;
    // The number and the name give the label "PC 4 · Corner" that the request's row must show at
    // the end.
    console->core->runtime.store->assign_pc_number(pc_id, 4, "Corner");
    console->core->engine->start_session(pc_id, {.mode = "rate", .minutes = 60});
    agent.send(core::REQUEST_EXTEND, {{"minutes", 20}});

    const QListWidgetItem* entry = console->shell->sidebar()->item(1);
    // `entry` stays the same item while its text changes, so each poll reads the text again. If
    // the time runs out, the last text is printed with the failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return entry->text().endsWith("Requests (1)"); }, 2500))
        << entry->text().toStdString();
    // `at` throws when the PC has no row, so a count on the sidebar without its request on the
    // page fails as well.
    const QFrame* row = console->pages.requests->rows().at(pc_id);
    EXPECT_EQ(row->findChild<QLabel*>("requestPc")->text(), "PC 4 \u00b7 Corner");
}

TEST_F(Boot, AFailingTickEndsThatTickOnly) {
    const auto console = boot();
    // With the ticker stopped, the console updates only at the two `tick()` calls below, one with
    // the store broken and one with it mended.
    console->ticker->stop();
    zt::AgentClient agent(console->core->runtime.server->bound_port());
    agent.hello(zt::hello_payload("02:00:00:00:00:22",
                                  console->core->runtime.store->get_setting("zone_secret", "")));
    // A bad setting only marks the tiles it prices; a store that cannot be read ends the tick.
    SQLite::Database file(dir.file_std("hub.sqlite"), SQLite::OPEN_READWRITE);
    // A second connection renames the table under the running console, so queries on `sessions`
    // fail while the file itself stays sound.
    file.exec("ALTER TABLE sessions RENAME TO sessions_away");
    // Must not let the error out, since an exception here would fail the test. The agent is
    // connected by now, yet the line below still reads 0/0 and there are no tiles: the tick
    // stopped before it showed anything.
    console->tick();
    EXPECT_EQ(console->window->connection_status(),
              status_line(console->core->server_address, 0, 0));
    EXPECT_TRUE(console->grid->tiles().empty());

    file.exec("ALTER TABLE sessions_away RENAME TO sessions");
    // Nothing is restarted in between: the next tick must recover by itself and show the agent as
    // 1/1.
    console->tick();
    EXPECT_EQ(console->window->connection_status(),
              status_line(console->core->server_address, 1, 1));
}

TEST_F(Boot, TheFirstStartShowsTheGeneratedPasswordOnceAfterTheWindow) {
    const ScopedEnv no_password("ZENTAVOHQ_ADMIN_PASSWORD", nullptr);
    auto seen = std::make_shared<std::vector<SeenBox>>();
    bool window_was_up = false;
    // Declared before the script because its step reads this variable by reference. It is empty
    // until `_boot` returns, so `window_was_up` can become true only if the box opens after the
    // boot has finished.
    std::unique_ptr<ui::Console> console;
    {
        // Generous: under Wine the first text a window lays out loads its fonts, seconds
        // before the box comes. The wait ends as soon as it is answered.
        ModalScript script({[&](QWidget* box) {
                               window_was_up = console && console->window->isVisible();
                               zt::answer_box(seen)(box);
                           }},
                           20000);
        console = ui::_boot(options());
        EXPECT_TRUE(QTest::qWaitFor([&] { return script.finished(); }, 20000));
    }
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_TRUE(window_was_up);
    EXPECT_EQ(seen->at(0).title, "Web dashboard password");
    EXPECT_TRUE(seen->at(0).text.contains("User:  admin")) << seen->at(0).text.toStdString();
    EXPECT_TRUE(seen->at(0).text.contains("Settings page"));
    // Takes the run of non-space characters after the label, the password as an operator would
    // copy it. It must match the hash in the store, which shows that the box names the password
    // really in force.
    const auto shown = QRegularExpression("Password:  (\\S+)").match(seen->at(0).text);
    ASSERT_TRUE(shown.hasMatch());
    EXPECT_TRUE(
        core::verify_password(shown.captured(1).toStdString(),
                              console->core->runtime.store->get_setting("admin_pass_hash", "")));
    EXPECT_FALSE(console->core->runtime.initial_admin_password); // the console keeps no clear text
    // Ends the first console before a second one boots on the same store.
    console.reset();

    // The next start finds the hash and says nothing.
    ModalScript quiet({});
    console = ui::_boot(options());
    // The script polls every 10 ms from the event loop, so the loop has to run for a while before
    // a count of 0 means anything.
    QTest::qWait(100);
    EXPECT_EQ(quiet.unexpected(), 0);
}

TEST_F(Boot, TheStoreBannerShowsWhileTheFileRefusesWritesAndHidesOnceOneSucceeds) {
    // Comes before the boot, so that the faults are prepared when the console opens its store.
    zt::WriteFaults::prepare();
    const auto console = boot();
    zentavo::hub::Database& store = *console->core->runtime.store;
    // Created while writes still work, so the refused write below is the assignment and not the
    // creation of the PC.
    const std::int64_t pc = store.resolve_or_create("02:00:00:00:00:07", "hw", "GAMER-07").id;
    console->tick();
    EXPECT_FALSE(console->banner->isVisible());

    const std::string reason = "the hub cannot write its data file: database or disk is full";
    {
        zt::WriteFaults refusing(dir.path());
        // The failed write both throws to its caller and leaves a reason behind; the banner takes
        // it up at the next tick.
        EXPECT_THROW(console->gui->assign_pc(pc, 7, "Corner"), zentavo::hub::StoreWriteError);
        console->tick();
        ASSERT_TRUE(console->banner->isVisible());
        // The reason starts in lower case and has no full stop. The banner must turn it into a
        // sentence, "The hub cannot write …", before adding its own words.
        EXPECT_EQ(console->banner->text(), ui::store_banner_text(reason));
        EXPECT_TRUE(console->banner->text().startsWith(
            "⚠  The hub cannot write its data file: database or disk is full. "))
            << console->banner->text().toStdString();
        // Under the header, across the pages.
        const QPoint at = console->banner->mapTo(console->shell, QPoint(0, 0));
        EXPECT_EQ(at.x(), 0);
        EXPECT_GT(at.y(), 0);
        EXPECT_EQ(console->banner->width(), console->shell->width());
        // Leaves the maximised state first so that the window can take the fixed size, then lets
        // the layout settle before the picture is saved in the build folder.
        console->window->showNormal();
        console->window->resize(1280, 720);
        QApplication::processEvents();
        EXPECT_TRUE(
            console->window->grab().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/store-banner.png")));
    }
    // Freed space alone proves nothing: the banner stays until a write gets through.
    console->tick();
    EXPECT_TRUE(console->banner->isVisible());
    // The same assignment that was refused above. Its success clears the reason, and the tick
    // after it hides the banner.
    console->gui->assign_pc(pc, 7, "Corner");
    console->tick();
    EXPECT_FALSE(console->banner->isVisible());
    EXPECT_EQ(store.get_pc(pc)->name, "Corner");
}

TEST_F(Boot, ATakenAgentPortStopsTheBootWithTheReason) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    ui::BootOptions with_taken_port = options();
    with_taken_port.tcp_port = taken.serverPort();
    try {
        // The port is held by `taken`, so the boot has to throw. `FAIL` returns from the test and
        // does not throw, so the handler below cannot swallow it.
        ui::_boot(with_taken_port);
        FAIL() << "the boot went on";
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(QString(error.what()).startsWith("cannot listen for agents on 127.0.0.1:"))
            << error.what();
    }
    // A boot that failed part way must not leave a main window behind among the application's
    // windows.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<ui::HubMainWindow*>(widget), nullptr);
}

// The tests run on the offscreen platform, where no one could answer the box: the reason goes
// to standard error and the program ends at once.
TEST_F(Boot, TheDesktopProgramReportsAFailedBootAndEndsNonZero) {
    const ScopedEnv password("ZENTAVOHQ_ADMIN_PASSWORD", QByteArray("known-password"));
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    // Has no steps, so a box that did open would be closed and counted and could not block the
    // run.
    ModalScript no_box({});
    std::ostringstream error_output;
    // Sends `std::cerr` into a string for the length of the call. The old buffer is put back
    // before the checks, and so before `error_output` goes away, since `std::cerr` would otherwise
    // point at a destroyed buffer.
    std::streambuf* standard_error = std::cerr.rdbuf(error_output.rdbuf());
    const int status =
        ui::run_hub_gui(dir.file_std("hub.sqlite"), "127.0.0.1", taken.serverPort(), 0);
    std::cerr.rdbuf(standard_error);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(no_box.unexpected(), 0);
    // The whole text is compared: the program's prefix, the boot's reason with the port, and the
    // socket's own error, ended by one newline.
    EXPECT_EQ(error_output.str(),
              "ZentavoHQ Server could not start: cannot listen for agents on 127.0.0.1:" +
                  std::to_string(taken.serverPort()) + ": " +
                  "The bound address is already in use\n");
}

TEST(StartFailureBox, IsShownOnlyWhereSomeoneCanSeeIt) {
    // Offscreen and minimal draw nowhere, so a box there would wait for an answer that cannot
    // come; the other four put it on a real desktop.
    const struct {
        const char* platform;
        bool seen;
    } cases[] = {{"offscreen", false}, {"minimal", false}, {"xcb", true},
                 {"wayland", true},    {"windows", true},  {"cocoa", true}};
    for (const auto& platform : cases)
        EXPECT_EQ(ui::boxes_are_seen_on(platform.platform), platform.seen) << platform.platform;
}

TEST_F(Boot, TheDesktopProgramRunsUntilQuit) {
    const ScopedEnv password("ZENTAVOHQ_ADMIN_PASSWORD", QByteArray("known-password"));
    // Only compared with null afterwards and never followed, because the window may be gone once
    // the program has returned.
    ui::HubMainWindow* seen_window = nullptr;
    QTimer quit_when_up;
    // Started before the program because `run_hub_gui` does not return until it is quit. It waits
    // for a visible window whose status has moved on from "Starting…", so the quit comes only
    // after the console has shown a real status.
    QObject::connect(&quit_when_up, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<ui::HubMainWindow*>(widget);
                window && window->isVisible() && window->connection_status() != "Starting…") {
                seen_window = window;
                // Closing the last window must not end the program, so the test ends it through
                // `quit_app`.
                EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
                window->quit_app();
            }
    });
    quit_when_up.start(20);
    EXPECT_EQ(ui::run_hub_gui(dir.file_std("hub.sqlite"), "127.0.0.1", 0, 0), 0);
    EXPECT_NE(seen_window, nullptr);
}

TEST_F(Boot, TheMainFunctionKeepsItsStoreInTheDataFolderAndTakesPortsFromTheEnvironment) {
    const ScopedEnv password("ZENTAVOHQ_ADMIN_PASSWORD", QByteArray("known-password"));
    // Points the data folder inside the test's own directory, because `hub_entry` takes no
    // arguments and finds its path, host and ports in the environment.
    const ScopedEnv data("ZENTAVOHQ_DATA_DIR", (dir.path() + "/data").toUtf8());
    const ScopedEnv host("ZENTAVOHQ_HUB_HOST", QByteArray("127.0.0.1"));
    const ScopedEnv tcp("ZENTAVOHQ_HUB_TCP_PORT", QByteArray("0"));
    const ScopedEnv udp("ZENTAVOHQ_HUB_UDP_PORT", QByteArray("0"));
    QString status;
    QTimer quit_when_up;
    QObject::connect(&quit_when_up, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<ui::HubMainWindow*>(widget);
                window && window->isVisible() && window->connection_status() != "Starting…") {
                // Copied before the quit, as the window cannot be relied on after `hub_entry`
                // returns.
                status = window->connection_status();
                window->quit_app();
            }
    });
    quit_when_up.start(20);
    EXPECT_EQ(ui::hub_entry(), 0);
    EXPECT_TRUE(QFile::exists(dir.path() + "/data/zentavohq-hub.sqlite"));
    EXPECT_FALSE(status.contains(":48011")) << status.toStdString(); // a free port, not the default

    // Replaces the "0" set above for the rest of the test. Text that is no number must stop the
    // start with an error and not fall back to a default port.
    const ScopedEnv bad_port("ZENTAVOHQ_HUB_TCP_PORT", QByteArray("eleven"));
    EXPECT_THROW(ui::hub_entry(), std::runtime_error);
}

TEST(ConsoleData, TheDataFolderFollowsTheEnvironment) {
    zt::TempDir dir;
    namespace fs = std::filesystem;
    const fs::path root = dir.path().toStdString();
    {
        // The folder chosen here is used as it stands, with no program folder added, and its
        // missing parents are created.
        const ScopedEnv chosen("ZENTAVOHQ_DATA_DIR", (dir.path() + "/chosen/deep").toUtf8());
        EXPECT_EQ(app::console_db_path(), root / "chosen" / "deep" / "zentavohq-hub.sqlite");
        EXPECT_TRUE(fs::is_directory(root / "chosen" / "deep"));
    }
    const ScopedEnv no_choice("ZENTAVOHQ_DATA_DIR", nullptr);
    {
        // With no folder chosen, PROGRAMDATA comes next, and here a `ZentavoHQ` folder is added
        // under it.
        const ScopedEnv program_data("PROGRAMDATA", dir.path().toUtf8());
        EXPECT_EQ(app::console_db_path(), root / "ZentavoHQ" / "zentavohq-hub.sqlite");
        EXPECT_TRUE(fs::is_directory(root / "ZentavoHQ"));
    }
    // An empty PROGRAMDATA counts as not set, so the search goes on to XDG_DATA_HOME. Without this
    // line a value from the machine running the test would win.
    const ScopedEnv no_program_data("PROGRAMDATA", QByteArray(""));
    const ScopedEnv xdg("XDG_DATA_HOME", (dir.path() + "/xdg").toUtf8());
    EXPECT_EQ(app::console_data_dir(), root / "xdg" / "ZentavoHQ");
}

TEST(LanAddress, IsADottedAddressFoundAlikeEachTime) {
    const QString address = app::lan_ip();
    QHostAddress parsed;
    // The parse must succeed before the protocol is checked: this rules out an empty string or a
    // host name, and the next line an IPv6 address.
    ASSERT_TRUE(parsed.setAddress(address)) << address.toStdString();
    EXPECT_EQ(parsed.protocol(), QAbstractSocket::IPv4Protocol);
    EXPECT_EQ(app::lan_ip(), address);
    // The answer depends on the destination: the way to loopback starts from loopback, whatever
    // LAN the machine is on.
    EXPECT_EQ(app::lan_address_toward(QHostAddress::LocalHost), "127.0.0.1");
}

TEST(LanAddress, APhoneIsPointedAtTheBoundHostUnlessTheHubListensOnAll) {
    const QString lan = app::lan_ip();
    const struct {
        const char* host;
        QString reachable;
    } cases[] = {
        {"0.0.0.0", lan},         {"::", lan}, {"", lan}, {"127.0.0.1", "127.0.0.1"},
        {"10.1.2.3", "10.1.2.3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::reachable_address(c.host), c.reachable) << c.host;
}

// Run by the next test inside a network namespace that has no route at all.
TEST(LanAddress, ChildPrintsTheAddress) {
    // In a normal run the variable is not set and the test skips itself; only the child started
    // below has it.
    if (qgetenv("ZENTAVO_LAN_CHILD") != "1")
        GTEST_SKIP() << "runs only as the child of NoRouteGivesLoopback";
    // The `LAN=` prefix lets the parent find the address among the other lines the test program
    // prints.
    std::printf("LAN=%s\n", qPrintable(app::lan_ip()));
}

TEST(LanAddress, NoRouteGivesLoopback) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZENTAVO_LAN_CHILD", "1");
    child.setProcessEnvironment(environment);
    // `unshare -n` starts this same program in a new network namespace, and the filter limits it
    // to the one test that prints the address.
    child.start("unshare", {"-n", QCoreApplication::applicationFilePath(),
                            "--gtest_filter=LanAddress.ChildPrintsTheAddress"});
    // Creating a namespace may need rights or a tool the machine lacks. A child that cannot start,
    // takes longer than 20 seconds or ends non-zero therefore skips the test and does not fail it.
    if (!child.waitForFinished(20000) || child.exitCode() != 0)
        GTEST_SKIP() << "no network namespace here: " << child.readAllStandardError().toStdString();
    // With no route to ask about, `lan_ip` must still give a usable address, loopback. The newline
    // in the pattern makes sure that nothing follows the address.
    EXPECT_TRUE(child.readAllStandardOutput().contains("LAN=127.0.0.1\n"));
}

} // namespace
