/*
 * Drives the main window as an operator would, by triggering menu actions, closing it and emitting
 * tray signals, then checks texts, visibility and callbacks. Window wraps a NotingWindow and
 * counts the update checks and quits requested; texts(), item() and menu_named() read the menus by
 * exact caption. Message boxes are modal, so a command that opens one runs in run_in_loop() while
 * a ModalScript, created beforehand, answers it and notes a SeenBox. Tests choose a tray that is
 * present or absent, and one leaves that to the system.
 */
#include "console_driver.h"
#include "core/version.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/shell/main_window.h"
#include "print_qt.h"
#include "support/temp_dir.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using zentavo::testing::answer_box;
using zentavo::testing::ModalScript;
using zentavo::testing::run_in_loop;
using zentavo::testing::SeenBox;
using zentavo::testing::TempDir;
using zentavo::ui::HubMainWindow;
namespace theme = zentavo::ui::theme;

const QString VERSION = zentavo::core::VERSION;
const QString NOT_RUNNING = "The web dashboard isn't running yet. Give the Server a moment after "
                            "startup, then try again.";

// The main window with its tray balloons noted, since the offscreen platform draws none.
class NotingWindow : public HubMainWindow {
public:
    using HubMainWindow::HubMainWindow;
    // One call of show_tray_message() with its arguments, in the order the window made them.
    struct Balloon {
        QString title;
        QString text;
        int milliseconds;
    };
    std::vector<Balloon> balloons;

protected:
    // Notes the message and then passes it on, so the window's own handling still runs under test.
    void show_tray_message(const QString& title, const QString& text, int milliseconds) override {
        balloons.push_back({title, text, milliseconds});
        HubMainWindow::show_tray_message(title, text, milliseconds);
    }
};

// A window around a plain central widget that counts its callables.
struct Window {
    // The two lambdas hold this object's address and add to its counters, so a Window must stay
    // where it was built and not be copied or moved.
    explicit Window(HubMainWindow::Tray tray = HubMainWindow::Tray::absent)
        : window(
              new QWidget, [this] { ++update_checks; }, [this] { ++quits; }, nullptr, tray) {}
    // Both counters are declared before window, so they are set to 0 before it is constructed and
    // still exist while it is destroyed, when a late callback could reach them.
    int update_checks = 0;
    int quits = 0;
    NotingWindow window;
};

// Menu texts, a separator as "-".
QStringList texts(const QMenu* menu) {
    // Keeps the menu's order and the "&" of the mnemonics, so a comparison also notices a moved
    // entry or a changed shortcut letter.
    QStringList result;
    for (const QAction* action : menu->actions())
        result << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return result;
}

