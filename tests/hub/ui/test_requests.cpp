#include "hub/engine_harness.h"
#include "hub/ui/actions.h"
#include "hub/ui/print_qt.h"
#include "hub/ui/requests.h"
#include "hub/ui/requests_panel.h"
#include "hub/ui/theme.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using zentavo::testing::Hub;
using zentavo::testing::TestAgent;
using zentavo::ui::PendingRequest;
using zentavo::ui::RequestsController;
using zentavo::ui::RequestsPanel;
using zentavo::ui::SessionActions;
namespace core = zentavo::core;

// A PC in a rate session whose agent asks for more time over the wire.
struct CustomerPc {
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
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto& pending = hub.engine.pending_requests();
                const auto found = pending.find(agent->pc_id());
                return found != pending.end() && found->second.minutes == minutes;
            },
            zentavo::testing::WAIT_MS));
    }

    std::int64_t pc_id() const { return id; }

    Hub& hub;
    std::unique_ptr<TestAgent> agent;
    std::int64_t id = 0; // kept for after the agent has gone
    std::int64_t session_id = 0;
};

class RequestsControllerTest : public ::testing::Test {
protected:
    Hub hub;
    CustomerPc pc{hub, "aa:00:00:00:00:01"};
    RequestsController controller{hub.engine, SessionActions(hub.engine)};
};

// The reason an approval was refused, or empty text when it went through.
std::string approval_refusal(RequestsController& controller, std::int64_t pc_id) {
    try {
        controller.approve(pc_id);
        return "";
    } catch (const core::ValueError& error) {
        return error.what();
    }
}

TEST_F(RequestsControllerTest, PendingIsSortedByPcAndANewerRequestReplaces) {
    CustomerPc second(hub, "aa:00:00:00:00:02");
    CustomerPc third(hub, "aa:00:00:00:00:03");
    third.request(5);
    pc.request(20);
    second.request(90);
    pc.request(45);
    ASSERT_EQ(pc.pc_id(), 1);
    EXPECT_EQ(controller.pending(), (std::vector<PendingRequest>{{1, 45}, {2, 90}, {3, 5}}));
}

TEST_F(RequestsControllerTest, ApproveTakesTheRequestAndExtendsAsAdmin) {
    pc.request(30);
    EXPECT_EQ(approval_refusal(controller, pc.pc_id()), "");
    EXPECT_TRUE(hub.engine.pending_requests().empty());
    EXPECT_EQ(hub.extension_sources(pc.session_id), std::vector<std::string>{"admin"});
    EXPECT_EQ(hub.store.total_extension_minutes(pc.session_id), 30);
    const core::Message extend = pc.agent->next_frame();
    EXPECT_EQ(extend.type, core::EXTEND);
    EXPECT_EQ(extend.payload.value("minutes", 0), 30);

    // A second approval finds nothing, says so and does nothing.
    EXPECT_EQ(approval_refusal(controller, pc.pc_id()),
              "PC 1 has no pending request: it was approved");
    EXPECT_EQ(hub.store.total_extension_minutes(pc.session_id), 30);
    EXPECT_TRUE(zentavo::testing::nothing_sent_before_marker(hub, *pc.agent));
}

