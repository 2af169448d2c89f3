/*
 * Draws the till page from one TillView and turns button clicks into signals. set_view compares
 * the new view with the stored one, stores it, and calls the _show_ method of each section whose
 * data differs. Those methods read view_ instead of taking arguments, so view_ has to be replaced
 * before they run. The shift section rewrites labels that live as long as the page, while the
 * unpaid and past lists are emptied and built again row by row. Row buttons carry the id of their
 * session or shift into the signal they emit.
 */
#include "hub/ui/till/till_panel.h"

#include "hub/ui/shared/money_text.h"
#include "hub/ui/shared/panels.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/till/shift_summary_box.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <utility>

namespace zentavo::ui {

namespace {

// Text is forced to plain because operator names and PC labels pass through here: a label such as
// "<b>1</b>" shows as typed instead of being read as rich text. The label has no parent until a
// layout adopts it.
QLabel* text_label(const QString& text, const QString& style = {}) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

QString colored(const char* color) {
    return QStringLiteral("color: %1;").arg(QLatin1String(color));
}

QLabel* empty_label(const QString& text) {
    QLabel* label = text_label(text, colored(theme::MUTED) + QStringLiteral(" font-size: 13px;"));
    label->setObjectName(QStringLiteral("emptyState"));
    label->setWordWrap(true);
    return label;
}

// Takes every row out of the list and deletes it.
void clear_rows(QVBoxLayout* list) {
    while (QLayoutItem* item = list->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            // deleteLater waits for the event loop, so the old row is hidden now or it would stay
            // painted among the new ones until then. The delay also lets a button in the row
            // finish sending its signal.
            row->hide();
            row->deleteLater();
        }
        // takeAt hands the item over to the caller, and deleting the item leaves its widget alone,
        // so the two are deleted separately.
        delete item;
    }
}

std::vector<QWidget*> rows_of(const QVBoxLayout* list) {
    std::vector<QWidget*> rows;
    for (int i = 0; i < list->count(); ++i)
        if (QWidget* row = list->itemAt(i)->widget())
            rows.push_back(row);
    return rows;
}

QPushButton* row_button(const QString& text, const char* object_name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(object_name);
    return button;
}

// A shift with no closing time gives just its opening moment; a closed one gives both, as in "21
// Dec 14:05 – 21 Dec 22:30".
QString shift_span(const hub::Shift& shift) {
    QString span = till_time_text(shift.opened_at);
    if (shift.closed_at)
        span += QStringLiteral(" – ") + till_time_text(*shift.closed_at);
    return span;
}

} // namespace

QString till_time_text(double epoch_seconds) {
    // Qt counts in whole milliseconds: 1.5 seconds becomes 1500, and the cast drops any smaller
    // fraction.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(epoch_seconds * 1000.0))
        .toString(QStringLiteral("d MMM HH:mm"));
}

