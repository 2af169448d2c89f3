// The PCs page wired to a real store and agent server, as the console wires it: what the
// operator does on the page reaches the store and the audit trail, and the page shows it.
#include "core/billing.h"
#include "hub/controllers/pc_registry.h"
#include "hub/controllers/settings_controller.h"
#include "hub/engine_harness.h"
#include "hub/store/database.h"
#include "hub/ui/dashboard/dashboard_grid.h"
#include "hub/ui/dashboard/tile.h"
#include "hub/ui/pcs/pcs_page.h"
#include "hub/ui/pcs/pcs_wiring.h"
#include "hub/ui/pcs/unregistered_panel.h"
#include "hub/ui/print_qt.h"
#include "hub/ui/settings/settings_panel.h"
#include "hub/ui/shared/theme.h"
#include "hub/viewmodel/model.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace viewmodel = zentavo::viewmodel;

namespace {

namespace core = zentavo::core;
namespace hub = zentavo::hub;
namespace ui = zentavo::ui;
namespace controllers = zentavo::controllers;
using zentavo::testing::Hub;
using zentavo::testing::T0;
using zentavo::testing::TestAgent;

// The page's boxes, answered by the test: a question titled `no_to` gets No, every other Yes.
struct Operator {
    // Compared with the whole title, so an empty value matches no titled question and the answer
    // is Yes throughout.
    QString no_to;
    std::vector<QString> boxes; // "title: text", in order

    // The callbacks keep a pointer to this object, so it must stay at its address for as long as a
    // page may still open a box. Nothing blocks: the answer is returned at once, which lets a test
    // click a button and check the outcome on the next line.
    ui::Prompts prompts() {
        ui::Prompts prompts;
        prompts.ask = [this](QWidget*, const QString& title, const QString& text) {
            boxes.push_back(title + ": " + text);
            return title != no_to;
        };
        prompts.inform = [this](QWidget*, const QString& title, const QString& text) {
            boxes.push_back(title + ": " + text);
        };
        // Warnings land in the same list as information, so a test sees the text and the order of
        // the boxes but not which kind each was.
        prompts.warn = prompts.inform;
        return prompts;
    }
};

class PcsPageTest : public ::testing::Test {
protected:
    // The body runs once the members below are built, so `person` can be used here although it is
    // declared last.
    PcsPageTest() {
        page.set_prompts(person.prompts());
        ui::connect_pcs_page(page, registry, grid);
    }

    // Tests call this after changing the store directly or moving the clock; changes made through
    // the page's own buttons are expected to show without it.
    void refresh() { ui::refresh_pcs_page(page, registry); }

    // The table's cells, row by row.
    static std::vector<std::vector<QString>> cells(const QTableWidget* table) {
        std::vector<std::vector<QString>> rows;
        for (int row = 0; row < table->rowCount(); ++row) {
            std::vector<QString> cells;
            for (int column = 0; column < table->columnCount(); ++column)
                cells.push_back(table->item(row, column)->text());
            // Every cell must hold an item, since its text is read without a null check.
            rows.push_back(cells);
        }
        return rows;
    }

    // Selects the PC, types into the editor and presses "Save changes".
    void edit(std::int64_t pc_id, const QString& number, const QString& name, const QString& rate) {
        ASSERT_TRUE(page.select_pc(pc_id));
        page.number_input()->setText(number);
        page.name_input()->setText(name);
        page.rate_input()->setText(rate);
        page.save_button()->click();
    }

    void choose_group(const QString& name) {
        // An unknown name gives index -1, which clears the box instead of failing here; the checks
        // that follow a save would then show it.
        page.group_input()->setCurrentIndex(page.group_input()->findText(name));
    }

    // The console's rows of the audit trail, oldest first, as "event detail".
    std::vector<std::string> audit() const {
        // The store lists the newest event first, so inserting each at the front turns the list
        // round. Every event must come from the console, so a row by another actor fails whichever
        // test asked. An event without detail keeps the space after its name.
        std::vector<std::string> rows;
        for (const hub::AuditEvent& event : hub.store.list_audit(1000)) {
            EXPECT_EQ(event.actor, hub::Actor::console()) << event.event;
            rows.insert(rows.begin(), event.event + " " + event.detail.value_or(""));
        }
        return rows;
    }

