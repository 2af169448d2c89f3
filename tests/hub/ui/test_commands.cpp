#include "console_driver.h"
#include "core/formatting.h"
#include "core/protocol.h"
#include "hub/agent_client.h"
#include "hub/agents/agent_server.h"
#include "hub/controllers/packages_controller.h"
#include "hub/controllers/requests_controller.h"
#include "hub/sessions/session_engine.h"
#include "hub/store/database.h"
#include "hub/ui/dashboard/dashboard_grid.h"
#include "hub/ui/dashboard/message_dialog.h"
#include "hub/ui/dashboard/start_session_dialog.h"
#include "hub/ui/dashboard/tile.h"
#include "hub/ui/shell/hub_gui.h"
#include "hub/ui/till/settle_box.h"
#include "print_qt.h"
#include "support/temp_dir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

namespace viewmodel = zentavo::viewmodel;

namespace {

namespace core = zentavo::core;
namespace hub = zentavo::hub;
namespace ui = zentavo::ui;
namespace controllers = zentavo::controllers;
namespace zt = zentavo::testing;
using ui::HubGui;
using ui::StartSessionDialog;
using viewmodel::TileState;
using zt::AgentClient;
using zt::answer_box;
using zt::ModalScript;
using zt::run_in_loop;
using zt::SeenBox;

// A running session's menu while no operator's lock holds it; a lock swaps Lock for Unlock.
const QStringList SESSION_MENU = {"End and settle", "Extend +10 min", "Extend +30 min",
                                  "Extend +60 min", "Lock",           "Send message…"};

// The label is what pc_label gives for the PC, so callers pass a name such as "Bar 1" or "PC "
// with the record id.
QString confirm_text(const QString& label) {
    return "End and settle the session on " + label +
           "?\n\nThis stops the timer and settles the bill. The PC then locks until you start a "
           "new session.";
}

// A step that notes the menu's items, then picks the one with that text (none: closes it). The
// title above the items, which names the PC, goes to `title` when given.
ModalScript::Step pick(const std::shared_ptr<QStringList>& items, const QString& choice,
                       const std::shared_ptr<QString>& title = nullptr) {
    return [items, choice, title](QWidget* widget) {
        auto* menu = qobject_cast<QMenu*>(widget);
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            if (!action->isEnabled()) {
                if (title)
                    *title = action->text();
                continue;
            }
            *items << action->text();
        }
        for (QAction* action : menu->actions())
            if (action->text() == choice)
                action->trigger();
        menu->close();
    };
}

// What a settle box said, kept for the test to compare after it closed.
struct SeenSettle {
    // Plain copies of the texts and the summary, so nothing here points into the box, which may be
    // gone by the time the test looks.
    QString title;
    QString heading;
    ui::SettleSummary summary;
};

// A step that notes the settle box's contents, then presses OK.
ModalScript::Step read_settle_box(const std::shared_ptr<std::optional<SeenSettle>>& seen) {
    return [seen](QWidget* widget) {
        auto* box = qobject_cast<ui::SettleBox*>(widget);
        ASSERT_NE(box, nullptr) << widget->windowTitle().toStdString();
        *seen = SeenSettle{box->windowTitle(), box->findChild<QLabel*>("settleHeading")->text(),
                           box->summary()};
        box->accept();
    };
}

// The figure of the breakdown line with that caption; empty when there is none.
QString figure_of(const ui::SettleSummary& summary, const QString& caption) {
    for (const ui::SettleLine& line : summary.breakdown)
        if (line.caption == caption)
            return line.figure;
    // An empty figure equals none of the texts the tests expect, so a missing line fails the
    // comparison just as a wrong figure does.
    return {};
}

