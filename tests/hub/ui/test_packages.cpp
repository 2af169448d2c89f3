/*
 * Tests the package catalogue in two halves that never meet. The controller runs against a real
 * database in a temporary folder, and its results are read back through the store and the audit
 * trail. The panel runs alone: tests feed it packages with set_rows, drive its boxes and buttons,
 * and catch the signals it emits with spies. Both halves hold to the same limits, 1 to 1440
 * minutes and a price of 0 to 100,000,000, so a change to either limit must be made in both. A
 * clock the test moves dates the audit rows, and the currency is process-wide state that the panel
 * tests put back.
 */
#include "core/errors.h"
#include "core/formatting.h"
#include "hub/controllers/packages_controller.h"
#include "hub/store/audit_trail.h"
#include "hub/store/database.h"
#include "hub/ui/packages/packages_panel.h"
#include "hub/ui/print_qt.h"
#include "support/temp_dir.h"

#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vector>

namespace {
namespace controllers = zentavo::controllers;

using zentavo::controllers::PackagesController;
using zentavo::hub::Package;
using zentavo::testing::TempDir;
using zentavo::ui::PackagesPanel;
namespace hub = zentavo::hub;

// Keeps the order of the packages, so comparing the result checks which packages came back and
// their order at once.
std::vector<std::int64_t> ids(const std::vector<Package>& packages) {
    std::vector<std::int64_t> result;
    for (const Package& package : packages)
        result.push_back(package.id);
    return result;
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty catalogue and
// an empty trail.
class PackagesControllerTest : public ::testing::Test {
protected:
    // The audit trail oldest first, as "event by origin: detail".
    std::vector<std::string> trail() const {
        std::vector<std::string> rows;
        // The store lists the newest event first; putting each row at the front turns that round.
        for (const hub::AuditEvent& event : store.list_audit())
            rows.insert(rows.begin(), event.event + " by " +
                                          std::string(hub::origin_name(event.actor.origin)) + ": " +
                                          event.detail.value_or(""));
        return rows;
    }

    // The order of these members matters. The store needs the folder's path and the controller
    // needs the store, and as members are destroyed in reverse, the database goes before its
    // folder does.
    TempDir dir;
    hub::Database store{dir.file_std("zentavohq-hub.sqlite")};
    double now = 1'700'000'000.0;
    // The controller gets a function, not a time, so a test that adds to now changes the stamp of
    // whatever the controller does next.
    controllers::PackagesController controller{store, [this] { return now; }};
};

TEST_F(PackagesControllerTest, CreatesListsUpdatesRetiresAndBringsBack) {
    EXPECT_TRUE(controller.all().empty());

    const Package evening = controller.create("Evening", 180, 500);
    // The same name and terms as the first on purpose: duplicates are allowed, and only the id
    // tells them apart.
    const Package twin = controller.create("Evening", 180, 500);
    const Package hour = controller.create("  Hour ", 60, 150);
    EXPECT_EQ(evening.name, "Evening");
    EXPECT_TRUE(evening.active);
    EXPECT_NE(evening.id, twin.id);
    EXPECT_EQ(store.get_package(hour.id)->name, "Hour");

    controller.deactivate(twin.id);
    controller.deactivate(twin.id); // again: nothing changes
    // all() keeps the retired twin in its place, while all_active() leaves it out; after
    // reactivation it returns between the other two, not at the end.
    EXPECT_EQ(ids(controller.all()), (std::vector<std::int64_t>{evening.id, twin.id, hour.id}));
    EXPECT_EQ(ids(controller.all_active()), (std::vector<std::int64_t>{evening.id, hour.id}));
    EXPECT_FALSE(store.get_package(twin.id)->active);
    controller.reactivate(twin.id);
    EXPECT_EQ(ids(controller.all_active()),
              (std::vector<std::int64_t>{evening.id, twin.id, hour.id}));

    controller.update(hour.id, "Power hour", 75, 175);
    EXPECT_EQ(*store.get_package(hour.id),
              (Package{.id = hour.id, .name = "Power hour", .minutes = 75, .price_pkr = 175}));
    // Editing a retired package keeps it retired.
    controller.deactivate(hour.id);
    // 80 minutes instead of 75, so the test can tell an edit that was saved from one that was
    // ignored because the package is retired.
    controller.update(hour.id, "Power hour", 80, 175);
    EXPECT_FALSE(store.get_package(hour.id)->active);
    EXPECT_EQ(store.get_package(hour.id)->minutes, 80);
}

// A package of no minutes, of a negative price or without a name used to be stored; sessions
// started on the first two then failed to bill, and the last could not be told apart.
TEST_F(PackagesControllerTest, RefusesWhatNoSessionOrOperatorCouldUse) {
    const Package hour = controller.create("Hour", 60, 150);
    // Most of the numbers sit just outside a limit: 0 and 1441 around 1 to 1440, and 100,000,001
    // above the highest price. The name of spaces and a tab must count as empty, as names are
    // trimmed.
    const struct {
        std::string name;
        std::int64_t minutes;
        std::int64_t price;
        std::string refusal;
    } cases[] = {
        {"Bad", 0, 150, "package minutes must be a whole number from 1 to 1440, got 0"},
        {"Bad", -30, 150, "package minutes must be a whole number from 1 to 1440, got -30"},
        {"Bad", 1441, 150, "package minutes must be a whole number from 1 to 1440, got 1441"},
        {"Bad", 60, -5, "package price must be a whole number from 0 to 100000000, got -5"},
        {"Bad", 60, 100'000'001,
         "package price must be a whole number from 0 to 100000000, got 100000001"},
        {"", 60, 150, "package name must not be empty"},
        {" \t ", 60, 150, "package name must not be empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        // Each case goes through both create and update, so the seven cases make fourteen refusals
        // with the same wording on either path.
        for (const bool creating : {true, false}) {
            try {
                if (creating)
                    controller.create(c.name, c.minutes, c.price);
                else
                    controller.update(hour.id, c.name, c.minutes, c.price);
                // Reached only when the call did not throw. An exception of another type is not
                // caught here and fails the test by itself.
                ADD_FAILURE() << "no refusal";
            } catch (const zentavo::core::ValueError& error) {
                EXPECT_EQ(error.what(), c.refusal);
            }
        }
    }
    // Only one package exists, so 99 is an unknown id. The terms given to update are valid, which
    // leaves the id as the one thing to refuse.
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { controller.update(99, "Ghost", 60, 100); },
             [&] { controller.deactivate(99); },
             [&] { controller.reactivate(99); },
         }) {
        try {
            change();
            ADD_FAILURE() << "no refusal";
        } catch (const zentavo::core::ValueError& error) {
            // Both sides are C strings here, so EXPECT_EQ would compare their addresses and not
            // their text.
            EXPECT_STREQ(error.what(), "package 99 does not exist");
        }
    }
    // After all the refused calls the one package still has its first terms, so a refused update
    // writes nothing.
    EXPECT_EQ(controller.all(), std::vector<Package>{hour});
    EXPECT_EQ(trail().size(), 1u); // only the add
}

// Six calls must leave four rows, as the repeated update and the repeated deactivate change
// nothing. The details are compared as text, so the alphabetical order of their keys counts too;
// an edit also records the earlier terms under from_ keys.
TEST_F(PackagesControllerTest, EveryChangeIsInTheAuditTrailAsTheConsolesAndNoOpsAreNot) {
    const Package evening = controller.create("Evening", 180, 500);
    // Moves the clock after the add only, so the oldest row is stamped 1,700,000,000 and the
    // newest 1,700,000,060.
    now += 60;
    controller.update(evening.id, "Late evening", 200, 550);
    controller.update(evening.id, "Late evening", 200, 550); // the same terms: no row
    controller.deactivate(evening.id);
    controller.deactivate(evening.id);
    controller.reactivate(evening.id);
    const std::string id = std::to_string(evening.id);
    EXPECT_EQ(
        trail(),
        (std::vector<std::string>{
            "package_added by console: {\"minutes\":180,\"name\":\"Evening\",\"package_id\":" + id +
                ",\"price_pkr\":500}",
            "package_edited by console: {\"from_minutes\":180,\"from_name\":\"Evening\","
            "\"from_price_pkr\":500,\"minutes\":200,\"name\":\"Late evening\","
            "\"package_id\":" +
                id + ",\"price_pkr\":550}",
            "package_deactivated by console: {\"minutes\":200,\"name\":\"Late evening\","
            "\"package_id\":" +
                id + ",\"price_pkr\":550}",
            "package_reactivated by console: {\"minutes\":200,\"name\":\"Late evening\","
            "\"package_id\":" +
                id + ",\"price_pkr\":550}",
        }));
    const std::vector<hub::AuditEvent> events = store.list_audit();
    EXPECT_EQ(events.back().ts, 1'700'000'000.0);
    EXPECT_EQ(events.front().ts, now);
    // A change to the catalogue concerns no single PC, so the event names none.
    EXPECT_EQ(events.front().pc_id, std::nullopt);
}

// The page is never shown, so its widgets are driven directly and visibility is asked relative to
// the page.
class PackagesPanelTest : public ::testing::Test {
protected:
    // Done in the destructor so that it also happens when an ASSERT ends a test early; otherwise a
    // test that switched to dollars would change the price texts the next ones expect.
    ~PackagesPanelTest() override { zentavo::core::set_currency("PKR"); }

    QString row_text(std::int64_t id) const {
        return page.rows().at(id)->findChild<QLabel*>("packageText")->text();
    }
    // Gives null when the row has no button with that text. Callers use the result at once, so ask
    // only for a button the row is expected to have.
    QPushButton* button(std::int64_t id, const QString& text) const {
        for (QPushButton* found : page.rows().at(id)->findChildren<QPushButton*>())
            if (found->text() == text)
                return found;
        return nullptr;
    }
    std::vector<QString> buttons(std::int64_t id) const {
        std::vector<QString> texts;
        for (QPushButton* found : page.rows().at(id)->findChildren<QPushButton*>())
            texts.push_back(found->text());
        return texts;
    }
    // Sets the values without key events, and the spin boxes clamp them to their ranges.
    // EnterInAnyBoxAdds uses real keys instead.
    void type(const QString& name, int minutes, int price) {
        page.name_input()->setText(name);
        page.minutes_input()->setValue(minutes);
        page.price_input()->setValue(price);
    }

    PackagesPanel page;
};

TEST_F(PackagesPanelTest, TheFormStartsEmptyWithTheCataloguesLimits) {
    EXPECT_EQ(page.objectName(), "panel");
    auto* form = page.findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    std::vector<QString> labels;
    for (int row = 0; row < 3; ++row)
        labels.push_back(
            qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text());
    EXPECT_EQ(labels, (std::vector<QString>{"Name", "Minutes", "Price (Rs)"}));
    EXPECT_EQ(page.form_title()->text(), "New package");
    EXPECT_EQ(page.add_button()->text(), "Add");
    EXPECT_EQ(page.add_button()->objectName(), "primary");
    // isVisible would be false for every widget on a page that is not shown; isVisibleTo tells
    // whether the button would appear if the page were.
    EXPECT_FALSE(page.cancel_button()->isVisibleTo(&page));

    EXPECT_EQ(page.name_input()->text(), "");
    EXPECT_EQ(page.minutes_input()->value(), 60);
    EXPECT_EQ(page.price_input()->value(), 0);
    const struct {
        QSpinBox* box;
        int typed;
        int kept;
    } limits[] = {
        {page.minutes_input(), 0, 1},
        {page.minutes_input(), 1441, 1440},
        {page.price_input(), -1, 0},
        {page.price_input(), 100'000'001, 100'000'000},
    };
    // setValue clamps to the box's range: 1441 becomes 1440 and -1 becomes 0. The form therefore
    // cannot send numbers that the controller refuses.
    for (const auto& limit : limits) {
        limit.box->setValue(limit.typed);
        EXPECT_EQ(limit.box->value(), limit.kept) << limit.typed;
    }
}

TEST_F(PackagesPanelTest, AddNeedsANameAndEmitsWhatIsTyped) {
    QSignalSpy created(&page, &PackagesPanel::create_requested);
    EXPECT_FALSE(page.add_button()->isEnabled());
    for (const QString blank : {"", "   "}) {
        page.name_input()->setText(blank);
        EXPECT_FALSE(page.add_button()->isEnabled());
        page.add_button()->click();
        // Emits the signal that Enter in the box gives, so a blank name has to be stopped on this
        // path as well as by the disabled button.
        QMetaObject::invokeMethod(page.name_input(), &QLineEdit::returnPressed);
    }
    EXPECT_EQ(created.count(), 0);

    type("Evening", 180, 500);
    EXPECT_TRUE(page.add_button()->isEnabled());
    page.add_button()->click();
    ASSERT_EQ(created.count(), 1);
    EXPECT_EQ(created[0][0].toString(), "Evening");
    EXPECT_EQ(created[0][1].value<std::int64_t>(), 180);
    EXPECT_EQ(created[0][2].value<std::int64_t>(), 500);
    // Until the console says the add went through, what was typed stays.
    EXPECT_EQ(page.name_input()->text(), "Evening");

    // Clearing returns to the starting values, so minutes go back to 60 and not to 0, and the
    // blank name disables Add again.
    page.clear_form();
    EXPECT_EQ(page.name_input()->text(), "");
    EXPECT_EQ(page.minutes_input()->value(), 60);
    EXPECT_EQ(page.price_input()->value(), 0);
    EXPECT_FALSE(page.add_button()->isEnabled());
}

// Enter adds the package from whichever box the cursor is in, with what was typed there.
TEST_F(PackagesPanelTest, EnterInAnyBoxAdds) {
    QSignalSpy created(&page, &PackagesPanel::create_requested);
    for (QWidget* box : std::initializer_list<QWidget*>{page.name_input(), page.minutes_input(),
                                                        page.price_input()}) {
        SCOPED_TRACE(box->metaObject()->className());
        page.clear_form();
        // Forgets the previous round's signal, so the count of one below belongs to this box
        // alone.
        created.clear();
        QTest::keyClicks(page.name_input(), "Quick");
        for (QSpinBox* number : {page.minutes_input(), page.price_input()}) {
            // With the old value selected, the typed digits replace it; otherwise 45 would be
            // added to the 60 already there.
            number->selectAll();
            QTest::keyClicks(number, number == page.minutes_input() ? "45" : "90");
        }
        QTest::keyClick(box, Qt::Key_Return);
        // Exactly one: Enter must not be handled twice, for example by the box and again by a
        // button.
        ASSERT_EQ(created.count(), 1);
        EXPECT_EQ(created[0][0].toString(), "Quick");
        EXPECT_EQ(created[0][1].value<std::int64_t>(), 45);
        EXPECT_EQ(created[0][2].value<std::int64_t>(), 90);
    }
}

TEST_F(PackagesPanelTest, EditFillsTheFormAndSavesToThatPackage) {
    const Package night{.id = 7, .name = "Night", .minutes = 480, .price_pkr = 900};
    page.set_rows({night});
    QSignalSpy updated(&page, &PackagesPanel::update_requested);
    QSignalSpy created(&page, &PackagesPanel::create_requested);
    button(7, "Edit")->click();
    EXPECT_EQ(page.editing(), 7);
    EXPECT_EQ(page.form_title()->text(), "Edit \u201cNight\u201d");
    EXPECT_EQ(page.name_input()->text(), "Night");
    EXPECT_EQ(page.minutes_input()->value(), 480);
    EXPECT_EQ(page.price_input()->value(), 900);
    EXPECT_EQ(page.add_button()->text(), "Save changes");
    EXPECT_TRUE(page.cancel_button()->isVisibleTo(&page));

    page.set_rows({night}); // the tick: what is being typed stays
    page.minutes_input()->setValue(420);
    page.add_button()->click();
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated[0][0].value<std::int64_t>(), 7);
    EXPECT_EQ(updated[0][1].toString(), "Night");
    EXPECT_EQ(updated[0][2].value<std::int64_t>(), 420);
    EXPECT_EQ(updated[0][3].value<std::int64_t>(), 900);
    // The same button serves both modes, so saving an edit must not also add a new package.
    EXPECT_EQ(created.count(), 0);

    page.cancel_button()->click();
    EXPECT_EQ(page.editing(), std::nullopt);
    EXPECT_EQ(page.add_button()->text(), "Add");
    EXPECT_EQ(page.name_input()->text(), "");
    EXPECT_FALSE(page.cancel_button()->isVisibleTo(&page));
}

TEST_F(PackagesPanelTest, ARetiredPackageLooksRetiredAndOffersReactivate) {
    page.set_rows({{.id = 1, .name = "Evening", .minutes = 180, .price_pkr = 500},
                   {.id = 2, .name = "Old", .minutes = 60, .price_pkr = 0, .active = false}});
    EXPECT_EQ(row_text(1), "Evening \u2014 180 min \u00b7 Rs 500");
    EXPECT_EQ(row_text(2), "Old \u2014 60 min \u00b7 Rs 0");
    EXPECT_EQ(page.rows().at(2)->objectName(), "row");
    EXPECT_EQ(buttons(1), (std::vector<QString>{"Edit", "Deactivate"}));
    EXPECT_EQ(buttons(2), (std::vector<QString>{"Edit", "Reactivate"}));
    EXPECT_EQ(button(1, "Deactivate")->objectName(), "danger");
    // An active row has no tag at all, not merely a hidden one.
    EXPECT_EQ(page.rows().at(1)->findChild<QLabel*>("inactiveTag"), nullptr);
    const QLabel* tag = page.rows().at(2)->findChild<QLabel*>("inactiveTag");
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->text(), "Inactive");
    // Greyed: the retired row's text is drawn fainter than the active one's.
    const auto text_colour = [this](std::int64_t id) {
        QLabel* label = page.rows().at(id)->findChild<QLabel*>("packageText");
        // A widget that was never shown may not have its style applied yet, so this makes sure the
        // palette read next is the styled one.
        label->ensurePolished();
        return label->palette().color(QPalette::WindowText);
    };
    // Lightness runs from 0 for black to 255 for white, so fainter here means darker, which suits
    // light text on a dark ground.
    EXPECT_LT(text_colour(2).lightness(), text_colour(1).lightness());

