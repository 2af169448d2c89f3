/*
 * Follows a customer's request for more session time from the agent's frame to the operator's
 * screen. The controller tests run a real engine with connected test agents: a request becomes a
 * pending entry in the engine, is read through waiting(), and leaves by approval, denial, the
 * session's end or a lost connection. The panel tests need no engine; they hand rows to set_rows()
 * and watch widgets and signals, which depend on how one call differs from the call before. The
 * last test wires the panel's signals to the sidebar count, the tray notice and the sound.
 */
#include "hub/controllers/requests_controller.h"
#include "hub/engine_harness.h"
#include "hub/ui/print_qt.h"
#include "hub/ui/requests/requests_alerts.h"
#include "hub/ui/requests/requests_panel.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/shell/main_window.h"
#include "hub/ui/shell/shell.h"
#include "hub/viewmodel/actions.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace viewmodel = zentavo::viewmodel;

namespace {
namespace controllers = zentavo::controllers;

using viewmodel::SessionActions;
using zentavo::controllers::RequestsController;
using zentavo::controllers::WaitingRequest;
using zentavo::testing::Hub;
using zentavo::testing::TestAgent;
using zentavo::ui::RequestsPanel;
namespace core = zentavo::core;

// A PC in a rate session whose agent asks for more time over the wire.
struct CustomerPc {
    // Members are set up in the order they are declared, so the agent is connected before its PC
    // id is read and the session is started on that id. The START_SESSION frame is read off here,
    // so the first next_frame() in a test returns what the test itself caused.
    CustomerPc(Hub& hub, const std::string& mac)
        : hub(hub)
        , agent(hub.connect(mac))
        , id(agent->pc_id()) {
        session_id = hub.engine.start_session(agent->pc_id(), {.mode = "rate", .minutes = 60}).id;
        EXPECT_EQ(agent->next_frame().type, core::START_SESSION);
    }

    // A request as the agent sends it, waited for until the engine queued it.
    void request(std::int64_t minutes) {
        agent->send(core::REQUEST_EXTEND, {{"minutes", minutes}});
        // qWaitFor keeps Qt events running while it polls, which lets the engine receive the
        // frame. A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto& pending = hub.engine.pending_requests();
                const auto found = pending.find(agent->pc_id());
                // The minutes are compared as well as the PC. When a PC asks for 20 and then for
                // 45, an entry is already there, and a check for its presence alone would end the
                // wait on the old 20.
                return found != pending.end() && found->second.minutes == minutes;
            },
            zentavo::testing::WAIT_MS));
    }

    std::int64_t pc_id() const { return id; }

    Hub& hub;
    // Held by pointer so that a test can drop the connection with reset() and go on using the
    // other members.
    std::unique_ptr<TestAgent> agent;
    std::int64_t id = 0; // kept for after the agent has gone
    std::int64_t session_id = 0;
};

// The order of the members matters: the PC connects to the hub and the controller works on the
// hub's engine and store, so the hub is built first and destroyed last.
class RequestsControllerTest : public ::testing::Test {
protected:
    Hub hub;
    CustomerPc pc{hub, "aa:00:00:00:00:01"};
    // The clock reads hub.now at each call, so a test moves time by changing that field and never
    // has to sleep.
    controllers::RequestsController controller{hub.engine, viewmodel::SessionActions(hub.engine),
                                               hub.store, [this] { return hub.now; }};
};

// The reason an approval was refused, or empty text when it went through.
std::string approval_refusal(controllers::RequestsController& controller, std::int64_t pc_id) {
    // Only a ValueError counts as a refusal and becomes text; another exception passes through and
    // fails the test.
    try {
        controller.approve(pc_id);
        return "";
    } catch (const core::ValueError& error) {
        return error.what();
    }
}

// PC record id and minutes of each waiting request, in the page's order.
std::vector<std::pair<std::int64_t, std::int64_t>>
minutes_by_pc(controllers::RequestsController& controller) {
    // A vector of pairs and not a map, so that comparing it also checks the order of the rows.
    std::vector<std::pair<std::int64_t, std::int64_t>> rows;
    for (const zentavo::controllers::WaitingRequest& row : controller.waiting())
        rows.emplace_back(row.pc_id, row.minutes);
    return rows;
}