TillPanel::TillPanel(QWidget* parent)
    : QWidget(parent)
    , shift_state_(text_label({}, QStringLiteral("font-size: 15px; font-weight: 700;")))
    , shift_figures_(text_label({}, colored(theme::MUTED)))
    , open_(row_button(QStringLiteral("Open shift"), "primary", nullptr))
    , close_(row_button(QStringLiteral("Close shift"), "primary", nullptr))
    , pay_out_(row_button(QStringLiteral("Pay out…"), "ghost", nullptr))
    , no_shift_(text_label({}, colored(theme::WARNING)))
    , unpaid_empty_(empty_label(QStringLiteral("No session owes anything.")))
    , unpaid_list_(new QVBoxLayout)
    , past_empty_(empty_label(QStringLiteral("No shift has been closed yet.")))
    , past_list_(new QVBoxLayout) {
    QVBoxLayout* page = new_page_column(*this);
    const ScrollingColumn scrolling = new_scrolling_column();
    QVBoxLayout* sections = scrolling.column;
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(16);

    const SectionCard shift = new_section_card(QStringLiteral("Shift"));
    shift_state_->setObjectName(QStringLiteral("shiftState"));
    shift_figures_->setObjectName(QStringLiteral("shiftFigures"));
    auto* shift_line = new QHBoxLayout;
    auto* shift_text = new QVBoxLayout;
    shift_text->setSpacing(4);
    shift_text->addWidget(shift_state_);
    shift_text->addWidget(shift_figures_);
    shift_line->addLayout(shift_text, 1);
    shift_line->addWidget(open_, 0, Qt::AlignVCenter);
    shift_line->addWidget(pay_out_, 0, Qt::AlignVCenter);
    shift_line->addWidget(close_, 0, Qt::AlignVCenter);
    shift.column->addLayout(shift_line);
    no_shift_->setObjectName(QStringLiteral("noShiftDrawer"));
    no_shift_->setWordWrap(true);
    shift.column->addWidget(no_shift_);

    const SectionCard unpaid = new_section_card(QStringLiteral("Unpaid"));
    unpaid.column->addWidget(unpaid_empty_);
    unpaid_list_->setSpacing(8);
    unpaid.column->addLayout(unpaid_list_);

    const SectionCard past = new_section_card(QStringLiteral("Past shifts"));
    past.column->addWidget(past_empty_);
    past_list_->setSpacing(8);
    past.column->addLayout(past_list_);

    for (const SectionCard& card : {shift, unpaid, past})
        sections->addWidget(card.frame);
    // The trailing stretch takes the spare height, so short cards stay at the top instead of
    // spreading out.
    sections->addStretch(1);
    page->addWidget(scrolling.area, 1);

    connect(open_, &QPushButton::clicked, this, &TillPanel::open_shift_requested);
    connect(close_, &QPushButton::clicked, this, &TillPanel::close_shift_requested);
    connect(pay_out_, &QPushButton::clicked, this, &TillPanel::pay_out_requested);
    // Draws the default view_, so the page reads "No shift is open" and shows both empty texts
    // before the first set_view. shown_once_ stays false here, so that first call still draws
    // everything and reports its count.
    _show_shift();
    _show_unpaid();
    _show_past();
}

void TillPanel::set_view(const TillView& view) {
    // shown_once_ matters when the first view equals the default one: without it the call would
    // return here and count_changed would not report the starting zero.
    if (shown_once_ && view == view_)
        return;
    // The old view is kept for the comparisons below, while the _show_ methods already read the
    // new one.
    const TillView before = std::exchange(view_, view);
    const bool first = !std::exchange(shown_once_, true);
    // Each section is checked against just the fields it draws, so a change in cash_so_far_pkr
    // rewrites the shift labels and leaves the row buttons alone.
    if (first || before.open_shift != view.open_shift ||
        before.cash_so_far_pkr != view.cash_so_far_pkr ||
        before.paid_out_pkr != view.paid_out_pkr ||
        before.no_shift_payments != view.no_shift_payments)
        _show_shift();
    if (first || before.unpaid != view.unpaid)
        _show_unpaid();
    if (first || before.past != view.past)
        _show_past();
    // Compares sizes, not contents: if one session is settled as another ends unpaid, the rows
    // change but the count stays, and nothing is emitted. It comes last, so a listener finds the
    // rows already rebuilt.
    if (first || before.unpaid.size() != view.unpaid.size())
        emit count_changed(int(view.unpaid.size()));
}

void TillPanel::_show_shift() {
    const std::optional<hub::Shift>& shift = view_.open_shift;
    open_->setVisible(!shift);
    close_->setVisible(shift.has_value());
    pay_out_->setVisible(shift.has_value());
    shift_figures_->setVisible(shift.has_value());
    const std::vector<hub::Payment>& no_shift = view_.no_shift_payments;
    no_shift_->setVisible(!no_shift.empty());
    // Each arg call fills the lowest marker left. With 3 payments and a shift open, the line ends
    // "in 3 payments taken with no shift open since the last close; this shift's close counts it
    // apart."
    no_shift_->setText(
        QStringLiteral("No shift: %1 cash in %2 taken with no shift open since the last close%3")
            .arg(money_text(hub::cash_of(no_shift)))
            .arg(no_shift.size() == 1 ? QStringLiteral("1 payment")
                                      : QStringLiteral("%1 payments").arg(no_shift.size()))
            .arg(shift ? QStringLiteral("; this shift's close counts it apart.")
                       : QStringLiteral(".")));
    if (!shift) {
        shift_state_->setText(QStringLiteral("No shift is open"));
        return;
    }
    // Both values go into one arg call, which replaces the markers in a single pass; chained calls
    // would also fill a "%2" that happened to be in the operator's name.
    shift_state_->setText(
        QStringLiteral("%1's shift, open since %2")
            .arg(QString::fromStdString(shift->operator_name), till_time_text(shift->opened_at)));
    shift_figures_->setText(QStringLiteral("Float %1  ·  Cash so far %2  ·  Paid out %3")
                                .arg(money_text(shift->opening_float_pkr),
                                     money_text(view_.cash_so_far_pkr),
                                     money_text(view_.paid_out_pkr)));
}

