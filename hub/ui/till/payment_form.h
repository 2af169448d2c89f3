#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace zentavo::ui {

// Money taken at the till as the operator entered it.
struct PaymentEntry {
    std::string method;
    std::int64_t amount_pkr = 0;
    std::string reason = {};

    bool operator==(const PaymentEntry&) const = default;
};

// Why the entry cannot be taken for a bill of `billed_pkr`, or none when it can: an amount that
// differs from the bill needs a reason.
std::optional<QString> payment_refusal(std::int64_t billed_pkr, const PaymentEntry& entry);

// The method, the amount taken (the bill at first) and the reason, which is open only while the
// amount differs from the bill. Emits validity_changed whenever the entry becomes takeable or
// stops being so.
class PaymentForm : public QWidget {
    Q_OBJECT

public:
    // The methods in the order offered; the first is chosen at first.
    PaymentForm(const std::vector<std::string>& methods, std::int64_t billed_pkr,
                QWidget* parent = nullptr);

    PaymentEntry entry() const;
    bool is_valid() const { return !payment_refusal(billed_pkr_, entry()); }

    QComboBox* method_box() const { return method_; }
    QSpinBox* amount_box() const { return amount_; }
    QLineEdit* reason_box() const { return reason_; }
    // Says why the entry cannot be taken; hidden while it can.
    QLabel* refusal_label() const { return refusal_; }

signals:
    void validity_changed(bool valid);

private:
    void _update();

    std::int64_t billed_pkr_;
    QComboBox* method_;
    QSpinBox* amount_;
    QLineEdit* reason_;
    QLabel* refusal_;
    bool valid_ = true;
};

} // namespace zentavo::ui
