/*
 * Checks the path from a finished bill to the till: settle_summary turns a Settlement and the
 * session's SettleTerms into lines of text, and SettleBox shows those lines and, when given an
 * offer, takes a payment entry. The settlements are written out by hand, so these tests fix how
 * figures are presented, not how a bill is worked out. Only the test of open_session_terms uses a
 * database, to show which terms are read back for a running session. Money text depends on the
 * currency held by core::set_currency, which outlives a test, so tests that compare such text set
 * it first. The dialog tests also need a running QApplication.
 */
#include "core/formatting.h"
#include "hub/store/database.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/till/settle_box.h"
#include "print_qt.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

namespace core = zentavo::core;
namespace hub = zentavo::hub;
namespace ui = zentavo::ui;
namespace zt = zentavo::testing;
namespace theme = ui::theme;
using ui::SettleLine;
using ui::SettleSummary;

// Must stay defined above SUMMARY_CASES, which copies it: globals in one source file are
// initialised in order of definition, so a later definition would be copied before it was
// constructed.
const QString TIME_UP =
    "Time up: the allowance ran out before the session was ended, so billing stopped there.";

// The expected summary has three parts in order: the breakdown rows, the single line to collect,
// and the remarks, which are empty for an ordinary bill.
struct SummaryCase {
    const char* name;
    hub::Settlement settlement;
    ui::SettleTerms terms;
    SettleSummary expected;
};

// Shared by several rows: 90 minutes at this rate come to Rs 150, and 60 billed minutes to Rs 100.
const ui::SettleTerms RATE_100{.mode = "rate", .rate_pkr = 100, .planned_minutes = 60};
// The rate applies only beyond the package's minutes: 90 minutes cost 500 for the first 60 plus 50
// for the other 30, giving the Rs 550 expected below.
const ui::SettleTerms EVENING{.mode = "package",
                              .rate_pkr = 100,
                              .package_name = "Evening",
                              .package_minutes = 60,
                              .package_price_pkr = 500};
// Holds the time that was bought, but not what was paid for it: that amount comes from the
// settlement's prepaid_pkr.
const ui::SettleTerms PREPAID_HOUR{
    .mode = "prepaid", .rate_pkr = 100, .planned_minutes = 60, .extension_minutes = 15};

