#include "core/errors.h"
#include "hub/db.h"
#include "hub/ui/packages.h"
#include "hub/ui/packages_panel.h"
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
#include <gtest/gtest.h>
#include <vector>

namespace {

using zentavo::hub::Package;
using zentavo::testing::TempDir;
using zentavo::ui::PackagesController;
using zentavo::ui::PackagesPanel;

std::vector<std::int64_t> ids(const std::vector<Package>& packages) {
    std::vector<std::int64_t> result;
    for (const Package& package : packages)
        result.push_back(package.id);
    return result;
}

TEST(PackagesController, CreatesListsUpdatesAndRetires) {
    TempDir dir;
    zentavo::hub::Database store(dir.file_std("zentavohq-hub.sqlite"));
    PackagesController controller(store);
    EXPECT_TRUE(controller.all().empty());

    const Package evening = controller.create("Evening", 180, 500);
    const Package twin = controller.create("Evening", 180, 500);
    const Package hour = controller.create("Hour", 60, 150);
    EXPECT_EQ(evening.name, "Evening");
    EXPECT_TRUE(evening.active);
    EXPECT_NE(evening.id, twin.id);

    controller.deactivate(twin.id);
    controller.deactivate(twin.id); // again: nothing changes
    EXPECT_EQ(ids(controller.all()), (std::vector<std::int64_t>{evening.id, twin.id, hour.id}));
    EXPECT_EQ(ids(controller.all_active()), (std::vector<std::int64_t>{evening.id, hour.id}));
    EXPECT_FALSE(store.get_package(twin.id)->active);

    controller.update(hour.id, "Power hour", 75, 175);
    const Package updated = *store.get_package(hour.id);
    EXPECT_EQ(updated.name, "Power hour");
    EXPECT_EQ(updated.minutes, 75);
    EXPECT_EQ(updated.price_pkr, 175);
}

// A package of no minutes or a negative price used to be stored, and every session started on it
// then failed to bill.
TEST(PackagesController, RefusesFiguresNoSessionCouldBeBilledWith) {
    TempDir dir;
    zentavo::hub::Database store(dir.file_std("zentavohq-hub.sqlite"));
    PackagesController controller(store);
    const Package hour = controller.create("Hour", 60, 150);
    const struct {
        std::int64_t minutes;
        std::int64_t price;
        std::string refusal;
    } cases[] = {
        {0, 150, "package minutes must be a whole number from 1 to 1440, got 0"},
        {-30, 150, "package minutes must be a whole number from 1 to 1440, got -30"},
        {1441, 150, "package minutes must be a whole number from 1 to 1440, got 1441"},
        {60, -5, "package price must be a whole number from 0 to 100000000, got -5"},
        {60, 100'000'001,
         "package price must be a whole number from 0 to 100000000, got 100000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        for (const bool creating : {true, false}) {
            try {
                if (creating)
                    controller.create("Bad", c.minutes, c.price);
                else
                    controller.update(hour.id, "Bad", c.minutes, c.price);
                ADD_FAILURE() << "no refusal";
            } catch (const zentavo::core::ValueError& error) {
                EXPECT_EQ(error.what(), c.refusal);
            }
        }
    }
    EXPECT_EQ(controller.all(), std::vector<Package>{hour});
}

class PackagesPanelTest : public ::testing::Test {
protected:
    QString row_text(std::int64_t id) const {
        return page.rows().at(id)->findChild<QLabel*>()->text();
    }
    QPushButton* deactivate_button(std::int64_t id) const {
        return page.rows().at(id)->findChild<QPushButton*>();
    }

    PackagesPanel page;
};

TEST_F(PackagesPanelTest, TheFormStartsEmptyWithItsLimits) {
    EXPECT_EQ(page.objectName(), "panel");
    auto* form = page.findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    std::vector<QString> labels;
    for (int row = 0; row < 3; ++row)
        labels.push_back(
            qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text());
    EXPECT_EQ(labels, (std::vector<QString>{"Name", "Minutes", "Price (Rs)"}));
    EXPECT_EQ(form->itemAt(3, QFormLayout::SpanningRole)->widget(), page.add_button());
    EXPECT_EQ(page.add_button()->text(), "Add");
    EXPECT_EQ(page.add_button()->objectName(), "primary");

    EXPECT_EQ(page.name_input()->text(), "");
    EXPECT_EQ(page.minutes_input()->value(), 60);
    EXPECT_EQ(page.price_input()->value(), 0);
    page.minutes_input()->setValue(0);
    EXPECT_EQ(page.minutes_input()->value(), 1);
    page.minutes_input()->setValue(100001);
    EXPECT_EQ(page.minutes_input()->value(), 100000);
    page.price_input()->setValue(-1);
    EXPECT_EQ(page.price_input()->value(), 0);
    page.price_input()->setValue(1000001);
    EXPECT_EQ(page.price_input()->value(), 1000000);
}

TEST_F(PackagesPanelTest, AddEmitsWhatIsTypedAndKeepsIt) {
    QSignalSpy created(&page, &PackagesPanel::create_requested);
    page.name_input()->setText("Evening");
    page.minutes_input()->setValue(180);
    page.price_input()->setValue(500);
    page.add_button()->click();
    page.add_button()->click();
    ASSERT_EQ(created.count(), 2);
    EXPECT_EQ(created[0][0].toString(), "Evening");
    EXPECT_EQ(created[0][1].value<std::int64_t>(), 180);
    EXPECT_EQ(created[0][2].value<std::int64_t>(), 500);
    EXPECT_EQ(page.name_input()->text(), "Evening");
    EXPECT_EQ(page.minutes_input()->value(), 180);

    page.name_input()->clear();
    page.add_button()->click();
    EXPECT_EQ(created[2][0].toString(), "");
}

TEST_F(PackagesPanelTest, OneRowPerPackageRetiredOnesIncluded) {
    page.set_rows({});
    EXPECT_TRUE(page.rows().empty());
    page.set_rows({{.id = 1, .name = "Evening", .minutes = 180, .price_pkr = 500},
                   {.id = 2, .name = "", .minutes = 60, .price_pkr = 0, .active = false}});
    EXPECT_EQ(row_text(1), "Evening \u2014 180 min \u00b7 Rs 500");
    EXPECT_EQ(row_text(2), " \u2014 60 min \u00b7 Rs 0");
    EXPECT_EQ(page.rows().at(2)->objectName(), "row");
    EXPECT_EQ(deactivate_button(2)->text(), "Deactivate");
    EXPECT_EQ(deactivate_button(2)->objectName(), "danger");

    QSignalSpy retired(&page, &PackagesPanel::deactivate_requested);
    deactivate_button(2)->click();
    ASSERT_EQ(retired.count(), 1);
    EXPECT_EQ(retired[0][0].value<std::int64_t>(), 2);
}

TEST_F(PackagesPanelTest, RowsAreRebuiltOnlyWhenTheCatalogueChanges) {
    const std::vector<Package> catalogue = {
        {.id = 1, .name = "Hour", .minutes = 60, .price_pkr = 150}};
    page.set_rows(catalogue);
    QPointer<QFrame> row = page.rows().at(1);
    page.set_rows(catalogue);
    EXPECT_EQ(page.rows().at(1), row.data());

    std::vector<Package> grown = catalogue;
    grown.push_back({.id = 2, .name = "Night", .minutes = 480, .price_pkr = 900});
    page.set_rows(grown);
    ASSERT_EQ(page.rows().size(), 2u);
    EXPECT_EQ(row_text(2), "Night \u2014 480 min \u00b7 Rs 900");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(row.isNull());
}

} // namespace