    hub::PC numbered(const std::string& mac, std::int64_t number, const std::string& name) {
        const hub::PC pc = hub.offline_pc(mac);
        hub.store.assign_pc_number(pc.id, number, name);
        // Read back from the store because `pc` was copied before the number and name were
        // assigned. This goes past the registry, and the trails expected below hold no row for it,
        // so the setup doesn't disturb them.
        return *hub.store.get_pc(pc.id);
    }

    // Declared first because the registry holds on to its store and server. The clocks below read
    // `hub.now` at each call, so assigning to it moves time for the registry and the page
    // together.
    Hub hub;
    controllers::PcRegistry registry{hub.store, hub.server, [this] { return hub.now; }};
    ui::DashboardGrid grid;
    ui::PcsPage page{nullptr, [this] { return hub.now; }};
    Operator person;
};

TEST_F(PcsPageTest, ListsEveryPcInServiceWithItsDetailsAndTheRetiredApart) {
    const hub::Group vip = hub.store.create_group("VIP", 250);
    auto agent = hub.connect("aa:00:00:00:00:01");
    hub.store.assign_pc_number(agent->pc_id(), 2, "Bar 2");
    hub.store.set_pc_group(agent->pc_id(), vip.id);
    hub.store.set_pc_rate(agent->pc_id(), 250);
    hub.offline_pc("aa:00:00:00:00:02");
    const hub::PC old = numbered("aa:00:00:00:00:03", 1, "Old one");
    hub.store.retire_pc(old.id, T0 - 3600);
    refresh();

    const std::string host = hub.store.get_pc(agent->pc_id())->hostname;
    // The numbered PC comes first and the one without a number after it, with a dash for its
    // number and group. The retired PC had number 1 and would lead the list if it were still in
    // service.
    EXPECT_EQ(cells(page.table()),
              (std::vector<std::vector<QString>>{
                  {"2", "Bar 2", QString::fromStdString(host), "aa:00:00:00:00:01", "VIP",
                   "Rs 250 / h", "Now", "Online"},
                  {"\u2014", "New PC", "host-aa:00:00:00:00:02", "aa:00:00:00:00:02", "\u2014",
                   "Rs 100 / h", "Not since start", "Offline"}}));
    ASSERT_EQ(page.retired_table()->rowCount(), 1);
    EXPECT_EQ(page.retired_table()->item(0, 1)->text(), "Old one");
    // The page itself is never shown in this test, so plain visibility would be false either way;
    // this asks whether the table would appear if the page did.
    EXPECT_FALSE(page.retired_table()->isVisibleTo(&page));
    EXPECT_EQ(page.show_retired()->text(), "Show retired PCs (1)");
    page.show_retired()->setChecked(true);
    EXPECT_TRUE(page.retired_table()->isVisibleTo(&page));
    EXPECT_EQ(cells(page.groups_table()),
              (std::vector<std::vector<QString>>{{"VIP", "Rs 250 / h", "1"}}));

    // Presence is remembered once the agent has gone.
    agent.reset();
    // Dropping the agent closes its end only; the event loop has to run before the server notices
    // and forgets the connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.server.connections().empty(); }));
    // 125 seconds are two full minutes and five seconds, and the text rounds down to "2 min ago".
    hub.now = T0 + 125;
    refresh();
    EXPECT_EQ(page.table()->item(0, 6)->text(), "2 min ago");
    EXPECT_EQ(page.table()->item(0, 7)->text(), "Offline");
}

TEST(LastSeenText, CountsBackFromNow) {
    struct Case {
        bool connected;
        std::optional<double> seen;
        const char* text;
    };
    // The cases sit on the edges: 59 seconds is still "Just now" and 60 is a minute, while 3599
    // seconds is 59 full minutes. A time 30 seconds ahead, as after a clock correction, must not
    // give a negative age.
    const Case cases[] = {
        {true, std::nullopt, "Now"},      {false, std::nullopt, "Not since start"},
        {false, T0 - 59, "Just now"},     {false, T0 - 60, "1 min ago"},
        {false, T0 - 3599, "59 min ago"}, {false, T0 - 7200, "2 h ago"},
        {false, T0 + 30, "Just now"}};
    for (const Case& c : cases)
        EXPECT_EQ(ui::last_seen_text(c.connected, c.seen, T0), c.text);
    // Two days back is shown as a date. It is in local time, so the expected text is built with
    // the same conversion to hold in any time zone.
    EXPECT_EQ(ui::last_seen_text(false, T0 - 2 * 86400, T0),
              QDateTime::fromSecsSinceEpoch(qint64(T0 - 2 * 86400))
                  .toString(QStringLiteral("d MMM yyyy HH:mm")));
}

TEST_F(PcsPageTest, TheEditorRenamesRenumbersAndRepricesAndTheTrailSaysSo) {
    const hub::PC bar = numbered("aa:01", 1, "Bar 1");
    numbered("aa:02", 2, "Window");
    refresh();

    edit(bar.id, "7", "Corner", "180");
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(person.boxes.empty()) << person.boxes.front().toStdString();
    const hub::PC after = *hub.store.get_pc(bar.id);
    EXPECT_EQ(after.pc_number, 7);
    EXPECT_EQ(after.name, "Corner");
    EXPECT_EQ(after.default_rate_pkr, 180);
    // One save writes up to three facts, each with its own row holding the old and new value, in
    // the order number, name, rate.
    EXPECT_EQ(audit(), (std::vector<std::string>{R"(pc_renumbered {"from":1,"to":7})",
                                                 R"(pc_renamed {"from":"Bar 1","to":"Corner"})",
                                                 R"(pc_rate_set {"from":100,"to":180})"}));
    // The table follows the store's order at once, and the edited PC stays selected.
    EXPECT_EQ(page.table()->item(0, 1)->text(), "Window");
    EXPECT_EQ(page.table()->item(1, 1)->text(), "Corner");
    // Corner went from number 1 to 7 and so from row 0 to row 1, past Window with number 2. The
    // selection has to follow the PC rather than the row, or the next save would edit Window.
    EXPECT_EQ(page.table()->selectedItems().front()->row(), 1);

    // Saving what is stored already changes nothing and records nothing.
    page.save_button()->click();
    EXPECT_EQ(audit().size(), 3u);
}

TEST_F(PcsPageTest, WhatCannotBeUsedIsRefusedWithTheReasonAndNothingChanges) {
    const hub::PC bar = numbered("aa:01", 1, "Bar 1");
    numbered("aa:02", 2, "Window");
    refresh();
    // Each case has one bad value; "1" is the PC's own number and "100" its own rate, so those
    // boxes count as unchanged.
    struct Case {
        const char* number;
        const char* rate;
        const char* box;
    };
    const Case cases[] = {
        {"2", "100",
         "PC not changed: Number 2 is already taken by Window. Give this PC another number, or "
         "renumber Window first."},
        {"", "100",
         "PC not changed: The number box is empty, so nothing was changed. Type the PC's number "
         "(for example 5), then try again."},
        {"-", "100",
         "PC not changed: \"-\" is not a number, so nothing was changed. Type a whole number "
         "(for example 5), then try again."},
        {"1", "",
         "PC not changed: The rate box holds no whole number, so nothing was changed. "
         "Type the PC's rate per hour (for example 150)."},
        {"1", "-5", "PC not changed: rate must be a whole number from 0 to 1000000, got -5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        person.boxes.clear();
        // The new name is valid in every case, so it shows that a save is all or nothing: a
        // refused number or rate must hold back the name too.
        edit(bar.id, c.number, "Renamed", c.rate);
        EXPECT_EQ(person.boxes, std::vector<QString>{c.box});
        // Compares the whole record with the copy taken before the edits; a missing PC would also
        // differ.
        EXPECT_EQ(hub.store.get_pc(bar.id), bar);
    }
    EXPECT_TRUE(hub.store.list_audit().empty());
}

TEST_F(PcsPageTest, ANewPcCardSaysWhyAnEmptyOrLoneSignNumberAssignsNothing) {
    const hub::PC fresh = hub.offline_pc("aa:05");
    ui::UnregisteredPanel& cards = *page.new_pcs();
    // The cards are given their PCs directly, because refreshing the page doesn't fill them.
    cards.set_rows({fresh});
    for (const char* typed : {"", "-"}) {
        person.boxes.clear();
        // The card is looked up again for each use, so the test doesn't rely on the same widget
        // surviving a click.
        cards.rows().at(fresh.id)->findChild<QLineEdit*>("number")->setText(typed);
        cards.rows().at(fresh.id)->findChild<QPushButton*>()->click();
        ASSERT_EQ(person.boxes.size(), 1u) << typed;
        EXPECT_TRUE(person.boxes[0].startsWith("PC not assigned: ")) << typed;
    }
    EXPECT_FALSE(hub.store.get_pc(fresh.id)->registered);
}

TEST_F(PcsPageTest, RetiringAsksFirstRefusesARunningPcAndTakesItOffTheWall) {
    auto agent = hub.connect("aa:00:00:00:00:09");
    hub.store.assign_pc_number(agent->pc_id(), 9, "Station 9");
    hub.engine.start_session(agent->pc_id(), {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    viewmodel::DashboardModel model{hub.store, hub.server, [this] { return hub.now; }};
    refresh();
    ASSERT_TRUE(page.select_pc(agent->pc_id()));

    page.retire_button()->click();
    // The question comes first and the running session is found only after the Yes, hence two
    // boxes: the question, then the refusal.
    ASSERT_EQ(person.boxes.size(), 2u);
    EXPECT_TRUE(person.boxes[0].startsWith("Retire PC: Retire Station 9?"));
    EXPECT_EQ(person.boxes[1], "PC not retired: Station 9 has a session running. End and settle "
                               "it before retiring the PC.");
    EXPECT_EQ(model.tile_states().size(), 1u);

    hub.engine.end_session(agent->pc_id());
    person.boxes.clear();
    // This is the title of the question, so the operator now says No; with the session over, the
    // answer is the only thing that keeps the PC in service.
    person.no_to = "Retire PC";
    page.retire_button()->click();
    EXPECT_EQ(hub.store.get_pc(agent->pc_id())->retired_at, std::nullopt);

    person.no_to.clear();
    page.retire_button()->click();
    // The time of retirement comes from the registry's clock, which this test never moves.
    EXPECT_EQ(hub.store.get_pc(agent->pc_id())->retired_at, T0);
    EXPECT_EQ(page.table()->rowCount(), 0);
    EXPECT_EQ(page.retired_table()->rowCount(), 1);
    // The same model was asked before the retirement, so it must read the store afresh rather than
    // keep its earlier tiles.
    EXPECT_TRUE(model.tile_states().empty());
    EXPECT_EQ(viewmodel::summarize_tiles(model.tile_states()).total, 0);
    EXPECT_EQ(audit().back(), R"(pc_retired {"name":"Station 9"})");
    // Its agent still connected is no PC of the wall; when it says HELLO again it is new.
    agent.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.server.connections().empty(); }));
    // The same hardware address gets an unregistered record, so the retired PC doesn't come back
    // under its old number and name.
    auto again = hub.connect("aa:00:00:00:00:09");
    refresh();
    EXPECT_EQ(page.table()->item(0, 1)->text(), "New PC");
    EXPECT_EQ(page.new_pcs()->rows().size(), 0u); // the cards are filled on their own
    EXPECT_FALSE(hub.store.get_pc(again->pc_id())->registered);
}

TEST_F(PcsPageTest, AGroupPricesItsPcsAtOnceAndLetsThemGoWhenRemoved) {
    const hub::PC a = numbered("aa:01", 1, "VIP 1");
    const hub::PC b = numbered("aa:02", 2, "VIP 2");
    const hub::PC c = numbered("aa:03", 3, "Bar 3");
    refresh();

    page.group_name_input()->setText("VIP");
    page.group_rate_input()->setText("200");
    page.add_group_button()->click();
    ASSERT_EQ(registry.groups().size(), 1u);
    const std::int64_t vip = registry.groups()[0].id;
    // Joining a priced group gives the PC the group's rate.
    for (const hub::PC& pc : {a, b}) {
        ASSERT_TRUE(page.select_pc(pc.id));
        choose_group("VIP");
        // The rate box still holds the 100 loaded on selection, yet 200 is stored. An untouched
        // rate box counts as no change, which leaves the group's rate in force.
        page.save_button()->click();
        EXPECT_EQ(hub.store.get_pc(pc.id)->default_rate_pkr, 200);
    }
    EXPECT_EQ(hub.store.get_pc(c.id)->group_id, std::nullopt);

    ASSERT_TRUE(page.select_group(vip));
    EXPECT_EQ(page.group_name_input()->text(), "VIP");
    page.group_rate_input()->setText("300");
    page.save_group_button()->click();
    // A new group rate reaches its members, from 200 to 300, while the PC outside the group stays
    // at 100.
    for (const hub::PC& pc : {a, b})
        EXPECT_EQ(hub.store.get_pc(pc.id)->default_rate_pkr, 300);
    EXPECT_EQ(hub.store.get_pc(c.id)->default_rate_pkr, 100);
    EXPECT_EQ(page.groups_table()->item(0, 2)->text(), "2");

    // A second group of the same name, whatever its case, is refused.
    person.boxes.clear();
    page.group_name_input()->setText("vip");
    page.add_group_button()->click();
    EXPECT_EQ(person.boxes, std::vector<QString>{"Group not added: There is a group named "
                                                 "\"vip\" already; choose another name."});

    // The refused add left VIP selected, so this removes VIP although the name box now reads
    // "vip". The members lose their group but keep the 300 it gave them.
    page.remove_group_button()->click();
    EXPECT_TRUE(registry.groups().empty());
    EXPECT_EQ(hub.store.get_pc(a.id)->group_id, std::nullopt);
    EXPECT_EQ(hub.store.get_pc(a.id)->default_rate_pkr, 300);

    const std::vector<std::string> trail = audit();
    // The refused second group leaves no row, and neither do the two PCs let go by the removal:
    // the group's own row stands for them.
    const std::vector<std::string> expected = {
        R"(group_changed {"change":"added","name":"VIP","rate_pkr":200})",
        R"(pc_group_set {"from":null,"to":"VIP"})",
        R"(pc_rate_set {"from":100,"to":200})",
        R"(pc_group_set {"from":null,"to":"VIP"})",
        R"(pc_rate_set {"from":100,"to":200})",
        R"(group_changed {"change":"rate","name":"VIP","rate_pkr":300})",
        R"(pc_rate_set {"from":200,"to":300})",
        R"(pc_rate_set {"from":200,"to":300})",
        R"(group_changed {"change":"removed","name":"VIP"})"};
    EXPECT_EQ(trail, expected);
}

// The editor shows what is stored after a change made elsewhere, and a save writes only what the
// operator changed: a rate a group gave is never written back with the value the box first held.
TEST_F(PcsPageTest, ASaveWritesOnlyWhatChangedAndTheEditorFollowsTheStore) {
    const hub::PC station = numbered("aa:13", 13, "Station 13");
    registry.add_group("VIP", 200);
    refresh();

    ASSERT_TRUE(page.select_pc(station.id));
    EXPECT_EQ(page.rate_input()->text(), "100");
    choose_group("VIP");
    page.save_button()->click();
    EXPECT_EQ(page.rate_input()->text(), "200") << "the rate the group gave";

    page.name_input()->setText("Station 13 VIP");
    page.save_button()->click();
    EXPECT_EQ(hub.store.get_pc(station.id)->default_rate_pkr, 200);
    const std::vector<std::string> trail = audit();
    ASSERT_FALSE(trail.empty());
    EXPECT_EQ(trail.back(), R"(pc_renamed {"from":"Station 13","to":"Station 13 VIP"})");
    // The single rate row is from joining the group. A second one would mean that the rename had
    // written the rate as well.
    EXPECT_EQ(std::count_if(trail.begin(), trail.end(),
                            [](const std::string& row) { return row.starts_with("pc_rate_set"); }),
              1);

    // A rename made elsewhere shows at the next refresh; a box being typed in keeps its text,
    // and saving it does not carry the other box's stale value.
    page.rate_input()->setText("250");
    // Only the name is given, so the registry leaves the other values alone. It stands for another
    // part of the console changing the PC while 250 is typed but not saved.
    registry.apply(station.id, {.name = "Lounge"});
    refresh();
    EXPECT_EQ(page.name_input()->text(), "Lounge");
    EXPECT_EQ(page.rate_input()->text(), "250");
    page.save_button()->click();
    const hub::PC after = *hub.store.get_pc(station.id);
    EXPECT_EQ(after.name, "Lounge");
    EXPECT_EQ(after.default_rate_pkr, 250);
    EXPECT_EQ(audit().back(), R"(pc_rate_set {"from":200,"to":250})");
}

TEST_F(PcsPageTest, TheWallGroupingToggleGroupsTheWallAndIsKept) {
    const hub::Group vip = hub.store.create_group("VIP", std::nullopt);
    const hub::PC a = numbered("aa:01", 1, "Bar 1");
    const hub::PC b = numbered("aa:02", 2, "VIP 2");
    hub.store.set_pc_group(b.id, vip.id);
    viewmodel::DashboardModel model{hub.store, hub.server, [this] { return hub.now; }};
    grid.resize(1029, 800);
    // The tiles are set once, before the toggle, so the headings below must come from regrouping
    // tiles the wall already holds.
    grid.set_tiles(model.tile_states());
    EXPECT_TRUE(grid.headings().empty());

    page.group_wall()->setChecked(true);
    EXPECT_TRUE(grid.grouped());
    ASSERT_EQ(grid.headings().size(), 2u);
    EXPECT_EQ(grid.headings()[0]->text(), "VIP  \u00b7  1 PC");
    EXPECT_EQ(grid.headings()[1]->text(), "No group  \u00b7  1 PC");
    // VIP 2 stands above Bar 1 despite its higher number: the group decides the order before the
    // number does.
    EXPECT_LT(grid.tiles().at(b.id)->y(), grid.tiles().at(a.id)->y());

    // A console started later on the same file groups its wall from the start.
    ui::DashboardGrid later_grid;
    ui::PcsPage later_page;
    // The new page and wall share only the registry with the first ones, so the choice must have
    // been stored and be read back while connecting.
    ui::connect_pcs_page(later_page, registry, later_grid);
    EXPECT_TRUE(later_grid.grouped());
    EXPECT_TRUE(later_page.group_wall()->isChecked());
}

TEST_F(PcsPageTest, ANewDefaultRateIsOfferedToThePcsThatChargeTheOldOne) {
    const hub::PC a = numbered("aa:01", 1, "Bar 1");
    const hub::PC b = numbered("aa:02", 2, "Bar 2");
    const hub::PC own = numbered("aa:03", 3, "VIP");
    hub.store.set_pc_rate(own.id, 250);
    controllers::SettingsController settings{hub.store};
    ui::SettingsPanel settings_page;
    settings_page.set_prompts(person.prompts());
    // Qt calls slots in the order they were connected, so the settings are stored here before any
    // slot the wiring below adds for the same signal.
    QObject::connect(&settings_page, &ui::SettingsPanel::saved, [&] {
        settings.update(settings_page.values());
        settings_page.set_values(settings.get_all());
    });
    ui::connect_pcs_page(page, registry, grid, &settings_page);
    hub.store.ensure_defaults();

    struct Case {
        bool answer;
        const char* rate;
        std::int64_t a_and_b;
    };
    // The order matters. The No at 120 leaves both PCs at 100, so the second round still finds
    // them at the old default; with the Yes first they would be at 150 and the other round would
    // have nothing to offer.
    for (const Case& c : {Case{false, "120", 100}, Case{true, "150", 150}}) {
        // Puts the old default back, since the first round stored 120 even though the offer to the
        // PCs was declined.
        hub.store.set_setting("default_rate_pkr", "100");
        settings_page.set_values(settings.get_all());
        person.boxes.clear();
        person.no_to = c.answer ? "" : "Apply the new default rate";
        auto* rate_box = qobject_cast<QLineEdit*>(settings_page.field("default_rate_pkr"));
        rate_box->setText(c.rate);
        settings_page.save_button()->click();
        // Saving the settings opens two boxes of its own, and the offer comes third. The last
        // check below expects just those two.
        ASSERT_EQ(person.boxes.size(), 3u);
        EXPECT_EQ(person.boxes[2].toStdString(),
                  std::string("Apply the new default rate: 2 PCs still charge the old default "
                              "rate, Rs 100 per hour. Charge them the new default, Rs ") +
                      c.rate +
                      " per hour, from now on?\n\nSessions already running keep their "
                      "rate.");
        EXPECT_EQ(hub.store.get_pc(a.id)->default_rate_pkr, c.a_and_b);
        EXPECT_EQ(hub.store.get_pc(b.id)->default_rate_pkr, c.a_and_b);
        // This PC was at 250, not at the old default, so a Yes must not touch the price set for
        // it.
        EXPECT_EQ(hub.store.get_pc(own.id)->default_rate_pkr, 250);
    }
    // With no PC left at the old rate there is nothing to offer.
    for (const hub::PC& pc : {a, b})
        hub.store.set_pc_rate(pc.id, 90);
    person.boxes.clear();
    qobject_cast<QLineEdit*>(settings_page.field("default_rate_pkr"))->setText("170");
    settings_page.save_button()->click();
    EXPECT_EQ(person.boxes.size(), 2u);
}

// The page as an operator sees it with a dozen PCs in three groups, one of them retired.
TEST_F(PcsPageTest, ADozenPcsInThreeGroupsFitThePage) {
    // The theme is set on the application, so it stays in force for tests that run later in the
    // same process.
    ui::theme::apply_app_theme(*qApp);
    const std::pair<const char*, std::optional<std::int64_t>> groups[] = {
        {"VIP", 250}, {"Standard", 150}, {"Console corner", std::nullopt}};
    std::vector<std::int64_t> group_ids;
    for (const auto& [name, rate] : groups)
        group_ids.push_back(registry.add_group(name, rate).id);
    // Holds the agents until the test ends; destroying one would close its connection and show its
    // PC as offline.
    std::vector<std::unique_ptr<TestAgent>> online;
    for (int i = 1; i <= 12; ++i) {
        // The last part is the number plus 10, so PC 1 ends in 11 and PC 8 in 18, the endings
        // looked up further down.
        const std::string mac = "3c:7c:3f:aa:10:" + std::to_string(10 + i);
        std::int64_t id = 0;
        // PCs 4, 8 and 12 never connect, so the page shows both online and offline rows.
        if (i % 4 != 0) {
            online.push_back(hub.connect(mac));
            id = online.back()->pc_id();
        } else {
            id = hub.offline_pc(mac).id;
        }
        // PCs 1 to 3 become "VIP 1" to "VIP 3", 10 to 12 become "PS5 1" to "PS5 3", and 4 to 9 get
        // an empty name. The group index below follows the same split: three, three and six PCs.
        const std::string name =
            i <= 3 ? "VIP " + std::to_string(i) : (i >= 10 ? "PS5 " + std::to_string(i - 9) : "");
        registry.apply(id, {.number = i,
                            .name = name,
                            .rate_pkr = 100, // unchanged: the group's rate applies
                            .group_id = group_ids[i <= 3 ? 0 : (i >= 10 ? 2 : 1)]});
    }
    // This is PC 8 of Standard, which goes from six PCs to five.
    registry.retire(hub.store.get_pc_by_mac("3c:7c:3f:aa:10:18")->id);
    hub.offline_pc("3c:7c:3f:aa:10:99");
    page.new_pcs()->set_rows({*hub.store.get_pc_by_mac("3c:7c:3f:aa:10:99")});
    hub.now = T0 + 600;
    refresh();
    page.show_retired()->setChecked(true);
    page.select_pc(hub.store.get_pc_by_mac("3c:7c:3f:aa:10:11")->id);
    page.resize(1500, 900);
    page.show();
    // Lets the layout settle first; the scroll bar's range means nothing until the table has its
    // final size.
    QApplication::processEvents();

    EXPECT_EQ(page.table()->rowCount(), 12); // eleven in service and the new one
    // A maximum of 0 means that every row fits in the view.
    EXPECT_EQ(page.table()->verticalScrollBar()->maximum(), 0) << "the list scrolls";
    const QImage shot = page.grab().toImage();
    // The picture is for a person to look at; the test checks only that it could be written.
    EXPECT_TRUE(shot.save(QStringLiteral(ZENTAVO_BINARY_ROOT "/page-pcs.png")));

    // The wall of the same zone, grouped: a heading per group, the retired PC gone.
    viewmodel::DashboardModel model{hub.store, hub.server, [this] { return hub.now; }};
    grid.setStyleSheet(grid.styleSheet());
    grid.resize(1300, 900);
    grid.set_tiles(model.tile_states());
    page.group_wall()->setChecked(true);
    grid.show();
    QApplication::processEvents();
    std::vector<QString> headings;
    for (QLabel* heading : grid.headings())
        headings.push_back(heading->text());
    // Groups come in alphabetical order, not in the order they were added, and PCs without a group
    // come last. The counts 3, 5, 3 and 1 make twelve tiles: eleven numbered PCs and the new one.
    EXPECT_EQ(headings,
              (std::vector<QString>{"Console corner  \u00b7  3 PCs", "Standard  \u00b7  5 PCs",
                                    "VIP  \u00b7  3 PCs", "No group  \u00b7  1 PC"}));
    EXPECT_TRUE(
        grid.grab().toImage().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/wall-grouped.png")));
}

} // namespace
