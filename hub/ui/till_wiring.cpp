/*
 * Connects the page's requests to the till and feeds the page with fresh data. A request is put
 * off to the event loop, where its command asks through a dialog, calls the till inside
 * run_or_warn, and is followed by refresh_till_page. Commands that concern a session or the open
 * shift look it up in the view the page holds at that moment. TillController::view gathers that
 * view from the till and remembers the differences of closed shifts.
 */
#include "hub/ui/till_wiring.h"

#include "core/formatting.h"
#include "hub/audit_lines.h"
#include "hub/ui/shift_dialogs.h"
#include "hub/ui/shift_summary_box.h"
#include "hub/ui/unpaid_dialogs.h"

#include <QTimer>

namespace zentavo::ui {

namespace {

// Returns a copy, since the page may replace its view while a dialog is open. Empty when the
// session has left the list between the click and the command, and the caller then does nothing.
std::optional<hub::UnpaidSession> unpaid_of(const TillPanel& page, std::int64_t session_id) {
    for (const hub::UnpaidSession& unpaid : page.view().unpaid)
        if (unpaid.session_id == session_id)
            return unpaid;
    return std::nullopt;
}

void open_shift(TillController& till, TillPanel& page, const Prompts& prompts) {
    OpenShiftDialog dialog(&page);
    if (dialog.exec() != QDialog::Accepted)
        return;
    run_or_warn(prompts, &page, QStringLiteral("Shift not opened"),
                [&] { till.till().open(dialog.operator_name(), dialog.float_pkr()); });
}

void close_shift(TillController& till, TillPanel& page, const Prompts& prompts) {
    const std::optional<hub::Shift>& shift = page.view().open_shift;
    if (!shift)
        return;
    CloseShiftDialog dialog(QStringLiteral("%1's shift, open since %2")
                                .arg(QString::fromStdString(shift->operator_name),
                                     till_time_text(shift->opened_at)),
                            &page);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Stays empty if close() throws, and then no summary box is shown.
    std::optional<hub::ShiftSummary> summary;
    run_or_warn(prompts, &page, QStringLiteral("Shift not closed"),
                [&] { summary = till.till().close(dialog.counted_cash_pkr(), dialog.note()); });
    // The box below blocks until it is dismissed, and the refresh in connect_till_page comes after
    // that. Without this call the closed shift would still look open behind the box.
    refresh_till_page(till, page);
    if (!summary)
        return;
    ShiftSummaryBox box(*summary, till.manual_action_sentences(*summary), &page);
    box.exec();
}

void settle_unpaid(TillController& till, TillPanel& page, const Prompts& prompts,
                   std::int64_t session_id) {
    const std::optional<hub::UnpaidSession> unpaid = unpaid_of(page, session_id);
    if (!unpaid)
        return;
    std::vector<std::string> methods;
    // The methods are needed to build the dialog, so a failure here ends the command before
    // anything is asked.
    if (!run_or_warn(prompts, &page, QStringLiteral("Payment not taken"),
                     [&] { methods = till.till().payment_methods(); }))
        return;
    SettleUnpaidDialog dialog(*unpaid, methods, &page);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const PaymentEntry entry = dialog.entry();
    run_or_warn(prompts, &page, QStringLiteral("Payment not taken"), [&] {
        till.till().settle(session_id, entry.method, entry.amount_pkr, entry.reason);
    });
}

void write_off(TillController& till, TillPanel& page, const Prompts& prompts,
               std::int64_t session_id) {
    const std::optional<hub::UnpaidSession> unpaid = unpaid_of(page, session_id);
    if (!unpaid)
        return;
    WriteOffDialog dialog(*unpaid, &page);
    if (dialog.exec() != QDialog::Accepted)
        return;
    run_or_warn(prompts, &page, QStringLiteral("Not written off"),
                [&] { till.till().write_off(session_id, dialog.reason()); });
}

} // namespace

TillView TillController::view() {
    TillView view{.open_shift = till_.open_shift(), .unpaid = till_.unpaid()};
    if (view.open_shift)
        view.cash_so_far_pkr = till_.summary(view.open_shift->id).cash_taken_pkr;
    // Asks for one more than is listed, because an open shift may take up a place. If PAST_SHIFTS
    // were 10, it would ask for 11: with one open, 10 closed remain; with none open, the size
    // check drops the eleventh.
    for (const hub::Shift& shift : till_.shifts(PAST_SHIFTS + 1)) {
        if (!shift.closed_at || view.past.size() == std::size_t(PAST_SHIFTS))
            continue;
        // view() runs on every refresh, so a closed shift is summed up once and its difference
        // kept by id. An empty difference is kept too and is not worked out again.
        auto known = differences_.find(shift.id);
        if (known == differences_.end())
            known = differences_.emplace(shift.id, till_.summary(shift.id).difference_pkr).first;
        view.past.push_back({.shift = shift, .difference_pkr = known->second});
    }
    return view;
}

std::vector<QString> TillController::manual_action_sentences(
    const hub::ShiftSummary& summary) const {
    std::vector<QString> sentences;
    for (const hub::AuditLine& line : hub::audit_lines(store_, summary.manual_actions))
        sentences.push_back(QString::fromStdString(line.sentence));
    return sentences;
}

void connect_till_page(TillController& till, TillPanel& page, const Prompts& prompts) {
    // Each dialog runs once the click has been handled: the page may rebuild its rows while the
    // dialog is open, and the clicked button must not go while its signal is still being sent.
    // The page then shows what changed.
    const auto after = [&till, &page](auto command) {
        return [&till, &page, command](auto... arguments) {
            // With the page as context, the call is dropped if the page is gone by then. till is
            // held by reference and must outlive the page, while the arguments and the command,
            // with its own prompts, are copied.
            QTimer::singleShot(0, &page, [&till, &page, command, arguments...] {
                command(arguments...);
                refresh_till_page(till, page);
            });
        };
    };
    QObject::connect(&page, &TillPanel::open_shift_requested, &page,
                     after([&till, &page, prompts] { open_shift(till, page, prompts); }));
    QObject::connect(&page, &TillPanel::close_shift_requested, &page,
                     after([&till, &page, prompts] { close_shift(till, page, prompts); }));
    QObject::connect(&page, &TillPanel::settle_requested, &page,
                     after([&till, &page, prompts](std::int64_t session_id) {
                         settle_unpaid(till, page, prompts, session_id);
                     }));
    QObject::connect(&page, &TillPanel::write_off_requested, &page,
                     after([&till, &page, prompts](std::int64_t session_id) {
                         write_off(till, page, prompts, session_id);
                     }));
}

void refresh_till_page(TillController& till, TillPanel& page) {
    page.set_view(till.view());
}

} // namespace zentavo::ui
