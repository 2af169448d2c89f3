#pragma once

#include "hub/ui/shared/form_dialog.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

class QLineEdit;

namespace zentavo::ui {

// Why a shift cannot open with this operator and float text, or none when it can: the name must
// not be blank, the float a whole number, 0 or more.
std::optional<QString> open_shift_refusal(const QString& operator_name, const QString& float_text);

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

} // namespace zentavo::ui
