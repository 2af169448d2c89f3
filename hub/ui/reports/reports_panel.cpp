#include "hub/ui/reports/reports_panel.h"

#include "hub/common/clock.h"
#include "hub/common/local_time.h"
#include "hub/reports/report_period.h"
#include "hub/reports/revenue_report.h"
#include "hub/ui/reports/report_charts.h"
#include "hub/ui/shared/money_text.h"
#include "hub/ui/shared/panels.h"
#include "hub/ui/shared/theme.h"

#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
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

QDateEdit* date_box(const QDate& date) {
    auto* box = new QDateEdit(date);
    box->setCalendarPopup(true);
    // Month names in English, like the report itself, whatever the system language.
    box->setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    box->setDisplayFormat(QStringLiteral("d MMM yyyy"));
    return box;
}

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(theme::MUTED)));
    return label;
}

} // namespace

QString takings_text(const hub::Takings& takings) {
    QStringList methods;
    for (const auto& [method, taken] : takings.taken_by_method)
        methods << QString::fromStdString(method) + QLatin1Char(' ') + money_text(taken);
    QString taken = money_text(takings.taken_pkr);
    if (!methods.isEmpty())
        taken += QStringLiteral(" (") + methods.join(QStringLiteral(", ")) + QLatin1Char(')');
    const QString separator = QStringLiteral("   \u00b7   ");
    return QStringLiteral("Billed: ") + money_text(takings.billed_pkr) + separator +
           QStringLiteral("Discounts: ") + money_text(takings.discounts_pkr) + separator +
           QStringLiteral("Written off: ") + money_text(takings.written_off_pkr) + separator +
           QStringLiteral("Taken: ") + taken + separator + QStringLiteral("Still owed: ") +
           money_text(takings.owed_pkr);
}

ReportsPanel::ReportsPanel(QWidget* parent, std::function<double()> now)
    : QWidget(parent)
    , now_(hub::clock_or_system(std::move(now))) {
    from_ = date_box(_today());
    to_ = date_box(_today());
    show_button_ = primary_button(QStringLiteral("Show"));
    today_button_ = primary_button(QStringLiteral("Today"));
    month_button_ = primary_button(QStringLiteral("This month"));
    period_label_ = new QLabel;
    summary_label_ = new QLabel(QStringLiteral("No report loaded"));
    takings_label_ = new QLabel;
    export_csv_button_ = primary_button(QStringLiteral("Export CSV"));
    export_pdf_button_ = primary_button(QStringLiteral("Export PDF"));
    saved_label_ = new QLabel;
    charts_ = new ReportCharts;

    period_label_->setObjectName(QStringLiteral("period"));
    period_label_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    period_label_->hide();
    summary_label_->setObjectName(QStringLiteral("summary"));
    takings_label_->setObjectName(QStringLiteral("takings"));
    takings_label_->setWordWrap(true);
    takings_label_->hide();
    saved_label_->setObjectName(QStringLiteral("saved"));
    saved_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    saved_label_->setWordWrap(true);
    saved_label_->hide();

    QVBoxLayout* column = new_page_column(*this);
    auto* dates = new QHBoxLayout;
    dates->addWidget(caption(QStringLiteral("From")));
    dates->addWidget(from_);
    dates->addSpacing(8);
    dates->addWidget(caption(QStringLiteral("To")));
    dates->addWidget(to_);
    dates->addSpacing(8);
    dates->addWidget(show_button_);
    dates->addSpacing(24);
    dates->addWidget(today_button_);
    dates->addWidget(month_button_);
    dates->addStretch(1);
    column->addLayout(dates);
    column->addSpacing(6);
    column->addWidget(period_label_);
    column->addWidget(summary_label_);
    column->addWidget(takings_label_);
    column->addSpacing(6);
    column->addLayout(button_row(export_csv_button_, export_pdf_button_));
    column->addWidget(saved_label_);
    // The charts scroll under the controls, which stay in view.
    const ScrollingColumn charts = new_scrolling_column();
    charts.column->setContentsMargins(0, 6, 0, 0);
    charts.column->addWidget(charts_);
    charts.column->addStretch(1);
    charts_->hide();
    column->addWidget(charts.area, 1);

    // The pickers never name a range that ends before it starts: moving one past the other
    // takes the other along.
    connect(from_, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        if (to_->date() < date)
            to_->setDate(date);
    });
    connect(to_, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        if (from_->date() > date)
            from_->setDate(date);
    });
    connect(show_button_, &QPushButton::clicked, this,
            [this] { _request(from_->date(), to_->date()); });
    connect(today_button_, &QPushButton::clicked, this, [this] {
        const QDate today = _today();
        _request(today, today);
    });
    connect(month_button_, &QPushButton::clicked, this, [this] {
        const QDate today = _today();
        const QDate first(today.year(), today.month(), 1);
        _request(first, first.addDays(first.daysInMonth() - 1));
    });
    connect(export_csv_button_, &QPushButton::clicked, this, &ReportsPanel::export_csv_requested);
    connect(export_pdf_button_, &QPushButton::clicked, this, &ReportsPanel::export_pdf_requested);
}

QDate ReportsPanel::_today() const {
    const hub::LocalDateTime now = hub::to_local(now_());
    return {now.year, now.month, now.day};
}

void ReportsPanel::_request(const QDate& first, const QDate& last) {
    from_->setDate(first);
    to_->setDate(last);
    emit range_requested(hub::day_range(first).first, hub::day_range(last).second);
}

void ReportsPanel::set_summary(const hub::Report& report) {
    period_label_->setText(QString::fromStdString(
        hub::period_text(hub::report_days(report.range_start, report.range_end))));
    period_label_->show();
    charts_->set_figures(report.figures);
    charts_->show();
    summary_label_->setText(
        QStringLiteral("Revenue: %1   \u00b7   Sessions: %2   \u00b7   Minutes: %3")
            .arg(money_text(report.summary.revenue_pkr))
            .arg(report.summary.sessions)
            .arg(report.summary.minutes));
    takings_label_->setText(takings_text(report.takings));
    takings_label_->show();
}

void ReportsPanel::show_saved(const QString& path) {
    saved_label_->setText(QStringLiteral("Saved to ") + QDir::toNativeSeparators(path));
    saved_label_->show();
}

} // namespace zentavo::ui
