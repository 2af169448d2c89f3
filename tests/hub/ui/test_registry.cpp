/*
 * Tests how new PCs get their numbers, from the controller over a database in a temporary folder,
 * through the panel that shows a card for a PC, to the reading of the number box. The panel tests
 * use no store: set_rows brings the PCs in, the assign_requested signal carries the choice out,
 * and a card goes when a later set_rows leaves its PC out. The fixture finds cards by PC id and
 * their text boxes by object name, so the tests depend on those names.
 */
#include "core/errors.h"
#include "hub/common/whole_number.h"
#include "hub/controllers/pc_registry.h"
#include "hub/store/database.h"
#include "hub/ui/pcs/unregistered_panel.h"
#include "hub/ui/print_qt.h"
#include "support/temp_dir.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
namespace controllers = zentavo::controllers;

using zentavo::controllers::UnregisteredController;
using zentavo::hub::PC;
using zentavo::testing::TempDir;
using zentavo::ui::UnregisteredPanel;

// Fills in the id and the MAC only. The host name keeps its default, which the card tests use for
// a PC that sent none.
PC new_pc(std::int64_t id, const std::string& mac) {
    PC pc;
    pc.id = id;
    pc.mac = mac;
    return pc;
}

TEST(UnregisteredController, ListsOnlyUnregisteredPcsOnlineOrNotAndAssigns) {
    TempDir dir;
    zentavo::hub::Database store(dir.file_std("zentavohq-hub.sqlite"));
    const PC first = store.resolve_or_create("aa:01", "hw1", "host1");
    const PC second = store.resolve_or_create("aa:02", "hw2", "host2");
    const PC third = store.resolve_or_create("aa:03", "hw3", "host3");
    // Puts one PC offline to show that the list does not depend on the status.
    store.set_pc_status(third.id, "offline");
    controllers::UnregisteredController controller(store);

    // The middle PC is taken, so the remaining ids also show that the order is kept.
    controller.assign(second.id, 7, "Station 7");
    std::vector<std::int64_t> ids;
    for (const PC& pc : controller.unregistered())
        ids.push_back(pc.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{first.id, third.id}));

    // Read again from the store, because `second` is a copy made before the assignment.
    const PC assigned = *store.get_pc(second.id);
    EXPECT_TRUE(assigned.registered);
    EXPECT_EQ(assigned.pc_number, 7);
    EXPECT_EQ(assigned.name, "Station 7");

    // The name is not checked; a number another PC holds is refused, naming that PC.
    EXPECT_THROW(controller.assign(first.id, 7, ""), zentavo::core::ValueError);
    // The refused call must leave nothing half done: the PC is still unregistered, and the audit
    // list below has no entry for it.
    EXPECT_FALSE(store.get_pc(first.id)->registered);
    // The same empty name passes with a free number, so it was the number 7 that was refused
    // above.
    controller.assign(first.id, 8, "");
    EXPECT_EQ(store.get_pc(first.id)->pc_number, 8);
    EXPECT_EQ(store.get_pc(first.id)->name, "");
    EXPECT_EQ(controller.unregistered().size(), 1u);

    // A retired PC waits for no number.
    store.retire_pc(third.id, 10.0);
    EXPECT_TRUE(controller.unregistered().empty());

    // Each numbering is the console's, in the audit trail.
    std::vector<std::string> trail;
    // The events come newest first. Putting each at the front turns the list round, so the
    // expected text below reads in the order things happened.
    for (const auto& event : store.list_audit()) {
        EXPECT_EQ(event.actor, zentavo::hub::Actor::console());
        trail.insert(trail.begin(), event.event + " " + event.detail.value_or(""));
    }
    // Each of the two successful assignments leaves two entries, the number before the name. An
    // empty name is recorded as a change from null to "", so it is not the same as having no name.
    // The whole list is compared, so an extra entry for the status change or the retirement would
    // fail here.
    EXPECT_EQ(trail, (std::vector<std::string>{R"(pc_renumbered {"from":null,"to":7})",
                                               R"(pc_renamed {"from":null,"to":"Station 7"})",
                                               R"(pc_renumbered {"from":null,"to":8})",
                                               R"(pc_renamed {"from":null,"to":""})"}));
}

