#include "hub/ui/reports_panel.h"

#include "hub/engine.h"
#include "hub/local_time.h"
#include "hub/reports.h"
#include "hub/ui/panels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentavo::ui {

namespace {

QPushButton* primary_button(const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(QStringLiteral("primary"));
    return button;
}

QHBoxLayout* button_row(QPushButton* first, QPushButton* second) {
    auto* row = new QHBoxLayout;
    row->addWidget(first);
    row->addWidget(second);
    row->addStretch(1);
    return row;
}

} // namespace

ReportsPanel::ReportsPanel(QWidget* parent, std::function<double()> now)
    : QWidget(parent)
    , today_button_(primary_button(QStringLiteral("Today")))
    , month_button_(primary_button(QStringLiteral("This month")))
    , summary_label_(new QLabel(QStringLiteral("No report loaded")))
    , export_csv_button_(primary_button(QStringLiteral("Export CSV")))
    , export_pdf_button_(primary_button(QStringLiteral("Export PDF")))
    , now_(now ? std::move(now) : hub::system_now) {
    summary_label_->setObjectName(QStringLiteral("summary"));
    QVBoxLayout* column = new_page_column(*this);
    column->addLayout(button_row(today_button_, month_button_));
    column->addWidget(summary_label_);
    column->addLayout(button_row(export_csv_button_, export_pdf_button_));
    column->addStretch(1);

    connect(today_button_, &QPushButton::clicked, this, [this] {
        const hub::LocalDateTime today = hub::to_local(now_());
        const auto [start, end] = hub::day_range(QDate(today.year, today.month, today.day));
        emit range_requested(start, end);
    });
    connect(month_button_, &QPushButton::clicked, this, [this] {
        const hub::LocalDateTime today = hub::to_local(now_());
        const auto [start, end] = hub::month_range(today.year, today.month);
        emit range_requested(start, end);
    });
    connect(export_csv_button_, &QPushButton::clicked, this, &ReportsPanel::export_csv_requested);
    connect(export_pdf_button_, &QPushButton::clicked, this, &ReportsPanel::export_pdf_requested);
}

void ReportsPanel::set_summary(const hub::Report& report) {
    summary_label_->setText(
        QStringLiteral("Revenue: Rs %1   \u00b7   Sessions: %2   \u00b7   Minutes: %3")
            .arg(report.summary.revenue_pkr)
            .arg(report.summary.sessions)
            .arg(report.summary.minutes));
}

} // namespace zentavo::ui
