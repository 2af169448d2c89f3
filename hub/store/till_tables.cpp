// The store's till: the shifts, payments and paid_outs tables, and the sessions' paid flag.
#include "hub/store/database.h"
#include "hub/store/pc_label.h"
#include "hub/store/schema.h"
#include "hub/store/statement_helpers.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <charconv>
#include <limits>

namespace zentavo::hub {

namespace {

constexpr const char* SQL_OPEN_SHIFT =
    "SELECT * FROM shifts WHERE closed_at IS NULL ORDER BY id DESC LIMIT 1";
constexpr const char* SQL_SHIFT_BY_ID = "SELECT * FROM shifts WHERE id = ?";
constexpr const char* SQL_LIST_SHIFTS = "SELECT * FROM shifts ORDER BY id DESC LIMIT ?";
constexpr const char* SQL_INSERT_SHIFT =
    "INSERT INTO shifts (operator_name, opened_at, opening_float_pkr) VALUES (?, ?, ?)";
constexpr const char* SQL_CLOSE_SHIFT =
    "UPDATE shifts SET closed_at = ?, counted_cash_pkr = ?, note = ? WHERE id = ?";
constexpr const char* SQL_INSERT_PAYMENT =
    "INSERT INTO payments (shift_id, session_id, at, kind, method, billed_pkr, amount_pkr, reason) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* SQL_SHIFT_PAYMENTS =
    "SELECT * FROM payments WHERE shift_id = ? ORDER BY at, id";
constexpr const char* SQL_SESSION_PAYMENTS =
    "SELECT * FROM payments WHERE session_id = ? ORDER BY at, id";
constexpr const char* SQL_SHIFTLESS_PAYMENTS =
    "SELECT * FROM payments WHERE shift_id IS NULL AND at >= ? AND at <= ? ORDER BY at, id";
constexpr const char* SQL_CLOSE_BEFORE =
    "SELECT max(closed_at) FROM shifts WHERE id < ? AND closed_at IS NOT NULL";
constexpr const char* SQL_INSERT_PAID_OUT =
    "INSERT INTO paid_outs (shift_id, at, amount_pkr, kind, reason) VALUES (?, ?, ?, ?, ?)";
constexpr const char* SQL_SHIFT_PAID_OUTS =
    "SELECT * FROM paid_outs WHERE shift_id = ? ORDER BY at, id";
constexpr const char* SQL_MARK_PAID = "UPDATE sessions SET paid = 1 WHERE id = ?";
// The unpaid list filters by what a session owes, so the rule of owed_by (session_owed.h) is
// also written here in SQL; tests/hub/store/test_session_owed.cpp checks both on one table.
constexpr const char* SQL_UNPAID =
    "SELECT s.id AS session_id, s.pc_id AS pc_id, p.pc_number AS pc_number, p.name AS name, "
    "s.ended_at AS ended_at, ifnull(parts.paid, 0) AS part_paid_pkr, "
    "max(0, max(0, ifnull(s.amount_pkr, 0) - CASE WHEN s.mode = 'prepaid' "
    "THEN max(0, ifnull(s.prepaid_amount, 0)) ELSE 0 END) - ifnull(parts.paid, 0)) AS owed_pkr "
    "FROM sessions s LEFT JOIN pcs p ON p.id = s.pc_id "
    "LEFT JOIN (SELECT session_id, sum(amount_pkr) AS paid FROM payments WHERE kind = 'part' "
    "GROUP BY session_id) parts ON parts.session_id = s.id "
    "WHERE s.ended_at IS NOT NULL AND s.paid = 0 AND s.ended_at > ? AND s.ended_at >= ? "
    "AND s.ended_at < ? AND owed_pkr > 0 ORDER BY s.ended_at, s.id";

Shift read_shift(const SQLite::Statement& row) {
    return {.id = row.getColumn("id").getInt64(),
            .operator_name = row.getColumn("operator_name").getString(),
            .opened_at = row.getColumn("opened_at").getDouble(),
            .opening_float_pkr = row.getColumn("opening_float_pkr").getInt64(),
            .closed_at = optional_real(row.getColumn("closed_at")),
            .counted_cash_pkr = optional_int(row.getColumn("counted_cash_pkr")),
            .note = row.getColumn("note").getString()};
}

Payment read_payment(const SQLite::Statement& row) {
    return {.id = row.getColumn("id").getInt64(),
            .shift_id = optional_int(row.getColumn("shift_id")),
            .session_id = row.getColumn("session_id").getInt64(),
            .at = row.getColumn("at").getDouble(),
            .kind = row.getColumn("kind").getString(),
            .method = row.getColumn("method").getString(),
            .billed_pkr = row.getColumn("billed_pkr").getInt64(),
            .amount_pkr = row.getColumn("amount_pkr").getInt64(),
            .reason = row.getColumn("reason").getString()};
}

PaidOut read_paid_out(const SQLite::Statement& row) {
    return {.id = row.getColumn("id").getInt64(),
            .shift_id = row.getColumn("shift_id").getInt64(),
            .at = row.getColumn("at").getDouble(),
            .amount_pkr = row.getColumn("amount_pkr").getInt64(),
            .kind = row.getColumn("kind").getString(),
            .reason = row.getColumn("reason").getString()};
}

template <typename Record>
std::vector<Record> all_rows(SQLite::Statement& query, std::int64_t key,
                             Record (*read)(const SQLite::Statement&)) {
    ResetOnExit reset(query);
    query.bind(1, key);
    std::vector<Record> records;
    while (query.executeStep())
        records.push_back(read(query));
    return records;
}

// The till's start as the schema wrote it; a text that is no number counts every session.
double parse_till_since(const std::string& text) {
    double since = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), since);
    return error == std::errc() && end == text.data() + text.size() ? since : 0.0;
}

} // namespace

