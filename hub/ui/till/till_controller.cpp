/*
 * Links the till page to the till: it gathers the view the page shows and runs a dialog for each
 * button. A request from the page is put off to the event loop, runs its command, and is followed
 * by a refresh of the page. A command looks up what it needs, shows its dialog, and calls the till
 * once that is accepted, with run_or_warn around the call so that a refusal ends in a warning. The
 * controller holds references to the till and the store, which must outlive it, and a cache of
 * past differences.
 */
#include "hub/ui/till/till_controller.h"

#include "core/formatting.h"
#include "hub/audit/audit_lines.h"
#include "hub/common/brand.h"
#include "hub/reports/pdf/shift_report_pdf.h"
#include "hub/reports/shift_report.h"
#include "hub/store/database.h"
#include "hub/ui/till/shift_dialogs.h"
#include "hub/ui/till/shift_summary_box.h"
#include "hub/ui/till/unpaid_dialogs.h"

#include <QDateTime>
#include <QTimer>

namespace zentavo::ui {

namespace {

// Hands back a copy, so a dialog can go on using it while the page's list is replaced. None means
// the session is no longer in the view, and the callers then stop without a message.
std::optional<hub::UnpaidSession> unpaid_of(const TillPanel& page, std::int64_t session_id) {
    for (const hub::UnpaidSession& unpaid : page.view().unpaid)
        if (unpaid.session_id == session_id)
            return unpaid;
    return std::nullopt;
}

// "shift-12-2026-12-21.pdf": the shift and the day it opened.
QString report_file_name(const hub::Shift& shift, const char* extension) {
    // opened_at counts seconds, hence the factor of 1000 for Qt's milliseconds. The day is taken
    // in local time, so a shift opened shortly after midnight carries the new day.
    const QString day =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(shift.opened_at * 1000.0))
            .toString(QStringLiteral("yyyy-MM-dd"));
    return QStringLiteral("shift-%1-%2.%3").arg(shift.id).arg(day, QLatin1String(extension));
}

// Asks where to save the shift's report and saves it there; the file's ending decides between
// PDF and CSV when no format is given (the close summary offers both in one dialog).
void save_shift_report(const TillController& till, QWidget* parent, const Prompts& prompts,
                       const hub::Shift& shift, std::optional<ReportFile> format) {
    // An empty format compares unequal to csv, so with no format given this is false: the
    // suggested name ends in pdf while the filter offers both kinds.
    const bool csv_only = format == ReportFile::csv;
    const QString filter = !format    ? QStringLiteral("PDF (*.pdf);;CSV (*.csv)")
                           : csv_only ? QStringLiteral("CSV (*.csv)")
                                      : QStringLiteral("PDF (*.pdf)");
    const QString path =
        prompts.save_path(parent, QStringLiteral("Save shift report"),
                          report_file_name(shift, csv_only ? "csv" : "pdf"), filter);
    if (path.isEmpty())
        return;
    // A given format wins over the ending. Without one, "night.CSV" is written as CSV because case
    // is ignored, and "night" or "night.txt" as PDF.
    const ReportFile file = format.value_or(
        path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? ReportFile::csv
                                                                   : ReportFile::pdf);
    // The confirmation depends on the result of run_or_warn, so a failed save brings up the
    // warning without a "saved" message after it.
    if (run_or_warn(prompts, parent, QStringLiteral("Report not saved"),
                    [&] { till.save_report(shift.id, file, path.toStdString()); }))
        prompts.inform(parent, QStringLiteral("Report saved"),
                       QStringLiteral("The shift report is saved to:\n\n") + path);
}

void open_shift(TillController& till, TillPanel& page, const Prompts& prompts) {
    OpenShiftDialog dialog(&page);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog is still alive after exec() returns, so its boxes can be read here, inside the
    // guarded call.
    run_or_warn(prompts, &page, QStringLiteral("Shift not opened"),
                [&] { till.till().open(dialog.operator_name(), dialog.float_pkr()); });
}

void close_shift(TillController& till, TillPanel& page, const Prompts& prompts) {
    // The page can ask for this when its view has no open shift; there is then nothing to close
    // and no dialog appears.
    const std::optional<hub::Shift>& shift = page.view().open_shift;
    if (!shift)
        return;
    CloseShiftDialog dialog(
        QStringLiteral("%1's shift, open since %2")
            .arg(QString::fromStdString(shift->operator_name), till_time_text(shift->opened_at)),
        &page);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Stays empty when the till refuses to close, which is how the code below tells a failure from
    // a closed shift.
    std::optional<hub::ShiftSummary> summary;
    run_or_warn(prompts, &page, QStringLiteral("Shift not closed"),
                [&] { summary = till.till().close(dialog.counted_cash_pkr(), dialog.note()); });
    // Done before the summary box opens, so the page behind it already shows the shift as closed.
    // The refresh that follows every command would come only after the box is dismissed.
    refresh_till_page(till, page);
    if (!summary)
        return;
    ShiftSummaryBox box(*summary, till.manual_action_sentences(*summary), &page);
    // The shift is copied into the handler, while the box and the prompts are held by reference.
    // Those references hold because exec() below blocks until the box is closed, and the
    // connection ends with the box.
    QObject::connect(&box, &ShiftSummaryBox::save_report_requested, &box,
                     [&till, &box, &prompts, shift = summary->shift] {
                         save_shift_report(till, &box, prompts, shift, std::nullopt);
                     });
    box.exec();
}

void pay_out(TillController& till, TillPanel& page, const Prompts& prompts) {
    const std::optional<hub::Shift>& shift = page.view().open_shift;
    if (!shift)
        return;
    // The figure is asked of the till at this moment and not taken from the page. It becomes the
    // dialog's upper limit, so the dialog must not open when the query fails.
    std::int64_t in_drawer = 0;
    if (!run_or_warn(prompts, &page, QStringLiteral("Not paid out"),
                     [&] { in_drawer = till.till().summary(shift->id).expected_cash_pkr; }))
        return;
    PayOutDialog dialog(in_drawer, &page);
    if (dialog.exec() != QDialog::Accepted)
        return;
    run_or_warn(prompts, &page, QStringLiteral("Not paid out"), [&] {
        till.till().pay_out(dialog.amount_pkr(), dialog.reason(), hub::Actor::console(),
                            dialog.kind());
    });
}

void settle_unpaid(TillController& till, TillPanel& page, const Prompts& prompts,
                   std::int64_t session_id) {
    const std::optional<hub::UnpaidSession> unpaid = unpaid_of(page, session_id);
    if (!unpaid)
        return;
    // The payment methods are fetched before the dialog is built, because it needs them to offer a
    // choice. If that fails, the operator gets the warning and no form.
    std::vector<std::string> methods;
    if (!run_or_warn(prompts, &page, QStringLiteral("Payment not taken"),
                     [&] { methods = till.till().payment_methods(); }))
        return;
    SettleUnpaidDialog dialog(*unpaid, methods, &page);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The form is read once into an entry, so the method, amount, reason and discount passed to
    // the till belong together.
    const PaymentEntry entry = dialog.entry();
    run_or_warn(prompts, &page, QStringLiteral("Payment not taken"), [&] {
        till.till().settle(session_id, entry.method, entry.amount_pkr, entry.reason,
                           hub::Actor::console(), entry.discount);
    });
}

void write_off(TillController& till, TillPanel& page, const Prompts& prompts,
               std::int64_t session_id) {
    const std::optional<hub::UnpaidSession> unpaid = unpaid_of(page, session_id);
    if (!unpaid)
        return;
    // The dialog gets the whole unpaid session to show, while the till is told just its id and the
    // reason.
    WriteOffDialog dialog(*unpaid, &page);
    if (dialog.exec() != QDialog::Accepted)
        return;
    run_or_warn(prompts, &page, QStringLiteral("Not written off"),
                [&] { till.till().write_off(session_id, dialog.reason()); });
}

} // namespace

