#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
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
    bool discount = false; // less than the bill, and the rest let go

    bool operator==(const PaymentEntry&) const = default;
};

// Why the entry cannot be taken for a bill of `billed_pkr`, or none when it can: more than the
// bill, or less as a discount, needs a reason; less without one is a part payment of something.
std::optional<QString> payment_refusal(std::int64_t billed_pkr, const PaymentEntry& entry);

// What taking the entry leaves owing, said before it is taken: "Part payment: Rs 70 still owed"
// for less than the bill without a discount; none otherwise.
std::optional<QString> part_payment_note(std::int64_t billed_pkr, const PaymentEntry& entry);

// The method, the amount taken (the bill at first), the "Discount" check, open only while the
// amount is less than the bill, and the reason, open only while the amount differs from it.
// Emits validity_changed whenever the entry becomes takeable or stops being so.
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
    QCheckBox* discount_box() const { return discount_; }
    QLineEdit* reason_box() const { return reason_; }
    // Says why the entry cannot be taken; hidden while it can.
    QLabel* refusal_label() const { return refusal_; }
    // Says what a part payment leaves owing; hidden for any other entry.
    QLabel* note_label() const { return note_; }

signals:
    void validity_changed(bool valid);

private:
    void _update();

    std::int64_t billed_pkr_;
    QComboBox* method_;
    QSpinBox* amount_;
    QCheckBox* discount_;
    QLineEdit* reason_;
    QLabel* refusal_;
    QLabel* note_;
    bool valid_ = true;
};

} // namespace zentavo::ui