std::optional<Shift> Database::open_shift() const {
    auto& query = statement(SQL_OPEN_SHIFT);
    ResetOnExit reset(query);
    if (!query.executeStep())
        return std::nullopt;
    return read_shift(query);
}

std::optional<Shift> Database::get_shift(std::int64_t shift_id) const {
    auto& query = statement(SQL_SHIFT_BY_ID);
    ResetOnExit reset(query);
    query.bind(1, shift_id);
    if (!query.executeStep())
        return std::nullopt;
    return read_shift(query);
}

std::vector<Shift> Database::list_shifts(std::int64_t limit) const {
    return all_rows(statement(SQL_LIST_SHIFTS), limit, read_shift);
}

Shift Database::create_shift(const std::string& operator_name, double opened_at,
                             std::int64_t opening_float_pkr) {
    auto& insert = statement(SQL_INSERT_SHIFT);
    ResetOnExit reset(insert);
    insert.bind(1, operator_name);
    insert.bind(2, opened_at);
    insert.bind(3, opening_float_pkr);
    run_write(insert);
    return {.id = connection().getLastInsertRowid(),
            .operator_name = operator_name,
            .opened_at = opened_at,
            .opening_float_pkr = opening_float_pkr};
}

void Database::close_shift(std::int64_t shift_id, double closed_at, std::int64_t counted_cash_pkr,
                           const std::string& note) {
    auto& update = statement(SQL_CLOSE_SHIFT);
    ResetOnExit reset(update);
    update.bind(1, closed_at);
    update.bind(2, counted_cash_pkr);
    update.bind(3, note);
    update.bind(4, shift_id);
    run_write(update);
}

Payment Database::add_payment(const Payment& payment) {
    auto& insert = statement(SQL_INSERT_PAYMENT);
    ResetOnExit reset(insert);
    bind_optional(insert, 1, payment.shift_id);
    insert.bind(2, payment.session_id);
    insert.bind(3, payment.at);
    insert.bind(4, payment.kind);
    insert.bind(5, payment.method);
    insert.bind(6, payment.billed_pkr);
    insert.bind(7, payment.amount_pkr);
    insert.bind(8, payment.reason);
    run_write(insert);
    Payment stored = payment;
    stored.id = connection().getLastInsertRowid();
    return stored;
}

std::vector<Payment> Database::shift_payments(std::int64_t shift_id) const {
    return all_rows(statement(SQL_SHIFT_PAYMENTS), shift_id, read_payment);
}

std::vector<Payment> Database::session_payments(std::int64_t session_id) const {
    return all_rows(statement(SQL_SESSION_PAYMENTS), session_id, read_payment);
}

std::vector<Payment> Database::shiftless_payments(double from, std::optional<double> until) const {
    auto& query = statement(SQL_SHIFTLESS_PAYMENTS);
    ResetOnExit reset(query);
    query.bind(1, from);
    query.bind(2, until.value_or(std::numeric_limits<double>::max()));
    std::vector<Payment> payments;
    while (query.executeStep())
        payments.push_back(read_payment(query));
    return payments;
}

std::optional<double> Database::close_before(std::int64_t shift_id) const {
    auto& query = statement(SQL_CLOSE_BEFORE);
    ResetOnExit reset(query);
    query.bind(1, shift_id);
    query.executeStep();
    return optional_real(query.getColumn(0));
}

PaidOut Database::add_paid_out(const PaidOut& paid_out) {
    auto& insert = statement(SQL_INSERT_PAID_OUT);
    ResetOnExit reset(insert);
    insert.bind(1, paid_out.shift_id);
    insert.bind(2, paid_out.at);
    insert.bind(3, paid_out.amount_pkr);
    insert.bind(4, paid_out.kind);
    insert.bind(5, paid_out.reason);
    run_write(insert);
    PaidOut stored = paid_out;
    stored.id = connection().getLastInsertRowid();
    return stored;
}

std::vector<PaidOut> Database::shift_paid_outs(std::int64_t shift_id) const {
    return all_rows(statement(SQL_SHIFT_PAID_OUTS), shift_id, read_paid_out);
}

std::vector<UnpaidSession> Database::unpaid_sessions(std::optional<double> ended_from,
                                                     std::optional<double> ended_until) const {
    const double since = parse_till_since(get_setting(TILL_SINCE_SETTING, "0"));
    auto& query = statement(SQL_UNPAID);
    ResetOnExit reset(query);
    query.bind(1, since);
    query.bind(2, ended_from.value_or(std::numeric_limits<double>::lowest()));
    query.bind(3, ended_until.value_or(std::numeric_limits<double>::max()));
    std::vector<UnpaidSession> unpaid;
    while (query.executeStep()) {
        unpaid.push_back({.session_id = query.getColumn("session_id").getInt64(),
                          .pc_id = query.getColumn("pc_id").getInt64(),
                          .pc_label = pc_label(query.getColumn("pc_id").getInt64(),
                                               optional_int(query.getColumn("pc_number")),
                                               optional_text(query.getColumn("name"))),
                          .ended_at = query.getColumn("ended_at").getDouble(),
                          .owed_pkr = query.getColumn("owed_pkr").getInt64(),
                          .part_paid_pkr = query.getColumn("part_paid_pkr").getInt64()});
    }
    return unpaid;
}

void Database::mark_session_paid(std::int64_t session_id) {
    auto& update = statement(SQL_MARK_PAID);
    ResetOnExit reset(update);
    update.bind(1, session_id);
    run_write(update);
}

} // namespace zentavo::hub