TEST_F(RequestsControllerTest, ANewerRequestReplacesTheOlderOneOfItsPc) {
    CustomerPc second(hub, "aa:00:00:00:00:02");
    CustomerPc third(hub, "aa:00:00:00:00:03");
    // The PCs ask in the order 3, 1, 2, and then PC 1 asks again. The list is not read in between,
    // so the controller meets all three at once. PC 1 has one row with 45 minutes; its earlier 20
    // is gone.
    third.request(5);
    pc.request(20);
    second.request(90);
    pc.request(45);
    // The expected rows spell the ids out as numbers, so the numbering is checked before they are
    // compared.
    ASSERT_EQ(pc.pc_id(), 1);
    // Seen at one look, they are listed by PC.
    EXPECT_EQ(minutes_by_pc(controller),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 45}, {2, 90}, {3, 5}}));
}

TEST_F(RequestsControllerTest, ApproveTakesTheRequestAndExtendsAsAdmin) {
    pc.request(30);
    EXPECT_EQ(approval_refusal(controller, pc.pc_id()), "");
    EXPECT_TRUE(hub.engine.pending_requests().empty());
    EXPECT_EQ(hub.extension_sources(pc.session_id), std::vector<std::string>{"admin"});
    EXPECT_EQ(hub.store.total_extension_minutes(pc.session_id), 30);
    // The session's first frame was read when the PC was set up, so the next one is the result of
    // the approval.
    const core::Message extend = pc.agent->next_frame();
    EXPECT_EQ(extend.type, core::EXTEND);
    EXPECT_EQ(extend.payload.value("minutes", 0), 30);

    // A second approval finds nothing, says so and does nothing.
    EXPECT_EQ(approval_refusal(controller, pc.pc_id()),
              "PC 1 has no pending request: it was approved");
    EXPECT_EQ(hub.store.total_extension_minutes(pc.session_id), 30);
    // The one EXTEND frame was read above, so a frame sent by the refused approval would be
    // noticed here.
    EXPECT_TRUE(zentavo::testing::nothing_sent_before_marker(hub, *pc.agent));
}

