// A whole day of a zone against the real console: twelve agents on loopback, the PCs page, the
// packages page, the requests page, the web companion over HTTP and the settings, all on a clock
// the test moves. At closing the audit page, filtered and exported, and the day's report must
// tell exactly what the test did and collected.

#include "console_driver.h"
#include "hub/agent_client.h"
#include "hub/controllers/settings_controller.h"
#include "hub/test_reports_support.h"
#include "hub/ui/audit/audit_panel.h"
#include "hub/ui/dashboard/dashboard_grid.h"
#include "hub/ui/packages/packages_panel.h"
#include "hub/ui/pcs/pcs_page.h"
#include "hub/ui/reports/reports_panel.h"
#include "hub/ui/requests/requests_panel.h"
#include "hub/ui/settings/settings_panel.h"
#include "hub/ui/shared/money_text.h"
#include "hub/ui/shared/panels.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/shell/console.h"
#include "hub/ui/shell/hub_gui.h"
#include "hub/ui/shell/shell.h"
#include "hub/web/web_harness.h"
#include "print_qt.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace viewmodel = zentavo::viewmodel;

namespace {

namespace core = zentavo::core;
namespace hub = zentavo::hub;
namespace ui = zentavo::ui;
namespace zt = zentavo::testing;
using Json = nlohmann::json;

// Being at namespace scope, this is set before main runs, so whatever reads the release service's
// address during the test finds a loopback one and the result does not hang on the network.
const zt::ScopedEnv NO_RELEASE_SERVICE("ZENTAVOHQ_RELEASE_API", QByteArray("http://127.0.0.1:9"));

// Three things follow from this number: the split into groups, the two digit end of each MAC in
// join, and the first entry of round_sizes. Change it together with them.
constexpr int PCS = 12;
const QDate DAY(2026, 12, 21);
const QString DAY_TEXT = QStringLiteral("2026-12-21");

// The order matters: the test casts k % 3 straight to a Mode, so 0 is rate, 1 package and 2
// prepaid. Another order would move the sessions whose prices are checked after the package edit.
enum class Mode { rate, package, prepaid };
enum class Via { console, web };

// One audit row as the test expects it and as the export holds it: the PC, who, the event and the
// one fact that matters for it (the mode of a start, the minutes of an extension, the amount of an
// end).
struct Row {
    // Empty for rows that belong to no PC, such as logins, settings, groups and packages.
    std::string pc;
    std::string who;
    std::string event;
    std::string fact;

    // expect_rows compares whole rows with this, so a wrong PC, operator, event or fact each count
    // as a difference.
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this overload by argument lookup and uses it wherever PrintToString meets a
// Row; without it a failure would show the bytes of the struct.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.pc << " | " << row.who << " | " << row.event << " | " << row.fact;
}

// One exported line: the row and its sentence, with its local time.
struct Exported {
    std::string when;
    Row row;
    std::string sentence;
};

// Fields of one CSV line, quoted fields unquoted.
std::vector<std::string> csv_fields(const std::string& line) {
    // Starting with one empty field means each comma just opens the next: "a,,b" gives three
    // fields, the middle one empty, and a trailing comma leaves an empty last field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += line[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// The CSV's lines after the header, CR LF ends taken off.
std::vector<std::vector<std::string>> csv_lines(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<std::vector<std::string>> lines;
    // Lines are cut before quotes are read, so the files read here must hold no line break inside
    // a field.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        // Dropping blank lines also lets the report check take the line right after a heading as
        // its values. A heading line is kept like any other, and audit_export removes its own.
        if (!text.isEmpty())
            lines.push_back(csv_fields(text.toStdString()));
    }
    return lines;
}

// The defaults are chosen to show up as a mismatch: a start without a mode gives an empty fact, an
// extension without minutes gives 0, and an end without an amount gives -1, which end() does not
// accept from a settled session. Other events have no fact, so just their PC, operator and event
// are compared.
std::string fact_of(const std::string& event, const Json& detail) {
    if (event == hub::audit_event::session_started)
        return detail.value("mode", "");
    if (event == hub::audit_event::session_extended)
        return std::to_string(detail.value("minutes", 0));
    if (event == hub::audit_event::session_ended)
        return std::to_string(detail.value("amount_pkr", -1));
    return "";
}

// The audit export's rows, oldest first.
std::vector<Exported> audit_export(const QString& path) {
    std::vector<std::vector<std::string>> lines = csv_lines(path);
    EXPECT_FALSE(lines.empty());
    if (lines.empty())
        return {};
    lines.erase(lines.begin()); // the header
    std::vector<Exported> rows;
    // The export lists the newest row first, while the expected rows are appended as the day goes,
    // so the lines are walked backwards.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        EXPECT_EQ(line->size(), 6u);
        // A malformed line fails the check above and is left out, so the indexing below stays
        // within the six columns: time, PC, who, event, sentence, JSON detail.
        if (line->size() != 6u)
            continue;
        // With exceptions turned off, text that is not JSON gives a discarded value here instead
        // of throwing. fact_of looks into it just for the three session events.
        const Json detail = Json::parse((*line)[5], nullptr, false);
        const std::string& event = (*line)[3];
        rows.push_back(
            {(*line)[0], {(*line)[1], (*line)[2], event, fact_of(event, detail)}, (*line)[4]});
    }
    return rows;
}