// A live hub on loopback with the console's command object over it: a real store file, the
// agent server, the engine, a model whose clock a test may move ahead, and the wall.
class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("ZENTAVOHQ_ADMIN_PASSWORD", "test-password");
        store.ensure_defaults();
        server.start();
        // The handler can be set after start() because no agent connects before the test body
        // calls connect_agent. Without it the engine would not see what agents send.
        server.on_message = [this](std::int64_t pc_id, const core::Message& message) {
            engine.handle_agent_message(pc_id, message);
        };
        // The expected texts write money as "Rs", so the currency is fixed here rather than left
        // to whatever was set before.
        core::set_currency("PKR");
    }

    // A connected agent; its PC id.
    std::int64_t connect_agent(const std::string& mac) {
        // Clients are kept in the order they connected, which is the index that agent() and
        // frame() take. Holding them also keeps the connections open; clearing the vector is how a
        // test drops them.
        agents.push_back(std::make_unique<AgentClient>(server.bound_port()));
        const std::string welcome =
            agents.back()->hello(zt::hello_payload(mac, store.get_setting("zone_secret", "")));
        // Waiting for the WELCOME reply means the hub has handled the hello, so the lookup by MAC
        // below finds the PC's record.
        EXPECT_NE(welcome.find("WELCOME"), std::string::npos);
        return store.get_pc_by_mac(mac)->id;
    }
    AgentClient& agent(std::size_t index = 0) { return *agents.at(index); }

    // The PC's tile as the wall shows it now.
    ui::PcTile* tile(std::int64_t pc_id) {
        // The refresh comes first so that the tile reflects the store and clock at this moment. It
        // reads the store, so a test that breaks the store must fetch its tile beforehand. An id
        // without a tile makes at() throw.
        gui.refresh();
        return grid.tiles().at(pc_id);
    }

    // Clicks the tile inside a running event loop while the script answers what opens, and
    // lets the loop run until `done` holds.
    bool click(
        std::int64_t pc_id, std::vector<ModalScript::Step> steps,
        const std::function<bool()>& done = [] { return true; }) {
        // The tile is fetched before the script starts and the loop runs, so the click lands on a
        // card drawn from current data.
        ui::PcTile* card = tile(pc_id);
        ModalScript script(std::move(steps));
        // The loop ends only when the test's condition holds and no console task is still running,
        // so the checks that follow do not race a command that is half done.
        const bool reached = run_in_loop([card] { QTest::mouseClick(card, Qt::LeftButton); },
                                         [&] { return done() && gui.running_tasks() == 0; });
        // A little extra time lets a late window appear, so that it is counted as unexpected here
        // instead of leaking into the next step of the test.
        QTest::qWait(20);
        EXPECT_TRUE(script.finished()) << "a window the test waited for did not open";
        EXPECT_EQ(script.unexpected(), 0) << "a window opened that the test did not expect";
        return reached;
    }

    // The next frame of that type the agent receives, skipping others; none after a while (by
    // default a guard against a hang, not a speed target).
    std::optional<core::Message> frame(const char* type, std::size_t index = 0,
                                       int timeout_ms = 5000) {
        QDeadlineTimer deadline(timeout_ms);
        // Frames of other types are read and thrown away, so calls must follow the order of
        // sending. After an extend and a lock, asking for LOCK first would discard the EXTEND, and
        // a later call for EXTEND would find nothing.
        while (!deadline.hasExpired()) {
            // The remaining time can reach zero between the loop's check and this call, so the
            // wait is held to at least 1 ms.
            const std::string line = agent(index).next_line(
                static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
            // An empty line means that nothing came in the time left, so the search stops. A test
            // that expects no frame thus waits out the whole timeout, which is why such tests pass
            // 100 or 200 ms instead of the default 5000.
            if (line.empty())
                break;
            core::Message message = core::decode(line);
            if (message.type == type)
                return message;
        }
        return std::nullopt;
    }

    // "End and settle" from the tile's menu, Yes to the confirmation; what the settle box said
    // (none when it did not open). The menu's items go to `items` when given.
    std::optional<SeenSettle> end_and_settle(std::int64_t pc_id, QStringList* items = nullptr) {
        auto menu = std::make_shared<QStringList>();
        auto boxes = std::make_shared<std::vector<SeenBox>>();
        auto settled = std::make_shared<std::optional<SeenSettle>>();
        // Three windows must open in this order: menu, confirmation, settle box. The loop waits
        // for the last one, so on return the session has been settled and its summary copied.
        click(pc_id,
              {pick(menu, "End and settle"), answer_box(boxes, QMessageBox::Yes),
               read_settle_box(settled)},
              [&] { return settled->has_value(); });
        if (items)
            *items = *menu;
        return *settled;
    }

    // A session stays open until it is ended. One whose time has run out, and whose tile says
    // "locked", is still returned here, so tests can read its id after moving the clock.
    std::optional<hub::Session> open_session(std::int64_t pc_id) {
        return store.get_active_session(pc_id);
    }

    zt::TempDir dir;
    hub::Database store{dir.file_std("hub.sqlite")};
    hub::AgentServer server{store, core::zone_secret(), "127.0.0.1", 0};
    double clock_ahead = 0.0;
    hub::SessionEngine engine{store, server, [this] { return hub::system_now() + clock_ahead; }};
    viewmodel::DashboardModel model{store, server, engine,
                                    [this] { return hub::system_now() + clock_ahead; }};
    ui::DashboardGrid grid;
    controllers::PackagesController packages{store};
    controllers::RequestsController requests{engine, viewmodel::SessionActions(engine), store};
    HubGui gui{model,
               grid,
               viewmodel::SessionActions(engine),
               {.requests = &requests, .packages = &packages, .store = &store}};
    std::vector<std::unique_ptr<AgentClient>> agents;
};