// Breakdown rows are compared in order, so moving a row in settle_summary breaks these cases even
// if its text is unchanged. Some rows appear only when they explain something: "After the package"
// shows at 90 minutes used of a 60 minute package but not at 12.5, and locked time gets its own
// row, as in 90 used less 60 locked leaving 30 billed, or Rs 50. Amounts are shown as handed over
// and not recalculated from the minutes: 80 minutes at Rs 100/hr would be about Rs 133, yet the
// row expects the settlement's Rs 130.
const SummaryCase SUMMARY_CASES[] = {
    {"a rate session",
     {.amount_pkr = 150, .to_collect_pkr = 150, .used_minutes = 90, .billed_minutes = 90},
     RATE_100,
     {{{"Time used (h:mm:ss)", "1:30:00"},
       {"Rate", "Rs 100/hr"},
       {"Extensions (h:mm:ss)", "None"},
       {"Total", "Rs 150"},
       {"Already paid", "Rs 0"}},
      {"To collect", "Rs 150"},
      {}}},
    // Extension time is billed inside the time used, so its stored cost is not shown as added.
    {"a rate session with an extension",
     {.amount_pkr = 130,
      .extensions_pkr = 50,
      .to_collect_pkr = 130,
      .used_minutes = 80,
      .billed_minutes = 80},
     {.mode = "rate", .rate_pkr = 100, .planned_minutes = 60, .extension_minutes = 30},
     {{{"Time used (h:mm:ss)", "1:20:00"},
       {"Rate", "Rs 100/hr"},
       {"Extensions (h:mm:ss)", "+0:30:00"},
       {"Total", "Rs 130"},
       {"Already paid", "Rs 0"}},
      {"To collect", "Rs 130"},
      {}}},
    // Extended an hour after its time ran out and ended at once: the locked hour is not billed.
    {"a rate session extended after time up",
     {.amount_pkr = 50,
      .to_collect_pkr = 50,
      .used_minutes = 90,
      .billed_minutes = 30,
      .locked_unbilled_minutes = 60},
     {.mode = "rate", .rate_pkr = 100, .planned_minutes = 30, .extension_minutes = 60},
     {{{"Time used (h:mm:ss)", "1:30:00"},
       {"Locked, not billed (h:mm:ss)", "1:00:00"},
       {"Rate", "Rs 100/hr"},
       {"Extensions (h:mm:ss)", "+1:00:00"},
       {"Total", "Rs 50"},
       {"Already paid", "Rs 0"}},
      {"To collect", "Rs 50"},
      {}}},
    {"a package session inside its time",
     {.amount_pkr = 500, .to_collect_pkr = 500, .used_minutes = 12.5, .billed_minutes = 12.5},
     EVENING,
     {{{"Time used (h:mm:ss)", "0:12:30"},
       {"Package (h:mm:ss)", "Evening — 1:00:00 · Rs 500"},
       {"Extensions (h:mm:ss)", "None"},
       {"Total", "Rs 500"},
       {"Already paid", "Rs 0"}},
      {"To collect", "Rs 500"},
      {}}},
    {"a package session past the package's minutes",
     {.amount_pkr = 550, .to_collect_pkr = 550, .used_minutes = 90, .billed_minutes = 90},
     EVENING,
     {{{"Time used (h:mm:ss)", "1:30:00"},
       {"Package (h:mm:ss)", "Evening — 1:00:00 · Rs 500"},
       {"After the package", "Rs 100/hr"},
       {"Extensions (h:mm:ss)", "None"},
       {"Total", "Rs 550"},
       {"Already paid", "Rs 0"}},
      {"To collect", "Rs 550"},
      {}}},
    // A prepaid bill is what was paid plus what the extensions cost.
    {"a prepaid session with an extension",
     {.amount_pkr = 350,
      .prepaid_pkr = 300,
      .extensions_pkr = 50,
      .to_collect_pkr = 50,
      .used_minutes = 75,
      .billed_minutes = 75},
     PREPAID_HOUR,
     {{{"Time used (h:mm:ss)", "1:15:00"},
       {"Prepaid time (h:mm:ss)", "1:00:00"},
       {"Extensions (h:mm:ss)", "+0:15:00 · Rs 50"},
       {"Total", "Rs 350"},
       {"Already paid", "Rs 300"}},
      {"To collect", "Rs 50"},
      {}}},
    {"a prepaid session with nothing left to collect",
     {.amount_pkr = 300, .prepaid_pkr = 300, .to_collect_pkr = 0, .used_minutes = 30},
     {.mode = "prepaid", .rate_pkr = 100, .planned_minutes = 60},
     {{{"Time used (h:mm:ss)", "0:30:00"},
       {"Prepaid time (h:mm:ss)", "1:00:00"},
       {"Extensions (h:mm:ss)", "None"},
       {"Total", "Rs 300"},
       {"Already paid", "Rs 300"}},
      {"To collect", "Rs 0"},
      {}}},
    {"a rate session past its allowance",
     {.amount_pkr = 100,
      .to_collect_pkr = 100,
      .used_minutes = 90,
      .billed_minutes = 60,
      .time_up = true},
     RATE_100,
     {{{"Time used (h:mm:ss)", "1:30:00"},
       {"Time billed (h:mm:ss)", "1:00:00"},
       {"Rate", "Rs 100/hr"},
       {"Extensions (h:mm:ss)", "None"},
       {"Total", "Rs 100"},
       {"Already paid", "Rs 0"}},
      {"To collect", "Rs 100"},
      {TIME_UP}}},
    {"a bill that could only be partly computed",
     {.amount_pkr = 40,
      .to_collect_pkr = 40,
      .used_minutes = 20,
      .billed_minutes = 20,
      .note = "billed without rounding: rounding_step 'ten' is not a whole number"},
     RATE_100,
     {{{"Time used (h:mm:ss)", "0:20:00"},
       {"Rate", "Rs 100/hr"},
       {"Extensions (h:mm:ss)", "None"},
       {"Total", "Rs 40"},
       {"Already paid", "Rs 0"}},
      {"To collect", "Rs 40"},
      {"billed without rounding: rounding_step 'ten' is not a whole number"}}},
};