// The text must match exactly, with "&" and "…" included. The first match wins and an unknown text
// gives null, which the tests trigger without a check, so a renamed entry has to be renamed in
// them too.
QAction* item(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Goes through the menu bar's actions, since a menu's title is the text of its action there. An
// unknown title gives null.
QMenu* menu_named(const HubMainWindow& window, const QString& title) {
    for (QAction* action : window.menuBar()->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

// Runs the command inside an event loop while the script answers its boxes.
std::vector<SeenBox> boxes_of(const std::function<void()>& command, int expected = 1) {
    // Shared, because the script's steps write into the list while this function reads it
    // afterwards.
    auto seen = std::make_shared<std::vector<SeenBox>>();
    // Each expected box gets the same default answer. The script has to exist before the command
    // runs, as a modal box holds the command up until it is answered.
    std::vector<ModalScript::Step> steps(expected, answer_box(seen));
    ModalScript script(steps);
    run_in_loop(command);
    QTest::qWait(20); // any box the command should not have opened is caught here
    EXPECT_EQ(script.unexpected(), 0);
    // Returns a copy of what was noted. Callers check its size before they index it, since a
    // command may have opened no box at all.
    return *seen;
}

TEST(MainWindow, TitleMenusAndStatusBarAreAsTheOperatorSeesThem) {
    Window w;
    HubMainWindow& window = w.window;
    EXPECT_EQ(window.windowTitle(), "ZentavoHQ Server " + VERSION);
    EXPECT_EQ(window.styleSheet(), theme::menubar_qss());

    QStringList titles;
    for (const QAction* action : window.menuBar()->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Web Dashboard", "&Help"}));
    EXPECT_EQ(texts(menu_named(window, "&File")), (QStringList{"Hide to Tray", "-", "&Quit"}));
    EXPECT_EQ(texts(menu_named(window, "&Web Dashboard")),
              (QStringList{"Open in Browser", "Copy Link (for phone / other PC)…"}));
    EXPECT_EQ(texts(menu_named(window, "&Help")),
              (QStringList{"Check for Updates…", "Connect a Gaming PC…", "-", "About ZentavoHQ"}));

    // trigger() calls the connected code directly, so the counter can be read on the next line
    // without running an event loop.
    item(menu_named(window, "&Help"), "Check for Updates…")->trigger();
    EXPECT_EQ(w.update_checks, 1);

    EXPECT_EQ(window.connection_status(), "Starting…");
    window.set_connection_status("Server at 10.0.0.5:48011  ·  0/0 gaming PCs connected");
    EXPECT_EQ(window.connection_status(), "Server at 10.0.0.5:48011  ·  0/0 gaming PCs connected");
    EXPECT_EQ(window.version_label()->text(), "v" + VERSION);
    EXPECT_TRUE(window.version_label()->styleSheet().contains(theme::MUTED));
    // "No update" is shown as an empty text, not by hiding the label, and switching the notice off
    // must bring the empty text back.
    EXPECT_TRUE(window.update_label()->text().isEmpty());
    EXPECT_TRUE(window.update_label()->styleSheet().contains(theme::SELECT));
    window.set_update_available(true);
    EXPECT_EQ(window.update_label()->text(), "● Update available");
    window.set_update_available(false);
    EXPECT_TRUE(window.update_label()->text().isEmpty());
}

TEST(MainWindow, WebCommandsSayTheCompanionIsNotRunningUntilGivenItsAddress) {
    Window w;
    // A known text on the clipboard makes it visible if a command copies something although there
    // is no link yet.
    QGuiApplication::clipboard()->setText("before");
    for (const char* command : {"Open in Browser", "Copy Link (for phone / other PC)…"}) {
        const auto seen =
            boxes_of([&] { item(menu_named(w.window, "&Web Dashboard"), command)->trigger(); });
        ASSERT_EQ(seen.size(), 1u) << command;
        EXPECT_EQ(seen[0].title, "Web Dashboard");
        EXPECT_EQ(seen[0].text, NOT_RUNNING);
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

    // From here on the address is known, so the same copy command fills the clipboard and its box
    // repeats the link. It is called directly this time, not through the menu.
    w.window.set_web_url("http://10.0.0.5:48080/");
    const auto seen = boxes_of([&] { w.window.copy_web_link(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Link copied");
    EXPECT_EQ(seen[0].text, "The web dashboard link is copied to your clipboard. Open it in any "
                            "browser on a phone or PC connected to the same network:\n\n"
                            "http://10.0.0.5:48080/");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://10.0.0.5:48080/");
}

TEST(MainWindow, HelpAndAboutBoxesSayWhatTheyShould) {
    Window w;
    // The menu entry is triggered inside boxes_of() because its box blocks until the script
    // answers it. The variable is reused for the About box below.
    auto seen =
        boxes_of([&] { item(menu_named(w.window, "&Help"), "Connect a Gaming PC…")->trigger(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Connect a Gaming PC");
    EXPECT_EQ(seen[0].text,
              "<b>To meter a gaming PC:</b><br><br>1.  Install <b>ZentavoHQ Agent</b> on that "
              "PC. That's it — no secret, no setup, nothing to enter.<br>2.  The Agent finds "
              "this Server on the LAN by itself, locks the PC, and appears on the <b>PCs</b> "
              "page — give it a number and a name there, then <b>Assign</b>.<br>3.  Its tile on "
              "the <b>Dashboard</b> then carries that number: click the tile to start a "
              "session.<br><br>Both PCs must be on the same local network.");
    EXPECT_FALSE(seen[0].text.contains("Client")) << "the agent has one name throughout";

    seen = boxes_of([&] { item(menu_named(w.window, "&Help"), "About ZentavoHQ")->trigger(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "About ZentavoHQ");
    // The text is rich text, so the ampersand has to be written as an entity and line breaks as
    // tags.
    EXPECT_EQ(seen[0].text, "<b>ZentavoHQ Server</b><br>Version " + VERSION +
                                "<br><br>LAN time &amp; billing control for gaming zones.");
}

// With no icon to come back from, closing must be accepted, so close() returns true, and the quit
// callable runs exactly once.
TEST(MainWindow, WithoutATrayClosingEndsTheProgram) {
    Window w(HubMainWindow::Tray::absent);
    EXPECT_EQ(w.window.tray_icon(), nullptr);
    w.window.show();
    EXPECT_TRUE(w.window.close());
    EXPECT_EQ(w.quits, 1);
    EXPECT_FALSE(w.window.isVisible());
}

TEST(MainWindow, WithoutATrayHideToTrayMinimisesSoTheWindowCanComeBack) {
    Window w(HubMainWindow::Tray::absent);
    w.window.show();
    item(menu_named(w.window, "&File"), "Hide to Tray")->trigger();
    EXPECT_TRUE(w.window.balloons.empty());
    // Qt counts a minimised window as visible, so both checks hold together: the window was
    // minimised, not hidden. No balloon is expected, as there is no icon it could point to.
    EXPECT_TRUE(w.window.isMinimized());
    EXPECT_TRUE(w.window.isVisible());
    EXPECT_EQ(w.quits, 0);
}

TEST(MainWindow, TheSystemDecidesAboutTheTray) {
    Window w(HubMainWindow::Tray::system);
    // Compares with what Qt reports instead of a fixed answer, so the test holds on desktops with
    // and without a tray.
    EXPECT_EQ(w.window.tray_icon() != nullptr, QSystemTrayIcon::isSystemTrayAvailable());
}

TEST(MainWindow, WithATrayClosingHidesAndTheTrayBringsTheWindowBack) {
    Window w(HubMainWindow::Tray::present);
    QSystemTrayIcon* tray = w.window.tray_icon();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->isVisible());
    EXPECT_EQ(tray->toolTip(), "ZentavoHQ Server");
    EXPECT_EQ(texts(w.window.tray_menu()),
              (QStringList{"Open ZentavoHQ Server", "Open Web Dashboard", "Check for Updates…", "-",
                           "Quit"}));
    EXPECT_EQ(tray->contextMenu(), w.window.tray_menu());

    w.window.showMaximized();
    // close() returns false because the window refuses the close event and hides itself instead;
    // the quit counter must stay at 0 and the icon must stay visible.
    EXPECT_FALSE(w.window.close());
    EXPECT_FALSE(w.window.isVisible());
    EXPECT_EQ(w.quits, 0);
    EXPECT_TRUE(tray->isVisible());
    // ASSERT, not EXPECT, because the next lines index the list. Exactly one balloon is expected
    // for one close.
    ASSERT_EQ(w.window.balloons.size(), 1u);
    EXPECT_EQ(w.window.balloons[0].title, "ZentavoHQ Server");
    EXPECT_EQ(w.window.balloons[0].text,
              "Still running -- sessions keep metering. Right-click the tray icon to quit.");
    EXPECT_EQ(w.window.balloons[0].milliseconds, 4000);

    // The window was maximised before it was closed. Showing it again must keep that state and not
    // fall back to the normal size.
    item(w.window.tray_menu(), "Open ZentavoHQ Server")->trigger();
    EXPECT_TRUE(w.window.isVisible());
    EXPECT_TRUE(w.window.isMaximized()) << "back as it was hidden";
    EXPECT_FALSE(w.window.isMinimized());

    // A click on the icon brings it back too; a context-menu activation does not.
    w.window.hide();
    // Emitting the signal stands in for a real click, which the test cannot make. The window is
    // hidden again before each kind of click, so that each must bring it back by itself.
    emit tray->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(w.window.isVisible());
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.window.isVisible());
    w.window.hide();
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(w.window.isVisible());

    item(w.window.tray_menu(), "Check for Updates…")->trigger();
    EXPECT_EQ(w.update_checks, 1);
}

TEST(MainWindow, QuitEndsTheProgramEvenWithATrayAndRemovesTheIcon) {
    // Each way of quitting needs a window of its own, as a quit hides the window and removes the
    // icon. No session count is set here, so the quit goes ahead without a question.
    for (const bool from_tray : {false, true}) {
        Window w(HubMainWindow::Tray::present);
        w.window.show();
        QAction* quit = from_tray ? item(w.window.tray_menu(), "Quit")
                                  : item(menu_named(w.window, "&File"), "&Quit");
        quit->trigger();
        EXPECT_EQ(w.quits, 1) << from_tray;
        EXPECT_FALSE(w.window.isVisible());
        EXPECT_FALSE(w.window.tray_icon()->isVisible());
    }
}

TEST(MainWindow, TheTrayBringsTheWindowBackInTheSizeAndStateItWasHiddenIn) {
    const struct {
        const char* name;
        // Brings the window into the state it is to be hidden in.
        std::function<void(QWidget&)> leave;
        bool maximised;
    } cases[] = {
        {"maximised", [](QWidget& window) { window.showMaximized(); }, true},
        {"normal",
         [](QWidget& window) {
             // Back to normal first, so that the new size applies to the normal window and not to
             // a maximised one.
             window.showNormal();
             window.resize(640, 420);
         },
         false},
        {"minimised from maximised",
         [](QWidget& window) {
             window.showMaximized();
             // The window must come back maximised: being minimised is dropped on return, but the
             // state underneath is kept.
             window.showMinimized();
         },
         true},
    };
    for (const auto& c : cases) {
        Window w(HubMainWindow::Tray::present);
        c.leave(w.window);
        // Window state and size changes can arrive as events, so they are let through before the
        // size is recorded.
        QApplication::processEvents();
        const QSize size = w.window.size();
        w.window.hide_to_tray();
        EXPECT_FALSE(w.window.isVisible()) << c.name;
        emit w.window.tray_icon()->activated(QSystemTrayIcon::Trigger);
        QApplication::processEvents();
        EXPECT_TRUE(w.window.isVisible()) << c.name;
        EXPECT_FALSE(w.window.isMinimized()) << c.name;
        EXPECT_EQ(w.window.isMaximized(), c.maximised) << c.name;
        // Only a normal window has to return to its exact size; for a maximised one the state
        // checked above is enough.
        if (!c.maximised) {
            EXPECT_EQ(w.window.size(), size) << c.name;
        }
    }
}

TEST(MainWindow, TheNextRunOpensTheWindowAsTheLastOneLeftIt) {
    TempDir dir;
    const QString state = dir.file("window.ini");
    {
        // Each run is a block of its own, so one window is gone before the next reads the file
        // they share.
        Window first(HubMainWindow::Tray::present);
        // Names the file before show_as_last_left(), which needs it to know the earlier state. The
        // file does not exist yet, so this run takes the default and opens maximised.
        first.window.remember_state_in(state);
        first.window.show_as_last_left();
        EXPECT_TRUE(first.window.isMaximized()) << "the first run fills the screen";
        first.window.showNormal();
        first.window.resize(700, 480);
        QApplication::processEvents();
        // Quits as an operator would, after the resize has been processed, so that 700 x 480 is
        // what the second run finds.
        first.window.quit_app();
    }
    {
        Window second(HubMainWindow::Tray::present);
        second.window.remember_state_in(state);
        second.window.show_as_last_left();
        QApplication::processEvents();
        EXPECT_TRUE(second.window.isVisible());
        EXPECT_FALSE(second.window.isMaximized());
        EXPECT_EQ(second.window.size(), QSize(700, 480));
        // Hidden to the tray maximised, then ended without a Quit (a power cut).
        second.window.showMaximized();
        QApplication::processEvents();
        // quit_app() is not called in this run, so the maximised state must reach the file without
        // it; the third window is maximised only if it did.
        second.window.hide_to_tray();
    }
    Window third(HubMainWindow::Tray::present);
    third.window.remember_state_in(state);
    third.window.show_as_last_left();
    EXPECT_TRUE(third.window.isMaximized());
}

TEST(MainWindow, QuittingWhileSessionsRunAsksFirstAndNoKeepsTheConsoleRunning) {
    const auto from_file_menu = [](HubMainWindow& window) {
        item(menu_named(window, "&File"), "&Quit")->trigger();
    };
    const auto from_tray = [](HubMainWindow& window) {
        item(window.tray_menu(), "Quit")->trigger();
    };
    const auto close_button = [](HubMainWindow& window) { window.close(); };
    const struct {
        const char* name;
        HubMainWindow::Tray tray;
        std::function<void(HubMainWindow&)> quit;
        // A number below 0 makes the callable throw instead of returning, and the window must then
        // ask with a text that gives no count.
        int sessions;                       // below 0: the count cannot be read
        QMessageBox::StandardButton answer; // NoButton: no question expected
        const char* asked;
    } cases[] = {
        {"no session", HubMainWindow::Tray::present, from_file_menu, 0, QMessageBox::NoButton, ""},
        {"file menu, No", HubMainWindow::Tray::present, from_file_menu, 2, QMessageBox::No,
         "2 sessions are running. Quit anyway?"},
        {"tray, No", HubMainWindow::Tray::present, from_tray, 1, QMessageBox::No,
         "1 session is running. Quit anyway?"},
        {"tray, Yes", HubMainWindow::Tray::present, from_tray, 3, QMessageBox::Yes,
         "3 sessions are running. Quit anyway?"},
        {"close button without a tray, No", HubMainWindow::Tray::absent, close_button, 1,
         QMessageBox::No, "1 session is running. Quit anyway?"},
        {"a count the store cannot give, No", HubMainWindow::Tray::present, from_file_menu, -1,
         QMessageBox::No, "Sessions may be running. Quit anyway?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(c.tray);
        // The number is copied into the lambda, so the callable does not depend on the loop
        // variable.
        w.window.set_session_count([sessions = c.sessions] {
            if (sessions < 0)
                throw std::runtime_error("database is locked");
            return sessions;
        });
        w.window.show();
        const bool asks = c.answer != QMessageBox::NoButton;
        auto seen = std::make_shared<std::vector<SeenBox>>();
        {
            // Without a question to expect, the script has no steps, and a box that opens all the
            // same is counted as unexpected.
            ModalScript script(asks ? std::vector<ModalScript::Step>{answer_box(seen, c.answer)}
                                    : std::vector<ModalScript::Step>{});
            run_in_loop([&] { c.quit(w.window); });
            QTest::qWait(20);
            EXPECT_EQ(script.unexpected(), 0);
        }
        // The program ends if nothing was asked or the answer was Yes. For "tray, No" this is
        // false, so the quit counter must be 0 and both window and icon must still be visible.
        const bool quits = !asks || c.answer == QMessageBox::Yes;
        EXPECT_EQ(w.quits, quits ? 1 : 0);
        EXPECT_EQ(w.window.isVisible(), !quits);
        // The case without a tray has no icon, so the pointer is tested first.
        if (w.window.tray_icon()) {
            EXPECT_EQ(w.window.tray_icon()->isVisible(), !quits);
        }
        ASSERT_EQ(seen->size(), asks ? 1u : 0u);
        // With no question noted, seen is empty and at(0) below would throw.
        if (!asks)
            continue;
        EXPECT_EQ(seen->at(0).title, "Quit ZentavoHQ Server?");
        // Only the start is compared, because the box goes on after the question; singular and
        // plural differ there, as in "1 session is" and "2 sessions are".
        EXPECT_TRUE(seen->at(0).text.startsWith(c.asked)) << seen->at(0).text.toStdString();
        EXPECT_TRUE(seen->at(0).text.contains("The sessions keep their time, and the PCs stay "
                                              "locked or unlocked as they are."));
    }
    // A later Quit is asked again: No did not leave the window half way to quitting.
    Window w(HubMainWindow::Tray::present);
    w.window.set_session_count([] { return 1; });
    w.window.show();
    // Two rounds on the same window: the second box appears only if the first No left nothing
    // behind that counts as already confirmed.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::No}) {
        auto seen = std::make_shared<std::vector<SeenBox>>();
        ModalScript script({answer_box(seen, answer)});
        run_in_loop([&] { w.window.quit_app(); });
        EXPECT_EQ(seen->size(), 1u);
    }
    // No script is running here, so closing with a tray must hide the window without a question,
    // even though a session is running.
    EXPECT_FALSE(w.window.close()) << "the close button hides to the tray again";
    EXPECT_EQ(w.quits, 0);
}

} // namespace
