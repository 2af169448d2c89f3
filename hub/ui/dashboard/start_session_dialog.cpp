#include "hub/ui/dashboard/start_session_dialog.h"

#include "core/constants.h"
#include "hub/till/till.h"
#include "hub/ui/packages/packages_panel.h"
#include "hub/ui/shared/money_text.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <algorithm>

namespace zentavo::ui {

namespace {

QSpinBox* spin_box(int minimum, int maximum, std::int64_t value, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setSingleStep(1);
    box->setValue(static_cast<int>(value));
    return box;
}

// A rate the spin box can hold; the PC's stored default may lie outside its range.
std::int64_t shown_rate(std::int64_t rate) {
    return std::clamp<std::int64_t>(rate, 0, 100000);
}

} // namespace

StartSessionDialog::StartSessionDialog(std::int64_t default_rate,
                                       const std::vector<hub::Package>& packages,
                                       const QString& pc_label,
                                       const std::vector<std::string>& payment_methods,
                                       QWidget* parent)
    : QDialog(parent)
    , form_(new QFormLayout(this))
    , mode_(new QComboBox(this))
    , minutes_(spin_box(1, 100000, 60, this))
    , rate_(spin_box(0, 100000, shown_rate(default_rate), this))
    , package_(new QComboBox(this))
    , prepaid_(spin_box(0, 1000000, 0, this))
    , method_(new QComboBox(this)) {
    setWindowTitle(pc_label.isEmpty() ? QStringLiteral("Start session")
                                      : QStringLiteral("Start session — ") + pc_label);
    form_->setContentsMargins(20, 20, 20, 16);
    form_->setVerticalSpacing(12);
    form_->setHorizontalSpacing(16);

    mode_->addItem("Rate", QString(core::MODE_RATE));
    if (!packages.empty())
        mode_->addItem("Package", QString(core::MODE_PACKAGE));
    mode_->addItem("Prepaid", QString(core::MODE_PREPAID));
    for (const hub::Package& package : packages)
        package_->addItem(package_row_text(package), QVariant::fromValue<qlonglong>(package.id));
    // The box is as wide as its longest choice, so neither it nor its popup cuts a name short.
    package_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (payment_methods.empty())
        method_->addItem(QString(hub::PAYMENT_CASH));
    for (const std::string& method : payment_methods)
        method_->addItem(QString::fromStdString(method));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (!pc_label.isEmpty()) {
        auto* heading = new QLabel(QStringLiteral("Start a session on ") + pc_label, this);
        heading->setObjectName(QStringLiteral("startHeading"));
        heading->setTextFormat(Qt::PlainText);
        heading->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700;"));
        form_->addRow(heading);
    }
    form_->addRow("Mode", mode_);
    form_->addRow("Minutes", minutes_);
    form_->addRow(currency_caption("Rate (%1/hr)"), rate_);
    form_->addRow("Package", package_);
    form_->addRow(currency_caption("Prepaid amount (%1)"), prepaid_);
    form_->addRow("Payment method", method_);
    form_->addRow(buttons);

    // At least 380 wide, and wide enough for the longest package with every row still shown: an
    // explicit minimum stands in for the layout's, which would otherwise keep the box whole.
    setMinimumWidth(std::max(380, form_->minimumSize().width()));
    connect(mode_, &QComboBox::currentIndexChanged, this, [this] { _apply_mode(); });
    _apply_mode();
}

std::string StartSessionDialog::_mode() const {
    return mode_->currentData().toString().toStdString();
}

void StartSessionDialog::_apply_mode() {
    const std::string mode = _mode();
    form_->setRowVisible(minutes_, mode != core::MODE_PACKAGE);
    form_->setRowVisible(package_, mode == core::MODE_PACKAGE);
    form_->setRowVisible(prepaid_, mode == core::MODE_PREPAID);
    form_->setRowVisible(method_, mode == core::MODE_PREPAID);
}

StartSpec StartSessionDialog::values() const {
    const std::string mode = _mode();
    const std::int64_t rate = rate_->value();
    if (mode == core::MODE_PACKAGE) {
        std::optional<std::int64_t> package_id;
        if (package_->currentIndex() >= 0)
            package_id = package_->currentData().toLongLong();
        return {.mode = mode, .rate_pkr = rate, .package_id = package_id};
    }
    if (mode == core::MODE_PREPAID)
        return {.mode = mode,
                .minutes = minutes_->value(),
                .rate_pkr = rate,
                .prepaid_amount = prepaid_->value(),
                .payment_method = method_->currentText().toStdString()};
    return {.mode = core::MODE_RATE, .minutes = minutes_->value(), .rate_pkr = rate};
}

} // namespace zentavo::ui