// The rows match one for one; the first that differs is named, since a whole day does not fit in
// one message.
void expect_rows(const std::vector<Row>& actual, const std::vector<Row>& wanted,
                 const std::string& what) {
    EXPECT_EQ(actual.size(), wanted.size()) << what;
    const auto [differs, _] =
        std::mismatch(actual.begin(), actual.end(), wanted.begin(), wanted.end());
    if (differs != actual.end())
        ADD_FAILURE() << what << ": row " << (differs - actual.begin()) << " is "
                      << ::testing::PrintToString(*differs) << ", expected "
                      << ::testing::PrintToString(wanted[differs - actual.begin()]);
}

std::vector<Row> rows_of(const std::vector<Exported>& exported) {
    std::vector<Row> rows;
    for (const Exported& line : exported)
        rows.push_back(line.row);
    return rows;
}

// The audit page's sentences, oldest first, as the export orders them.
std::vector<std::string> page_sentences(const ui::AuditPanel& page) {
    std::vector<std::string> shown;
    // The page shows the newest row on top, so putting each sentence at the front turns the list
    // oldest first. The sentence is taken from the second label of a row; a change to the row's
    // layout must keep that position or change this index.
    for (const QFrame* row : page.findChild<ui::RowList*>()->shown())
        shown.insert(shown.begin(), row->findChildren<QLabel*>().value(1)->text().toStdString());
    return shown;
}

std::vector<std::string> sentences_of(const std::vector<Exported>& exported) {
    std::vector<std::string> sentences;
    for (const Exported& line : exported)
        sentences.push_back(line.sentence);
    return sentences;
}

// The operator's answers to the pages' boxes: Yes to every question, and files saved where the
// test says. The warnings are kept: a day without a refusal has none.
struct Operator {
    // Read at the moment a page asks for a path, so it has to be set before the export button is
    // clicked. It keeps its value until the next export.
    QString save_to;
    std::vector<QString> warnings;

    // The callbacks hold a pointer to this Operator, so it must stay where it is for as long as
    // the pages may call them. As a member of the fixture it does.
    ui::Prompts prompts() {
        ui::Prompts prompts;
        prompts.ask = [](QWidget*, const QString&, const QString&) { return true; };
        prompts.inform = [](QWidget*, const QString&, const QString&) {};
        prompts.warn = [this](QWidget*, const QString& title, const QString& text) {
            warnings.push_back(title + ": " + text);
        };
        prompts.save_path = [this](QWidget*, const QString&, const QString&, const QString&) {
            return save_to;
        };
        return prompts;
    }
};

class DayOfAZone : public ::testing::Test {
protected:
    DayOfAZone() {
        // The variable lives until the constructor returns, which covers the boot. The first web
        // login later proves that the console took this password from it.
        const zt::ScopedEnv password("ZENTAVOHQ_ADMIN_PASSWORD", QByteArray(FIRST_PASSWORD));
        // Port 0 lets the system pick free ports, so runs do not collide; join asks the server
        // which one it got. The clock callback reads the fixture's member, so a call to at() moves
        // the console's time at once, with nothing to notify.
        console = ui::_boot({.db_path = dir.file_std("hub.sqlite"),
                             .host = "127.0.0.1",
                             .tcp_port = 0,
                             .udp_port = 0,
                             .tray = ui::HubMainWindow::Tray::absent,
                             .on_quit = [] {},
                             .now = [this] { return now; }});
        // With the timer stopped, the pages refresh when a step calls tick(). That is why steps
        // that read a table or select a PC tick first.
        console->ticker->stop(); // the test ticks when it has acted
        const ui::ConsolePages& pages = console->pages;
        pages.pcs->set_prompts(person.prompts());
        pages.packages->set_prompts(person.prompts());
        pages.reports->set_prompts(person.prompts());
        pages.audit->set_prompts(person.prompts());
        pages.settings->set_prompts(person.prompts());
    }

