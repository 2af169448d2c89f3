/*
 * Lays out a shift report as a fixed sequence of blocks and writes it as a PDF. Small helpers turn
 * times, optional amounts and payment kinds into text; the table builders each read their part of
 * the report and pass rows of finished strings to styled_table, most with a sentence for the case
 * of no rows. render_shift_pdf puts the pieces in order, renders them and stores the result. The
 * figures come ready in ShiftSummary; the one sum made here is the total over the payment methods.
 */
#include "hub/reports/pdf/shift_report_pdf.h"

#include "hub/common/atomic_write.h"
#include "hub/common/local_time.h"
#include "hub/reports/pdf/pdf_layout.h"
#include "hub/reports/pdf/pdf_style.h"
#include "hub/reports/shift_report.h"

#include <cstdio>
#include <numeric>

namespace zentavo::hub {
namespace {

using pdf::Block;
using pdf::mm;
using pdf::Paragraph;
using pdf::Spacer;
using pdf::Table;
using namespace report_style;

// Pads 5 to "05" and leaves a longer number whole, so 123 stays "123".
std::string two_digits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Drops the seconds without rounding, so 14:00:59 reads "14:00".
std::string clock_time(double at) {
    const LocalDateTime local = to_local(at);
    return two_digits(local.hour) + ":" + two_digits(local.minute);
}

// The date comes first and, with a four-digit year, takes exactly ten characters; shift_period
// cuts it off by that length, so a change of format here must be carried over there.
std::string date_and_time(double at) {
    const LocalDateTime local = to_local(at);
    return std::to_string(local.year) + "-" + two_digits(local.month) + "-" +
           two_digits(local.day) + " " + clock_time(at);
}

// "Shift 3, 2025-03-05 14:00 to 19:30"; the end's date is given when it is another day.
std::string shift_period(const Shift& shift) {
    std::string text = "Shift " + std::to_string(shift.id) + ", " + date_and_time(shift.opened_at);
    // Returns before closed_at is read, as an open shift has no value there.
    if (!shift.closed_at)
        return text + ", open";
    // Compares local dates, not elapsed time: a shift from 23:30 to 00:30 spans two days and shows
    // the end's date, though it lasted an hour.
    const bool same_day = date_and_time(*shift.closed_at).substr(0, 10) ==
                          date_and_time(shift.opened_at).substr(0, 10);
    return text + " to " +
           (same_day ? clock_time(*shift.closed_at) : date_and_time(*shift.closed_at));
}

// The dash keeps "not counted" apart from a counted amount of zero, which is written as money.
std::string optional_money(const std::optional<std::int64_t>& amount) {
    return amount ? money(*amount) : "-";
}

// The counted cash against the expected: "Rs 10 short", "Rs 10 over", or "Rs 0".
std::string difference_text(const std::optional<std::int64_t>& difference) {
    if (!difference)
        return "-";
    if (*difference == 0)
        return money(0);
    // The sign moves into the word, so money gets the amount without its minus: -10 becomes 10 and
    // "short".
    return money(*difference < 0 ? -*difference : *difference) +
           (*difference < 0 ? " short" : " over");
}

// The start value is a std::int64_t because std::accumulate keeps its running sum in that type; a
// plain 0 would hold the sum in an int. With no methods the result is 0.
std::int64_t all_taken(const ShiftSummary& summary) {
    return std::accumulate(
        summary.taken_by_method.begin(), summary.taken_by_method.end(), std::int64_t{0},
        [](std::int64_t sum, const auto& method) { return sum + method.second; });
}

// The drawer's shortfall stands out on red, as it does at the console.
constexpr pdf::Rgb SHORT_RED = pdf::rgb_hex(0xC62828);

// The difference card turns red only when the cash was counted and fell short; an uncounted
// drawer, an exact count and a surplus all stay teal.
Table _kpi_row(const ShiftSummary& summary) {
    const bool short_of_cash = summary.difference_pkr && *summary.difference_pkr < 0;
    return kpi_row({
        {money(summary.expected_cash_pkr), "EXPECTED CASH", TEAL, INK, INK},
        {optional_money(summary.shift.counted_cash_pkr), "COUNTED", INK, WHITE, LIGHT},
        {difference_text(summary.difference_pkr), "DIFFERENCE", short_of_cash ? SHORT_RED : TEAL,
         short_of_cash ? WHITE : INK, short_of_cash ? WHITE : INK},
        {money(all_taken(summary)), "TAKEN IN ALL", INK, WHITE, LIGHT},
    });
}

// The rows are always the same ten, with zero amounts written out; "open" stands in for a missing
// closing time and a dash for an empty note.
Table _details_table(const ShiftSummary& summary) {
    const Shift& shift = summary.shift;
    return styled_table({"Shift", ""}, {mm(70), std::nullopt},
                        {{"Operator", shift.operator_name},
                         {"Opened", date_and_time(shift.opened_at)},
                         {"Closed", shift.closed_at ? date_and_time(*shift.closed_at) : "open"},
                         {"Opening float", money(shift.opening_float_pkr)},
                         {"Cash taken", money(summary.cash_taken_pkr)},
                         {"Paid out", money(summary.paid_out_pkr)},
                         {"Taken with no shift open", money(summary.no_shift_cash_pkr)},
                         {"Discounts", money(summary.discounts_pkr)},
                         {"Write-offs", money(summary.write_offs_pkr)},
                         {"Note", shift.note.empty() ? "-" : shift.note}});
}

// Keeps the order of taken_by_method, the same list that all_taken sums, so the rows add up to the
// card "TAKEN IN ALL".
Table _method_table(const ShiftSummary& summary) {
    std::vector<std::vector<std::string>> body;
    for (const auto& [method, amount] : summary.taken_by_method)
        body.push_back({method, money(amount)});
    return styled_table({"Method", "Taken"}, {mm(70), std::nullopt}, body,
                        "Nothing was taken in this shift.");
}

// Any kind other than the three tested reads "Settled", so a new payment kind needs its own test
// here to be told apart.
std::string kind_text(const Payment& payment) {
    if (payment.kind == payment_kind::prepaid)
        return "Prepaid";
    if (payment.kind == payment_kind::write_off)
        return "Written off";
    if (payment.kind == payment_kind::part)
        return "Part";
    return "Settled";
}

// Only a refund is tested for; any other kind of pay-out is listed as petty cash.
Table _paid_outs_table(const ShiftSummary& summary) {
    std::vector<std::vector<std::string>> body;
    for (const PaidOut& paid_out : summary.paid_outs) {
        body.push_back({clock_time(paid_out.at),
                        paid_out.kind == paid_out_kind::refund ? "Refund" : "Petty cash",
                        money(paid_out.amount_pkr), paid_out.reason});
    }
    return styled_table({"Time", "Kind", "Amount", "Reason"},
                        {mm(16), mm(26), mm(24), std::nullopt}, body,
                        "No cash was paid out in this shift.", true);
}

// Times carry no date, so in a shift that runs past midnight a payment at 00:10 is placed by the
// dates in the header band. Billed and taken stand side by side because they are separate amounts
// of a payment, and an empty method or reason becomes a dash.
Table _payments_table(const ShiftSummary& summary) {
    std::vector<std::vector<std::string>> body;
    for (const Payment& payment : summary.payments) {
        body.push_back({clock_time(payment.at), std::to_string(payment.session_id),
                        kind_text(payment), payment.method.empty() ? "-" : payment.method,
                        money(payment.billed_pkr), money(payment.amount_pkr),
                        payment.reason.empty() ? "-" : payment.reason});
    }
    return styled_table({"Time", "Session", "Kind", "Method", "Billed", "Taken", "Reason"},
                        {mm(16), mm(18), mm(24), mm(20), mm(22), mm(22), std::nullopt}, body,
                        "No payments in this shift.", true);
}

// The amount listed is what is still owed, not the session's whole bill.
Table _unpaid_table(const ShiftSummary& summary) {
    std::vector<std::vector<std::string>> body;
    for (const UnpaidSession& unpaid : summary.unpaid) {
        body.push_back({std::to_string(unpaid.session_id), unpaid.pc_label,
                        clock_time(unpaid.ended_at), money(unpaid.owed_pkr)});
    }
    return styled_table({"Session", "PC", "Ended", "Owed"}, {mm(30), mm(60), mm(30), std::nullopt},
                        body, "Every session of this shift is paid.");
}

// Takes the list itself because the actions lie in ShiftReport beside the summary, not in it. Each
// sentence comes already worded; only the time is added.
Table _actions_table(const std::vector<AuditLine>& actions) {
    std::vector<std::vector<std::string>> body;
    for (const AuditLine& line : actions)
        body.push_back({clock_time(line.event.ts), line.sentence});
    return styled_table({"Time", "What was done"}, {mm(20), std::nullopt}, body,
                        "No manual actions in this shift.", true);
}

} // namespace

// The difference appears twice, on its card and on the closing total line. Both texts come from
// difference_text, so they cannot disagree.
void render_shift_pdf(const std::string& path, const ShiftReport& report,
                      const std::string& brand) {
    const ShiftSummary& summary = report.summary;
    const std::vector<Block> blocks{
        header_band(brand, "Shift report", shift_period(summary.shift)),
        Spacer{mm(10)},
        _kpi_row(summary),
        Spacer{mm(10)},
        _details_table(summary),
        Spacer{mm(8)},
        Paragraph{"Taken by method", SECTION_TITLE},
        _method_table(summary),
        Spacer{mm(8)},
        Paragraph{"Payments", SECTION_TITLE},
        _payments_table(summary),
        Spacer{mm(8)},
        Paragraph{"Paid out", SECTION_TITLE},
        _paid_outs_table(summary),
        Spacer{mm(8)},
        Paragraph{"Unpaid sessions", SECTION_TITLE},
        _unpaid_table(summary),
        Spacer{mm(8)},
        Paragraph{"Manual actions", SECTION_TITLE},
        _actions_table(report.actions),
        Spacer{mm(8)},
        total_line("Difference (counted less expected)", difference_text(summary.difference_pkr)),
        Spacer{mm(6)},
        Paragraph{"Generated by " + brand, FOOTER},
    };
    pdf::PageSetup page;
    page.margin = PAGE_MARGIN;
    // The PDF is rendered in full before the write is called, so an exception during rendering
    // leaves an existing file at the path as it was.
    write_file_atomically(path, pdf::render_pdf(blocks, brand + " shift report", page));
}

} // namespace zentavo::hub