// A request belongs to the session it was made in: whatever took it away, approving it later is
// refused with the reason, and neither that session nor the PC's next one is extended.
TEST(RequestsGoneTest, ApprovingAGoneRequestSaysWhyAndExtendsNothing) {
    // One way of losing a request: a name for the failure trace, the action that takes the request
    // away, and the exact text an approval must then give. The actions get the hub, PC and
    // controller as arguments because these are built anew for each case.
    struct Case {
        const char* what;
        std::function<void(Hub&, CustomerPc&, controllers::RequestsController&)> take_away;
        const char* refusal;
    };
    const Case cases[] = {
        {"session ended",
         [](Hub& hub, CustomerPc& pc, controllers::RequestsController&) {
             hub.engine.end_session(pc.pc_id());
         },
         "PC 1 has no pending request: its session ended"},
        {"agent dropped",
         [](Hub& hub, CustomerPc& pc, controllers::RequestsController&) {
             // Dropping the agent closes its end, but the server learns of it only while events
             // run, so the case waits until no connection is left. The test's later calls to
             // pc_id() still work, as the id was copied when the PC connected.
             pc.agent.reset();
             ASSERT_TRUE(QTest::qWaitFor([&] { return hub.server.connections().empty(); }));
         },
         "PC 1 has no pending request: its PC disconnected"},
        {"denied",
         [](Hub&, CustomerPc& pc, controllers::RequestsController& controller) {
             controller.deny(pc.pc_id());
         },
         "PC 1 has no pending request: it was denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new hub for each case starts the PC ids at 1 again, which the refusal texts beginning
        // with "PC 1" rely on.
        Hub hub;
        CustomerPc pc(hub, "aa:00:00:00:00:01");
        // No clock is passed, since nothing here looks at waiting times.
        controllers::RequestsController controller{
            hub.engine, viewmodel::SessionActions(hub.engine), hub.store};
        pc.request(25);
        c.take_away(hub, pc, controller);
        EXPECT_TRUE(hub.engine.pending_requests().empty());
        EXPECT_EQ(approval_refusal(controller, pc.pc_id()), c.refusal);
        EXPECT_EQ(hub.store.total_extension_minutes(pc.session_id), 0);
    }
}

// The PC and its agent stay the same while the session changes, so a request kept by PC id alone
// would add its 25 minutes to the next customer's 30-minute session.
TEST_F(RequestsControllerTest, ARequestNeverExtendsTheNextCustomersSession) {
    pc.request(25);
    hub.engine.end_session(pc.pc_id());
    EXPECT_EQ(pc.agent->next_frame().type, core::END_SESSION);
    const std::int64_t next =
        hub.engine.start_session(pc.pc_id(), {.mode = "rate", .minutes = 30}).id;
    // Both the END_SESSION and the START_SESSION frame have to be read before the last check,
    // which would otherwise come upon them instead of a frame sent by the approval.
    EXPECT_EQ(pc.agent->next_frame().type, core::START_SESSION);
    // Any refusal will do here; the exact wording for an ended session is checked in the table of
    // cases above.
    EXPECT_NE(approval_refusal(controller, pc.pc_id()), "");
    EXPECT_EQ(hub.store.total_extension_minutes(next), 0);
    EXPECT_TRUE(zentavo::testing::nothing_sent_before_marker(hub, *pc.agent));
}

TEST_F(RequestsControllerTest, DenyDropsTheRequestAndSendsNothing) {
    pc.request(60);
    controller.deny(pc.pc_id());
    controller.deny(777); // no request: nothing happens
    EXPECT_TRUE(hub.engine.pending_requests().empty());
    EXPECT_EQ(hub.store.total_extension_minutes(pc.session_id), 0);
    // A denial is silent on the wire: the agent gets no frame telling it the answer.
    EXPECT_TRUE(zentavo::testing::nothing_sent_before_marker(hub, *pc.agent));
}

TEST_F(RequestsControllerTest, WaitingListsRequestsAsTheyCameAndStampsEachArrival) {
    CustomerPc second(hub, "aa:00:00:00:00:02");
    CustomerPc third(hub, "aa:00:00:00:00:03");
    // The titles need three kinds of PC: the first has a number and a name, the third a number
    // with an empty name, and the second is left unassigned and so is titled by its host name.
    hub.store.assign_pc_number(pc.pc_id(), 5, "Station 5");
    hub.store.assign_pc_number(third.pc_id(), 9, "");
    EXPECT_TRUE(controller.waiting().empty());

    third.request(15);
    // This early look gives the third PC its place. Requests that are first met in the same look
    // are listed by PC id, so without it the third PC would come last and not first.
    const std::vector<zentavo::controllers::WaitingRequest> first_look = controller.waiting();
    hub.now += 90;
    pc.request(30);
    second.request(45);
    std::vector<zentavo::controllers::WaitingRequest> rows = controller.waiting();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].pc_id, third.pc_id()); // first come, though not the lowest id
    EXPECT_EQ(rows[0].pc_title, "PC 9");
    EXPECT_EQ(rows[0].waited_seconds, 90);
    // An unchanged request keeps its arrival number from look to look. That number is how a
    // request already seen is told from a new one.
    EXPECT_EQ(rows[0].arrival, first_look.at(0).arrival);
    EXPECT_EQ(rows[1].pc_title, "PC 5 \u00b7 Station 5");
    EXPECT_EQ(rows[1].waited_seconds, 0);
    EXPECT_EQ(rows[2].pc_title, "New gaming PC \u00b7 host-aa:00:00:00:00:02");
    EXPECT_GT(rows[1].arrival, rows[0].arrival);
    // These two were first met in the same look and still get numbers of their own.
    EXPECT_NE(rows[2].arrival, rows[1].arrival);

    // A newer request of the same PC keeps the place and is a new arrival; one that goes and
    // comes back is last.
    hub.now += 30;
    third.request(20);
    controller.deny(pc.pc_id());
    // Copied now, because rows is overwritten by the next look and the old number is needed to
    // show that the replacement got a higher one.
    const std::uint64_t before = rows[0].arrival;
    // The list is read while the first PC has no request, so the one for 10 minutes is a return to
    // the list and not a replacement that would keep its place.
    ASSERT_EQ(controller.waiting().size(), 2u);
    pc.request(10);
    rows = controller.waiting();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].pc_id, third.pc_id());
    EXPECT_EQ(rows[0].minutes, 20);
    // The place is kept but the wait starts again: the age belongs to the newer request, not to
    // the one it replaced.
    EXPECT_EQ(rows[0].waited_seconds, 0);
    EXPECT_GT(rows[0].arrival, before);
    EXPECT_EQ(rows[1].pc_id, second.pc_id());
    EXPECT_EQ(rows[2].pc_id, pc.pc_id());
}

