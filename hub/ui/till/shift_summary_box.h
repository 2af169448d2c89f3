#pragma once

#include "hub/till/till.h"
#include "hub/ui/till/settle_box.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class QPushButton;

namespace zentavo::ui {

// The drawer's difference as the close summary shows it: "Rs 200 short" in the danger colour,
// "Rs 50 over" in the good one, "exact" at 0, and "not counted" for a shift never counted.
struct ShiftDifference {
    QString text;
    const char* color;

    bool operator==(const ShiftDifference&) const = default;
};
ShiftDifference shift_difference(std::optional<std::int64_t> difference_pkr);

// The drawer, top to bottom: the float, the cash taken, the cash paid out, the cash expected,
// the cash taken with no shift open before the shift (where there is some), the cash counted.
std::vector<SettleLine> shift_cash_lines(const hub::ShiftSummary& summary);

// Each paid-out: "Petty cash · Milk for the tea" and its amount.
std::vector<SettleLine> paid_out_lines(const hub::ShiftSummary& summary);

// The rest of the shift's money: what each method took, the discounts, the write-offs and the
// sessions left unpaid ("2 · Rs 300").
std::vector<SettleLine> shift_money_lines(const hub::ShiftSummary& summary);

// The box shown once a shift is closed: the drawer with its difference in large type, the
// money by method, the paid-outs and the shift's manual actions as sentences. "Save report…" asks
// whoever handles save_report_requested to save the shift's report; the box stays open.
class ShiftSummaryBox : public QDialog {
    Q_OBJECT

public:
    ShiftSummaryBox(const hub::ShiftSummary& summary, const std::vector<QString>& manual_actions,
                    QWidget* parent = nullptr);

    QPushButton* save_button() const { return save_; }

signals:
    void save_report_requested();

private:
    QPushButton* save_;
};

} // namespace zentavo::ui