// Not const, because it fills the cache of differences while building the past list.
TillView TillController::view() {
    TillView view{.open_shift = till_.open_shift(),
                  .no_shift_payments = till_.no_shift_payments(),
                  .unpaid = till_.unpaid()};
    // Every second: the cash comes from the shift's payments and paid-outs alone, without the
    // whole summary's audit rows and unpaid sessions.
    if (view.open_shift) {
        // Payments and paid-outs are all that is passed in, so cash taken and paid out are the
        // figures to read from this result; the fields that rest on other records are not filled
        // from the store.
        const hub::ShiftSummary cash = hub::summarize_shift(
            *view.open_shift, {.payments = store_.shift_payments(view.open_shift->id),
                               .paid_outs = store_.shift_paid_outs(view.open_shift->id)});
        view.cash_so_far_pkr = cash.cash_taken_pkr;
        view.paid_out_pkr = cash.paid_out_pkr;
    }
    // One more than the page lists is asked for, because the open shift may be among them and is
    // skipped. With it in the eleven, ten closed ones remain; with none open, the size test drops
    // the eleventh.
    for (const hub::Shift& shift : till_.shifts(PAST_SHIFTS + 1)) {
        if (!shift.closed_at || view.past.size() == std::size_t(PAST_SHIFTS))
            continue;
        // The cached value may itself be none, for a shift that was never counted, so presence is
        // judged by the map entry and not by the value. Otherwise such a shift would be summed up
        // again on every refresh.
        auto known = differences_.find(shift.id);
        if (known == differences_.end())
            known = differences_.emplace(shift.id, till_.summary(shift.id).difference_pkr).first;
        view.past.push_back({.shift = shift, .difference_pkr = known->second});
    }
    return view;
}

