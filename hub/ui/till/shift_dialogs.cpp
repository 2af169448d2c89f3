/*
 * Builds the open, close and pay-out forms and checks what is typed into them. Free functions
 * judge one text at a time and give a message to show, or none. A dialog runs them on its boxes
 * through one lambda, once when built and again whenever a checked text changes, and passes the
 * results to set_refusals. The getters parse or trim the box texts afresh when asked, so they are
 * meant to be read once the dialog is accepted. Nothing here writes to the till.
 */
#include "hub/ui/till/shift_dialogs.h"

#include "core/errors.h"
#include "hub/common/whole_number.h"
#include "hub/store/models.h"
#include "hub/ui/shared/money_text.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

namespace zentavo::ui {

namespace {

// The amount a box holds, or none when it is not a whole number of at least 0.
std::optional<std::int64_t> amount_of(const QString& text) {
    // Zero passes here: "250" gives 250 and "0" gives 0, while "-5" and "abc" give none. A caller
    // that needs more than zero must test for that itself, as pay_out_amount_refusal does.
    try {
        const std::int64_t amount = hub::parse_whole_number(text.toStdString());
        if (amount >= 0)
            return amount;
    } catch (const core::ValueError&) {
        // Not a number: refused below like a negative one.
    }
    return std::nullopt;
}

QLineEdit* amount_box(QWidget* parent) {
    auto* box = new QLineEdit(parent);
    // The placeholder is a hint drawn while the box is empty. It is not part of text(), so the
    // checks do not see this 0.
    box->setPlaceholderText(QStringLiteral("0"));
    return box;
}

} // namespace

std::optional<QString> operator_refusal(const QString& operator_name) {
    if (operator_name.trimmed().isEmpty())
        return QStringLiteral("Enter the operator's name.");
    return std::nullopt;
}

std::optional<QString> opening_float_refusal(const QString& float_text) {
    if (!amount_of(float_text))
        return QStringLiteral("The opening float must be a whole number, 0 or more.");
    return std::nullopt;
}

std::optional<QString> close_shift_refusal(const QString& counted_text) {
    if (!amount_of(counted_text))
        return QStringLiteral("The counted cash must be a whole number, 0 or more.");
    return std::nullopt;
}

OpenShiftDialog::OpenShiftDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Open shift"), QStringLiteral("Open shift"), parent)
    , name_(new QLineEdit(this))
    , float_(amount_box(this)) {
    // Unlike the placeholder, this is real text: an untouched float reads as 0 and passes its
    // check.
    float_->setText(QStringLiteral("0"));
    form()->addRow(QStringLiteral("Operator"), name_);
    form()->addRow(currency_caption("Opening float (%1)"), float_);
    // Both boxes go into the list on every run, so fixing one text replaces its refusal with none.
    const auto check = [this] {
        set_refusals({{name_, operator_refusal(name_->text())},
                      {float_, opening_float_refusal(float_->text())}});
    };
    connect(name_, &QLineEdit::textChanged, this, check);
    connect(float_, &QLineEdit::textChanged, this, check);
    // The signals report later edits alone, so the untouched form needs this first run to have its
    // blank name refused.
    check();
}

std::string OpenShiftDialog::operator_name() const {
    return name_->text().trimmed().toStdString();
}

std::optional<QString> pay_out_amount_refusal(const QString& amount_text,
                                              std::int64_t in_drawer_pkr) {
    // Zero is tested before the limit so that it gets its own message. With 500 in the drawer,
    // "500" passes, "501" meets the limit and "0" is refused as not above 0; with an empty drawer
    // no amount passes.
    const std::optional<std::int64_t> amount = amount_of(amount_text);
    if (!amount || *amount == 0)
        return QStringLiteral("The amount paid out must be a whole number above 0.");
    if (*amount > in_drawer_pkr)
        return QStringLiteral("The drawer should hold %1: pay out no more than that.")
            .arg(money_text(in_drawer_pkr));
    return std::nullopt;
}

std::optional<QString> pay_out_reason_refusal(const QString& reason) {
    if (reason.trimmed().isEmpty())
        return QStringLiteral("Give a reason for paying money out of the drawer.");
    return std::nullopt;
}

std::int64_t OpenShiftDialog::float_pkr() const {
    // The fallback makes an unreadable text look like a real 0, so this figure means something
    // only after opening_float_refusal has passed the text.
    return amount_of(float_->text()).value_or(0);
}

CloseShiftDialog::CloseShiftDialog(const QString& shift_text, QWidget* parent)
    : FormDialog(QStringLiteral("Close shift"), QStringLiteral("Close shift"), parent)
    , counted_(amount_box(this))
    , note_(new QLineEdit(this)) {
    add_heading(shift_text);
    form()->addRow(currency_caption("Counted cash (%1)"), counted_);
    form()->addRow(QStringLiteral("Note"), note_);
    // The note is left out of the check, so a shift can be closed with a blank one.
    const auto check = [this] {
        set_refusals({{counted_, close_shift_refusal(counted_->text())}});
    };
    connect(counted_, &QLineEdit::textChanged, this, check);
    check();
}

std::int64_t CloseShiftDialog::counted_cash_pkr() const {
    return amount_of(counted_->text()).value_or(0);
}

std::string CloseShiftDialog::note() const {
    return note_->text().trimmed().toStdString();
}

// The ui:: prefix is needed: inside this class a plain amount_box finds the getter of that name,
// which takes no arguments, and not the helper that makes the box.
PayOutDialog::PayOutDialog(std::int64_t in_drawer_pkr, QWidget* parent)
    : FormDialog(QStringLiteral("Pay out"), QStringLiteral("Pay out"), parent, "danger")
    , amount_(ui::amount_box(this))
    , kind_(new QComboBox(this))
    , reason_(new QLineEdit(this)) {
    add_heading(QStringLiteral("The drawer should hold %1.").arg(money_text(in_drawer_pkr)));
    // Each item carries the stored kind as its data beside the shown wording. The first item added
    // is the one selected at the start, so petty cash is the default.
    kind_->addItem(QStringLiteral("Petty cash"), QLatin1String(hub::paid_out_kind::petty_cash));
    kind_->addItem(QStringLiteral("Refund"), QLatin1String(hub::paid_out_kind::refund));
    reason_->setPlaceholderText(QStringLiteral("What the money is for"));
    form()->addRow(currency_caption("Amount (%1)"), amount_);
    form()->addRow(QStringLiteral("Kind"), kind_);
    form()->addRow(QStringLiteral("Reason"), reason_);
    // The limit is captured by value because the lambda outlives the constructor's parameter.
    const auto check = [this, in_drawer_pkr] {
        set_refusals({{amount_, pay_out_amount_refusal(amount_->text(), in_drawer_pkr)},
                      {reason_, pay_out_reason_refusal(reason_->text())}});
    };
    connect(amount_, &QLineEdit::textChanged, this, check);
    connect(reason_, &QLineEdit::textChanged, this, check);
    check();
}

std::int64_t PayOutDialog::amount_pkr() const {
    return amount_of(amount_->text()).value_or(0);
}

std::string PayOutDialog::kind() const {
    // Reads the item's data, not its label, so the wording can change without altering what is
    // stored.
    return kind_->currentData().toString().toStdString();
}

std::string PayOutDialog::reason() const {
    return reason_->text().trimmed().toStdString();
}

} // namespace zentavo::ui