TEST(RequestTexts, NameThePcAsTheWallDoes) {
    const struct {
        std::string hostname;
        std::optional<std::int64_t> number;
        std::optional<std::string> name;
        // Decides which fields count. An unregistered PC is titled by its host name, or by its MAC
        // address when that is empty, even if a number and a name are still stored, as in the last
        // row.
        bool registered;
        const char* title;
    } cases[] = {
        {"GAMER-07", 5, "Station 5", true, "PC 5 \u00b7 Station 5"},
        {"GAMER-07", 5, "", true, "PC 5"},
        {"GAMER-07", 5, std::nullopt, true, "PC 5"},
        {"GAMER-07", std::nullopt, "Bar", true, "Bar"},
        {"GAMER-07", std::nullopt, std::nullopt, false, "New gaming PC \u00b7 GAMER-07"},
        {"", std::nullopt, std::nullopt, false, "New gaming PC \u00b7 aa:bb"},
        {"", 3, "Old", false, "New gaming PC \u00b7 aa:bb"},
    };
    for (const auto& c : cases) {
        zentavo::hub::PC pc;
        pc.mac = "aa:bb";
        pc.hostname = c.hostname;
        pc.pc_number = c.number;
        pc.name = c.name;
        pc.registered = c.registered;
        EXPECT_EQ(zentavo::controllers::request_pc_title(pc), c.title);
    }
}