// The wording comes from audit_lines, and its order is kept; this just turns each sentence into a
// QString for the summary box.
std::vector<QString>
TillController::manual_action_sentences(const hub::ShiftSummary& summary) const {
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
        // The signal's arguments are copied into the delayed call, since it runs after the signal
        // has returned. The page is the timer's context, so a call still pending is dropped if the
        // page is destroyed first. The refresh follows a cancelled dialog as well.
        return [&till, &page, command](auto... arguments) {
            QTimer::singleShot(0, &page, [&till, &page, command, arguments...] {
                command(arguments...);
                refresh_till_page(till, page);
            });
        };
    };
    // The prompts are captured by copy in these handlers: they live as long as the connections,
    // while the argument may be a temporary that ends with this call. The till is held by
    // reference and must outlive the page.
    QObject::connect(&page, &TillPanel::open_shift_requested, &page,
                     after([&till, &page, prompts] { open_shift(till, page, prompts); }));
    QObject::connect(&page, &TillPanel::close_shift_requested, &page,
                     after([&till, &page, prompts] { close_shift(till, page, prompts); }));
    QObject::connect(&page, &TillPanel::pay_out_requested, &page,
                     after([&till, &page, prompts] { pay_out(till, page, prompts); }));
    QObject::connect(&page, &TillPanel::settle_requested, &page,
                     after([&till, &page, prompts](std::int64_t session_id) {
                         settle_unpaid(till, page, prompts, session_id);
                     }));
    QObject::connect(&page, &TillPanel::write_off_requested, &page,
                     after([&till, &page, prompts](std::int64_t session_id) {
                         write_off(till, page, prompts, session_id);
                     }));
    QObject::connect(&page, &TillPanel::report_requested, &page,
                     after([&till, &page, prompts](std::int64_t shift_id, ReportFile file) {
                         for (const PastShift& past : page.view().past)
                             if (past.shift.id == shift_id)
                                 save_shift_report(till, &page, prompts, past.shift, file);
                     }));
}

void TillController::save_report(std::int64_t shift_id, ReportFile file,
                                 const std::string& path) const {
    // The report is built before the output path is used, so an unknown shift throws without a
    // file being started. The brand setting is read for the PDF alone.
    const hub::ShiftReport report = hub::build_shift_report(store_, shift_id);
    if (file == ReportFile::csv)
        hub::write_shift_csv(path, report);
    else
        hub::render_shift_pdf(path, report, hub::brand_or_default(store_.get_setting("brand", "")));
}

void refresh_till_page(TillController& till, TillPanel& page) {
    // Replaces the page's whole view, so anything still referring to the old one must not be used
    // after this call.
    page.set_view(till.view());
}

} // namespace zentavo::ui
