#include "hub/ui/dashboard/message_dialog.h"
#include "hub/ui/dashboard/start_session_dialog.h"
#include "hub/ui/shared/form_dialog.h"
#include "hub/ui/till/shift_dialogs.h"
#include "hub/ui/till/unpaid_dialogs.h"
#include "print_qt.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

namespace ui = zentavo::ui;
namespace hub = zentavo::hub;

const hub::UnpaidSession CORNER_OWES{.session_id = 7, .pc_label = "Corner", .owed_pkr = 120};

// Saves the picture where ZENTAVO_SCREENSHOT_DIR says, when it says.
void save_shot(QWidget& widget, const QString& file) {
    const QString folder = qEnvironmentVariable("ZENTAVO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    EXPECT_TRUE(widget.grab().save(QDir(folder).filePath(file))) << file.toStdString();
}

// A dialog opened as the console opens it, with the window active so that keys reach it.
void open(QDialog& dialog) {
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

// Types each step into whichever widget has the cursor: "\t" is Tab, "\n" Enter, anything else
// is typed as it stands. Nothing is focused by hand: the dialog must have put the cursor there.
void press(const QStringList& steps) {
    for (const QString& step : steps) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "no widget has the cursor before " << step.toStdString();
        if (step == QLatin1String("\t"))
            QTest::keyClick(focused, Qt::Key_Tab);
        else if (step == QLatin1String("\n"))
            QTest::keyClick(focused, Qt::Key_Return);
        else
            QTest::keyClicks(focused, step);
    }
}

struct KeyedDialog {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
    QStringList steps; // typed from the moment the dialog shows, the last one Enter
    std::function<void(QDialog&)> expect_values;
};

template <class Dialog> Dialog& as(QDialog& dialog) {
    return *qobject_cast<Dialog*>(&dialog);
}

const KeyedDialog KEYED[] = {
    {"open shift",
     [] { return std::make_unique<ui::OpenShiftDialog>(); },
     // The float box starts at 0, selected as the cursor tabs in: typing replaces it.
     {"Bilal", "\t", "2000", "\n"},
     [](QDialog& d) {
         EXPECT_EQ(as<ui::OpenShiftDialog>(d).operator_name(), "Bilal");
         EXPECT_EQ(as<ui::OpenShiftDialog>(d).float_pkr(), 2000);
     }},
    {"close shift",
     [] { return std::make_unique<ui::CloseShiftDialog>("Bilal's shift"); },
     {"4350", "\t", "two notes torn", "\n"},
     [](QDialog& d) {
         EXPECT_EQ(as<ui::CloseShiftDialog>(d).counted_cash_pkr(), 4350);
         EXPECT_EQ(as<ui::CloseShiftDialog>(d).note(), "two notes torn");
     }},
    {"pay out",
     [] { return std::make_unique<ui::PayOutDialog>(500); },
     // Amount, then the kind chosen by its first letter, then the reason.
     {"120", "\t", "R", "\t", "Overcharged", "\n"},
     [](QDialog& d) {
         EXPECT_EQ(as<ui::PayOutDialog>(d).amount_pkr(), 120);
         EXPECT_EQ(as<ui::PayOutDialog>(d).kind(), hub::paid_out_kind::refund);
         EXPECT_EQ(as<ui::PayOutDialog>(d).reason(), "Overcharged");
     }},
    {"write off",
     [] { return std::make_unique<ui::WriteOffDialog>(CORNER_OWES); },
     {"Left without paying", "\n"},
     [](QDialog& d) { EXPECT_EQ(as<ui::WriteOffDialog>(d).reason(), "Left without paying"); }},
    {"settle unpaid",
     [] {
         return std::make_unique<ui::SettleUnpaidDialog>(CORNER_OWES,
                                                         std::vector<std::string>{"Cash", "Card"});
     },
     {"Card", "\t", "120", "\n"},
     [](QDialog& d) {
         const ui::PaymentEntry entry = as<ui::SettleUnpaidDialog>(d).entry();
         EXPECT_EQ(entry.method, "Card");
         EXPECT_EQ(entry.amount_pkr, 120);
     }},
    {"start session",
     [] {
         return std::make_unique<ui::StartSessionDialog>(100, std::vector<hub::Package>{}, "PC 4");
     },
     // "P" picks Prepaid; minutes, rate and the amount follow.
     {"P", "\t", "90", "\t", "120", "\t", "180", "\n"},
     [](QDialog& d) {
         EXPECT_EQ(as<ui::StartSessionDialog>(d).values(),
                   (ui::StartSpec{.mode = "prepaid",
                                  .minutes = 90,
                                  .rate_pkr = 120,
                                  .prepaid_amount = 180,
                                  .payment_method = "Cash"}));
     }},
    {"message",
     [] { return std::make_unique<ui::MessageDialog>(nullptr, "PC 4"); },
     {"Five minutes left", "\t", " ", "\n"},
     [](QDialog& d) {
         EXPECT_EQ(as<ui::MessageDialog>(d).values(),
                   (std::pair<QString, bool>{"Five minutes left", true}));
     }},
};

TEST(DialogKeys, EachDialogTakesItsFieldsFromTheKeyboardAndEnterSendsIt) {
    for (const KeyedDialog& c : KEYED) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QDialog> dialog = c.make();
        open(*dialog);
        if (auto* form = qobject_cast<ui::FormDialog*>(dialog.get())) {
            EXPECT_TRUE(form->refusal_label()->isHidden()) << "a reason shown before any typing";
        }
        press(c.steps);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(dialog->isVisible());
        c.expect_values(*dialog);
    }
}

