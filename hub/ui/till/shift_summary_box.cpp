/*
 * Turns a closed shift's summary into caption and figure lines, and lays them out in a dialog. The
 * free functions do the wording and the small sums without touching widgets; the constructor
 * places their lines in one two-column grid, tracking the next free row as it goes. The manual
 * actions sit below in a scrolling area of limited height. The box saves nothing itself: its save
 * button is passed on as a signal.
 */
#include "hub/ui/till/shift_summary_box.h"

#include "hub/ui/shared/money_text.h"
#include "hub/ui/shared/theme.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cstdlib>

namespace zentavo::ui {

namespace {

// Plain text is forced because captions carry typed words, such as a pay-out's reason or the
// operator's name; QLabel would otherwise guess the format and could render them as markup.
QLabel* label(const QString& text, const char* object_name, const QString& style, QWidget* parent) {
    auto* widget = new QLabel(text, parent);
    widget->setObjectName(object_name);
    widget->setTextFormat(Qt::PlainText);
    widget->setStyleSheet(style);
    return widget;
}

QString muted() {
    return QStringLiteral("color: %1;").arg(QLatin1String(theme::MUTED));
}

QString section_style() {
    return QStringLiteral("color: %1; font-size: 10px; font-weight: 700; letter-spacing: 1.5px;")
        .arg(QLatin1String(theme::MUTED));
}

// Caption and figure rows from `row` on; gives the row after them.
int add_lines(QGridLayout* grid, int row, const std::vector<SettleLine>& lines, QWidget* parent) {
    // Fills one row per line and hands back the next free one: five lines from row 0 take rows 0
    // to 4 and give 5. An empty list gives the row back unchanged.
    for (const SettleLine& line : lines) {
        grid->addWidget(label(line.caption, "shiftCaption", muted(), parent), row, 0);
        grid->addWidget(label(line.figure, "shiftFigure", {}, parent), row, 1, Qt::AlignRight);
        ++row;
    }
    return row;
}

// The space above a section's title.
constexpr int SECTION_GAP_PX = 6;

// Long enough for a busy evening's overrides; more scroll.
constexpr int ACTIONS_HEIGHT_PX = 160;

} // namespace

ShiftDifference shift_difference(std::optional<std::int64_t> difference_pkr) {
    // No count is a case of its own and must be tested before the value is read; a count that
    // matches gives 0 and ends as "exact".
    if (!difference_pkr)
        return {QStringLiteral("not counted"), theme::MUTED};
    // The word carries the direction, so the sign is dropped: -200 reads as 200 short, not as
    // minus 200 short.
    if (*difference_pkr < 0)
        return {money_text(std::llabs(*difference_pkr)) + QStringLiteral(" short"), theme::DANGER};
    if (*difference_pkr > 0)
        return {money_text(*difference_pkr) + QStringLiteral(" over"), theme::GOOD};
    return {QStringLiteral("exact"), theme::TEXT};
}

// Gives five lines, or seven when there is cash from outside a shift. With 5800 expected and 300
// taken while no shift was open, the extra lines show 300 and 6100.
std::vector<SettleLine> shift_cash_lines(const hub::ShiftSummary& summary) {
    const std::optional<std::int64_t> counted = summary.shift.counted_cash_pkr;
    std::vector<SettleLine> lines = {{"Opening float", money_text(summary.shift.opening_float_pkr)},
                                     {"Cash taken", money_text(summary.cash_taken_pkr)},
                                     {"Paid out", money_text(summary.paid_out_pkr)},
                                     {"Expected cash", money_text(summary.expected_cash_pkr)}};
    // Money taken while no shift was open lies in the drawer too: the count is set against both.
    if (summary.no_shift_cash_pkr != 0) {
        lines.push_back({"Taken with no shift open", money_text(summary.no_shift_cash_pkr)});
        lines.push_back({"Drawer should hold",
                         money_text(summary.expected_cash_pkr + summary.no_shift_cash_pkr)});
    }
    // The test is for a count being there, not for its value: a drawer counted as 0 shows a money
    // figure, and the dash stands for no count.
    lines.push_back({"Counted", counted ? money_text(*counted) : QStringLiteral("—")});
    return lines;
}

std::vector<SettleLine> paid_out_lines(const hub::ShiftSummary& summary) {
    std::vector<SettleLine> lines;
    // Any kind other than refund is captioned as petty cash. Both texts go into a single arg call,
    // so a "%1" or "%2" typed in a reason stays as it is and is not filled in.
    for (const hub::PaidOut& paid_out : summary.paid_outs)
        lines.push_back({QStringLiteral("%1 · %2").arg(paid_out.kind == hub::paid_out_kind::refund
                                                           ? QStringLiteral("Refund")
                                                           : QStringLiteral("Petty cash"),
                                                       QString::fromStdString(paid_out.reason)),
                         money_text(paid_out.amount_pkr)});
    return lines;
}

std::vector<SettleLine> shift_money_lines(const hub::ShiftSummary& summary) {
    std::vector<SettleLine> lines;
    for (const auto& [method, amount] : summary.taken_by_method)
        lines.push_back({QString::fromStdString(method), money_text(amount)});
    // Keeps the payments section from starting without a word on payments when no method took
    // anything.
    if (summary.taken_by_method.empty())
        lines.push_back({"Payments", QStringLiteral("None")});
    // The amounts owed are added up here for the last line: two sessions owing 100 and 200 give a
    // count of 2 and a sum of 300.
    std::int64_t owed = 0;
    for (const hub::UnpaidSession& unpaid : summary.unpaid)
        owed += unpaid.owed_pkr;
    lines.push_back({"Discounts", money_text(summary.discounts_pkr)});
    lines.push_back({"Write-offs", money_text(summary.write_offs_pkr)});
    lines.push_back(
        {"Unpaid sessions",
         summary.unpaid.empty()
             ? QStringLiteral("None")
             : QStringLiteral("%1 · %2").arg(summary.unpaid.size()).arg(money_text(owed))});
    return lines;
}

// The summary is read while the widgets are built and not kept, so the box shows a fixed picture
// of the shift as it was handed in.
ShiftSummaryBox::ShiftSummaryBox(const hub::ShiftSummary& summary,
                                 const std::vector<QString>& manual_actions, QWidget* parent)
    : QDialog(parent)
    , save_(nullptr) {
    setWindowTitle(QStringLiteral("Shift closed"));
    setStyleSheet(theme::panel_qss());
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    column->addWidget(label(QStringLiteral("%1's shift is closed.")
                                .arg(QString::fromStdString(summary.shift.operator_name)),
                            "shiftHeading", QStringLiteral("font-size: 15px; font-weight: 700;"),
                            this));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(0, 1);
    // From here on row is the next free grid row, and each block must leave it so or widgets would
    // overlap. With five cash lines the difference lands in row 5, the gap in row 6, the payments
    // title in row 7 and its lines from row 8.
    int row = add_lines(grid, 0, shift_cash_lines(summary), this);
    const ShiftDifference difference = shift_difference(summary.difference_pkr);
    grid->addWidget(label(QStringLiteral("Difference"), "shiftDifferenceCaption",
                          QStringLiteral("font-size: 14px; font-weight: 700;"), this),
                    row, 0);
    grid->addWidget(label(difference.text, "shiftDifference",
                          QStringLiteral("color: %1; font-size: 20px; font-weight: 800;")
                              .arg(QLatin1String(difference.color)),
                          this),
                    row, 1, Qt::AlignRight);
    ++row;
    // The gap row holds no widget, so without a minimum height it would collapse to nothing.
    grid->setRowMinimumHeight(row, SECTION_GAP_PX);
    ++row;
    grid->addWidget(label(QStringLiteral("PAYMENTS"), "shiftSection", section_style(), this), row,
                    0, 1, 2);
    row = add_lines(grid, row + 1, shift_money_lines(summary), this);
    // Without pay-outs the title and its gap are left out too. Otherwise the gap is at row, the
    // title one below and the lines two below; the row handed back is dropped because nothing
    // follows in the grid.
    if (!summary.paid_outs.empty()) {
        grid->setRowMinimumHeight(row, SECTION_GAP_PX);
        grid->addWidget(label(QStringLiteral("PAID OUT"), "shiftSection", section_style(), this),
                        row + 1, 0, 1, 2);
        add_lines(grid, row + 2, paid_out_lines(summary), this);
    }
    column->addLayout(grid);

    column->addWidget(
        label(QStringLiteral("MANUAL ACTIONS"), "shiftSection", section_style(), this));
    // Made by hand and not through label() because it needs wrapping and top alignment: a short
    // list should start at the top of the scroll area.
    auto* actions = new QLabel(this);
    actions->setObjectName(QStringLiteral("shiftActions"));
    actions->setTextFormat(Qt::PlainText);
    actions->setWordWrap(true);
    actions->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QStringList sentences(manual_actions.begin(), manual_actions.end());
    actions->setText(sentences.isEmpty() ? QStringLiteral("None") : sentences.join('\n'));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the label take the width of the scroll area, so that long sentences wrap there and the
    // list grows downwards.
    scroll->setWidgetResizable(true);
    scroll->setWidget(actions);
    scroll->setMaximumHeight(ACTIONS_HEIGHT_PX);
    column->addWidget(scroll);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // The action role keeps this button from emitting the button box's accepted signal. A click
    // therefore leaves the dialog open and a report can be saved more than once, while Ok closes
    // it.
    save_ = buttons->addButton(QStringLiteral("Save report…"), QDialogButtonBox::ActionRole);
    connect(save_, &QPushButton::clicked, this, &ShiftSummaryBox::save_report_requested);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
}

} // namespace zentavo::ui
