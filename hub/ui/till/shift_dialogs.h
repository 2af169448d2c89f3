#pragma once

#include "hub/ui/shared/form_dialog.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

class QComboBox;
class QLineEdit;

namespace zentavo::ui {

// Why a shift cannot open with this operator, or none when it can: the name must not be blank.
std::optional<QString> operator_refusal(const QString& operator_name);
// Why a shift cannot open with this float text, or none when it can: a whole number, 0 or more.
std::optional<QString> opening_float_refusal(const QString& float_text);

// Why the counted cash text cannot close a shift, or none when it can: a whole number, 0 or more.
std::optional<QString> close_shift_refusal(const QString& counted_text);

// "Open shift": the operator's name and the float in the drawer.
class OpenShiftDialog : public FormDialog {
    Q_OBJECT

public:
    explicit OpenShiftDialog(QWidget* parent = nullptr);

    // The trimmed name; call once accepted.
    std::string operator_name() const;
    std::int64_t float_pkr() const;

    QLineEdit* name_box() const { return name_; }
    QLineEdit* float_box() const { return float_; }

private:
    QLineEdit* name_;
    QLineEdit* float_;
};

// "Close shift": the cash counted in the drawer and a note.
class CloseShiftDialog : public FormDialog {
    Q_OBJECT

public:
    // Names the operator and when the shift opened, so the right drawer is counted.
    CloseShiftDialog(const QString& shift_text, QWidget* parent = nullptr);

    std::int64_t counted_cash_pkr() const;
    std::string note() const;

    QLineEdit* counted_box() const { return counted_; }
    QLineEdit* note_box() const { return note_; }

private:
    QLineEdit* counted_;
    QLineEdit* note_;
};

// Why this amount text cannot be paid out of a drawer that should hold `in_drawer_pkr`, or none
// when it can: a whole number above 0 and not above the drawer.
std::optional<QString> pay_out_amount_refusal(const QString& amount_text,
                                              std::int64_t in_drawer_pkr);
// Why cash cannot be paid out for this reason, or none when it can: it must not be blank.
std::optional<QString> pay_out_reason_refusal(const QString& reason);

// "Pay out…": cash taken out of the open shift's drawer, as petty cash or a refund, and why.
class PayOutDialog : public FormDialog {
    Q_OBJECT

public:
    // Names the cash the drawer should hold, the most that can go out.
    PayOutDialog(std::int64_t in_drawer_pkr, QWidget* parent = nullptr);

    std::int64_t amount_pkr() const;
    // A paid_out_kind.
    std::string kind() const;
    std::string reason() const;

    QLineEdit* amount_box() const { return amount_; }
    QComboBox* kind_box() const { return kind_; }
    QLineEdit* reason_box() const { return reason_; }

private:
    QLineEdit* amount_;
    QComboBox* kind_;
    QLineEdit* reason_;
};

} // namespace zentavo::ui