    static constexpr const char* FIRST_PASSWORD = "opening-password";
    static constexpr const char* NEW_PASSWORD = "closing-password";

    hub::Database& store() { return *console->core->runtime.store; }
    const viewmodel::SessionActions& actions() { return console->gui->actions; }

    // Minute 0 is 09:00 in the fixture's time zone, so at(30) is 09:30 and the last step, at(720),
    // is 21:00. The whole day must stay before midnight, as the audit page and the report are both
    // asked for this one date.
    void at(int minutes_after_opening) {
        now = QDateTime(DAY, QTime(9, 0)).toSecsSinceEpoch() + minutes_after_opening * 60.0;
    }

    std::string name(int pc) const { return "Station " + std::to_string(pc + 1); }
    // Call it right after the action it describes: the list is compared with the trail row by row,
    // so order counts as much as content. An empty pc stands for an event with no PC.
    void expect(std::optional<int> pc, const std::string& who, const char* event,
                std::string fact = "") {
        expected.push_back({pc ? name(*pc) : "", who, event, std::move(fact)});
    }

    // Call it for 0, 1, 2 and so on: agents and ids are appended, and every other helper relies on
    // both using the same index. A failed ASSERT leaves just this function, which is why the test
    // checks the number of ids afterwards.
    void join(int pc) {
        // Adding 10 keeps the last part at two digits, from 10 for the first PC to 21 for the
        // twelfth, so each address is well formed and different.
        const std::string mac = QStringLiteral("02:00:00:00:01:%1").arg(pc + 10).toStdString();
        agents.push_back(
            std::make_unique<zt::AgentClient>(console->core->runtime.server->bound_port()));
        // The client has to present the zone's secret, which is read from the hub's own settings,
        // and the reply must hold the welcome.
        const std::string welcome =
            agents.back()->hello(zt::hello_payload(mac, store().get_setting("zone_secret", "")));
        ASSERT_NE(welcome.find(core::WELCOME), std::string::npos) << welcome;
        ids.push_back(store().get_pc_by_mac(mac)->id);
    }

    // The PCs page's editor, as the operator fills it for the selected PC.
    void edit_pc(int pc, const QString& number, const QString& rate, const QString& group) {
        ui::PcsPage& page = *console->pages.pcs;
        // The page must have been refreshed since the PC joined, or there would be no row to
        // select.
        console->tick();
        ASSERT_TRUE(page.select_pc(ids[pc]));
        page.number_input()->setText(number);
        page.name_input()->setText(QString::fromStdString(name(pc)));
        // An empty rate or group leaves the field as the page has it after the selection. The
        // first round of edits uses this to let the group decide the rate.
        if (!rate.isEmpty())
            page.rate_input()->setText(rate);
        // findText gives -1 for a group that is not in the list, which would clear the choice, so
        // groups have to be added before PCs are put in them.
        if (!group.isEmpty())
            page.group_input()->setCurrentIndex(page.group_input()->findText(group));
        page.save_button()->click();
    }

    void add_group(const QString& group, int rate) {
        ui::PcsPage& page = *console->pages.pcs;
        page.group_name_input()->setText(group);
        page.group_rate_input()->setText(QString::number(rate));
        page.add_group_button()->click();
        expect(std::nullopt, "the console", hub::audit_event::group_changed);
    }

    std::int64_t rate_of(int pc) { return store().get_pc(ids[pc])->default_rate_pkr; }