class UnregisteredPanelTest : public ::testing::Test {
protected:
    // Looking up a PC without a card throws at `at`, while a box with another object name gives a
    // null pointer.
    QLineEdit* number_box(std::int64_t pc_id) const {
        return page.rows().at(pc_id)->findChild<QLineEdit*>("number");
    }
    QLineEdit* name_box(std::int64_t pc_id) const {
        return page.rows().at(pc_id)->findChild<QLineEdit*>("name");
    }
    // Searched by type alone, so this relies on the card having one button; with more, the first
    // one found would be clicked.
    QPushButton* assign_button(std::int64_t pc_id) const {
        return page.rows().at(pc_id)->findChild<QPushButton*>();
    }
    // Gives the PC ids in the order of the page's child widgets. The rows are looked up by id and
    // would not show that order. A dropped card that still waits for deletion matches no row and
    // is passed over.
    std::vector<std::int64_t> card_order() const {
        std::vector<std::int64_t> ids;
        for (QFrame* card : page.findChildren<QFrame*>("newcard"))
            for (const auto& [id, row] : page.rows())
                if (row == card && card->isVisibleTo(&page))
                    ids.push_back(id);
        return ids;
    }

    UnregisteredPanel page;
};

TEST_F(UnregisteredPanelTest, WithNoNewPcsShowsOnlyTheEmptyState) {
    page.set_rows({});
    EXPECT_TRUE(page.rows().empty());
    // The page is never shown, so isVisible would be false for everything on it. isVisibleTo asks
    // whether the label would appear if the page did.
    EXPECT_TRUE(page.empty_state()->isVisibleTo(&page));
    EXPECT_EQ(page.empty_state()->text(),
              "No new gaming PCs waiting. A PC appears here the first time its ZentavoHQ Agent "
              "connects \u2014 give it a number and name, then Assign.");
    EXPECT_TRUE(page.empty_state()->wordWrap());
    EXPECT_EQ(page.objectName(), "panel");
}

TEST_F(UnregisteredPanelTest, ACardShowsTheHostNameBeforeTheMacAndTheInputs) {
    PC named = new_pc(4, "3c:7c:3f:aa:10:01");
    named.hostname = "GAMER-07";
    page.set_rows({named, new_pc(5, "3c:7c:3f:aa:10:02")});
    ASSERT_EQ(page.rows().size(), 2u);
    // A PC whose agent sent no host name shows its MAC alone.
    EXPECT_EQ(page.rows().at(5)->findChild<QLabel*>("cardHead")->text(),
              "New gaming PC  \u00b7  3c:7c:3f:aa:10:02");
    page.set_rows({named});
    ASSERT_EQ(page.rows().size(), 1u);
    EXPECT_FALSE(page.empty_state()->isVisibleTo(&page));
    QFrame* card = page.rows().at(4);
    EXPECT_EQ(card->objectName(), "newcard");
    EXPECT_EQ(card->maximumWidth(), 500);
    EXPECT_EQ(card->findChild<QLabel*>("cardHead")->text(),
              "New gaming PC  \u00b7  GAMER-07  \u00b7  3c:7c:3f:aa:10:01");
    EXPECT_EQ(number_box(4)->placeholderText(), "No.");
    EXPECT_EQ(number_box(4)->width(), 72);
    EXPECT_EQ(name_box(4)->placeholderText(), "Name (e.g. Station 1)");
    EXPECT_EQ(assign_button(4)->text(), "Assign");
    EXPECT_EQ(assign_button(4)->objectName(), "primary");
}

TEST_F(UnregisteredPanelTest, CardsSurviveRefreshesWithWhatWasTyped) {
    page.set_rows({new_pc(1, "m1"), new_pc(2, "m2")});
    // A QPointer becomes null when its widget is deleted, so the comparison below cannot be fooled
    // by a new card at the old address.
    QPointer<QFrame> first = page.rows().at(1);
    number_box(1)->setText("12");
    name_box(1)->setText("Half-typed");

    page.set_rows({new_pc(1, "m1"), new_pc(2, "m2"), new_pc(3, "m3")});
    EXPECT_EQ(page.rows().at(1), first.data());
    EXPECT_EQ(number_box(1)->text(), "12");
    EXPECT_EQ(name_box(1)->text(), "Half-typed");
    EXPECT_EQ(card_order(), (std::vector<std::int64_t>{1, 2, 3}));

    QPointer<QFrame> second = page.rows().at(2);
    page.set_rows({new_pc(1, "m1"), new_pc(3, "m3")});
    EXPECT_FALSE(page.rows().contains(2));
    QTest::qWait(0);
    // A deferred deletion normally waits until control is back in the event loop. Sending those
    // events by hand makes it happen before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(page.rows().at(1), first.data());

    page.set_rows({});
    EXPECT_TRUE(page.empty_state()->isVisibleTo(&page));
}

