/*
 * Shows a form for a new package above a list with one row per package, and reports clicks on Add
 * and Deactivate as signals without changing any package itself. set_rows feeds the list and
 * remembers in shown_ what it showed, so a repeated call with equal packages leaves the row
 * widgets in place.
 */
#include "hub/ui/packages_panel.h"

#include "hub/ui/money_text.h"
#include "hub/ui/panels.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zentavo::ui {

QString package_row_text(const hub::Package& package) {
    return QString::fromStdString(package.name) + QStringLiteral(" \u2014 %1 min \u00b7 %2")
                                                      .arg(package.minutes)
                                                      .arg(money_text(package.price_pkr));
}

PackagesPanel::PackagesPanel(QWidget* parent)
    : QWidget(parent)
    , name_(new QLineEdit)
    , minutes_(new QSpinBox)
    , price_(new QSpinBox)
    , add_(new QPushButton(QStringLiteral("Add")))
    , list_(new RowList) {
    // A QSpinBox stops at 99 unless told otherwise, so without this range a package of 180 minutes
    // could not be entered.
    minutes_->setRange(1, 100000);
    minutes_->setValue(60);
    price_->setRange(0, 1000000);
    price_->setValue(0);
    add_->setObjectName(QStringLiteral("primary"));

    QVBoxLayout* column = new_page_column(*this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name"), name_);
    form->addRow(QStringLiteral("Minutes"), minutes_);
    form->addRow(currency_caption("Price (%1)"), price_);
    form->addRow(add_);
    column->addLayout(form);
    column->addWidget(list_, 1);

    connect(add_, &QPushButton::clicked, this,
            [this] { emit create_requested(name_->text(), minutes_->value(), price_->value()); });
}

void PackagesPanel::set_rows(const std::vector<hub::Package>& packages) {
    // shown_ starts empty, so a first call with no packages also ends here.
    if (packages == shown_)
        return;
    shown_ = packages;
    std::vector<std::pair<std::int64_t, QFrame*>> rows;
    for (const hub::Package& package : packages) {
        QFrame* row = new_row_frame();
        auto* line = new QHBoxLayout(row);
        line->addWidget(new QLabel(package_row_text(package)), 1);
        auto* deactivate = new QPushButton(QStringLiteral("Deactivate"));
        deactivate->setObjectName(QStringLiteral("danger"));
        line->addWidget(deactivate);
        // The id is captured by value because package refers to an element of the caller's vector,
        // which may be gone when the button is clicked.
        connect(deactivate, &QPushButton::clicked, this,
                [this, id = package.id] { emit deactivate_requested(id); });
        rows.emplace_back(package.id, row);
    }
    list_->replace(rows);
}

const std::map<std::int64_t, QFrame*>& PackagesPanel::rows() const {
    return list_->rows();
}

} // namespace zentavo::ui