    // Each request opens its own connection, so the login is carried by the cookie alone. Before
    // the first login the cookie is empty.
    zt::HttpReply web(const std::string& path, const std::string& body) {
        zt::HttpConnection connection(console->core->web->port);
        return connection.request(zt::http_request("POST", path, body, cookie));
    }
    void web_login(const std::string& password, bool accepted) {
        // The password is pasted into the JSON as it stands, so it must hold no quote, backslash
        // or other character that JSON escapes.
        const zt::HttpReply reply =
            web("/api/login", R"({"user":"admin","password":")" + password + "\"}");
        EXPECT_EQ(reply.status, accepted ? 200 : 401) << reply.body;
        const std::string set_cookie = reply.header("set-cookie");
        // Just the name and value go back to the server: "sid=abc; Path=/" would become "sid=abc".
        // A refused login empties the cookie, so the next attempt cannot lean on the earlier
        // session.
        cookie = accepted ? set_cookie.substr(0, set_cookie.find(';')) : "";
        // A refused login has no user to name, so its row is expected under the dashboard itself
        // and not under the admin.
        expect(std::nullopt, accepted ? "web user admin" : "the web dashboard",
               accepted ? hub::audit_event::web_login : hub::audit_event::web_login_failed);
    }
    Json web_action(int pc, const Json& body) {
        const zt::HttpReply reply =
            web("/api/pc/" + std::to_string(ids[pc]) + "/action", body.dump());
        EXPECT_EQ(reply.status, 200) << body.dump() << " " << reply.body;
        return Json::parse(reply.body, nullptr, false);
    }

    static const char* who_of(Via via) {
        return via == Via::web ? "web user admin" : "the console";
    }

    // Both ways of starting send the same terms, so the expected rows differ just in who did it.
    // Nothing here checks whether the start was accepted; a refused one shows up when end() finds
    // nothing to settle and when the trail is compared.
    void start(int pc, Mode mode, Via via) {
        // Read from the store at each start, so a group's rate or a PC's own rate set earlier in
        // the day reaches the session.
        const std::int64_t rate = rate_of(pc);
        const char* mode_name = mode == Mode::rate      ? "rate"
                                : mode == Mode::package ? "package"
                                                        : "prepaid";
        if (via == Via::web) {
            Json body = {{"action", "start"}, {"mode", mode_name}, {"rate_pkr", rate}};
            // A package brings its own length, so minutes are sent for the other two modes alone.
            if (mode == Mode::package)
                body["package_id"] = happy_hour;
            else
                body["minutes"] = 60;
            if (mode == Mode::prepaid)
                body["prepaid_amount"] = 150;
            web_action(pc, body);
        } else if (mode == Mode::rate) {
            actions().start_rate(ids[pc], 60, rate);
        } else if (mode == Mode::package) {
            actions().start_package(ids[pc], happy_hour, rate);
        } else {
            actions().start_prepaid(ids[pc], 60, rate, 150);
        }
        started_at[pc] = now;
        expect(pc, who_of(via), hub::audit_event::session_started, mode_name);
        if (mode == Mode::prepaid) // the till takes the money once the session has started
            expect(pc, who_of(via), hub::audit_event::prepaid_taken);
    }

    // Closes the session, takes the amount the hub settled on and adds it to the totals that the
    // report is later held to. The amounts are the hub's own answers: this proves that trail, page
    // and report agree with what was collected.
    std::int64_t end(int pc, Via via) {
        // Stays -1 when the console settles nothing or the web reply has no amount, and the check
        // below then fails with the PC's name.
        std::int64_t amount = -1;
        if (via == Via::web) {
            amount = web_action(pc, {{"action", "end"}}).value("amount_pkr", -1);
        } else if (const std::optional<hub::Settlement> settled = actions().settle(ids[pc])) {
            amount = settled->amount_pkr;
        }
        EXPECT_GE(amount, 0) << name(pc);
        revenue += amount;
        minutes += (now - started_at[pc]) / 60.0;
        ++sessions;
        revenue_of[pc] += amount;
        expect(pc, who_of(via), hub::audit_event::session_ended, std::to_string(amount));
        return amount;
    }

    // The customer asks for more time; the operator approves it on the Requests page.
    void request_approved_on_the_page(int pc, int minutes_asked) {
        // The frame travels over a real socket, so the wait keeps the event loop running and ticks
        // until the page shows a row for this PC.
        agents[pc]->send(core::REQUEST_EXTEND, {{"minutes", minutes_asked}});
        ui::RequestsPanel& page = *console->pages.requests;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            console->tick();
            return page.rows().contains(ids[pc]);
        }));
        QPushButton* approve = nullptr;
        for (QPushButton* button : page.rows().at(ids[pc])->findChildren<QPushButton*>())
            if (button->text() == "Approve")
                approve = button;
        ASSERT_NE(approve, nullptr);
        // A click runs inside the application's loop, where the console queues its work.
        ASSERT_TRUE(zt::run_in_loop([&] { approve->click(); },
                                    [&] {
                                        // Both conditions are needed: the request must have left
                                        // the engine and the console's queued work must be done,
                                        // or the following steps could overtake the extension and
                                        // change the order of the trail.
                                        return console->gui->running_tasks() == 0 &&
                                               !console->core->engine->pending_requests().contains(
                                                   ids[pc]);
                                    }));
        expect(pc, "the console", hub::audit_event::session_extended,
               std::to_string(minutes_asked));
    }

    void request_auto_approved(int pc, int minutes_asked) {
        // Taken before the request goes out, so the wait watches the session that is running now.
        const std::int64_t session = store().get_active_session(ids[pc])->id;
        agents[pc]->send(core::REQUEST_EXTEND, {{"minutes", minutes_asked}});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return store().total_extension_minutes(session) == minutes_asked; }));
        expect(pc, "auto-approve", hub::audit_event::session_extended,
               std::to_string(minutes_asked));
    }

    // The Settings page, as the operator fills and saves it.
    void save_settings(const std::function<void(ui::SettingsPanel&)>& fill) {
        ui::SettingsPanel& page = *console->pages.settings;
        fill(page);
        page.save_button()->click();
    }

    // Exports what the audit page's filter lets through.
    std::vector<Exported> export_audit(const QString& file) {
        // Must come before the click, since the page asks for the path while the click is being
        // handled.
        person.save_to = dir.file(file);
        console->pages.audit->export_button()->click();
        return audit_export(person.save_to);
    }

    std::vector<Row> expected_where(const std::function<bool(const Row&)>& keep) const {
        std::vector<Row> rows;
        std::copy_if(expected.begin(), expected.end(), std::back_inserter(rows), keep);
        return rows;
    }

    void save_screenshots();

    // Members are built from the top and destroyed from the bottom. The zone is therefore in force
    // before any date is computed, and the folder and the clock outlive the console that uses
    // them, which in turn outlives the agents connected to it.
    zt::ScopedTimeZone zone{"Asia/Karachi"};
    zt::TempDir dir;
    double now = 0;
    std::unique_ptr<ui::Console> console;
    Operator person;
    std::vector<std::unique_ptr<zt::AgentClient>> agents;
    std::vector<std::int64_t> ids; // by PC index
    std::map<int, double> started_at;
    std::int64_t happy_hour = 0;
    std::string cookie;
    std::vector<Row> expected; // oldest first

    std::int64_t revenue = 0;
    double minutes = 0;
    std::int64_t sessions = 0;
    std::map<int, std::int64_t> revenue_of;
};

