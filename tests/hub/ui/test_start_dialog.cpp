#include "core/formatting.h"
#include "hub/ui/dashboard/start_session_dialog.h"
#include "hub/ui/shared/theme.h"
#include "print_qt.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <gtest/gtest.h>

namespace {

using zentavo::hub::Package;
using zentavo::ui::StartSessionDialog;
using zentavo::ui::StartSpec;

// The ids 4 and 9 differ from the positions 0 and 1, so a dialog that mixed up the row and the
// package id would be caught.
std::vector<Package> two_packages() {
    return {{.id = 4, .name = "Evening", .minutes = 180, .price_pkr = 500},
            {.id = 9, .name = "Quick", .minutes = 30, .price_pkr = 90}};
}

QStringList mode_texts(const StartSessionDialog& dialog) {
    QStringList texts;
    for (int i = 0; i < dialog.mode_box()->count(); ++i)
        texts << dialog.mode_box()->itemText(i);
    return texts;
}

// Looks the mode up by the word stored with the item and not by its position, which shifts when
// the package mode is missing. For a word that is not there findData() gives -1, and the box ends
// up with no mode chosen.
void choose_mode(StartSessionDialog& dialog, const QString& mode_word) {
    dialog.mode_box()->setCurrentIndex(dialog.mode_box()->findData(mode_word));
}

// Which rows show, by label; the form is laid out, so hidden rows are truly hidden.
struct Rows {
    bool minutes, rate, package, prepaid;
    bool operator==(const Rows&) const = default;
};

// Shows the dialog first, since isVisible() is false for every field of a window that is not
// shown. That is why the dialog is not const here, and the dialog stays open for the caller.
Rows shown_rows(StartSessionDialog& dialog) {
    dialog.show();
    const auto shown = [](QWidget* field) { return field->isVisible(); };
    return {shown(dialog.minutes_box()), shown(dialog.rate_box()), shown(dialog.package_box()),
            shown(dialog.prepaid_box())};
}

TEST(StartDialog, OpensInRateModeWithTheFormAndRowsItNames) {
    StartSessionDialog dialog(150, two_packages());
    EXPECT_EQ(dialog.windowTitle(), "Start session");
    // At least 380, wider when the longest package's text needs it (fonts differ).
    EXPECT_GE(dialog.minimumWidth(), 380);
    EXPECT_TRUE(dialog.styleSheet().isEmpty());

    auto* form = qobject_cast<QFormLayout*>(dialog.layout());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->contentsMargins(), QMargins(20, 20, 20, 16));
    EXPECT_EQ(form->verticalSpacing(), 12);
    EXPECT_EQ(form->horizontalSpacing(), 16);
    const QStringList labels = {
        "Mode", "Minutes", "Rate (Rs/hr)", "Package", "Prepaid amount (Rs)", "Payment method"};
    for (int row = 0; row < labels.size(); ++row) {
        auto* label = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
        ASSERT_NE(label, nullptr) << row;
        EXPECT_EQ(label->text(), labels[row]);
    }
    EXPECT_NE(qobject_cast<QDialogButtonBox*>(form->itemAt(6, QFormLayout::SpanningRole)->widget()),
              nullptr);

    EXPECT_EQ(mode_texts(dialog), (QStringList{"Rate", "Package", "Prepaid"}));
    EXPECT_EQ(dialog.mode_box()->currentText(), "Rate");
    EXPECT_EQ(dialog.minutes_box()->value(), 60);
    EXPECT_EQ(dialog.rate_box()->value(), 150);
    EXPECT_EQ(dialog.prepaid_box()->value(), 0);
    EXPECT_EQ(dialog.package_box()->itemText(0), "Evening — 180 min · Rs 500");
    EXPECT_EQ(dialog.package_box()->itemData(1).toLongLong(), 9);
    EXPECT_EQ(shown_rows(dialog), (Rows{true, true, false, false}));
    EXPECT_EQ(dialog.values(), (StartSpec{.mode = "rate", .minutes = 60, .rate_pkr = 150}));
}

// The caption of the form row that holds the field.
QString row_label(const StartSessionDialog& dialog, QWidget* field) {
    // The form layout pairs each field with its label, so the caption is found without knowing the
    // row number.
    auto* form = qobject_cast<QFormLayout*>(dialog.layout());
    return qobject_cast<QLabel*>(form->labelForField(field))->text();
}

