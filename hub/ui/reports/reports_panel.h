#pragma once

#include "hub/ui/shared/panels.h"

#include <QDate>
#include <QWidget>
#include <functional>

class QDateEdit;
class QLabel;
class QPushButton;

namespace zentavo::hub {
struct Report;
struct Takings;
} // namespace zentavo::hub

namespace zentavo::ui {

// "Billed: <money>   ·   Discounts: <money>   ·   Written off: <money>   ·   Taken: <money>
// (Cash <money>, Card <money>)   ·   Still owed: <money>", the methods only when money was taken.
QString takings_text(const hub::Takings& takings);

class ReportCharts;

// The "Reports" page: two date pickers and "Show" ask for the report of any days, "Today" and
// "This month" for the usual ones; lines show the loaded report's period and figures, and the
// two export buttons ask for its files; below them the loaded report's charts scroll. The page
// loads and writes nothing itself.
class ReportsPanel : public QWidget {
    Q_OBJECT

public:
    // `now` gives the epoch seconds whose local date and month the range buttons use.
    explicit ReportsPanel(QWidget* parent = nullptr, std::function<double()> now = nullptr);

    // The report's days (period_text), "Revenue: <money>   ·   Sessions: <sessions>   ·
    // Minutes: <minutes>" with the money in the currency in force, the line of its takings
    // (takings_text) and the report's charts.
    void set_summary(const hub::Report& report);
    // Says on the page where the last export was written.
    void show_saved(const QString& path);

    QDateEdit* from_box() const { return from_; }
    QDateEdit* to_box() const { return to_; }
    QPushButton* show_button() const { return show_button_; }
    QPushButton* today_button() const { return today_button_; }
    QPushButton* month_button() const { return month_button_; }
    QPushButton* export_csv_button() const { return export_csv_button_; }
    QPushButton* export_pdf_button() const { return export_pdf_button_; }
    QLabel* period_label() const { return period_label_; }
    QLabel* summary_label() const { return summary_label_; }
    QLabel* takings_label() const { return takings_label_; }
    QLabel* saved_label() const { return saved_label_; }
    // Hidden until a report is loaded.
    ReportCharts* charts() const { return charts_; }
    // The save dialogs and boxes shown for this page's exports.
    const Prompts& prompts() const { return prompts_; }
    void set_prompts(Prompts prompts) { prompts_ = std::move(prompts); }

signals:
    // From the first local midnight of the days asked for to the midnight after the last.
    void range_requested(double start, double end);
    void export_csv_requested();
    void export_pdf_requested();

private:
    // Shows the days in the pickers and asks for their report.
    void _request(const QDate& first, const QDate& last);
    QDate _today() const;

    QDateEdit* from_;
    QDateEdit* to_;
    QPushButton* show_button_;
    QPushButton* today_button_;
    QPushButton* month_button_;
    QLabel* period_label_;
    QLabel* summary_label_;
    QLabel* takings_label_;
    QPushButton* export_csv_button_;
    QPushButton* export_pdf_button_;
    QLabel* saved_label_;
    ReportCharts* charts_;
    std::function<double()> now_;
    Prompts prompts_ = Prompts::qt_boxes();
};

} // namespace zentavo::ui