// A request belongs to the session it was made in: whatever took it away, approving it later is
// refused with the reason, and neither that session nor the PC's next one is extended.
TEST(RequestsGoneTest, ApprovingAGoneRequestSaysWhyAndExtendsNothing) {
    struct Case {
        const char* what;
        std::function<void(Hub&, CustomerPc&, RequestsController&)> take_away;
        const char* refusal;
    };
    const Case cases[] = {
        {"session ended",
         [](Hub& hub, CustomerPc& pc, RequestsController&) { hub.engine.end_session(pc.pc_id()); },
         "PC 1 has no pending request: its session ended"},
        {"agent dropped",
         [](Hub& hub, CustomerPc& pc, RequestsController&) {
             pc.agent.reset();
             ASSERT_TRUE(QTest::qWaitFor([&] { return hub.server.connections().empty(); }));
         },
         "PC 1 has no pending request: its PC disconnected"},
        {"denied",
         [](Hub&, CustomerPc& pc, RequestsController& controller) { controller.deny(pc.pc_id()); },
         "PC 1 has no pending request: it was denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hub hub;
        CustomerPc pc(hub, "aa:00:00:00:00:01");
        RequestsController controller{hub.engine, SessionActions(hub.engine)};
        pc.request(25);
        c.take_away(hub, pc, controller);
        EXPECT_TRUE(hub.engine.pending_requests().empty());
        EXPECT_EQ(approval_refusal(controller, pc.pc_id()), c.refusal);
        EXPECT_EQ(hub.store.total_extension_minutes(pc.session_id), 0);
    }
}

TEST_F(RequestsControllerTest, ARequestNeverExtendsTheNextCustomersSession) {
    pc.request(25);
    hub.engine.end_session(pc.pc_id());
    EXPECT_EQ(pc.agent->next_frame().type, core::END_SESSION);
    const std::int64_t next =
        hub.engine.start_session(pc.pc_id(), {.mode = "rate", .minutes = 30}).id;
    EXPECT_EQ(pc.agent->next_frame().type, core::START_SESSION);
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
    EXPECT_TRUE(zentavo::testing::nothing_sent_before_marker(hub, *pc.agent));
}

class RequestsPanelTest : public ::testing::Test {
protected:
    QPushButton* button(std::int64_t pc_id, const char* text) const {
        for (QPushButton* found : page.rows().at(pc_id)->findChildren<QPushButton*>())
            if (found->text() == text)
                return found;
        return nullptr;
    }
    std::vector<QString> shown_labels() const {
        std::vector<QString> texts;
        for (const auto& [id, row] : page.rows())
            texts.push_back(row->findChild<QLabel*>()->text());
        return texts;
    }

    RequestsPanel page;
};

TEST_F(RequestsPanelTest, OneRowPerRequestWithApproveAndDeny) {
    EXPECT_EQ(page.objectName(), "panel");
    EXPECT_EQ(page.styleSheet(), zentavo::ui::theme::panel_qss());
    page.set_rows({{3, 30}, {12, 15}});
    ASSERT_EQ(page.rows().size(), 2u);
    EXPECT_EQ(shown_labels(),
              (std::vector<QString>{"PC 3: +30 min requested", "PC 12: +15 min requested"}));
    EXPECT_EQ(page.rows().at(3)->objectName(), "row");
    EXPECT_EQ(button(3, "Approve")->objectName(), "primary");
    EXPECT_EQ(button(3, "Deny")->objectName(), "danger");

    QSignalSpy approved(&page, &RequestsPanel::approve_requested);
    QSignalSpy denied(&page, &RequestsPanel::deny_requested);
    button(12, "Approve")->click();
    button(3, "Deny")->click();
    ASSERT_EQ(approved.count(), 1);
    EXPECT_EQ(approved[0][0].value<std::int64_t>(), 12);
    ASSERT_EQ(denied.count(), 1);
    EXPECT_EQ(denied[0][0].value<std::int64_t>(), 3);
}

TEST_F(RequestsPanelTest, RowsAreRebuiltOnlyWhenTheRequestsChange) {
    page.set_rows({{3, 30}});
    QPointer<QFrame> row = page.rows().at(3);
    page.set_rows({{3, 30}});
    EXPECT_EQ(page.rows().at(3), row.data());

    page.set_rows({{3, 45}});
    EXPECT_NE(page.rows().at(3), row.data());
    EXPECT_EQ(shown_labels(), std::vector<QString>{"PC 3: +45 min requested"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(row.isNull());

    page.set_rows({});
    EXPECT_TRUE(page.rows().empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.findChildren<QPushButton*>().empty());
}

} // namespace