    QSignalSpy retired(&page, &PackagesPanel::deactivate_requested);
    QSignalSpy revived(&page, &PackagesPanel::reactivate_requested);
    button(1, "Deactivate")->click();
    button(2, "Reactivate")->click();
    ASSERT_EQ(retired.count(), 1);
    EXPECT_EQ(retired[0][0].value<std::int64_t>(), 1);
    ASSERT_EQ(revived.count(), 1);
    EXPECT_EQ(revived[0][0].value<std::int64_t>(), 2);
}

TEST_F(PackagesPanelTest, RowsAreRebuiltOnlyWhenTheCatalogueOrTheCurrencyChanges) {
    const std::vector<Package> catalogue = {
        {.id = 1, .name = "Hour", .minutes = 60, .price_pkr = 150}};
    page.set_rows(catalogue);
    // A QPointer turns null when its object is deleted, so it can show both that the row was kept
    // and, later, that it was destroyed.
    QPointer<QFrame> row = page.rows().at(1);
    page.set_rows(catalogue);
    EXPECT_EQ(page.rows().at(1), row.data());

    std::vector<Package> grown = catalogue;
    grown.push_back({.id = 2, .name = "Night", .minutes = 480, .price_pkr = 900});
    page.set_rows(grown);
    ASSERT_EQ(page.rows().size(), 2u);
    EXPECT_EQ(row_text(2), "Night \u2014 480 min \u00b7 Rs 900");
    // Rows removed with deleteLater go only when their deferred delete event is handled. No event
    // loop runs here, so the events are sent by hand before checking.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(row.isNull());

    zentavo::core::set_currency("USD");
    // The packages are the same as last time, so a comparison of the catalogue alone would leave
    // the old currency on the rows.
    page.set_rows(grown);
    EXPECT_EQ(row_text(2), "Night \u2014 480 min \u00b7 $ 900");
    EXPECT_EQ(page.price_label()->text(), "Price ($)");
}

} // namespace