TEST(RequestTexts, SayHowLongAgoInWholeMinutes) {
    // Ages are cut down, not rounded: 119 seconds is 1 minute and 3599 is 59. A time in the
    // future, here -5, reads as just now. From an hour on, minutes appear only when there are
    // some, so 3900 seconds is "1 h 5 min ago", and hours are not turned into days.
    const std::pair<double, const char*> cases[] = {
        {-5, "just now"},        {0, "just now"},
        {59.9, "just now"},      {60, "1 min ago"},
        {119, "1 min ago"},      {59 * 60 + 59, "59 min ago"},
        {3600, "1 h ago"},       {3600 + 300, "1 h 5 min ago"},
        {26 * 3600, "26 h ago"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(zentavo::controllers::time_ago(seconds), text) << seconds;
}

// Works on the panel alone, with rows made by hand. Clicks only emit signals, so no controller is
// needed.
class RequestsPanelTest : public ::testing::Test {
protected:
    // The PC must have a row at the time of the call. The result is null when no button in that
    // row carries the text.
    QPushButton* button(std::int64_t pc_id, const char* text) const {
        for (QPushButton* found : page.rows().at(pc_id)->findChildren<QPushButton*>())
            if (found->text() == text)
                return found;
        return nullptr;
    }
    // Each row shown, in order: "<PC> | <minutes> | <age>".
    std::vector<QString> shown_texts() const {
        std::vector<QString> texts;
        // Uses shown(), which is in page order, because rows() is looked up by PC id and tells
        // nothing about the order on the page.
        for (QFrame* row : page.shown())
            texts.push_back(row->findChild<QLabel*>("requestPc")->text() + " | " +
                            row->findChild<QLabel*>("requestMinutes")->text() + " | " +
                            row->findChild<QLabel*>("requestAge")->text());
        return texts;
    }
    // The arrival number is what makes a request new to the panel. Passing the same number again
    // means the same request a tick later; a new number for the same PC means it asked again.
    static controllers::WaitingRequest request(std::int64_t pc_id, std::int64_t minutes,
                                               double waited, std::uint64_t arrival) {
        return {.pc_id = pc_id,
                .minutes = minutes,
                .pc_title = "PC " + std::to_string(pc_id),
                .waited_seconds = waited,
                .arrival = arrival};
    }

    RequestsPanel page;
};

TEST_F(RequestsPanelTest, OneRowPerRequestWithApproveAndDeny) {
    EXPECT_EQ(page.objectName(), "panel");
    EXPECT_EQ(page.styleSheet(), zentavo::ui::theme::panel_qss());
    page.set_rows({request(3, 30, 0, 1), request(12, 15, 200, 2)});
    ASSERT_EQ(page.rows().size(), 2u);
    EXPECT_EQ(shown_texts(), (std::vector<QString>{"PC 3 | +30 min requested | just now",
                                                   "PC 12 | +15 min requested | 3 min ago"}));
    EXPECT_EQ(page.rows().at(3)->objectName(), "row");
    EXPECT_EQ(button(3, "Approve")->objectName(), "primary");
    EXPECT_EQ(button(3, "Deny")->objectName(), "danger");

    QSignalSpy approved(&page, &RequestsPanel::approve_requested);
    QSignalSpy denied(&page, &RequestsPanel::deny_requested);
    // Approve is pressed in one row and Deny in the other, so a signal that carried the wrong
    // row's PC would be noticed.
    button(12, "Approve")->click();
    button(3, "Deny")->click();
    ASSERT_EQ(approved.count(), 1);
    EXPECT_EQ(approved[0][0].value<std::int64_t>(), 12);
    ASSERT_EQ(denied.count(), 1);
    EXPECT_EQ(denied[0][0].value<std::int64_t>(), 3);
}

TEST_F(RequestsPanelTest, TheEmptyPageSaysThereIsNothingToApprove) {
    // The page is never put on screen in this test, so isVisible() would be false in both states.
    // isVisibleTo() asks whether the label would show if the page did.
    EXPECT_TRUE(page.empty_state()->isVisibleTo(&page));
    EXPECT_TRUE(page.empty_state()->text().startsWith("Nothing to approve."));
    page.set_rows({request(3, 30, 0, 1)});
    EXPECT_FALSE(page.empty_state()->isVisibleTo(&page));
    page.set_rows({});
    EXPECT_TRUE(page.empty_state()->isVisibleTo(&page));
    // Removed rows are deleted later by a posted event, and no event loop runs here, so the
    // deletion is carried out by hand before counting the buttons.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.findChildren<QPushButton*>().empty());
}

// A full rebuild every change used to reorder the rows and drop the focus from the button the
// operator was about to press.
TEST_F(RequestsPanelTest, RowsKeepTheirWidgetPlaceAndFocusWhileOthersComeAndGo) {
    page.resize(700, 400);
    page.show();
    // A widget reports focus only in an active window, so the page has to be on screen before the
    // button can take it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.set_rows({request(7, 30, 0, 1), request(2, 15, 0, 2)});
    // A QPointer turns null when its widget is deleted, which lets the test ask whether the row is
    // gone without touching freed memory.
    QPointer<QFrame> seven = page.rows().at(7);
    QPointer<QFrame> two = page.rows().at(2);
    button(2, "Approve")->setFocus();
    ASSERT_TRUE(button(2, "Approve")->hasFocus());

    // PC 7 leaves, PC 2 stays with the same arrival and a new age, and PC 4 comes. The row of PC 2
    // must be the very same widget, since a rebuilt one would have lost the focus.
    page.set_rows({request(2, 15, 61, 2), request(4, 60, 0, 3)});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(seven.isNull());
    EXPECT_EQ(page.shown(), (std::vector<QFrame*>{two.data(), page.rows().at(4)}));
    EXPECT_TRUE(button(2, "Approve")->hasFocus());
    EXPECT_EQ(shown_texts(), (std::vector<QString>{"PC 2 | +15 min requested | 1 min ago",
                                                   "PC 4 | +60 min requested | just now"}));

    // A newer request of a PC changes its row where it is.
    page.set_rows({request(2, 45, 0, 4), request(4, 60, 5, 3)});
    EXPECT_EQ(page.rows().at(2), two.data());
    EXPECT_EQ(shown_texts().front(), "PC 2 | +45 min requested | just now");
}

TEST_F(RequestsPanelTest, ArrivalsAreAnnouncedOnceAndTheCountFollowsTheRows) {
    QSignalSpy arrived(&page, &RequestsPanel::arrived);
    QSignalSpy counted(&page, &RequestsPanel::count_changed);
    // Six calls give four counts, 1, 3, 1 and 0, because the second and the fourth call leave the
    // number of rows as it was. The fourth still gives a notice: PC 3 comes with arrival 4 in
    // place of 1.
    page.set_rows({request(3, 30, 0, 1)});
    page.set_rows({request(3, 30, 1, 1)}); // the next tick: nothing new
    // Two arrivals in one call share a single notice, and PC 3, already announced, is not named in
    // it.
    page.set_rows({request(3, 30, 2, 1), request(5, 15, 0, 2), request(6, 60, 0, 3)});
    page.set_rows({request(3, 20, 0, 4), request(5, 15, 1, 2), request(6, 60, 1, 3)});
    page.set_rows({request(6, 60, 2, 3)});
    page.set_rows({});

    std::vector<QString> notices;
    for (const QList<QVariant>& signal : arrived)
        notices.push_back(signal[0].toString());
    EXPECT_EQ(notices, (std::vector<QString>{
                           "PC 3 asks for 30 more minutes.",
                           "2 requests for more time: PC 5 (+15 min), PC 6 (+60 min).",
                           "PC 3 asks for 20 more minutes.",
                       }));
    std::vector<int> counts;
    for (const QList<QVariant>& signal : counted)
        counts.push_back(signal[0].toInt());
    EXPECT_EQ(counts, (std::vector<int>{1, 3, 1, 0}));
}

} // namespace

namespace {

using zentavo::ui::HubMainWindow;
using zentavo::ui::HubShell;

// The main window with its tray notices noted: the offscreen platform draws none.
class NoticeWindow : public HubMainWindow {
public:
    using HubMainWindow::HubMainWindow;
    std::vector<QString> notices; // "title: text"

protected:
    // Takes the place of the real tray balloon. The third argument is ignored, as the tests
    // compare only the words.
    void show_tray_message(const QString& title, const QString& text, int) override {
        notices.push_back(title + ": " + text);
    }
};

TEST(RequestAlerts, CountTheRequestsOnTheSidebarAndTellTheTrayWithTheSoundAsSet) {
    Hub hub;
    auto* page = new RequestsPanel;
    HubShell shell({{"▦", "Dashboard", new QWidget}, {"⧗", "Requests", page}});
    NoticeWindow window(new QWidget, {}, {}, nullptr, HubMainWindow::Tray::present);
    NoticeWindow trayless(new QWidget, {}, {}, nullptr, HubMainWindow::Tray::absent);
    int sounds = 0;
    // The sound is passed in as a function, so the test counts calls and plays nothing.
    zentavo::ui::connect_request_alerts(*page, shell, window, hub.store, [&] { ++sounds; });
    // The entry's title and count, whatever goes before them.
    const auto entry = [&] {
        const QString text = shell.sidebar()->item(1)->text();
        return text.mid(text.indexOf("Requests"));
    };
    const auto asking = [](std::int64_t pc_id, std::uint64_t arrival) {
        // The waiting time is left at its default, as no check here looks at the age.
        return controllers::WaitingRequest{.pc_id = pc_id,
                                           .minutes = 30,
                                           .pc_title = "PC " + std::to_string(pc_id),
                                           .arrival = arrival};
    };

    page->set_rows({asking(3, 1)});
    EXPECT_EQ(entry(), "Requests (1)");
    EXPECT_EQ(window.notices,
              std::vector<QString>{"More time requested: PC 3 asks for 30 more minutes."});
    EXPECT_EQ(sounds, 0); // off until the operator turns it on

    // Set after the alerts were connected and still obeyed, so the setting is read when a request
    // arrives and not once at the start.
    hub.store.set_setting("request_sound", "1");
    // PC 3 comes with its old arrival number, so only PC 4 is news: one more notice and the first
    // sound.
    page->set_rows({asking(3, 1), asking(4, 2)});
    EXPECT_EQ(entry(), "Requests (2)");
    EXPECT_EQ(window.notices.size(), 2u);
    EXPECT_EQ(sounds, 1);

    page->set_rows({asking(4, 2)});
    EXPECT_EQ(entry(), "Requests (1)");
    page->set_rows({});
    // At zero the count goes away altogether; the entry does not read "Requests (0)".
    EXPECT_EQ(entry(), "Requests");
    EXPECT_EQ(window.notices.size(), 2u); // leaving is not news
    EXPECT_EQ(sounds, 1);

    // Without a tray there is nothing to show the notice in; the count still tells.
    trayless.notify("More time requested", "PC 3 asks for 30 more minutes.");
    EXPECT_TRUE(trayless.notices.empty());
}

} // namespace