// Minutes and seconds never pass for hours and minutes: every duration shows its hours.
TEST(SettleBox, EveryDurationReadsAsHoursMinutesAndSeconds) {
    core::set_currency("PKR");
    struct Case {
        double used_minutes;
        const char* shown;
    };
    // Part seconds are cut off, not rounded: 0.9999 minutes is 59.994 seconds and shows 0:00:59.
    // The 4.3 case guards the arithmetic: 4.3 * 60 gives 258 seconds, or 4:18, while splitting off
    // the fraction first gives slightly under 18 seconds and would be cut to 17. Hours run past a
    // day, so 1500 minutes is 25:00:00, and a negative time shows as zero.
    for (const Case& c : {Case{0.0, "0:00:00"}, Case{0.9999, "0:00:59"}, Case{4.3, "0:04:18"},
                          Case{59.99, "0:59:59"}, Case{60.0, "1:00:00"}, Case{90.5, "1:30:30"},
                          Case{1500.0, "25:00:00"}, Case{-3.0, "0:00:00"}}) {
        // Billed time is set equal to used time so that no "Time billed" row comes between the two
        // rows read by index below.
        const SettleSummary summary = ui::settle_summary(
            {.used_minutes = c.used_minutes, .billed_minutes = c.used_minutes}, PREPAID_HOUR);
        EXPECT_EQ(summary.breakdown.at(0), (ui::SettleLine{"Time used (h:mm:ss)", c.shown}))
            << c.used_minutes;
        // Beside the prepaid time, in the same form.
        EXPECT_EQ(summary.breakdown.at(1), (ui::SettleLine{"Prepaid time (h:mm:ss)", "1:00:00"}));
    }
}

TEST(SettleBox, TheSummaryBreaksEachModesBillDown) {
    core::set_currency("PKR");
    for (const SummaryCase& c : SUMMARY_CASES) {
        // Names the case in any failure message. The checks are EXPECTs, so one bad case doesn't
        // hide those after it.
        SCOPED_TRACE(c.name);
        const SettleSummary summary = ui::settle_summary(c.settlement, c.terms);
        EXPECT_EQ(summary.breakdown, c.expected.breakdown);
        EXPECT_EQ(summary.collect, c.expected.collect);
        EXPECT_EQ(summary.remarks, c.expected.remarks);
    }
}

TEST(SettleBox, MoneyFollowsTheCurrencySetting) {
    core::set_currency("USD");
    // The figures agree with one another: 15 prepaid plus 5 for the extension is 20, which leaves
    // 5 to collect.
    const SettleSummary summary = ui::settle_summary(
        {.amount_pkr = 20, .prepaid_pkr = 15, .extensions_pkr = 5, .to_collect_pkr = 5},
        {.mode = "prepaid", .rate_pkr = 8, .planned_minutes = 60, .extension_minutes = 30});
    // Puts the currency back for later tests in the same process. The lines below still show the
    // dollar sign because the amounts became text when settle_summary ran.
    core::set_currency("PKR");
    EXPECT_EQ(summary.breakdown.at(2), (SettleLine{"Extensions (h:mm:ss)", "+0:30:00 · $ 5"}));
    EXPECT_EQ(summary.breakdown.at(3), (SettleLine{"Total", "$ 20"}));
    EXPECT_EQ(summary.breakdown.at(4), (SettleLine{"Already paid", "$ 15"}));
    EXPECT_EQ(summary.collect, (SettleLine{"To collect", "$ 5"}));
}

// The terms come from the stored session: a package edited after the start keeps its old
// minutes and price in the bill, and only its name is read afresh.
TEST(SettleBox, TermsAreTheOpenSessionsAsStarted) {
    zt::TempDir dir;
    hub::Database store(dir.file_std("zentavohq-hub.sqlite"));
    const hub::PC pc = store.resolve_or_create("aa:01", "hw-1", "host-1");
    // A PC with no session yields nullopt, not a set of blank terms. The same holds again once the
    // session has ended.
    EXPECT_EQ(ui::open_session_terms(store, pc.id), std::nullopt);

    const hub::Package evening = store.create_package("Evening", 180, 500);
    // The session carries its own copy of the package's 180 minutes and Rs 500 beside the package
    // id. That copy is what lets the later edit to 120 minutes and Rs 400 leave the terms alone.
    // Its rate of 90 is stored here too.
    const hub::Session session =
        store.create_session(pc.id, "package", 1000, 180, 90, evening.id, 180, 500);
    // Extensions are summed whoever granted them: 30 from "admin" and 10 from "customer" make the
    // 40 expected below. Their costs, 45 and 15, have no place in the terms.
    store.add_extension(session.id, 30, "admin", 2000, 45);
    store.add_extension(session.id, 10, "customer", 3000, 15);
    store.update_package(evening.id, "Late evening", 120, 400);
    EXPECT_EQ(ui::open_session_terms(store, pc.id), (ui::SettleTerms{.mode = "package",
                                                                     .rate_pkr = 90,
                                                                     .planned_minutes = 180,
                                                                     .package_name = "Late evening",
                                                                     .package_minutes = 180,
                                                                     .package_price_pkr = 500,
                                                                     .extension_minutes = 40}));

    store.end_session(session.id, 4000, 50, 500);
    EXPECT_EQ(ui::open_session_terms(store, pc.id), std::nullopt);
}