TEST(DialogKeys, EscapeCancelsEachDialog) {
    for (const KeyedDialog& c : KEYED) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QDialog> dialog = c.make();
        open(*dialog);
        press({c.steps.front()});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_FALSE(dialog->isVisible());
    }
}

// A field's reason waits until the cursor leaves that field or the form is sent; a reason for
// a field not yet reached waits too.
TEST(DialogKeys, AReasonShowsOnceItsFieldIsLeftOrTheFormSent) {
    ui::PayOutDialog dialog(500);
    open(dialog);
    QLabel* reason = dialog.refusal_label();
    EXPECT_TRUE(reason->isHidden());
    EXPECT_FALSE(dialog.ok_button()->isEnabled());

    save_shot(dialog, QStringLiteral("pay-out-opened.png"));
    press({"9"});
    EXPECT_TRUE(reason->isHidden()) << "shown while the amount is still being typed";
    press({"00", "\t"});
    EXPECT_FALSE(reason->isHidden());
    EXPECT_EQ(reason->text(), "The drawer should hold Rs 500: pay out no more than that.");

    dialog.amount_box()->setText("120");
    EXPECT_TRUE(reason->isHidden()) << "the reason box, not yet reached, is blank";
    press({"\t"});
    EXPECT_EQ(QApplication::focusWidget(), dialog.reason_box());
    press({"\n"});
    EXPECT_TRUE(dialog.isVisible()) << "sent with no reason";
    EXPECT_FALSE(reason->isHidden());
    EXPECT_EQ(reason->text(), "Give a reason for paying money out of the drawer.");
    save_shot(dialog, QStringLiteral("pay-out-sent-without-reason.png"));

    press({"Milk", "\n"});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Enter in the message box sends it; Shift+Enter starts a new line instead.
TEST(DialogKeys, ShiftEnterInTheMessageBoxStartsALine) {
    ui::MessageDialog dialog;
    open(dialog);
    press({"Five minutes left"});
    QTest::keyClick(dialog.text_box(), Qt::Key_Return, Qt::ShiftModifier);
    press({"Top up at the desk"});
    EXPECT_TRUE(dialog.isVisible());
    press({"\n"});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.values().first, "Five minutes left\nTop up at the desk");
}

} // namespace
