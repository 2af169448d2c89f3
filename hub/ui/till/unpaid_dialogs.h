#pragma once

#include "hub/till/till.h"
#include "hub/ui/shared/form_dialog.h"
#include "hub/ui/till/payment_form.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;

namespace zentavo::ui {

// "Settle" on an unpaid session: what it owes, and the payment form with that amount.
class SettleUnpaidDialog : public FormDialog {
    Q_OBJECT

public:
    SettleUnpaidDialog(const hub::UnpaidSession& unpaid, const std::vector<std::string>& methods,
                       QWidget* parent = nullptr);

    PaymentEntry entry() const;
    PaymentForm* payment_form() const { return payment_; }

private:
    PaymentForm* payment_;
};

// Why a write-off with this reason cannot be made, or none when it can: the reason must not be
// blank.
std::optional<QString> write_off_refusal(const QString& reason);

// "Write off" on an unpaid session: gives up what it owes, for a reason.
class WriteOffDialog : public FormDialog {
    Q_OBJECT

public:
    explicit WriteOffDialog(const hub::UnpaidSession& unpaid, QWidget* parent = nullptr);

    std::string reason() const;
    QLineEdit* reason_box() const { return reason_; }

private:
    QLineEdit* reason_;
};

} // namespace zentavo::ui