TEST_F(Commands, OfflineTileAndUnlistedPcOpenNothing) {
    // The record is made directly in the store and no agent ever connects for it, which is what
    // makes the tile offline.
    const std::int64_t offline = store.resolve_or_create("02:00:00:00:00:51", "hw", "host").id;
    ASSERT_EQ(model.tile_states().at(0).status, "offline");
    click(offline, {});
    // No PC has the id 9999, so this covers a tile id that reaches the console without a matching
    // PC.
    run_in_loop([this] { gui.on_tile(9999); });
    EXPECT_EQ(zt::next_modal(), nullptr);
}

// Three packages are created and the middle one is retired, so the list must skip it without
// leaving a gap. Index 1 is then "Quick", and the session must carry that package's id and its 30
// minutes.
TEST_F(Commands, IdleTileOpensTheStartDialogWithTheRateAndTheActivePackages) {
    const std::int64_t pc = connect_agent("02:00:00:00:00:01");
    store.set_pc_rate(pc, 130);
    packages.create("Evening", 180, 500);
    const auto retired = packages.create("Old", 60, 50);
    packages.deactivate(retired.id);
    const auto quick = packages.create("Quick", 30, 90);

    // With both a number and a name set, the dialog's title must use the name.
    store.assign_pc_number(pc, 3, "Corner");

    QStringList modes, package_texts;
    QString title;
    int shown_rate = 0;
    click(pc, {[&](QWidget* widget) {
              auto* dialog = qobject_cast<StartSessionDialog*>(widget);
              ASSERT_NE(dialog, nullptr);
              title = dialog->windowTitle();
              shown_rate = dialog->rate_box()->value();
              for (int i = 0; i < dialog->mode_box()->count(); ++i)
                  modes << dialog->mode_box()->itemText(i);
              for (int i = 0; i < dialog->package_box()->count(); ++i)
                  package_texts << dialog->package_box()->itemText(i);
              // The mode is found by its data value, so this does not depend on the visible
              // caption or on the position, which shifts when the Package entry is absent.
              dialog->mode_box()->setCurrentIndex(dialog->mode_box()->findData("package"));
              dialog->package_box()->setCurrentIndex(1);
              dialog->accept();
          }},
          [&] { return open_session(pc).has_value(); });
    EXPECT_EQ(title, "Start session — Corner");
    EXPECT_EQ(shown_rate, 130);
    EXPECT_EQ(modes, (QStringList{"Rate", "Package", "Prepaid"}));
    EXPECT_EQ(package_texts, (QStringList{"Evening — 180 min · Rs 500", "Quick — 30 min · Rs 90"}));
    const auto session = open_session(pc);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->mode, "package");
    EXPECT_EQ(session->package_id, quick.id);
    // The PC's own rate is stored even for a package session, although the package has a price of
    // its own.
    EXPECT_EQ(session->rate_pkr, 130);
    EXPECT_EQ(session->planned_minutes, 30);
    EXPECT_TRUE(frame(core::START_SESSION));
}

// The mode box is left alone, so this also pins the default: pressing OK at once must give a rate
// session with the minutes and rate from the boxes.
TEST_F(Commands, WithoutActivePackagesTheDialogOffersRateAndPrepaidAndOkStartsARateSession) {
    const std::int64_t pc = connect_agent("02:00:00:00:00:02");
    QStringList modes;
    click(pc, {[&](QWidget* widget) {
              auto* dialog = qobject_cast<StartSessionDialog*>(widget);
              ASSERT_NE(dialog, nullptr);
              for (int i = 0; i < dialog->mode_box()->count(); ++i)
                  modes << dialog->mode_box()->itemText(i);
              dialog->minutes_box()->setValue(45);
              dialog->rate_box()->setValue(80);
              dialog->accept();
          }},
          [&] { return open_session(pc).has_value(); });
    EXPECT_EQ(modes, (QStringList{"Rate", "Prepaid"}));
    const auto session = open_session(pc);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->mode, "rate");
    EXPECT_EQ(session->planned_minutes, 45);
    EXPECT_EQ(session->rate_pkr, 80);
}

TEST_F(Commands, CancelInTheStartDialogStartsNothing) {
    const std::int64_t pc = connect_agent("02:00:00:00:00:03");
    click(pc, {[](QWidget* widget) {
              ASSERT_NE(qobject_cast<StartSessionDialog*>(widget), nullptr);
              qobject_cast<QDialog*>(widget)->reject();
          }});
    // Both sides are checked, since a start could show up as a session in the store or as a frame
    // to the agent.
    EXPECT_FALSE(open_session(pc));
    EXPECT_FALSE(frame(core::START_SESSION, 0, 200));
}