void TillPanel::_show_unpaid() {
    clear_rows(unpaid_list_);
    unpaid_empty_->setVisible(view_.unpaid.empty());
    for (const hub::UnpaidSession& unpaid : view_.unpaid) {
        // The layout is created on the row, so each widget added to it becomes the row's child and
        // goes when clear_rows deletes the row.
        QFrame* row = new_row_frame();
        auto* line = new QHBoxLayout(row);
        line->setSpacing(14);
        QLabel* pc = text_label(QString::fromStdString(unpaid.pc_label),
                                QStringLiteral("font-weight: 700;"));
        pc->setObjectName(QStringLiteral("unpaidPc"));
        QLabel* ended = text_label(QStringLiteral("ended ") + till_time_text(unpaid.ended_at),
                                   colored(theme::MUTED));
        ended->setObjectName(QStringLiteral("unpaidEnded"));
        QLabel* owed = text_label(money_text(unpaid.owed_pkr) + QStringLiteral(" owed"),
                                  colored(theme::WARNING) + QStringLiteral(" font-weight: 700;"));
        owed->setObjectName(QStringLiteral("unpaidOwed"));
        QLabel* parts =
            text_label(QStringLiteral("%1 paid in part").arg(money_text(unpaid.part_paid_pkr)),
                       colored(theme::MUTED));
        parts->setObjectName(QStringLiteral("unpaidParts"));
        parts->setVisible(unpaid.part_paid_pkr > 0);
        QPushButton* settle = row_button(QStringLiteral("Settle"), "primary", row);
        QPushButton* write_off = row_button(QStringLiteral("Write off"), "danger", row);
        line->addWidget(pc);
        line->addWidget(ended);
        line->addStretch(1);
        line->addWidget(parts);
        line->addWidget(owed);
        line->addWidget(settle);
        line->addWidget(write_off);
        // The id is copied into the lambda because unpaid refers into view_, whose contents the
        // next changed view replaces.
        connect(settle, &QPushButton::clicked, this,
                [this, id = unpaid.session_id] { emit settle_requested(id); });
        connect(write_off, &QPushButton::clicked, this,
                [this, id = unpaid.session_id] { emit write_off_requested(id); });
        unpaid_list_->addWidget(row);
    }
}

void TillPanel::_show_past() {
    clear_rows(past_list_);
    past_empty_->setVisible(view_.past.empty());
    for (const PastShift& past : view_.past) {
        QFrame* row = new_row_frame();
        auto* line = new QHBoxLayout(row);
        line->setSpacing(14);
        QLabel* name = text_label(QString::fromStdString(past.shift.operator_name),
                                  QStringLiteral("font-weight: 700;"));
        name->setObjectName(QStringLiteral("pastOperator"));
        QLabel* span = text_label(shift_span(past.shift), colored(theme::MUTED));
        span->setObjectName(QStringLiteral("pastSpan"));
        const ShiftDifference difference = shift_difference(past.difference_pkr);
        QLabel* result = text_label(difference.text, colored(difference.color) +
                                                         QStringLiteral(" font-weight: 700;"));
        result->setObjectName(QStringLiteral("pastDifference"));
        line->addWidget(name);
        line->addWidget(span);
        line->addStretch(1);
        line->addWidget(result);
        // Pairs each button text with the file kind it asks for, so both buttons share one body.
        for (const auto& [text, file] : {std::pair{"Report (PDF)", ReportFile::pdf},
                                         std::pair{"Report (CSV)", ReportFile::csv}}) {
            QPushButton* report = row_button(QLatin1String(text), "ghost", row);
            connect(report, &QPushButton::clicked, this,
                    [this, id = past.shift.id, file = file] { emit report_requested(id, file); });
            line->addWidget(report);
        }
        past_list_->addWidget(row);
    }
}

// The pointers are good until the next rebuild, when clear_rows deletes the rows they point to.
// Fetch them again after set_view.
std::vector<QWidget*> TillPanel::unpaid_rows() const {
    return rows_of(unpaid_list_);
}

std::vector<QWidget*> TillPanel::past_rows() const {
    return rows_of(past_list_);
}

} // namespace zentavo::ui