// One set of typed texts and its outcome. With `emitted` false, `expected_number` is not read and
// `box` holds the title and text of the warning, joined by ": ".
struct AssignCase {
    const char* number;
    const char* name;
    bool emitted;
    std::int64_t expected_number;
    const char* box = ""; // the box that says why nothing was assigned
};

class UnregisteredAssignTest : public UnregisteredPanelTest,
                               public ::testing::WithParamInterface<AssignCase> {};

TEST_P(UnregisteredAssignTest, AssignReadsTheBoxes) {
    const AssignCase& c = GetParam();
    std::vector<QString> boxes;
    zentavo::ui::Prompts prompts;
    // Collects the warnings in a list, so the refusal can be compared word for word and no dialog
    // has to be closed.
    prompts.warn = [&boxes](QWidget*, const QString& title, const QString& text) {
        boxes.push_back(title + ": " + text);
    };
    page.set_prompts(prompts);
    page.set_rows({new_pc(9, "m9")});
    QSignalSpy spy(&page, &UnregisteredPanel::assign_requested);
    number_box(9)->setText(c.number);
    name_box(9)->setText(c.name);
    assign_button(9)->click();
    // Stops the test on a wrong count, since reading spy[0] below needs a recorded signal.
    ASSERT_EQ(spy.count(), c.emitted ? 1 : 0);
    if (c.emitted) {
        EXPECT_EQ(spy[0][0].value<std::int64_t>(), 9);
        EXPECT_EQ(spy[0][1].value<std::int64_t>(), c.expected_number);
        EXPECT_EQ(spy[0][2].toString(), c.name);
        EXPECT_TRUE(boxes.empty());
    } else {
        EXPECT_EQ(boxes, std::vector<QString>{c.box});
    }
    // The card stays until a refresh no longer lists the PC.
    EXPECT_TRUE(page.rows().contains(9));
}

// The numbers 0 and -3 are sent on as they are: the panel checks that the text is a whole number,
// not its range. An empty box and a lone minus sign are refused with different words.
INSTANTIATE_TEST_SUITE_P(
    Boxes, UnregisteredAssignTest,
    ::testing::Values(AssignCase{"5", "Station 5", true, 5}, AssignCase{"0", "", true, 0},
                      AssignCase{"-3", "Back room", true, -3},
                      AssignCase{"", "", false, 0,
                                 "PC not assigned: The number box is empty, so nothing "
                                 "was changed. Type the PC's number (for example 5), "
                                 "then try again."},
                      AssignCase{"-", "x", false, 0,
                                 "PC not assigned: \"-\" is not a number, so nothing was "
                                 "changed. Type a whole number (for example 5), then try "
                                 "again."}));

TEST_F(UnregisteredPanelTest, TheNumberBoxTakesOnlyWholeNumbers) {
    page.set_rows({new_pc(2, "m2")});
    QLineEdit* box = number_box(2);
    // The keys arrive one by one, so a refused key is dropped and typing goes on: "1", "2" and "5"
    // stay, "a" and "." do not.
    QTest::keyClicks(box, "1a2.5");
    EXPECT_EQ(box->text(), "125");
}

// The number box reads what the hub's parser reads, blanks around included.
TEST(NumberBox, TakesTheWholeNumbersTheHubTakes) {
    // The last text is one more than the largest 64-bit signed number, 9223372036854775807, so it
    // has only digits but does not fit.
    const char* const texts[] = {"5", " 5 ", "5\f", "+5",    "+-5",
                                 "",  "  ",  "1e3", "12abc", "9223372036854775808"};
    for (const char* text : texts) {
        SCOPED_TRACE(std::string("'") + text + "'");
        // The hub's parser is the yardstick, so no results are written down here. The box must
        // give the same number or none, and a refusal text exactly when there is none.
        const std::optional<std::int64_t> number = zentavo::hub::whole_number_in(text);
        EXPECT_EQ(zentavo::ui::typed_number(QString::fromUtf8(text)), number);
        EXPECT_EQ(zentavo::ui::number_refusal(QString::fromUtf8(text)).has_value(),
                  !number.has_value());
    }
}

} // namespace
