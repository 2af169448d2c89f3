#pragma once

#include "hub/ui/panels.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace zentavo::hub {
struct Report;
} // namespace zentavo::hub

namespace zentavo::ui {

// The "Reports" page: "Today" and "This month" ask for a report, a line shows its figures, and
// the two export buttons ask for its files. The page loads and writes nothing itself.
class ReportsPanel : public QWidget {
    Q_OBJECT

public:
    // `now` gives the epoch seconds whose local date and month the range buttons use.
    explicit ReportsPanel(QWidget* parent = nullptr, std::function<double()> now = nullptr);

    // "Revenue: Rs <revenue>   ·   Sessions: <sessions>   ·   Minutes: <minutes>".
    void set_summary(const hub::Report& report);

    QPushButton* today_button() const { return today_button_; }
    QPushButton* month_button() const { return month_button_; }
    QPushButton* export_csv_button() const { return export_csv_button_; }
    QPushButton* export_pdf_button() const { return export_pdf_button_; }
    QLabel* summary_label() const { return summary_label_; }
    // The save dialogs and boxes shown for this page's exports.
    const Prompts& prompts() const { return prompts_; }
    void set_prompts(Prompts prompts) { prompts_ = std::move(prompts); }

signals:
    void range_requested(double start, double end);
    void export_csv_requested();
    void export_pdf_requested();

private:
    QPushButton* today_button_;
    QPushButton* month_button_;
    QLabel* summary_label_;
    QPushButton* export_csv_button_;
    QPushButton* export_pdf_button_;
    std::function<double()> now_;
    Prompts prompts_ = Prompts::qt_boxes();
};

} // namespace zentavo::ui
