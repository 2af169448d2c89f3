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

class RequestsControllerTest : public ::testing::Test {
protected:
    RequestsControllerTest()
        : agent(hub.connect("aa:00:00:00:00:01")) {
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
                return found != pending.end() && found->second == minutes;
            },
            zentavo::testing::WAIT_MS));
    }

    Hub hub;
    std::unique_ptr<TestAgent> agent;
    std::int64_t session_id = 0;
    RequestsController controller{hub.engine, SessionActions(hub.engine)};
};

TEST_F(RequestsControllerTest, PendingIsSortedByPcAndANewerRequestReplaces) {
    hub.engine.pending_requests()[42] = 5;
    hub.engine.pending_requests()[3] = 90;
    request(20);
    request(45);
    ASSERT_EQ(agent->pc_id(), 1);
    EXPECT_EQ(controller.pending(), (std::vector<PendingRequest>{{1, 45}, {3, 90}, {42, 5}}));
}

TEST_F(RequestsControllerTest, ApproveTakesTheRequestAndExtendsAsAdmin) {
    request(30);
    EXPECT_TRUE(controller.approve(agent->pc_id()));
    EXPECT_TRUE(hub.engine.pending_requests().empty());
    EXPECT_EQ(hub.extension_sources(session_id), std::vector<std::string>{"admin"});
    EXPECT_EQ(hub.store.total_extension_minutes(session_id), 30);
    const core::Message extend = agent->next_frame();
    EXPECT_EQ(extend.type, core::EXTEND);
    EXPECT_EQ(extend.payload.value("minutes", 0), 30);

    // A second approval finds nothing and does nothing.
    EXPECT_FALSE(controller.approve(agent->pc_id()));
    EXPECT_EQ(hub.store.total_extension_minutes(session_id), 30);
    EXPECT_TRUE(zentavo::testing::nothing_sent_before_marker(hub, *agent));
}

TEST_F(RequestsControllerTest, ApprovingAfterTheSessionEndedDropsTheRequestOnly) {
    request(15);
    hub.engine.end_session(agent->pc_id());
    EXPECT_EQ(agent->next_frame().type, core::END_SESSION);
    EXPECT_TRUE(controller.approve(agent->pc_id()));
    EXPECT_TRUE(hub.engine.pending_requests().empty());
    EXPECT_EQ(hub.store.total_extension_minutes(session_id), 0);
    EXPECT_TRUE(zentavo::testing::nothing_sent_before_marker(hub, *agent));
}

TEST_F(RequestsControllerTest, ARequestOutlivesItsSessionAndExtendsTheNextOne) {
    request(25);
    hub.engine.end_session(agent->pc_id());
    const std::int64_t next =
        hub.engine.start_session(agent->pc_id(), {.mode = "rate", .minutes = 30}).id;
    EXPECT_TRUE(controller.approve(agent->pc_id()));
    EXPECT_EQ(hub.store.total_extension_minutes(next), 25);
}

TEST_F(RequestsControllerTest, DenyDropsTheRequestAndSendsNothing) {
    request(60);
    controller.deny(agent->pc_id());
    controller.deny(777); // no request: nothing happens
    EXPECT_TRUE(hub.engine.pending_requests().empty());
    EXPECT_EQ(hub.store.total_extension_minutes(session_id), 0);
    EXPECT_TRUE(zentavo::testing::nothing_sent_before_marker(hub, *agent));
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
