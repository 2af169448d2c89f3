#pragma once

#include "hub/till/till.h"
#include "hub/ui/shared/panels.h"

#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zentavo::ui {

// A closed shift as the page lists it.
struct PastShift {
    hub::Shift shift;
    std::optional<std::int64_t> difference_pkr = std::nullopt; // counted less expected

    bool operator==(const PastShift&) const = default;
};

// Everything the Till page shows.
struct TillView {
    std::optional<hub::Shift> open_shift = std::nullopt;
    std::int64_t cash_so_far_pkr = 0; // cash taken in the open shift
    std::int64_t paid_out_pkr = 0;    // cash paid out of the open shift's drawer
    // Taken with no shift open since the latest close: the "No shift" drawer.
    std::vector<hub::Payment> no_shift_payments = {};
    std::vector<hub::UnpaidSession> unpaid = {};
    std::vector<PastShift> past = {}; // newest first

    bool operator==(const TillView&) const = default;
};

// A moment as the page names it: "21 Dec 14:05", local time.
QString till_time_text(double epoch_seconds);

// The "Till" page: the open shift with "Pay out…" and "Close shift" (or "No shift is open" with
// "Open shift"), the "No shift" drawer when money was taken with no shift open since the last
// close, the sessions that still owe with "Settle" and "Write off", and the past shifts with their
// difference and "Report (PDF)" and "Report (CSV)". It changes nothing itself: each button emits a
// request for whoever wires it.
class TillPanel : public QWidget {
    Q_OBJECT

public:
    explicit TillPanel(QWidget* parent = nullptr);

    // Called every second; the rows are rebuilt only when what they show changed, so a button
    // under the pointer stays. Emits count_changed when the number of unpaid sessions changes.
    void set_view(const TillView& view);
    const TillView& view() const { return view_; }

    QLabel* shift_state() const { return shift_state_; }
    QPushButton* open_button() const { return open_; }
    QPushButton* close_button() const { return close_; }
    QPushButton* pay_out_button() const { return pay_out_; }
    // The "No shift" drawer's line; hidden while it holds nothing.
    QLabel* no_shift_drawer() const { return no_shift_; }
    // The unpaid rows and the past shift rows, in the order shown.
    std::vector<QWidget*> unpaid_rows() const;
    std::vector<QWidget*> past_rows() const;

signals:
    void open_shift_requested();
    void close_shift_requested();
    void pay_out_requested();
    void settle_requested(std::int64_t session_id);
    void write_off_requested(std::int64_t session_id);
    void report_requested(std::int64_t shift_id, ReportFile file);
    void count_changed(int count);

private:
    void _show_shift();
    void _show_unpaid();
    void _show_past();

    TillView view_;
    bool shown_once_ = false;
    QLabel* shift_state_;
    QLabel* shift_figures_;
    QPushButton* open_;
    QPushButton* close_;
    QPushButton* pay_out_;
    QLabel* no_shift_;
    QLabel* unpaid_empty_;
    QVBoxLayout* unpaid_list_;
    QLabel* past_empty_;
    QVBoxLayout* past_list_;
};

} // namespace zentavo::ui