// Skips the dialog and hands its answer straight to the console. Each kind of answer gets its own
// PC, so a session started by one cannot hide what another did.
TEST_F(Commands, StartFromTheDialogsAnswerSchedulesTheMatchingStart) {
    const std::int64_t rate_pc = connect_agent("02:00:00:00:00:04");
    const std::int64_t prepaid_pc = connect_agent("02:00:00:00:00:05");
    const std::int64_t empty_package_pc = connect_agent("02:00:00:00:00:06");
    const std::int64_t unknown_pc = connect_agent("02:00:00:00:00:07");
    run_in_loop(
        [&] {
            gui.start_session_on(rate_pc, {.mode = "rate", .minutes = 20, .rate_pkr = 60});
            gui.start_session_on(
                prepaid_pc,
                {.mode = "prepaid", .minutes = 90, .rate_pkr = 100, .prepaid_amount = 250});
            // A package answer without an id and one with id 0 must both start nothing. They share
            // a PC because neither may leave a session behind.
            gui.start_session_on(empty_package_pc, {.mode = "package", .rate_pkr = 100});
            gui.start_session_on(empty_package_pc,
                                 {.mode = "package", .rate_pkr = 100, .package_id = 0});
            // A mode the console does not know must be dropped and not treated as a rate session.
            gui.start_session_on(unknown_pc, {.mode = "weekly", .minutes = 20, .rate_pkr = 60});
        },
        [&] { return gui.running_tasks() == 0; });
    const auto rate = open_session(rate_pc);
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->planned_minutes, 20);
    const auto prepaid = open_session(prepaid_pc);
    ASSERT_TRUE(prepaid);
    EXPECT_EQ(prepaid->mode, "prepaid");
    EXPECT_EQ(prepaid->planned_minutes, 90);
    EXPECT_EQ(prepaid->prepaid_amount, 250);
    EXPECT_FALSE(open_session(empty_package_pc));
    EXPECT_FALSE(open_session(unknown_pc));
}

