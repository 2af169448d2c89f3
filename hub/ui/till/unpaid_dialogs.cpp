/*
 * Builds two dialogs for a session that still owes money, both headed by owes_text. One wraps a
 * PaymentForm started from the owed amount, the other asks for a reason. Each checks its input
 * when built and again on change, and the caller reads the result through entry() or reason().
 */
#include "hub/ui/till/unpaid_dialogs.h"

#include "hub/ui/shared/money_text.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace zentavo::ui {

namespace {

QString owes_text(const hub::UnpaidSession& unpaid) {
    const QString owes =
        QStringLiteral("%1 owes %2")
            .arg(QString::fromStdString(unpaid.pc_label), money_text(unpaid.owed_pkr));
    if (unpaid.part_paid_pkr == 0)
        return owes;
    return owes + QStringLiteral(" (%1 paid in part)").arg(money_text(unpaid.part_paid_pkr));
}

} // namespace

SettleUnpaidDialog::SettleUnpaidDialog(const hub::UnpaidSession& unpaid,
                                       const std::vector<std::string>& methods, QWidget* parent)
    : FormDialog(QStringLiteral("Settle unpaid session"), QStringLiteral("Take payment"), parent)
    , payment_(new PaymentForm(methods, unpaid.owed_pkr, this)) {
    add_heading(owes_text(unpaid));
    form()->addRow(payment_);
    // The payment form shows its own reason for refusing; here it only holds OK back.
    connect(payment_, &PaymentForm::validity_changed, ok_button(), &QPushButton::setEnabled);
    // validity_changed tells of later changes, so the starting state has to be set by hand.
    ok_button()->setEnabled(payment_->is_valid());
}

PaymentEntry SettleUnpaidDialog::entry() const {
    return payment_->entry();
}

std::optional<QString> write_off_refusal(const QString& reason) {
    if (reason.trimmed().isEmpty())
        return QStringLiteral("Give a reason for writing this off.");
    return std::nullopt;
}

WriteOffDialog::WriteOffDialog(const hub::UnpaidSession& unpaid, QWidget* parent)
    : FormDialog(QStringLiteral("Write off"), QStringLiteral("Write off"), parent, "danger")
    , reason_(new QLineEdit(this)) {
    add_heading(owes_text(unpaid) + QStringLiteral(": give it up?"));
    form()->addRow(QStringLiteral("Reason"), reason_);
    const auto check = [this] { set_refusals({{reason_, write_off_refusal(reason_->text())}}); };
    connect(reason_, &QLineEdit::textChanged, this, check);
    // Run once by hand, since textChanged has not fired yet and the empty box must start out
    // refused.
    check();
}

// Trimmed like the check in write_off_refusal, so "  broken PC " passes and comes out as "broken
// PC".
std::string WriteOffDialog::reason() const {
    return reason_->text().trimmed().toStdString();
}

} // namespace zentavo::ui