TEST(StartDialog, MoneyCaptionsAndPackagePricesFollowTheCurrency) {
    // The symbol changes and the amount stays 500. AED has no separate sign here, so its code
    // stands in the same place.
    const struct {
        const char* code;
        const char* rate;
        const char* prepaid;
        const char* package;
    } cases[] = {
        {"PKR", "Rate (Rs/hr)", "Prepaid amount (Rs)", "Evening — 180 min · Rs 500"},
        {"USD", "Rate ($/hr)", "Prepaid amount ($)", "Evening — 180 min · $ 500"},
        {"EUR", "Rate (€/hr)", "Prepaid amount (€)", "Evening — 180 min · € 500"},
        {"AED", "Rate (AED/hr)", "Prepaid amount (AED)", "Evening — 180 min · AED 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Set before the dialog is built, because the constructor is where the captions are made.
        zentavo::core::set_currency(c.code);
        StartSessionDialog dialog(150, two_packages());
        EXPECT_EQ(row_label(dialog, dialog.rate_box()), c.rate);
        EXPECT_EQ(row_label(dialog, dialog.prepaid_box()), c.prepaid);
        EXPECT_EQ(dialog.package_box()->itemText(0), c.package);
    }
    // The setting outlives this test, and the others compare against Rs.
    zentavo::core::set_currency("PKR");
}

TEST(StartDialog, NamesThePcInItsTitleAndHeading) {
    StartSessionDialog dialog(150, two_packages(), "Bar 1");
    EXPECT_EQ(dialog.windowTitle(), "Start session — Bar 1");
    const auto* heading = dialog.findChild<QLabel*>("startHeading");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "Start a session on Bar 1");
    // The name is for display alone; the values are the same as without it.
    EXPECT_EQ(dialog.values(), (StartSpec{.mode = "rate", .minutes = 60, .rate_pkr = 150}));
    // Without a name there is no heading label at all, not an empty one.
    EXPECT_EQ(StartSessionDialog().findChild<QLabel*>("startHeading"), nullptr);
}

// A long package name shows whole, in the closed box and in its open list.
TEST(StartDialog, ThePackageChoiceShowsWhole) {
    const Package marathon{.id = 2,
                           .name = "Weekend marathon with snacks and a drink included",
                           .minutes = 600,
                           .price_pkr = 1500};
    // Under the console's sheet, whose padding takes room from the box.
    zentavo::ui::theme::apply_app_theme(*static_cast<QApplication*>(QCoreApplication::instance()));
    // A short package stands beside the long one, so the box has to make room for the longest text
    // and not just for the first.
    StartSessionDialog dialog(100, {two_packages()[1], marathon}, "Bar 1");
    // The package row is hidden in the other modes and would have no laid-out size to measure.
    choose_mode(dialog, "package");
    QComboBox* box = dialog.package_box();
    box->setCurrentIndex(1);
    dialog.show();
    QApplication::processEvents();
    const QString whole = box->itemText(1);
    EXPECT_TRUE(whole.endsWith("600 min · Rs 1500"));
    // The width the text needs in the box's own font, used below for both the closed box and the
    // list.
    const int text_width = box->fontMetrics().horizontalAdvance(whole);

    // Asks the style for the part of the box where the text is drawn. The box's full width would
    // include the arrow and the padding, and could pass while the text was cut off.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = false;
    const QRect shown = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, box);
    EXPECT_GE(shown.width(), text_width) << whole.toStdString();
    // The picture, for a look by eye.
    EXPECT_TRUE(dialog.grab().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/start-dialog.png")));

    // The list has no usable row sizes until it is open and its events are handled.
    box->showPopup();
    QApplication::processEvents();
    QAbstractItemView* list = box->view();
    EXPECT_TRUE(list->isVisible());
    EXPECT_GE(list->visualRect(list->model()->index(1, 0)).width(), text_width);
    box->hidePopup();
}

TEST(StartDialog, DefaultsToRateOneHundredAndOffersNoPackageModeWithoutPackages) {
    // With no arguments the rate is 100 and there are no packages, so a package mode would have
    // nothing to choose from.
    StartSessionDialog dialog;
    EXPECT_EQ(dialog.rate_box()->value(), 100);
    EXPECT_EQ(mode_texts(dialog), (QStringList{"Rate", "Prepaid"}));
    EXPECT_EQ(shown_rows(dialog), (Rows{true, true, false, false}));
    choose_mode(dialog, "prepaid");
    EXPECT_FALSE(dialog.package_box()->isVisible());
}