TEST_F(Commands, RunningTilesOfEveryStatusGetTheSameSixItemMenu) {
    const std::int64_t pc = connect_agent("02:00:00:00:00:08");
    engine.start_session(pc, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    struct Case {
        const char* status;
        double clock_ahead;
    };
    for (const Case& c : {Case{"active", 0.0}, Case{"warning", 3300.0}, Case{"locked", 3700.0}}) {
        clock_ahead = c.clock_ahead;
        ASSERT_EQ(model.tile_states().at(0).status, c.status);
        auto items = std::make_shared<QStringList>();
        auto title = std::make_shared<QString>();
        click(pc, {pick(items, "", title)});
        EXPECT_EQ(*items, SESSION_MENU) << c.status;
        EXPECT_EQ(*title, QStringLiteral("PC #%1").arg(pc)) << c.status;
    }
    EXPECT_EQ(store.total_extension_minutes(open_session(pc)->id), 0);
}

// The frames are read in the order the commands were given, EXTEND, LOCK, UNLOCK, because frame()
// discards what it skips.
TEST_F(Commands, ExtendLockAndUnlockFromTheMenuReachTheAgent) {
    const std::int64_t pc = connect_agent("02:00:00:00:00:09");
    engine.start_session(pc, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    const std::int64_t session = open_session(pc)->id;

    auto items = std::make_shared<QStringList>();
    // The store is the signal to wait for, so the total is not read before the extension has been
    // recorded.
    click(pc, {pick(items, "Extend +30 min")},
          [&] { return store.total_extension_minutes(session) > 0; });
    EXPECT_EQ(store.total_extension_minutes(session), 30);
    const auto extend = frame(core::EXTEND);
    ASSERT_TRUE(extend);

    click(pc, {pick(items, "Lock")});
    EXPECT_TRUE(frame(core::LOCK));
    click(pc, {pick(items, "Unlock")});
    EXPECT_TRUE(frame(core::UNLOCK));

    // Two quick commands both run, in order, and add up.
    run_in_loop(
        [&] {
            gui.extend_pc(pc, 10);
            gui.extend_pc(pc, 10);
        },
        [&] { return gui.running_tasks() == 0; });
    // The 30 minutes from the menu plus twice 10 make 50. If the second quick command replaced or
    // blocked the first, the total would be 40.
    EXPECT_EQ(store.total_extension_minutes(session), 50);
}

TEST_F(Commands, ALockFromTheMenuMarksTheTileUntilItIsUnlocked) {
    const std::int64_t pc = connect_agent("02:00:00:00:00:21");
    engine.start_session(pc, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    // Fetches the tile again on each call, so each reading follows a refresh. A hidden label
    // counts as empty, whatever text it still holds.
    const auto remark = [&] {
        const auto* label = tile(pc)->findChild<QLabel*>("remark");
        return label->isHidden() ? QString() : label->text();
    };
    EXPECT_EQ(remark(), "");
    auto items = std::make_shared<QStringList>();
    click(pc, {pick(items, "Lock")});
    EXPECT_EQ(remark(), "Locked by operator");
    EXPECT_EQ(tile(pc)->toolTip(), "Locked by operator");
    click(pc, {pick(items, "Unlock")});
    EXPECT_EQ(remark(), "");
}

// What a cashier reads off each kind of tile, and what its click offers.
TEST_F(Commands, TilesShowTheirNumberTermsAndRequestAndOfferOnlyTheActionsThatApply) {
    const std::int64_t evening = packages.create("Evening 2h", 120, 300).id;
    const viewmodel::SessionActions act(engine);
    const auto rate_session = [this](std::int64_t pc) {
        engine.start_session(pc, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    };
    struct Case {
        const char* what;
        bool connected;
        std::function<void(std::int64_t pc)> setup;
        const char* title;
        const char* terms;
        const char* request; // the mark's text; empty: no mark shown
        const char* caption;
        QStringList menu; // empty: the click opens no menu
    };
    const QStringList locked_menu = {"End and settle", "Extend +10 min", "Extend +30 min",
                                     "Extend +60 min", "Unlock",         "Send message…"};
    const std::vector<Case> cases = {
        {"rate", true, rate_session, "PC 1 · Corner", "Rate · Rs 100/hr", "", "", SESSION_MENU},
        {"package", true, [&](std::int64_t pc) { act.start_package(pc, evening, 100); },
         "PC 2 · Corner", "Package · Evening 2h", "", "", SESSION_MENU},
        {"prepaid", true, [&](std::int64_t pc) { act.start_prepaid(pc, 90, 100, 150); },
         "PC 3 · Corner", "Prepaid · Rs 150", "", "", SESSION_MENU},
        {"with a request", true,
         [&](std::int64_t pc) {
             rate_session(pc);
             agents.back()->send(core::REQUEST_EXTEND, {{"minutes", 30}});
             ASSERT_TRUE(
                 run_in_loop([] {}, [&] { return engine.pending_requests().contains(pc); }));
         },
         "PC 4 · Corner", "Rate · Rs 100/hr", "Asks +30 min", "", SESSION_MENU},
        {"locked", true,
         [&](std::int64_t pc) {
             rate_session(pc);
             engine.lock(pc);
         },
         "PC 5 · Corner", "Rate · Rs 100/hr", "", "", locked_menu},
        {"unlocked again", true,
         [&](std::int64_t pc) {
             rate_session(pc);
             engine.lock(pc);
             engine.unlock(pc);
         },
         "PC 6 · Corner", "Rate · Rs 100/hr", "", "", SESSION_MENU},
        {"offline", false, [](std::int64_t) {}, "PC 7 · Corner", "", "", "Offline", {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string mac = "02:00:00:00:01:0" + std::to_string(i);
        const std::int64_t pc =
            c.connected ? connect_agent(mac) : store.resolve_or_create(mac, "hw", "host").id;
        store.assign_pc_number(pc, std::int64_t(i) + 1, "Corner");
        c.setup(pc);
        ui::PcTile* card = tile(pc);
        const auto shown = [card](const char* name) {
            const auto* label = card->findChild<QLabel*>(name);
            return label->isHidden() ? QString() : label->text();
        };
        EXPECT_EQ(shown("number"), c.title) << c.what;
        EXPECT_EQ(shown("terms"), c.terms) << c.what;
        EXPECT_EQ(shown("request"), c.request) << c.what;
        EXPECT_EQ(shown("caption"), c.caption) << c.what;
        auto items = std::make_shared<QStringList>();
        if (c.menu.isEmpty())
            click(pc, {});
        else
            click(pc, {pick(items, "")});
        EXPECT_EQ(*items, c.menu) << c.what;
    }
}

TEST_F(Commands, SendMessageSendsOnlyATextAndCarriesTheSpeakFlag) {
    const std::int64_t pc = connect_agent("02:00:00:00:00:10");
    engine.start_session(pc, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    const auto type_message = [](const QString& text, bool speak) {
        return [text, speak](QWidget* widget) {
            auto* dialog = qobject_cast<ui::MessageDialog*>(widget);
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->windowTitle().startsWith("Send message — PC "));
            dialog->text_box()->setPlainText(text);
            dialog->speak_box()->setChecked(speak);
            dialog->accept();
        };
    };
    auto items = std::make_shared<QStringList>();
    // Nothing may be sent for an empty text, even with the speak flag on. If such a message came
    // later than the 200 ms wait, the next frame() would return it and its text would not match.
    click(pc, {pick(items, "Send message…"), type_message("", true)});
    EXPECT_FALSE(frame(core::MESSAGE, 0, 200));

    click(pc, {pick(items, "Send message…"), type_message("  Time is nearly up  ", true)});
    const auto message = frame(core::MESSAGE);
    ASSERT_TRUE(message);
    // The surrounding spaces must arrive unchanged: the text is not trimmed on its way to the
    // agent.
    EXPECT_EQ(message->payload["text"], "  Time is nearly up  ");
    EXPECT_EQ(message->payload["speak"], true);
}

TEST_F(Commands, EndAndSettleAsksFirstAndThenShowsWhatIsLeftToCollect) {
    const std::int64_t pc = connect_agent("02:00:00:00:00:11");
    store.assign_pc_number(pc, 1, "Bar 1");
    engine.start_session(
        pc, {.mode = "prepaid", .minutes = 60, .rate_pkr = 100, .prepaid_amount = 300});
    engine.extend_session(pc, 30);
    const std::int64_t session = open_session(pc)->id;
    auto items = std::make_shared<QStringList>();
    auto boxes = std::make_shared<std::vector<SeenBox>>();

    click(pc, {pick(items, "End and settle"), answer_box(boxes, QMessageBox::No)});
    ASSERT_EQ(boxes->size(), 1u);
    EXPECT_EQ(boxes->at(0).title, "End session");
    EXPECT_EQ(boxes->at(0).text, confirm_text("Bar 1"));
    EXPECT_TRUE(open_session(pc));

    const std::optional<SeenSettle> settled = end_and_settle(pc);
    EXPECT_FALSE(open_session(pc));
    ASSERT_TRUE(settled);
    const ui::SettleSummary& summary = settled->summary;
    EXPECT_EQ(settled->title, "Session settled");
    EXPECT_EQ(settled->heading, "Bar 1 — session ended.");
    // The 300 was paid at the start: only the extension's 50 is left.
    EXPECT_EQ(figure_of(summary, "Prepaid time (h:mm:ss)"), "1:00:00");
    EXPECT_EQ(figure_of(summary, "Extensions (h:mm:ss)"), "+0:30:00 · Rs 50");
    EXPECT_EQ(figure_of(summary, "Total"), "Rs 350");
    EXPECT_EQ(figure_of(summary, "Already paid"), "Rs 300");
    EXPECT_EQ(summary.collect, (ui::SettleLine{"To collect", "Rs 50"}));
    EXPECT_TRUE(summary.remarks.empty());
    const auto ended = store.get_session(session);
    ASSERT_TRUE(ended && ended->amount_pkr);
    EXPECT_EQ(*ended->amount_pkr, 350);
    EXPECT_TRUE(frame(core::END_SESSION));
}

TEST_F(Commands, SettlingPastTheAllowanceSaysTimeUpAndBillsOnlyTheAllowance) {
    const std::int64_t pc = connect_agent("02:00:00:00:00:18");
    engine.start_session(pc, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    clock_ahead = 90 * 60;
    EXPECT_TRUE(tile(pc)->findChild<QLabel*>("remark")->text().contains("Time up"));
    const std::optional<SeenSettle> settled = end_and_settle(pc);
    ASSERT_TRUE(settled);
    const ui::SettleSummary& summary = settled->summary;
    EXPECT_EQ(figure_of(summary, "Time billed (h:mm:ss)"), "1:00:00");
    EXPECT_EQ(figure_of(summary, "Rate"), "Rs 100/hr");
    EXPECT_EQ(summary.collect, (ui::SettleLine{"To collect", "Rs 100"}));
    ASSERT_EQ(summary.remarks.size(), 1u);
    EXPECT_TRUE(summary.remarks.at(0).startsWith("Time up")) << summary.remarks.at(0).toStdString();
}

TEST_F(Commands, ASessionEndedElsewhereMeanwhileSaysSoInsteadOfABill) {
    const std::int64_t pc = connect_agent("02:00:00:00:00:12");
    engine.start_session(pc, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    auto items = std::make_shared<QStringList>();
    auto boxes = std::make_shared<std::vector<SeenBox>>();
    click(pc,
          {pick(items, "End and settle"),
           [&](QWidget* widget) {
               engine.end_session(pc); // say, from the web companion
               answer_box(boxes, QMessageBox::Yes)(widget);
           },
           answer_box(boxes)},
          [&] { return boxes->size() == 2; });
    ASSERT_EQ(boxes->size(), 2u);
    EXPECT_EQ(boxes->at(0).text, confirm_text(QStringLiteral("PC #%1").arg(pc)));
    EXPECT_EQ(boxes->at(1).title, "Session already ended");
    EXPECT_EQ(boxes->at(1).text,
              QStringLiteral("PC #%1 — this session was already ended elsewhere, so there is "
                             "nothing to settle or collect here.")
                  .arg(pc));
}

TEST(CommandLabels, DialogsNameAPcByNameThenNumberThenRecordId) {
    struct Case {
        std::optional<std::int64_t> number;
        std::optional<std::string> name;
        const char* label;
    };
    const Case cases[] = {{3, "Bar 1", "Bar 1"},
                          {7, std::nullopt, "PC 7"},
                          {7, "", "PC 7"},
                          // The record id is no PC number: "PC 12" would name another PC.
                          {std::nullopt, std::nullopt, "PC #12"}};
    for (const Case& c : cases)
        EXPECT_EQ(HubGui::pc_label({.pc_id = 12, .pc_number = c.number, .name = c.name}), c.label);
}

TEST_F(Commands, AFailingCommandShowsWhyOnceItHasRun) {
    const std::int64_t running = connect_agent("02:00:00:00:00:13");
    store.assign_pc_number(running, 4, "");
    engine.start_session(running, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    const std::int64_t session = open_session(running)->id;
    const std::int64_t idle = connect_agent("02:00:00:00:00:15");
    store.assign_pc_number(idle, 5, "Corner");
    const std::int64_t gone = store.resolve_or_create("02:00:00:00:00:16", "hw", "host").id;

    struct Case {
        const char* command;
        std::function<void()> run;
        const char* title;
        QString text;
    };
    const Case cases[] = {
        {"a second start", [&] { gui.start_pc(running, 30, 100); }, "Could not start the session",
         QStringLiteral("PC 4 — PC %1 already has an active session").arg(running)},
        {"a start from the dialog's answer",
         [&] { gui.start_session_on(running, {.mode = "rate", .minutes = 5, .rate_pkr = 10}); },
         "Could not start the session",
         QStringLiteral("PC 4 — PC %1 already has an active session").arg(running)},
        {"a negative rate", [&] { gui.start_pc(idle, 30, -500); }, "Could not start the session",
         "Corner — rate must be a whole number from 0 to 1000000, got -500"},
        {"a prepaid start with a negative amount",
         [&] {
             gui.start_session_on(
                 idle, {.mode = "prepaid", .minutes = 30, .rate_pkr = 100, .prepaid_amount = -1});
         },
         "Could not start the session",
         "Corner — prepaid amount must be a whole number from 1 to 100000000, got -1"},
        {"an extension without a session", [&] { gui.extend_pc(idle, 10); },
         "Could not extend the session",
         "Corner — it has no open session (it may have been ended elsewhere)"},
        {"a message to a PC that is not connected", [&] { gui.send_message(gone, "hello"); },
         "Could not send the message",
         QStringLiteral("PC #%1 — its agent is not connected, so the message was not delivered")
             .arg(gone)},
        {"approving a request that is gone", [&] { gui.approve_request(idle); },
         "Could not approve the request",
         QStringLiteral("Corner — PC %1 has no pending request").arg(idle)},
        {"locking a PC whose agent is away", [&] { gui.lock_pc(gone); }, "Could not lock the PC",
         QStringLiteral("PC #%1 — PC %1 is not connected").arg(gone)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto boxes = std::make_shared<std::vector<SeenBox>>();
        ModalScript script({answer_box(boxes)});
        run_in_loop(c.run, [&] { return gui.running_tasks() == 0; });
        ASSERT_EQ(boxes->size(), 1u);
        EXPECT_EQ(boxes->at(0).title, c.title);
        EXPECT_EQ(boxes->at(0).text, c.text);
    }
    EXPECT_EQ(open_session(running)->id, session);
    EXPECT_FALSE(open_session(idle));
}

// The script is empty and lives through the whole test, so any window that opens, in or out of a
// loop, is counted as unexpected.
TEST_F(Commands, CommandsWithoutALoopDoNothingAndEndSettlesWithoutAsking) {
    const std::int64_t pc = connect_agent("02:00:00:00:00:17");
    engine.start_session(pc, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    ModalScript script({});

    // Outside any event loop a command is dropped unrun.
    gui.lock_pc(pc);
    gui.end_pc(pc);
    EXPECT_EQ(gui.running_tasks(), 0u);
    // Waiting here processes events, so a command that had only been postponed would run now and
    // end the session. That it stays open shows the commands were dropped.
    QTest::qWait(50);
    EXPECT_TRUE(open_session(pc));
    EXPECT_FALSE(frame(core::LOCK, 0, 100));
    EXPECT_EQ(script.unexpected(), 0);

    // end_pc settles without asking or telling.
    run_in_loop([&] { gui.end_pc(pc); }, [&] { return gui.running_tasks() == 0; });
    QTest::qWait(30);
    EXPECT_FALSE(open_session(pc));
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(Commands, ARefusedStartFromTheDialogShowsTheEnginesReason) {
    const std::int64_t pc = connect_agent("02:00:00:00:00:14");
    auto boxes = std::make_shared<std::vector<SeenBox>>();
    click(pc,
          {[](QWidget* widget) {
               auto* dialog = qobject_cast<StartSessionDialog*>(widget);
               ASSERT_NE(dialog, nullptr);
               dialog->minutes_box()->setValue(2000);
               dialog->accept();
           },
           answer_box(boxes)},
          [&] { return !boxes->empty(); });
    ASSERT_EQ(boxes->size(), 1u);
    EXPECT_EQ(boxes->at(0).title, "Could not start the session");
    EXPECT_EQ(
        boxes->at(0).text,
        QStringLiteral("PC #%1 — minutes must be a whole number from 1 to 1440, got 2000").arg(pc));
    EXPECT_FALSE(open_session(pc));
}

TEST_F(Commands, ATileWhoseAgentIsAwaySaysSoAndItsCommandsFailVisibly) {
    const std::int64_t pc = connect_agent("02:00:00:00:00:19");
    engine.start_session(pc, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    agents.clear();
    ASSERT_TRUE(run_in_loop([] {}, [&] { return !model.tile_states().at(0).connected; }));
    ui::PcTile* card = tile(pc);
    EXPECT_EQ(card->findChild<QLabel*>("remark")->text(), "Connection lost");
    EXPECT_EQ(card->findChild<QLabel*>("pill")->text(), "ACTIVE");

    engine.lock(pc); // held for the agent's return, so the menu offers Unlock
    const QString reason = QStringLiteral("PC #%1 — PC %1 is not connected").arg(pc);
    struct Case {
        const char* item;
        const char* title;
    };
    for (const Case& c :
         {Case{"Extend +10 min", "Could not extend the session"},
          Case{"Unlock", "Could not unlock the PC"}}) { // a lock waits for the agent instead
        auto items = std::make_shared<QStringList>();
        auto boxes = std::make_shared<std::vector<SeenBox>>();
        click(pc, {pick(items, c.item), answer_box(boxes)}, [&] { return !boxes->empty(); });
        ASSERT_EQ(boxes->size(), 1u) << c.item;
        EXPECT_EQ(boxes->at(0).title, c.title);
        EXPECT_EQ(boxes->at(0).text, reason);
    }
    EXPECT_EQ(store.total_extension_minutes(open_session(pc)->id), 0);
}

TEST_F(Commands, ATileThatCannotBePricedSaysWhyAndStillSettlesWithANote) {
    const std::int64_t pc = connect_agent("02:00:00:00:00:20");
    engine.start_session(pc, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    // A step that is not a number makes the price impossible to work out for a session that is
    // already running, so the tile must show an error while the session can still be ended.
    store.set_setting("rounding_step", "ten");
    ui::PcTile* card = tile(pc);
    EXPECT_EQ(card->findChild<QLabel*>("pill")->text(), "ERROR");
    EXPECT_EQ(card->findChild<QLabel*>("cost")->text(), "Cannot price");
    EXPECT_FALSE(card->toolTip().isEmpty());
    // The tooltip carries the model's own error text, so the operator sees the cause and not just
    // that pricing failed.
    EXPECT_EQ(card->toolTip(), QString::fromStdString(model.tile_states().at(0).error));

    QStringList items;
    const std::optional<SeenSettle> settled = end_and_settle(pc, &items);
    EXPECT_EQ(items, SESSION_MENU);
    ASSERT_TRUE(settled);
    // The session can be settled despite the bad setting, but the box must carry at least one
    // remark about it.
    EXPECT_FALSE(settled->summary.remarks.empty());
    EXPECT_FALSE(open_session(pc));
}

TEST_F(Commands, AClickWhileTheTilesCannotBeComputedOpensNothing) {
    const std::int64_t pc = connect_agent("02:00:00:00:00:14");
    // Fetched while the store can still be read, because tile() refreshes the wall. For the same
    // reason the click below goes through run_in_loop directly and not through click().
    ui::PcTile* card = tile(pc);
    // A bad row or setting only marks its tile now; a store that cannot be read stops the wall.
    SQLite::Database file(dir.file_std("hub.sqlite"), SQLite::OPEN_READWRITE);
    // Done over a second connection to the same file, so the hub's own connection finds the table
    // gone at its next read.
    file.exec("ALTER TABLE sessions RENAME TO sessions_away");
    ModalScript script({});
    run_in_loop([card] { QTest::mouseClick(card, Qt::LeftButton); });
    QTest::qWait(30);
    EXPECT_EQ(script.unexpected(), 0);
    // The table gets its name back before the fixture is torn down, so the hub's objects close
    // over a complete store.
    file.exec("ALTER TABLE sessions_away RENAME TO sessions");
}

} // namespace
