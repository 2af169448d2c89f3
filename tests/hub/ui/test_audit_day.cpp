// A zone's morning played through the real engine, agents on loopback, the web companion over HTTP
// and the settings controller; then the audit page tells it, filters it and exports it.

#include "hub/controllers/audit_controller.h"
#include "hub/controllers/settings_controller.h"
#include "hub/test_reports_support.h"
#include "hub/ui/audit/audit_page.h"
#include "hub/ui/audit/audit_panel.h"
#include "hub/ui/shared/panels.h"
#include "hub/ui/shared/theme.h"
#include "hub/web/web_harness.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace viewmodel = zentavo::viewmodel;

namespace zentavo {
namespace {

using testing::TestAgent;

// 2023-11-15 10:00 in Karachi.
constexpr double OPENING = 1700024400.0;
constexpr double MINUTE = 60.0;

// Gives the sentences in the order the list shows them. Label 0 of a row is the time and label 1
// the sentence, so a new label placed ahead of the sentence would break this helper.
std::vector<std::string> sentences(const ui::AuditPanel& page) {
    std::vector<std::string> shown;
    for (const QFrame* row : page.findChild<ui::RowList*>()->shown())
        shown.push_back(row->findChildren<QLabel*>().value(1)->text().toStdString());
    return shown;
}

// Plays the person at the dialogs: says yes to every question, keeps the text of each box and
// answers the file dialog with save_to. The callbacks hold a pointer to this object, so it must
// stay alive and in place while the page can call them.
struct Operator {
    QString save_to;
    std::vector<QString> boxes;

    ui::Prompts prompts() {
        ui::Prompts prompts;
        prompts.ask = [](QWidget*, const QString&, const QString&) { return true; };
        prompts.inform = [this](QWidget*, const QString& title, const QString& text) {
            boxes.push_back(title + ": " + text);
        };
        // Warnings land in the same list as notices, so the order and number of boxes cover both.
        prompts.warn = prompts.inform;
        // Reads save_to when the dialog is asked for, so a test can change the path between two
        // exports.
        prompts.save_path = [this](QWidget*, const QString&, const QString&, const QString&) {
            return save_to;
        };
        return prompts;
    }
};

// Holds a hub with a hand-set clock and the helpers that act on it as a PC, as the console or over
// HTTP. The zone comes before the hub so that local time is already Karachi's when the hub is
// built.
class AuditDayTest : public ::testing::Test {
protected:
    // A connected PC with the operator's number and name.
    std::unique_ptr<TestAgent> station(const std::string& mac, std::int64_t number,
                                       const std::string& name) {
        auto agent = hub.connect(mac);
        hub.store.assign_pc_number(agent->pc_id(), number, name);
        return agent;
    }

    // Time stands still between calls, so events are stamped with the exact minute however long
    // the sockets take. For example, at(110) is 11:50, the time found in the export.
    void at(double minutes_after_opening) { hub.now = OPENING + minutes_after_opening * MINUTE; }

    // Sends the cookie saved by the login, so the test must log in before the first web action.
    testing::HttpReply web_action(std::int64_t pc_id, const std::string& body) {
        return hub.post("/api/pc/" + std::to_string(pc_id) + "/action", body, cookie);
    }

