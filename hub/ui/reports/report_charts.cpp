#include "hub/ui/reports/report_charts.h"

#include "hub/ui/reports/bar_chart.h"
#include "hub/ui/reports/utilisation_bar.h"
#include "hub/ui/shared/money_text.h"
#include "hub/ui/shared/panels.h"

#include <QFrame>
#include <QGridLayout>
#include <QVBoxLayout>

namespace zentavo::ui {
namespace {

QFrame* card(const QString& title, QWidget* content) {
    SectionCard section = new_section_card(title);
    section.column->addWidget(content);
    section.column->addStretch(1);
    return section.frame;
}

} // namespace

ReportCharts::ReportCharts(QWidget* parent)
    : QWidget(parent) {
    const QString revenue = currency_caption("Revenue (%1)");
    by_day_ = new BarChart(BarChart::Direction::Columns, revenue, QStringLiteral("Day"));
    by_hour_ = new BarChart(BarChart::Direction::Columns, revenue,
                            QStringLiteral("Hour of day the session ended"));
    by_pc_ = new BarChart(BarChart::Direction::Rows, revenue, QStringLiteral("PC"));
    by_group_ = new BarChart(BarChart::Direction::Rows, revenue, QStringLiteral("Group"));
    by_mode_ = new BarChart(BarChart::Direction::Rows, revenue, QStringLiteral("Mode"));
    utilisation_ = new UtilisationBar;

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    grid->addWidget(card(QStringLiteral("Revenue by day"), by_day_), 0, 0, 1, 2);
    grid->addWidget(card(QStringLiteral("Busy hours"), by_hour_), 1, 0);
    grid->addWidget(card(QStringLiteral("Utilisation"), utilisation_), 1, 1);
    grid->addWidget(card(QStringLiteral("Revenue by PC"), by_pc_), 2, 0, 2, 1);
    grid->addWidget(card(QStringLiteral("Revenue by group"), by_group_), 2, 1);
    grid->addWidget(card(QStringLiteral("Revenue by mode"), by_mode_), 3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);
}

void ReportCharts::set_figures(const hub::ReportFigures& figures) {
    by_day_->set_bars(hub::with_short_day_labels(figures.by_day));
    by_hour_->set_bars(figures.by_hour);
    by_pc_->set_bars(hub::fold_after(figures.by_pc, PC_BARS, "PCs"));
    by_group_->set_bars(hub::fold_after(figures.by_group, GROUP_BARS, "groups"));
    by_mode_->set_bars(hub::with_mode_titles(figures.by_mode));
    utilisation_->set_utilisation(figures.utilisation);
}

} // namespace zentavo::ui
