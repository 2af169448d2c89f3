#pragma once

#include "hub/store/models.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QFormLayout;
class QSpinBox;

namespace zentavo::ui {

// The start dialog's answer. Only the keys of the chosen mode are set: "rate" gives minutes and
// rate, "package" the package (none when the box was empty) and rate, "prepaid" the amount,
// minutes and rate. Every member has an initializer so that designated initializers may leave
// any of them out.
struct StartSpec {
    std::string mode = {};
    std::optional<std::int64_t> minutes = std::nullopt;
    std::optional<std::int64_t> rate_pkr = std::nullopt;
    std::optional<std::int64_t> package_id = std::nullopt;
    std::optional<std::int64_t> prepaid_amount = std::nullopt;
    std::optional<std::string> payment_method = std::nullopt; // how the prepaid money was taken

    bool operator==(const StartSpec&) const = default;
};

// The modal form in which the operator picks how a session on an idle PC is billed. The package
// mode is offered only when packages are given (the active ones). A PC label names the PC in
// the title and a heading; money captions carry the currency in force. The prepaid mode asks how
// the money is taken now, from the payment methods given (Cash alone when none are).
class StartSessionDialog : public QDialog {
    Q_OBJECT

public:
    explicit StartSessionDialog(std::int64_t default_rate = 100,
                                const std::vector<hub::Package>& packages = {},
                                const QString& pc_label = {},
                                const std::vector<std::string>& payment_methods = {},
                                QWidget* parent = nullptr);

    StartSpec values() const;

    QComboBox* mode_box() const { return mode_; }
    QSpinBox* minutes_box() const { return minutes_; }
    QSpinBox* rate_box() const { return rate_; }
    QComboBox* package_box() const { return package_; }
    QSpinBox* prepaid_box() const { return prepaid_; }
    QComboBox* method_box() const { return method_; }

private:
    void _apply_mode();
    std::string _mode() const;

    QFormLayout* form_;
    QComboBox* mode_;
    QSpinBox* minutes_;
    QSpinBox* rate_;
    QComboBox* package_;
    QSpinBox* prepaid_;
    QComboBox* method_;
};

} // namespace zentavo::ui
