#include "core/formatting.h"
#include "hub/ui/settle_box.h"
#include "hub/ui/theme.h"
#include "print_qt.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

namespace core = zentavo::core;
namespace hub = zentavo::hub;
namespace ui = zentavo::ui;
namespace theme = ui::theme;
using ui::SettleLine;
using ui::SettleSummary;

const QString TIME_UP =
    "Time up: the allowance ran out before the session was ended, so billing stopped there.";

struct SummaryCase {
    const char* name;
    hub::Settlement settlement;
    const char* mode;
    SettleSummary expected;
};

const SummaryCase SUMMARY_CASES[] = {
    {"a rate session",
     {.amount_pkr = 150, .to_collect_pkr = 150, .used_minutes = 90, .billed_minutes = 90},
     "rate",
     {{{"Time used", "1:30:00"}}, {"Total to collect", "Rs 150"}, {}}},
    {"a package session",
     {.amount_pkr = 500, .extensions_pkr = 0, .to_collect_pkr = 500, .used_minutes = 12.5},
     "package",
     {{{"Time used", "12:30"}}, {"Total to collect", "Rs 500"}, {}}},
    {"a prepaid session with an extension",
     {.amount_pkr = 350,
      .prepaid_pkr = 300,
      .extensions_pkr = 50,
      .to_collect_pkr = 50,
      .used_minutes = 75,
      .billed_minutes = 75},
     "prepaid",
     {{{"Time used", "1:15:00"}, {"Paid at start", "Rs 300"}, {"Extensions add", "Rs 50"}},
      {"Left to collect now", "Rs 50"},
      {}}},
    {"a prepaid session with nothing left to collect",
     {.amount_pkr = 300, .prepaid_pkr = 300, .to_collect_pkr = 0, .used_minutes = 30},
     "prepaid",
     {{{"Time used", "30:00"}, {"Paid at start", "Rs 300"}, {"Extensions add", "Rs 0"}},
      {"Left to collect now", "Rs 0"},
      {}}},
    {"a rate session past its allowance",
     {.amount_pkr = 100,
      .to_collect_pkr = 100,
      .used_minutes = 90,
      .billed_minutes = 60,
      .time_up = true},
     "rate",
     {{{"Time used", "1:30:00"}, {"Time billed", "1:00:00"}},
      {"Total to collect", "Rs 100"},
      {TIME_UP}}},
    {"a bill that could only be partly computed",
     {.amount_pkr = 40,
      .to_collect_pkr = 40,
      .used_minutes = 20,
      .billed_minutes = 20,
      .note = "billed without rounding: rounding_step 'ten' is not a whole number"},
     "rate",
     {{{"Time used", "20:00"}},
      {"Total to collect", "Rs 40"},
      {"billed without rounding: rounding_step 'ten' is not a whole number"}}},
};

TEST(SettleBox, TheSummaryShowsWhatEachModeLeavesToCollect) {
    core::set_currency("PKR");
    for (const SummaryCase& c : SUMMARY_CASES) {
        SCOPED_TRACE(c.name);
        const SettleSummary summary = ui::settle_summary(c.settlement, c.mode);
        EXPECT_EQ(summary.breakdown, c.expected.breakdown);
        EXPECT_EQ(summary.collect, c.expected.collect);
        EXPECT_EQ(summary.remarks, c.expected.remarks);
    }
}

TEST(SettleBox, MoneyFollowsTheCurrencySetting) {
    core::set_currency("USD");
    const SettleSummary summary = ui::settle_summary(
        {.amount_pkr = 20, .prepaid_pkr = 15, .extensions_pkr = 5, .to_collect_pkr = 5}, "prepaid");
    core::set_currency("PKR");
    EXPECT_EQ(summary.breakdown.at(1), (SettleLine{"Paid at start", "$ 15"}));
    EXPECT_EQ(summary.collect, (SettleLine{"Left to collect now", "$ 5"}));
}

TEST(SettleBox, TheBoxListsTheBreakdownAndTheFigureToCollectInLargeType) {
    theme::apply_app_theme(*static_cast<QApplication*>(QCoreApplication::instance()));
    core::set_currency("PKR");
    const hub::Settlement settlement{.amount_pkr = 450,
                                     .prepaid_pkr = 300,
                                     .extensions_pkr = 150,
                                     .to_collect_pkr = 150,
                                     .used_minutes = 104.5,
                                     .billed_minutes = 90,
                                     .time_up = true};
    ui::SettleBox box("Bar 1", ui::settle_summary(settlement, "prepaid"));
    box.show();
    QApplication::processEvents();
    EXPECT_EQ(box.windowTitle(), "Session settled");
    EXPECT_EQ(box.findChild<QLabel*>("settleHeading")->text(), "Bar 1 — session ended.");

    QStringList captions, figures;
    for (const QLabel* label : box.findChildren<QLabel*>("settleCaption"))
        captions << label->text();
    for (const QLabel* label : box.findChildren<QLabel*>("settleFigure"))
        figures << label->text();
    EXPECT_EQ(captions,
              (QStringList{"Time used", "Time billed", "Paid at start", "Extensions add"}));
    EXPECT_EQ(figures, (QStringList{"1:44:30", "1:30:00", "Rs 300", "Rs 150"}));
    EXPECT_EQ(box.findChild<QLabel*>("settleCollectCaption")->text(), "Left to collect now");

    const QLabel* collect = box.findChild<QLabel*>("settleCollect");
    EXPECT_EQ(collect->text(), "Rs 150");
    EXPECT_EQ(collect->palette().color(collect->foregroundRole()), QColor(theme::SELECT));
    EXPECT_GT(collect->font().pixelSize(), box.findChild<QLabel*>("settleFigure")->font().pixelSize());
    EXPECT_EQ(box.findChild<QLabel*>("settleRemark")->text(), TIME_UP);

    const auto* buttons = box.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(box.result(), QDialog::Accepted);
    // The picture in docs/; copied there by hand when the look changes.
    EXPECT_TRUE(box.grab().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/settle-box.png")));
}

} // namespace
