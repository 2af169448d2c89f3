#pragma once

#include "hub/reports/report_figures.h"

#include <QWidget>
#include <cstddef>

namespace zentavo::ui {

class BarChart;
class UtilisationBar;

// The Reports page's charts of one loaded report, each on a titled card: revenue by day and by
// hour of day, utilisation, revenue by PC (the first PC_BARS, then the rest in one bar), by group
// and by mode.
class ReportCharts : public QWidget {
    Q_OBJECT

public:
    static constexpr std::size_t PC_BARS = 15;
    static constexpr std::size_t GROUP_BARS = 8;

    explicit ReportCharts(QWidget* parent = nullptr);

    void set_figures(const hub::ReportFigures& figures);

    BarChart* by_day() const { return by_day_; }
    BarChart* by_hour() const { return by_hour_; }
    BarChart* by_pc() const { return by_pc_; }
    BarChart* by_group() const { return by_group_; }
    BarChart* by_mode() const { return by_mode_; }
    UtilisationBar* utilisation() const { return utilisation_; }

private:
    BarChart* by_day_;
    BarChart* by_hour_;
    BarChart* by_pc_;
    BarChart* by_group_;
    BarChart* by_mode_;
    UtilisationBar* utilisation_;
};

} // namespace zentavo::ui