TEST(StartDialog, EachModeShowsItsRowsAndGivesItsValues) {
    StartSessionDialog dialog(120, two_packages());
    // Entered in the rate mode and expected again in the later modes.
    dialog.minutes_box()->setValue(45);
    dialog.rate_box()->setValue(80);

    choose_mode(dialog, "package");
    dialog.package_box()->setCurrentIndex(1);
    EXPECT_EQ(shown_rows(dialog), (Rows{false, true, true, false}));
    // The package sets the minutes, so the 45 is left out, but the rate of 80 stays in the spec
    // and its row stays visible.
    EXPECT_EQ(dialog.values(), (StartSpec{.mode = "package", .rate_pkr = 80, .package_id = 9}));

    choose_mode(dialog, "prepaid");
    // The minutes come back with the 45 entered before; hiding the row did not reset it.
    EXPECT_EQ(shown_rows(dialog), (Rows{true, true, false, true}));
    EXPECT_EQ(dialog.prepaid_box()->value(), 0);
    dialog.prepaid_box()->setValue(300);
    // The dialog was given no list of methods, so the payment method is the fallback, Cash.
    EXPECT_EQ(dialog.values(), (StartSpec{.mode = "prepaid",
                                          .minutes = 45,
                                          .rate_pkr = 80,
                                          .prepaid_amount = 300,
                                          .payment_method = "Cash"}));

    choose_mode(dialog, "rate");
    EXPECT_EQ(shown_rows(dialog), (Rows{true, true, false, false}));
    // The box still holds the prepaid 300 and package 9 is still selected, yet neither may appear
    // in a rate session.
    EXPECT_EQ(dialog.values(), (StartSpec{.mode = "rate", .minutes = 45, .rate_pkr = 80}));
}

// The money of a prepaid session is taken at the start, so only that mode asks how.
TEST(StartDialog, OnlyThePrepaidModeAsksThePaymentMethodFromTheTillsList) {
    // The fourth argument is the list of methods, offered in the order given.
    StartSessionDialog dialog(100, {}, "Bar 1", {"Cash", "Card", "JazzCash"});
    dialog.show();
    EXPECT_FALSE(dialog.method_box()->isVisible());
    choose_mode(dialog, "prepaid");
    ASSERT_TRUE(dialog.method_box()->isVisible());
    QStringList methods;
    for (int i = 0; i < dialog.method_box()->count(); ++i)
        methods << dialog.method_box()->itemText(i);
    EXPECT_EQ(methods, (QStringList{"Cash", "Card", "JazzCash"}));
    dialog.method_box()->setCurrentIndex(2);
    EXPECT_EQ(dialog.values().payment_method, "JazzCash");
    choose_mode(dialog, "rate");
    // JazzCash is still selected in the hidden box, but a rate session reports no method.
    EXPECT_EQ(dialog.values().payment_method, std::nullopt);

    // Without a list the box still offers one method, so a prepaid start has something to report.
    StartSessionDialog without_till;
    ASSERT_EQ(without_till.method_box()->count(), 1);
    EXPECT_EQ(without_till.method_box()->itemText(0), "Cash");
}

TEST(StartDialog, SpinBoxesKeepToTheirRanges) {
    // A rate of 0 is taken as given and not replaced by the default of 100.
    StartSessionDialog dialog(0);
    EXPECT_EQ(dialog.rate_box()->value(), 0);
    // A value outside the range is moved to the nearest limit: minutes run from 1 to 100000, the
    // rate stops at 0 and the prepaid amount at 1000000.
    dialog.minutes_box()->setValue(0);
    EXPECT_EQ(dialog.minutes_box()->value(), 1);
    dialog.minutes_box()->setValue(100001);
    EXPECT_EQ(dialog.minutes_box()->value(), 100000);
    dialog.rate_box()->setValue(-5);
    EXPECT_EQ(dialog.rate_box()->value(), 0);
    dialog.prepaid_box()->setValue(2000000);
    EXPECT_EQ(dialog.prepaid_box()->value(), 1000000);
    for (const QSpinBox* box : {dialog.minutes_box(), dialog.rate_box(), dialog.prepaid_box()})
        EXPECT_EQ(box->singleStep(), 1);
}

TEST(StartDialog, OkAcceptsAndCancelRejects) {
    for (const auto& [button, result] : {std::pair{QDialogButtonBox::Ok, QDialog::Accepted},
                                         std::pair{QDialogButtonBox::Cancel, QDialog::Rejected}}) {
        // A new dialog for each button, so the result of one cannot pass for the result of the
        // other.
        StartSessionDialog dialog;
        dialog.show();
        // click() runs the connected slots before it returns, so the result can be read at once.
        dialog.findChild<QDialogButtonBox*>()->button(button)->click();
        EXPECT_EQ(dialog.result(), result);
        // Needed for Cancel above all: a new dialog's result already equals Rejected, so only the
        // closed window shows that the button did something.
        EXPECT_FALSE(dialog.isVisible());
    }
}

} // namespace