    testing::ScopedTimeZone zone{"Asia/Karachi"};
    testing::WebHub hub;
    std::string cookie;
};

TEST_F(AuditDayTest, TheAuditPageTellsTheMorningFilteredAndExported) {
    controllers::SettingsController settings(hub.store, [this] { return hub.now; });
    const viewmodel::SessionActions console(hub.engine);
    const hub::Package happy_hour = hub.store.create_package("Happy Hour", 120, 250);
    auto five = station("3c:7c:3f:a1:22:05", 5, "Station 5");
    auto six = station("3c:7c:3f:a1:22:06", 6, "Station 6");
    auto seven = station("3c:7c:3f:a1:22:07", 7, "VIP 7");
    auto eight = station("3c:7c:3f:a1:22:08", 8, "");

    hub.store.ensure_defaults();
    at(0);
    settings.update(
        {{"default_rate_pkr", "120"}, {"auto_approve", "1"}, {"auto_approve_cap", "15"}});
    at(5);
    console.start_rate(five->pc_id(), 60, 100);
    at(10);
    console.start_package(six->pc_id(), happy_hour.id, 100);
    at(20);
    EXPECT_EQ(hub.post("/api/login", R"({"user":"admin","password":"guess"})").status, 401);
    at(21);
    cookie = hub.login();
    at(22);
    EXPECT_EQ(web_action(seven->pc_id(), R"({"action":"start","mode":"prepaid","minutes":90,)"
                                         R"("rate_pkr":150,"prepaid_amount":200})")
                  .status,
              200);
    at(25);
    console.start_rate(eight->pc_id(), 30, 100);
    at(30);
    EXPECT_EQ(web_action(seven->pc_id(), R"({"action":"lock"})").status, 200);
    at(35);
    console.unlock(seven->pc_id());
    at(40);
    five->send(core::REQUEST_EXTEND, {{"minutes", 30}});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return hub.engine.pending_requests().contains(five->pc_id()); }));
    console.approve_request(five->pc_id());
    at(50);
    six->send(core::REQUEST_EXTEND, {{"minutes", 10}});
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return hub.store.total_extension_minutes(hub.store.get_active_session(six->pc_id())->id) ==
               10;
    }));
    at(55);
    const std::int64_t eight_id = eight->pc_id();
    eight.reset(); // the PC's cable is pulled
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.server.connections().contains(eight_id); }));
    at(58);
    eight = hub.connect("3c:7c:3f:a1:22:08");
    at(60);
    seven->send(core::REQUEST_EXTEND, {{"minutes", 60}});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return hub.engine.pending_requests().contains(seven->pc_id()); }));
    hub.engine.deny_request(seven->pc_id());
    at(65);
    EXPECT_TRUE(console.message(five->pc_id(), "Ten minutes left", true));
    at(77);
    EXPECT_EQ(console.end(five->pc_id()), 120);
    at(100);
    EXPECT_EQ(web_action(six->pc_id(), R"({"action":"end"})").status, 200);
    at(110);
    console.end(seven->pc_id());
    console.end(eight->pc_id());
    at(120);
    settings.set_admin_password("a new long password");

    controllers::AuditController audit(hub.store);
    ui::AuditPanel page(nullptr, [this] { return hub.now; });
    Operator person;
    page.set_prompts(person.prompts());
    ui::connect_audit_page(audit, page);
    ui::refresh_audit_page(audit, page);

    const std::vector<std::string> morning = {
        "Admin password changed by the console",
        // A rate session is billed up to its allowance.
        "PC 8: session ended by the console, 1 h 25 min, Rs 50, 55 min locked, not billed",
        "VIP 7: session ended by the console, 1 h 28 min, Rs 200, all prepaid",
        "Station 6: session ended by web user admin, 1 h 30 min, Rs 250",
        "Station 5: session ended by the console, 1 h 12 min, Rs 120 (extensions added Rs 20)",
        "Station 5: spoken message sent by the console: \u201cTen minutes left\u201d",
        "VIP 7: request for 1 h more denied by the console",
        "PC 8: connection back (session 4)",
        "PC 8: connection lost (session 4)",
        "Station 6: extension request auto-approved, +10 min, billed as played at Rs 100/h",
        "Station 5: extension request approved by the console, +30 min, billed as played at "
        "Rs 100/h",
        "VIP 7: unlocked by the console",
        "VIP 7: locked by web user admin",
        "PC 8: rate session started by the console, 30 min at Rs 100/h",
        // The till takes the prepaid money once the session has started.
        "VIP 7: prepaid Rs 200 taken by web user admin for session 3, Cash",
        "VIP 7: prepaid session started by web user admin, Rs 200 paid for 1 h 30 min",
        "Web login as \u201cadmin\u201d from 127.0.0.1",
        "Failed web login as \u201cadmin\u201d from 127.0.0.1",
        "Station 6: package session started by the console, \u201cHappy Hour\u201d, 2 h for Rs 250",
        "Station 5: rate session started by the console, 1 h at Rs 100/h",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one sentence, two lines
        "Settings changed by the console: auto-approve 0 \u2192 1, auto-approve cap empty \u2192 "
        "15, default rate 100 \u2192 120",
    };
    EXPECT_EQ(sentences(page), morning);

    // One PC, one kind, another day.
    page.pc_box()->setCurrentText("VIP 7");
    EXPECT_EQ(sentences(page).size(), 6u);
    page.kind_box()->setCurrentText("Money");
    EXPECT_EQ(sentences(page), (std::vector<std::string>{morning[2], morning[14], morning[15]}));
    page.pc_box()->setCurrentIndex(0);
    page.kind_box()->setCurrentText("Logins");
    EXPECT_EQ(sentences(page), (std::vector<std::string>{morning[16], morning[17]}));
    page.kind_box()->setCurrentIndex(0);
    page.day_edit()->setDate(QDate(2023, 11, 14));
    EXPECT_TRUE(sentences(page).empty());
    EXPECT_EQ(page.status_label()->text(), "No events match these filters.");
    page.day_edit()->setDate(QDate(2023, 11, 15));
    EXPECT_EQ(sentences(page), morning);

    // The export holds what the filter lets through and says where it went.
    testing::TempDir out;
    person.save_to = out.file("audit.csv");
    page.kind_box()->setCurrentText("Sessions");
    page.export_button()->click();
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0], "Audit exported: Saved 14 audit events to\n" + person.save_to);
    QFile csv(person.save_to);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().split('\n');
    ASSERT_EQ(rows.size(), 16); // the header, 14 rows and the empty text after the last line end
    EXPECT_TRUE(rows[1].startsWith("2023-11-15 11:50:00,PC 8,the console,session_ended,"));
    EXPECT_FALSE(QFile(person.save_to).readAll().contains("a new long password"));

    // A file that cannot be written is reported, and nothing else changes.
    person.save_to = out.file("missing/audit.csv");
    page.export_button()->click();
    ASSERT_EQ(person.boxes.size(), 2u);
    EXPECT_TRUE(person.boxes[1].startsWith("Export failed: The audit could not be saved."));

    page.kind_box()->setCurrentIndex(0);
    page.all_days_box()->setChecked(true);
    ui::theme::apply_app_theme(*static_cast<QApplication*>(QCoreApplication::instance()));
    page.resize(1000, 720);
    page.show();
    QApplication::processEvents();
    EXPECT_TRUE(page.grab().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/page-audit-day.png")));
}

} // namespace
} // namespace zentavo