// Every page after the day, as an operator sees it, where ZENTAVO_SCREENSHOT_DIR says.
void DayOfAZone::save_screenshots() {
    const QString folder = qEnvironmentVariable("ZENTAVO_SCREENSHOT_DIR");
    // Without the variable the function does nothing, so an ordinary run writes no pictures.
    if (folder.isEmpty())
        return;
    const std::map<QString, QString> files = {
        {"Dashboard", "console.png"},      {"Requests", "page-requests.png"},
        {"Till", "page-till.png"},         {"PCs", "page-pcs.png"},
        {"Packages", "page-packages.png"}, {"Reports", "page-reports.png"},
        {"Audit", "page-audit.png"},       {"Settings", "page-settings.png"}};
    ui::theme::apply_app_theme(*qApp); // as the program does before its boot
    console->window->showNormal();
    console->window->resize(1600, 940);
    QListWidget* sidebar = console->shell->sidebar();
    for (int row = 0; row < sidebar->count(); ++row) {
        // A sidebar entry may carry a count after its title, which is cut off: "Requests (2)" is
        // looked up as "Requests". Entries with no file in the map are skipped.
        const QString title = sidebar->item(row)->text().section(" (", 0, 0).trimmed();
        const auto file = files.find(title);
        if (file == files.end())
            continue;
        sidebar->setCurrentRow(row);
        console->tick();
        // Lets the newly chosen page lay itself out and paint before it is grabbed.
        QApplication::processEvents();
        EXPECT_TRUE(console->window->grab().save(QDir(folder).filePath(file->second)))
            << file->second.toStdString();
    }
}

