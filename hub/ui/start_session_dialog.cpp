/*
 * Asks the operator how a session is to start and hands the answer back as a StartSpec. The chosen
 * mode drives everything: _apply_mode shows the rows that mode uses, and values() fills in the
 * matching fields. Rows that are hidden keep their contents, so values() decides by the mode and
 * not by what the boxes hold.
 */
#include "hub/ui/start_session_dialog.h"

#include "core/constants.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <algorithm>

namespace zentavo::ui {

namespace {

// The range is set before the value, because a QSpinBox starts with 0 to 99 and would cut a larger
// value down to that.
QSpinBox* spin_box(int minimum, int maximum, std::int64_t value, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setSingleStep(1);
    box->setValue(static_cast<int>(value));
    return box;
}

// A rate the spin box can hold; the PC's stored default may lie outside its range.
std::int64_t shown_rate(std::int64_t rate) {
    // Clamps while the rate is still 64 bits wide, before spin_box narrows it to int: 250000
    // becomes 100000 and -5 becomes 0. The limits must match the range given to rate_.
    return std::clamp<std::int64_t>(rate, 0, 100000);
}

} // namespace

StartSessionDialog::StartSessionDialog(std::int64_t default_rate,
                                       const std::vector<hub::Package>& packages, QWidget* parent)
    : QDialog(parent)
    , form_(new QFormLayout(this))
    , mode_(new QComboBox(this))
    , minutes_(spin_box(1, 100000, 60, this))
    , rate_(spin_box(0, 100000, shown_rate(default_rate), this))
    , package_(new QComboBox(this))
    , prepaid_(spin_box(0, 1000000, 0, this)) {
    setWindowTitle("Start session");
    setMinimumWidth(380);
    form_->setContentsMargins(20, 20, 20, 16);
    form_->setVerticalSpacing(12);
    form_->setHorizontalSpacing(16);

    mode_->addItem("Rate", QString(core::MODE_RATE));
    // Without packages the mode is not offered at all, so the operator cannot choose it with an
    // empty list.
    if (!packages.empty())
        mode_->addItem("Package", QString(core::MODE_PACKAGE));
    mode_->addItem("Prepaid", QString(core::MODE_PREPAID));
    for (const hub::Package& package : packages)
        package_->addItem(
            QString::fromStdString(package.name) +
                QStringLiteral(" — %1 min · Rs %2").arg(package.minutes).arg(package.price_pkr),
            QVariant::fromValue<qlonglong>(package.id));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    form_->addRow("Mode", mode_);
    form_->addRow("Minutes", minutes_);
    form_->addRow("Rate (Rs/hr)", rate_);
    form_->addRow("Package", package_);
    form_->addRow("Prepaid amount (Rs)", prepaid_);
    form_->addRow(buttons);

    // Connected once the modes and rows are in place; the call below then sets the rows for the
    // mode selected at the start.
    connect(mode_, &QComboBox::currentIndexChanged, this, [this] { _apply_mode(); });
    _apply_mode();
}

std::string StartSessionDialog::_mode() const {
    return mode_->currentData().toString().toStdString();
}

void StartSessionDialog::_apply_mode() {
    const std::string mode = _mode();
    // A package brings its own minutes, so that row gives way to the package list. The rate row
    // stays in every mode.
    form_->setRowVisible(minutes_, mode != core::MODE_PACKAGE);
    form_->setRowVisible(package_, mode == core::MODE_PACKAGE);
    form_->setRowVisible(prepaid_, mode == core::MODE_PREPAID);
}

StartSpec StartSessionDialog::values() const {
    const std::string mode = _mode();
    const std::int64_t rate = rate_->value();
    if (mode == core::MODE_PACKAGE) {
        std::optional<std::int64_t> package_id;
        // The index is -1 while nothing is selected; the id then stays empty instead of turning
        // into 0.
        if (package_->currentIndex() >= 0)
            package_id = package_->currentData().toLongLong();
        return {.mode = mode, .rate_pkr = rate, .package_id = package_id};
    }
    if (mode == core::MODE_PREPAID)
        return {.mode = mode,
                .minutes = minutes_->value(),
                .rate_pkr = rate,
                .prepaid_amount = prepaid_->value()};
    return {.mode = core::MODE_RATE, .minutes = minutes_->value(), .rate_pkr = rate};
}

} // namespace zentavo::ui
