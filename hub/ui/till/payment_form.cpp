/*
 * Collects a payment for one bill and tells whether it can be taken as entered. Two free functions
 * hold the rules, one for refusals and one for the part payment note, and the form applies them to
 * entry() after each edit. _update first enables or disables the fields, because entry() reads
 * from that state which of them count, then shows one message at most and signals a change of
 * validity.
 */
#include "hub/ui/till/payment_form.h"

#include "hub/common/text.h"
#include "hub/ui/shared/money_text.h"
#include "hub/ui/shared/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>

namespace zentavo::ui {

namespace {

// Far above any bill, and still inside the spin box's int.
constexpr int LARGEST_AMOUNT = 100'000'000;

} // namespace

// The part payment case comes first because it needs no reason, only some money. For a bill of
// 100, taking 30 passes and taking 0 is refused; 120, or 30 with the discount, passes only with a
// reason, and exactly 100 always passes. A bill of 0 with 0 taken passes as well, since nothing is
// left owing.
std::optional<QString> payment_refusal(std::int64_t billed_pkr, const PaymentEntry& entry) {
    if (part_payment_note(billed_pkr, entry)) {
        if (entry.amount_pkr == 0)
            return QStringLiteral("Enter the amount taken, or tick Discount to let the bill go.");
        return std::nullopt;
    }
    if (entry.amount_pkr != billed_pkr && hub::is_blank(entry.reason))
        return QStringLiteral("Give a reason for taking %1 instead of %2.")
            .arg(money_text(entry.amount_pkr), money_text(billed_pkr));
    return std::nullopt;
}

// With a bill of 100 and 30 taken, the note names 70. A discount gives no note, as the rest is not
// owed any more.
std::optional<QString> part_payment_note(std::int64_t billed_pkr, const PaymentEntry& entry) {
    if (entry.amount_pkr >= billed_pkr || entry.discount)
        return std::nullopt;
    return QStringLiteral("Part payment: %1 still owed")
        .arg(money_text(billed_pkr - entry.amount_pkr));
}

PaymentForm::PaymentForm(const std::vector<std::string>& methods, std::int64_t billed_pkr,
                         QWidget* parent)
    : QWidget(parent)
    , billed_pkr_(billed_pkr)
    , method_(new QComboBox(this))
    , amount_(new QSpinBox(this))
    , discount_(new QCheckBox(QStringLiteral("Discount: let the rest go"), this))
    , reason_(new QLineEdit(this))
    , refusal_(new QLabel(this))
    , note_(new QLabel(this)) {
    for (const std::string& method : methods)
        method_->addItem(QString::fromStdString(method));
    amount_->setRange(0, LARGEST_AMOUNT);
    // The bill is limited before the cast, so a 64-bit sum cannot wrap in the int. A bill above
    // the limit starts the form at the limit, which then counts as a part payment.
    amount_->setValue(static_cast<int>(std::min<std::int64_t>(billed_pkr, LARGEST_AMOUNT)));
    reason_->setPlaceholderText(QStringLiteral("Why it differs"));
    refusal_->setObjectName(QStringLiteral("paymentRefusal"));
    refusal_->setWordWrap(true);
    refusal_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(theme::DANGER)));
    discount_->setObjectName(QStringLiteral("paymentDiscount"));
    note_->setObjectName(QStringLiteral("paymentNote"));
    note_->setWordWrap(true);
    note_->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 700;").arg(QLatin1String(theme::WARNING)));

    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setVerticalSpacing(8);
    form->setHorizontalSpacing(16);
    form->addRow(QStringLiteral("Payment method"), method_);
    form->addRow(currency_caption("Amount taken (%1)"), amount_);
    form->addRow(QString(), discount_);
    form->addRow(QStringLiteral("Reason"), reason_);
    // The note and the refusal take turns in one place, two lines high even while empty, so
    // that the box does not grow and move its buttons as the cashier types the amount.
    auto* message = new QWidget(this);
    auto* place = new QGridLayout(message);
    place->setContentsMargins(0, 0, 0, 0);
    for (QLabel* text : {note_, refusal_}) {
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        place->addWidget(text, 0, 0);
    }
    // Applies the style sheet to the label now, so that the height measured below comes from its
    // final font. The "\n" is only for measuring; _update replaces it.
    refusal_->ensurePolished();
    refusal_->setText(QStringLiteral("\n")); // two lines, measured as the label draws them
    message->setMinimumHeight(refusal_->sizeHint().height());
    form->addRow(message);

    connect(amount_, &QSpinBox::valueChanged, this, [this] { _update(); });
    connect(discount_, &QCheckBox::toggled, this, [this] { _update(); });
    connect(reason_, &QLineEdit::textChanged, this, [this] { _update(); });
    _update();
}

PaymentEntry PaymentForm::entry() const {
    // A tick left in the discount box survives while the box is disabled, so it counts only while
    // the box is enabled.
    PaymentEntry entry{.method = method_->currentText().toStdString(),
                       .amount_pkr = amount_->value(),
                       .discount = discount_->isEnabled() && discount_->isChecked()};
    // A reason typed before the amount went back to the bill is not a reason for anything.
    if (reason_->isEnabled())
        entry.reason = reason_->text().trimmed().toStdString();
    return entry;
}

void PaymentForm::_update() {
    // Both states must be set before entry() is called below, or it would judge the fields by the
    // previous amount.
    reason_->setEnabled(amount_->value() != billed_pkr_);
    discount_->setEnabled(amount_->value() < billed_pkr_);
    const std::optional<QString> note = part_payment_note(billed_pkr_, entry());
    note_->setText(note.value_or(QString()));
    const std::optional<QString> refusal = payment_refusal(billed_pkr_, entry());
    // An amount of 0 on an open bill yields both texts; the refusal wins, since the two labels
    // share one grid cell.
    note_->setVisible(note && !refusal);
    refusal_->setText(refusal.value_or(QString()));
    refusal_->setVisible(refusal.has_value());
    // Typing that leaves the entry as takeable as before sends nothing. valid_ starts as true and
    // the first run happens inside the constructor, before an owner can connect, so an owner has
    // to read is_valid() once itself.
    if (valid_ != !refusal) {
        valid_ = !refusal;
        emit validity_changed(valid_);
    }
}

} // namespace zentavo::ui