TEST_F(DayOfAZone, TheAuditTrailAndTheReportTellTheWholeDay) {
    // Set off any box the day's paths open unexpectedly, so that the test fails instead of
    // hanging.
    zt::ModalScript no_boxes({}, 50'000);

    // Opening: the PCs join, the groups are made and the PCs numbered, named and grouped.
    at(0);
    for (int pc = 0; pc < PCS; ++pc)
        join(pc);
    ASSERT_EQ(ids.size(), std::size_t(PCS));
    add_group("VIP", 200);
    add_group("Standard", 120);
    add_group("Console corner", 150);
    at(5);
    for (int pc = 0; pc < PCS; ++pc) {
        // The first three PCs go to VIP, the next six to Standard and the last three to Console
        // corner.
        const QString group = pc < 3 ? "VIP" : pc < 9 ? "Standard" : "Console corner";
        edit_pc(pc, QString::number(pc + 1), "", group);
        // One save gives four rows, and in this order. The rate field was left alone, yet a rate
        // row is expected, because joining a group also sets the PC's rate.
        for (const char* event : {hub::audit_event::pc_renumbered, hub::audit_event::pc_renamed,
                                  hub::audit_event::pc_group_set, hub::audit_event::pc_rate_set})
            expect(pc, "the console", event);
    }
    at(10);
    edit_pc(1, "2", "250", "");
    // One row and not four: number, name and group are sent again unchanged, and unchanged fields
    // leave no trace in the trail.
    expect(1, "the console", hub::audit_event::pc_rate_set);
    edit_pc(4, "5", "90", "");
    expect(4, "the console", hub::audit_event::pc_rate_set);
    // The first and eleventh PCs keep their groups' rates of 200 and 150, while the second and
    // fifth have their own, one above and one below their group's.
    EXPECT_EQ(rate_of(0), 200);
    EXPECT_EQ(rate_of(1), 250);
    EXPECT_EQ(rate_of(4), 90);
    EXPECT_EQ(rate_of(10), 150);

    // The packages, added on their page.
    at(15);
    ui::PackagesPanel& packages = *console->pages.packages;
    const auto add_package = [&](const QString& title, int length, int price) {
        packages.name_input()->setText(title);
        packages.minutes_input()->setValue(length);
        packages.price_input()->setValue(price);
        packages.add_button()->click();
        expect(std::nullopt, "the console", hub::audit_event::package_added);
    };
    add_package("Happy Hour", 120, 250);
    add_package("Evening", 180, 400);
    ASSERT_EQ(store().list_packages(false).size(), 2u);
    // Assumes that the list puts the first package added in front; the check on the name below
    // guards that.
    happy_hour = store().list_packages(false).front().id;
    ASSERT_EQ(store().get_package(happy_hour)->name, "Happy Hour");

    at(20);
    ASSERT_TRUE(console->core->web);
    web_login(FIRST_PASSWORD, true);
    ASSERT_FALSE(cookie.empty());

    // Four rounds of sessions: the twelfth PC is retired after the first.
    const std::vector<int> round_sizes = {12, 11, 11, 6};
    int session_number = 0;
    std::optional<std::int64_t> before_edit_amount;
    std::optional<std::int64_t> after_edit_amount;
    for (std::size_t round = 0; round < round_sizes.size(); ++round) {
        // The rounds open at minutes 30, 180, 330 and 480. The longest, with twelve PCs, ends its
        // last session 95 minutes after opening, so rounds do not overlap and the steps between
        // them have room.
        const int opening = 30 + static_cast<int>(round) * 150;
        const int size = round_sizes[round];
        // Automatic approval is switched on between rounds, so rounds 0 and 1 run without it and
        // rounds 2 and 3 with it.
        if (round == 2) {
            at(opening - 10);
            save_settings([](ui::SettingsPanel& page) {
                qobject_cast<QCheckBox*>(page.field("auto_approve"))->setChecked(true);
                qobject_cast<QLineEdit*>(page.field("auto_approve_cap"))->setText("15");
            });
            ASSERT_EQ(store().get_setting("auto_approve_cap", ""), "15");
            expect(std::nullopt, "the console", hub::audit_event::settings_changed);
        }
        // Kept for the whole round, because each session is ended the same way it was started.
        std::vector<Via> via(size);
        std::vector<Mode> mode(size);
        for (int pc = 0; pc < size; ++pc) {
            // k counts sessions over the whole day, so a PC changes mode and route from round to
            // round. As 3 and 5 share no factor, every pair comes up: session 4 is a package from
            // the web, session 9 a rate and session 14 a prepaid one.
            const int k = session_number + pc;
            mode[pc] = static_cast<Mode>(k % 3);
            via[pc] = k % 5 == 4 ? Via::web : Via::console;
            at(opening + 2 * pc);
            start(pc, mode[pc], via[pc]);
        }
        session_number += size;

        // What happens while they play.
        at(opening + 25);
        EXPECT_TRUE(actions().extend(ids[0], 15));
        expect(0, "the console", hub::audit_event::session_extended, "15");
        at(opening + 27);
        // 30 minutes is over the cap of 15, so this request still waits for the operator after
        // automatic approval is switched on; the 10 minutes asked for below are within it.
        request_approved_on_the_page(1, 30);
        if (round >= 2) {
            at(opening + 28);
            request_auto_approved(2, 10);
        }
        at(opening + 29);
        // One round locks from the web and the others from the console, so the trail has to name
        // both. The unlock comes from the console each time.
        if (round == 1) {
            web_action(3, {{"action", "lock"}});
            expect(3, "web user admin", hub::audit_event::pc_locked);
        } else {
            actions().lock(ids[3]);
            expect(3, "the console", hub::audit_event::pc_locked);
        }
        at(opening + 31);
        actions().unlock(ids[3]);
        expect(3, "the console", hub::audit_event::pc_unlocked);
        at(opening + 32);
        EXPECT_TRUE(actions().message(ids[4], "Ten minutes left"));
        expect(4, "the console", hub::audit_event::message_sent);

        if (round == 1) { // mid-round, while package sessions run on the old terms
            at(opening + 35);
            // edit() loads the package into the same form that adds one, and the same button then
            // saves it. The trail must therefore show an edit here and not a second package.
            packages.edit(*store().get_package(happy_hour));
            packages.minutes_input()->setValue(90);
            packages.price_input()->setValue(300);
            packages.add_button()->click();
            expect(std::nullopt, "the console", hub::audit_event::package_edited);
            ASSERT_EQ(store().get_package(happy_hour)->price_pkr, 300);
        }

        for (int pc = 0; pc < size; ++pc) {
            // A PC with index i started at opening + 2i, so it plays 40 + 3i minutes: 40 for the
            // first and 73 for the twelfth. The ends come in the same order as the starts, so the
            // clock moves forward throughout.
            at(opening + 2 * pc + 40 + 3 * pc);
            const std::int64_t amount = end(pc, via[pc]);
            // Rows from the sixth on have no extras: a package session bills its price alone.
            if (pc >= 5 && mode[pc] == Mode::package && round == 1)
                before_edit_amount = amount;
            if (pc >= 5 && mode[pc] == Mode::package && round == 2)
                after_edit_amount = amount;
        }

        if (round == 0) {
            at(opening + 100);
            // Refreshes the table before the row is picked; the second tick further down redraws
            // the tables and the dashboard without the retired PC.
            console->tick();
            ASSERT_TRUE(console->pages.pcs->select_pc(ids[11]));
            console->pages.pcs->retire_button()->click();
            expect(11, "the console", hub::audit_event::pc_retired);
            ASSERT_TRUE(store().get_pc(ids[11])->retired_at.has_value());
            console->tick();
            EXPECT_EQ(console->pages.pcs->table()->rowCount(), PCS - 1);
            EXPECT_EQ(console->pages.pcs->retired_table()->rowCount(), 1);
            // The retired PC's row went, and no other PC took its selection.
            EXPECT_TRUE(console->pages.pcs->table()->selectedItems().isEmpty());
            EXPECT_EQ(console->grid->tiles().size(), std::size_t(PCS - 1));
        }
    }
    ASSERT_EQ(sessions, 40);
    EXPECT_EQ(before_edit_amount, 250); // started before the edit: the old price
    EXPECT_EQ(after_edit_amount, 300);

    // Closing: the password changes, the old one stops working and the new one logs in.
    at(700);
    save_settings([](ui::SettingsPanel& page) {
        page.password_input()->setText(NEW_PASSWORD);
        page.password_repeat_input()->setText(NEW_PASSWORD);
    });
    // A save that changes just the password is expected to leave this row alone, with no row for
    // changed settings.
    expect(std::nullopt, "the console", hub::audit_event::password_changed);
    at(701);
    web_login(FIRST_PASSWORD, false);
    at(702);
    web_login(NEW_PASSWORD, true);
    EXPECT_FALSE(cookie.empty());
    at(720);
    console->tick();

    // The audit page, on that day: every row the test made, in order, and the page says the same
    // sentences as the export.
    ui::AuditPanel& audit = *console->pages.audit;
    // While this box is ticked the date does not narrow the list. The export follows the page's
    // filters, so they are set before it is asked for.
    audit.all_days_box()->setChecked(false);
    audit.day_edit()->setDate(DAY);
    const std::vector<Exported> day = export_audit("audit-day.csv");
    expect_rows(rows_of(day), expected, "the day");
    for (const Exported& line : day)
        EXPECT_TRUE(QString::fromStdString(line.when).startsWith(DAY_TEXT)) << line.when;
    EXPECT_EQ(page_sentences(audit), sentences_of(day));
    for (const Exported& line : day) {
        if (line.row.event == hub::audit_event::session_ended) {
            EXPECT_TRUE(QString::fromStdString(line.sentence)
                            .contains(", " + ui::money_text(std::stoll(line.row.fact))))
                << line.sentence;
        }
    }
    // save_to still names the whole day's export, the last one made. Searching the raw bytes
    // covers every column, the JSON detail included.
    QFile day_file(person.save_to);
    ASSERT_TRUE(day_file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(day_file.readAll().contains(NEW_PASSWORD));

    // One PC: its own rows only, the retired one's included.
    for (const int pc : {1, 11}) {
        audit.pc_box()->setCurrentText(QString::fromStdString(name(pc)));
        const std::vector<Exported> one = export_audit(QStringLiteral("audit-pc-%1.csv").arg(pc));
        expect_rows(rows_of(one),
                    expected_where([&](const Row& row) { return row.pc == name(pc); }), name(pc));
        EXPECT_EQ(page_sentences(audit), sentences_of(one)) << name(pc);
    }
    // The first entry lifts the filter. Left on one PC, it would empty the lists by kind below,
    // whose rows belong to no PC.
    audit.pc_box()->setCurrentIndex(0);

    // One kind at a time.
    const std::vector<std::pair<QString, std::set<std::string>>> kinds = {
        {"Logins", {hub::audit_event::web_login, hub::audit_event::web_login_failed}},
        {"Packages", {hub::audit_event::package_added, hub::audit_event::package_edited}},
        {"Settings", {hub::audit_event::settings_changed, hub::audit_event::password_changed}},
    };
    for (const auto& [kind, events] : kinds) {
        audit.kind_box()->setCurrentText(kind);
        const std::vector<Exported> some = export_audit("audit-" + kind + ".csv");
        // The init-capture gives the lambda its own name for the set, as some compilers do not let
        // a lambda capture a structured binding directly.
        expect_rows(rows_of(some), expected_where([&events = events](const Row& row) {
                        return events.contains(row.event);
                    }),
                    kind.toStdString());
        EXPECT_EQ(page_sentences(audit), sentences_of(some)) << kind.toStdString();
    }
    audit.kind_box()->setCurrentIndex(0);

    // The day before has nothing.
    audit.day_edit()->setDate(DAY.addDays(-1));
    EXPECT_TRUE(page_sentences(audit).empty());
    audit.day_edit()->setDate(DAY);

    // The day's report, on its page and in its export, to the unit.
    ui::ReportsPanel& reports = *console->pages.reports;
    // Both ends are the same date, so the range has to include its last day for the totals to
    // match.
    reports.from_box()->setDate(DAY);
    reports.to_box()->setDate(DAY);
    reports.show_button()->click();
    // The rounds come to 678 + 605 + 605 + 285 = 2173 minutes. The sum is kept as a double and
    // rounded once here, not per session.
    const std::int64_t whole_minutes = std::llround(minutes);
    EXPECT_EQ(reports.summary_label()->text(),
              QStringLiteral("Revenue: %1   \u00b7   Sessions: %2   \u00b7   Minutes: %3")
                  .arg(ui::money_text(revenue))
                  .arg(sessions)
                  .arg(whole_minutes));
    person.save_to = dir.file("report-day.csv");
    reports.export_csv_button()->click();
    const std::vector<std::vector<std::string>> report = csv_lines(person.save_to);
    // The totals are found by their heading, since the file may hold other sections, and their
    // values stand on the next line. The assertions below make sure that line exists and has three
    // fields before it is read.
    const auto totals = std::find_if(report.begin(), report.end(), [](const auto& line) {
        return !line.empty() && line[0] == "Total revenue";
    });
    ASSERT_NE(totals, report.end());
    ASSERT_NE(totals + 1, report.end());
    ASSERT_GE((totals + 1)->size(), 3u);
    EXPECT_EQ((*(totals + 1))[0], std::to_string(revenue));
    EXPECT_EQ((*(totals + 1))[1], std::to_string(sessions));
    EXPECT_EQ((*(totals + 1))[2], std::to_string(whole_minutes));
    // The retired PC's session stays in the report.
    ASSERT_TRUE(console->gui->last_report());
    std::map<std::string, std::int64_t> by_pc;
    for (const hub::PcRevenue& pc : console->gui->last_report()->by_pc)
        by_pc[pc.label] = pc.revenue_pkr;
    std::map<std::string, std::int64_t> collected;
    for (const auto& [pc, amount] : revenue_of)
        collected[name(pc)] = amount;
    // Comparing whole maps also catches a PC that is missing from the report or one that should
    // not be there. All twelve have played at least once, so all twelve are expected.
    EXPECT_EQ(by_pc, collected);

    EXPECT_EQ(person.warnings, std::vector<QString>{});
    EXPECT_EQ(no_boxes.unexpected(), 0);
    // Comes last because it changes the theme, the window's size and the page shown.
    save_screenshots();
}

} // namespace