TEST(SettleBox, TheBoxListsTheBreakdownAndTheFigureToCollectInLargeType) {
    // The cast is unchecked, so the test program must have created a QApplication and not a bare
    // QCoreApplication. The theme is applied before the box is built because the colour and font
    // size checks below read what the labels end up with.
    theme::apply_app_theme(*static_cast<QApplication*>(QCoreApplication::instance()));
    core::set_currency("PKR");
    // Chosen to fill every optional part the box is checked for: 104.5 minutes used reads 1:44:30,
    // the 90 billed differs from it and so gets a row, and time_up brings the remark.
    const hub::Settlement settlement{.amount_pkr = 450,
                                     .prepaid_pkr = 300,
                                     .extensions_pkr = 150,
                                     .to_collect_pkr = 150,
                                     .used_minutes = 104.5,
                                     .billed_minutes = 90,
                                     .time_up = true};
    ui::SettleBox box("Bar 1", ui::settle_summary(settlement, PREPAID_HOUR));
    box.show();
    // Lets the pending show and style events run, so that palettes and fonts are settled before
    // they are read.
    QApplication::processEvents();
    EXPECT_EQ(box.windowTitle(), "Session settled");
    EXPECT_EQ(box.findChild<QLabel*>("settleHeading")->text(), "Bar 1 — session ended.");

    QStringList captions, figures;
    // Labels are found by object name, so these names are part of what the box must keep.
    // findChildren returns siblings in child order, which means the rows have to be added from top
    // to bottom for both lists to match.
    for (const QLabel* label : box.findChildren<QLabel*>("settleCaption"))
        captions << label->text();
    for (const QLabel* label : box.findChildren<QLabel*>("settleFigure"))
        figures << label->text();
    EXPECT_EQ(captions,
              (QStringList{"Time used (h:mm:ss)", "Time billed (h:mm:ss)", "Prepaid time (h:mm:ss)",
                           "Extensions (h:mm:ss)", "Total", "Already paid"}));
    EXPECT_EQ(figures, (QStringList{"1:44:30", "1:30:00", "1:00:00", "+0:15:00 · Rs 150", "Rs 450",
                                    "Rs 300"}));
    EXPECT_EQ(box.findChild<QLabel*>("settleCollectCaption")->text(), "To collect");

    // findChild returns null when no label has the name, and the next line uses the result
    // unchecked, so renaming the label crashes the test instead of failing it neatly.
    const QLabel* collect = box.findChild<QLabel*>("settleCollect");
    EXPECT_EQ(collect->text(), "Rs 150");
    EXPECT_EQ(collect->palette().color(collect->foregroundRole()), QColor(theme::SELECT));
    // pixelSize() is -1 for a font sized in points, so this comparison depends on the large figure
    // being sized in pixels.
    EXPECT_GT(collect->font().pixelSize(),
              box.findChild<QLabel*>("settleFigure")->font().pixelSize());
    EXPECT_EQ(box.findChild<QLabel*>("settleRemark")->text(), TIME_UP);

    const auto* buttons = box.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    // click() runs the connected slots before it returns, so the result can be read on the next
    // line without an event loop.
    buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(box.result(), QDialog::Accepted);
    // The picture in docs/; copied there by hand when the look changes.
    EXPECT_TRUE(box.grab().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/settle-box.png")));
}

TEST(SettleBox, WithAnOfferItAsksHowTheMoneyWasTakenAndADifferentAmountNeedsAReason) {
    theme::apply_app_theme(*static_cast<QApplication*>(QCoreApplication::instance()));
    core::set_currency("PKR");
    const hub::Settlement settlement{
        .amount_pkr = 150, .to_collect_pkr = 150, .used_minutes = 90, .billed_minutes = 90};
    // The order of methods is the order in the combo box: the first, Cash, is preselected, and
    // index 1 below picks Card. The amount to collect becomes the starting value of the amount
    // box.
    const ui::SettlePaymentOffer offer{.methods = {"Cash", "Card"}, .to_collect_pkr = 150};

    // Without an offer there is no form at all, and accepting the box still reports no payment.
    // Callers must therefore handle a null payment_form() and an empty payment().
    ui::SettleBox plain("Bar 1", ui::settle_summary(settlement, RATE_100));
    EXPECT_EQ(plain.payment_form(), nullptr);
    plain.accept();
    EXPECT_EQ(plain.payment(), std::nullopt);

    ui::SettleBox box("Bar 1", ui::settle_summary(settlement, RATE_100), offer);
    box.show();
    QApplication::processEvents();
    ui::PaymentForm& form = *box.payment_form();
    EXPECT_EQ(form.method_box()->currentText(), "Cash");
    EXPECT_EQ(form.amount_box()->value(), 150);
    // At the full Rs 150 there is nothing to explain, so the reason stays locked until the amount
    // differs.
    EXPECT_FALSE(form.reason_box()->isEnabled());
    EXPECT_TRUE(box.take_button()->isEnabled());

    EXPECT_FALSE(form.discount_box()->isEnabled()) << "nothing to let go of the whole bill";
    EXPECT_TRUE(form.note_label()->isHidden());

    // Less than the bill is a part payment, which says what is left owing before it is taken.
    form.method_box()->setCurrentIndex(1);
    // 150 less 120 leaves the Rs 30 named in the note. The reason box opens, but a part payment
    // may be taken without filling it in.
    form.amount_box()->setValue(120);
    EXPECT_TRUE(form.reason_box()->isEnabled());
    EXPECT_TRUE(form.discount_box()->isEnabled());
    EXPECT_TRUE(box.take_button()->isEnabled());
    EXPECT_FALSE(form.note_label()->isHidden());
    EXPECT_EQ(form.note_label()->text(), "Part payment: Rs 30 still owed");
    EXPECT_TRUE(box.grab().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/settle-part-payment.png")));
    // Zero is refused as a part payment, since nothing would be taken. The message points to
    // Discount as the way to waive a whole bill.
    form.amount_box()->setValue(0);
    EXPECT_FALSE(box.take_button()->isEnabled());
    EXPECT_EQ(form.refusal_label()->text(),
              "Enter the amount taken, or tick Discount to let the bill go.");

    // As a discount it settles the bill, and needs a reason.
    form.amount_box()->setValue(120);
    // Ticking Discount changes what the same Rs 120 means: nothing stays owing, so the note goes,
    // and the missing reason now blocks the button.
    form.discount_box()->setChecked(true);
    EXPECT_TRUE(form.note_label()->isHidden());
    EXPECT_FALSE(box.take_button()->isEnabled());
    EXPECT_EQ(form.refusal_label()->text(), "Give a reason for taking Rs 120 instead of Rs 150.");
    // Spaces alone count as no reason, so the text has to be trimmed before it is tested for being
    // empty.
    form.reason_box()->setText("   ");
    EXPECT_FALSE(box.take_button()->isEnabled());
    form.reason_box()->setText("Regular customer");
    EXPECT_TRUE(box.take_button()->isEnabled());
    EXPECT_TRUE(form.refusal_label()->isHidden());
    EXPECT_TRUE(box.grab().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/settle-payment.png")));
    // The entry keeps the method picked much earlier, Card, along with the latest amount, reason
    // and discount tick.
    box.take_button()->click();
    EXPECT_EQ(
        box.payment(),
        (ui::PaymentEntry{
            .method = "Card", .amount_pkr = 120, .reason = "Regular customer", .discount = true}));

    // Back at the bill, a reason typed meanwhile is no reason for anything.
    ui::SettleBox again("Bar 1", ui::settle_summary(settlement, RATE_100), offer);
    // The amount has to leave 150 first, because the reason box is disabled at the full bill.
    // Returning to 150 leaves the typed text behind, and entry() must drop it: the expected entry
    // has no reason.
    again.payment_form()->amount_box()->setValue(100);
    again.payment_form()->reason_box()->setText("typo");
    again.payment_form()->amount_box()->setValue(150);
    EXPECT_EQ(again.payment_form()->entry(),
              (ui::PaymentEntry{.method = "Cash", .amount_pkr = 150}));
    // The form still holds a valid Cash entry for Rs 150 here, yet payment() is empty. What counts
    // is the button that closed the box, not what the form contains.
    again.not_paid_button()->click();
    EXPECT_EQ(again.payment(), std::nullopt);
}

} // namespace
