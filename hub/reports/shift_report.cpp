/*
 * Assembles the account of one shift from the till and lays it out as CSV. build_shift_report
 * reads the database once and returns a ShiftReport; shift_csv turns that into UTF-8 text without
 * further queries, section by section with a blank row between them. write_shift_csv adds the
 * platform's encoding and the replacement of the file, so shift_csv can also be used where only
 * the text is wanted.
 */
#include "hub/reports/shift_report.h"

#include "hub/audit/audit_sentence.h"
#include "hub/common/atomic_write.h"
#include "hub/common/csv.h"
#include "hub/common/local_time.h"
#include "hub/common/text_encoding.h"
#include "hub/store/database.h"

namespace zentavo::hub {

namespace {

std::string number(std::int64_t value) {
    return std::to_string(value);
}

// An absent value gives an empty cell, which keeps a drawer not yet counted apart from one counted
// at 0.
std::string optional_number(const std::optional<std::int64_t>& value) {
    return value ? number(*value) : "";
}

// A shift that is still open has no closing time, and its cell stays empty.
std::string optional_time(const std::optional<double>& at) {
    return at ? local_iso_text(*at) : "";
}

} // namespace

ShiftReport build_shift_report(Database& store, std::int64_t shift_id) {
    // The actions start empty because their wording is made from the summary's manual actions,
    // which exist only once this initialiser has run.
    ShiftReport report{.summary = Till(store).summary(shift_id),
                       .actions = {},
                       .currency = store.get_setting("currency", "PKR")};
    report.actions = audit_lines(store, report.summary.manual_actions);
    return report;
}

// Free text goes through spreadsheet_text before csv_row joins the cells, and a new column of
// typed text needs the same. Numbers go in as bare digits, so a difference of -50 remains a
// number.
std::string shift_csv(const ShiftReport& report) {
    const ShiftSummary& summary = report.summary;
    const Shift& shift = summary.shift;
    std::string text = csv_row({"Shift", number(shift.id)});
    text += csv_row({"Operator", spreadsheet_text(shift.operator_name)});
    text += csv_row({"Opened", local_iso_text(shift.opened_at)});
    text += csv_row({"Closed", optional_time(shift.closed_at)});
    text += csv_row({"Note", spreadsheet_text(shift.note)});
    text += csv_row({"Currency", report.currency});
    text += csv_row({});
    text += csv_row({"CASH"});
    // Columns added later go on the end, so that a sheet reading the first five still works.
    text += csv_row({"Opening float", "Cash taken", "Expected", "Counted", "Difference", "Paid out",
                     "Taken with no shift open"});
    // Seven values in the order of the headings. Counted and Difference are optional and stay
    // empty when absent; the others are always written, 0 included.
    text += csv_row({number(shift.opening_float_pkr), number(summary.cash_taken_pkr),
                     number(summary.expected_cash_pkr), optional_number(shift.counted_cash_pkr),
                     optional_number(summary.difference_pkr), number(summary.paid_out_pkr),
                     number(summary.no_shift_cash_pkr)});
    text += csv_row({});
    // From here on each list has a title, a heading row and its entries. An empty list still
    // prints the first two, so a reader can tell "none" from a section left out.
    text += csv_row({"Taken by method"});
    text += csv_row({"method", "amount"});
    for (const auto& [method, amount] : summary.taken_by_method)
        text += csv_row({spreadsheet_text(method), number(amount)});
    text += csv_row({});
    text += csv_row({"Discounts", number(summary.discounts_pkr)});
    text += csv_row({"Write-offs", number(summary.write_offs_pkr)});
    text += csv_row({});
    text += csv_row({"Payments"});
    text += csv_row({"time", "session", "kind", "method", "billed", "amount", "reason"});
    // Rows keep the order of the summary; nothing is sorted here.
    for (const Payment& payment : summary.payments) {
        text += csv_row({local_iso_text(payment.at), number(payment.session_id), payment.kind,
                         spreadsheet_text(payment.method), number(payment.billed_pkr),
                         number(payment.amount_pkr), spreadsheet_text(payment.reason)});
    }
    text += csv_row({});
    text += csv_row({"Paid out"});
    text += csv_row({"time", "kind", "amount", "reason"});
    for (const PaidOut& paid_out : summary.paid_outs) {
        text += csv_row({local_iso_text(paid_out.at), paid_out.kind, number(paid_out.amount_pkr),
                         spreadsheet_text(paid_out.reason)});
    }
    text += csv_row({});
    text += csv_row({"Taken with no shift open"});
    // The same seven columns as under Payments, filled in the same way, so a change to one table
    // belongs in the other. The rows come from a separate list, which keeps this money apart from
    // the shift's own payments.
    text += csv_row({"time", "session", "kind", "method", "billed", "amount", "reason"});
    for (const Payment& payment : summary.no_shift_payments) {
        text += csv_row({local_iso_text(payment.at), number(payment.session_id), payment.kind,
                         spreadsheet_text(payment.method), number(payment.billed_pkr),
                         number(payment.amount_pkr), spreadsheet_text(payment.reason)});
    }
    text += csv_row({});
    text += csv_row({"Unpaid sessions"});
    text += csv_row({"session", "pc", "ended", "owed"});
    // Each row shows the amount still owed, not the full bill.
    for (const UnpaidSession& unpaid : summary.unpaid) {
        text += csv_row({number(unpaid.session_id), spreadsheet_text(unpaid.pc_label),
                         local_iso_text(unpaid.ended_at), number(unpaid.owed_pkr)});
    }
    text += csv_row({});
    text += csv_row({"Manual actions"});
    text += csv_row({"time", "pc", "by", "what"});
    // The sentence was worded when the report was built, while the "by" cell is worded here from
    // the event's actor.
    for (const AuditLine& line : report.actions) {
        text += csv_row({local_iso_text(line.event.ts), spreadsheet_text(line.pc),
                         actor_phrase(line.event.actor), spreadsheet_text(line.sentence)});
    }
    return text;
}

void write_shift_csv(const std::string& path, const ShiftReport& report) {
    // The whole text is composed and encoded before the file is touched, so an exception while
    // composing leaves an existing file as it was.
    write_file_atomically(path, utf8_to_platform(shift_csv(report)));
}

} // namespace zentavo::hub
