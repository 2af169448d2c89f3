#include "hub/till/till.h"

#include "core/constants.h"
#include "core/errors.h"
#include "core/formatting.h"
#include "hub/audit/audit_record.h"
#include "hub/common/text.h"
#include "hub/store/database.h"
#include "hub/store/session_owed.h"
#include "hub/store/setting_defaults.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zentavo::hub {

namespace {

std::string session_name(std::int64_t session_id) {
    return "Session " + std::to_string(session_id);
}

nlohmann::ordered_json optional_json(const std::optional<std::int64_t>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// Just after `at`: a window that ends here still holds what happened at `at` itself.
double just_after(double at) {
    return std::nextafter(at, std::numeric_limits<double>::max());
}

bool is_manual(const AuditEvent& event) {
    return event.actor.origin == Origin::console || event.actor.origin == Origin::web;
}

bool requires_shift(const Database& store) {
    return store.get_setting(REQUIRE_SHIFT_SETTING,
                             std::string(setting_default(REQUIRE_SHIFT_SETTING))) == "1";
}

} // namespace

void require_open_shift(const Database& store) {
    if (requires_shift(store) && !store.open_shift())
        throw core::ValueError(SHIFT_REQUIRED_TEXT);
}

std::vector<std::string> parse_payment_methods(const std::string& list) {
    std::vector<std::string> methods{PAYMENT_CASH};
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string name = trimmed(list.substr(start, comma - start));
        if (!name.empty() && std::find(methods.begin(), methods.end(), name) == methods.end())
            methods.push_back(name);
        start = comma + 1;
    }
    return methods;
}

ShiftSummary summarize_shift(const Shift& shift, ShiftRecords records) {
    ShiftSummary summary;
    summary.shift = shift;
    for (const Payment& payment : records.payments) {
        if (payment.kind == payment_kind::write_off) {
            summary.write_offs_pkr += payment.billed_pkr;
            continue;
        }
        summary.taken_by_method[payment.method] += payment.amount_pkr;
        if (payment.kind == payment_kind::settle && payment.amount_pkr < payment.billed_pkr)
            summary.discounts_pkr += payment.billed_pkr - payment.amount_pkr;
    }
    summary.cash_taken_pkr = cash_of(records.payments);
    for (const PaidOut& paid_out : records.paid_outs)
        summary.paid_out_pkr += paid_out.amount_pkr;
    summary.expected_cash_pkr =
        shift.opening_float_pkr + summary.cash_taken_pkr - summary.paid_out_pkr;
    summary.no_shift_cash_pkr = cash_of(records.no_shift_payments);
    if (shift.counted_cash_pkr)
        summary.difference_pkr =
            *shift.counted_cash_pkr - summary.expected_cash_pkr - summary.no_shift_cash_pkr;
    summary.payments = std::move(records.payments);
    summary.paid_outs = std::move(records.paid_outs);
    summary.no_shift_payments = std::move(records.no_shift_payments);
    summary.unpaid = std::move(records.unpaid);
    summary.manual_actions = std::move(records.manual_actions);
    return summary;
}

std::int64_t cash_of(const std::vector<Payment>& payments) {
    std::int64_t cash = 0;
    for (const Payment& payment : payments)
        if (payment.method == PAYMENT_CASH && payment.kind != payment_kind::write_off)
            cash += payment.amount_pkr;
    return cash;
}

Till::Till(Database& store, std::function<double()> now)
    : store_(store)
    , now_(clock_or_system(std::move(now))) {}

std::optional<Shift> Till::open_shift() const {
    return store_.open_shift();
}

Shift Till::open(const std::string& operator_name, std::int64_t float_pkr, const Actor& actor) {
    if (const std::optional<Shift> open = store_.open_shift())
        throw core::ValueError("A shift is open already, opened by " + open->operator_name +
                               ": close it before opening another.");
    if (is_blank(operator_name))
        throw core::ValueError("Enter the operator's name to open a shift.");
    if (float_pkr < 0)
        throw core::ValueError("The opening float cannot be negative.");
    Shift shift;
    store_.write_together([&] {
        shift = store_.create_shift(trimmed(operator_name), now_(), float_pkr);
        record_change(store_, now_(), std::nullopt, audit_event::shift_opened,
                      {{"shift_id", shift.id},
                       {"operator_name", shift.operator_name},
                       {"float_pkr", shift.opening_float_pkr}},
                      actor);
    });
    return shift;
}

ShiftSummary Till::close(std::int64_t counted_cash_pkr, const std::string& note,
                         const Actor& actor) {
    const std::optional<Shift> open = store_.open_shift();
    if (!open)
        throw core::ValueError("No shift is open.");
    if (counted_cash_pkr < 0)
        throw core::ValueError("The counted cash cannot be negative.");
    const double closed_at = now_();
    ShiftSummary closed;
    store_.write_together([&] {
        store_.close_shift(open->id, closed_at, counted_cash_pkr, note);
        closed = summary(open->id);
        record_change(store_, closed_at, std::nullopt, audit_event::shift_closed,
                      {{"shift_id", open->id},
                       {"counted_cash_pkr", counted_cash_pkr},
                       {"expected_cash_pkr", closed.expected_cash_pkr},
                       {"no_shift_cash_pkr", closed.no_shift_cash_pkr},
                       {"difference_pkr", optional_json(closed.difference_pkr)},
                       {"note", note}},
                      actor);
    });
    // The closing row is the shift's last manual action.
    closed.manual_actions.push_back(store_.list_audit(1).at(0));
    return closed;
}

ShiftSummary Till::summary(std::int64_t shift_id) const {
    const std::optional<Shift> shift = store_.get_shift(shift_id);
    if (!shift)
        throw core::ValueError("Shift " + std::to_string(shift_id) + " does not exist.");
    const std::optional<double> until =
        shift->closed_at ? std::optional<double>(just_after(*shift->closed_at)) : std::nullopt;
    std::vector<AuditEvent> actions =
        store_.list_audit(AuditFilter{.from = shift->opened_at, .until = until}, -1);
    std::erase_if(actions, [](const AuditEvent& event) { return !is_manual(event); });
    std::reverse(actions.begin(), actions.end()); // oldest first, as the payments
    // No payment is shiftless while a shift is open: those before it are the ones since the
    // close before it.
    const double after_close =
        store_.close_before(shift_id).value_or(std::numeric_limits<double>::lowest());
    return summarize_shift(
        *shift, {.payments = store_.shift_payments(shift_id),
                 .paid_outs = store_.shift_paid_outs(shift_id),
                 .no_shift_payments = store_.shiftless_payments(after_close, shift->opened_at),
                 .unpaid = store_.unpaid_sessions(shift->opened_at, until),
                 .manual_actions = std::move(actions)});
}

std::vector<Shift> Till::shifts(std::int64_t limit) const {
    return store_.list_shifts(limit);
}

void Till::take_prepaid(std::int64_t session_id, const std::string& method, const Actor& actor) {
    const std::optional<Session> session = store_.get_session(session_id);
    if (!session)
        throw core::ValueError(session_name(session_id) + " does not exist.");
    if (session->mode != core::MODE_PREPAID)
        throw core::ValueError(session_name(session_id) + " is not a prepaid session.");
    const std::vector<Payment> taken = store_.session_payments(session_id);
    if (std::any_of(taken.begin(), taken.end(),
                    [](const Payment& p) { return p.kind == payment_kind::prepaid; }))
        throw core::ValueError("The prepaid money of session " + std::to_string(session_id) +
                               " is taken already.");
    check_payment(method);
    const std::optional<std::int64_t> shift_id = paying_shift();
    const std::int64_t amount = prepaid_at_start(*session);
    store_.write_together([&] {
        store_.add_payment({.shift_id = shift_id,
                            .session_id = session_id,
                            .at = now_(),
                            .kind = payment_kind::prepaid,
                            .method = method,
                            .billed_pkr = amount,
                            .amount_pkr = amount});
        record_change(store_, now_(), session->pc_id, audit_event::prepaid_taken,
                      {{"session_id", session_id},
                       {"shift_id", optional_json(shift_id)},
                       {"method", method},
                       {"amount_pkr", amount}},
                      actor);
    });
}

void Till::settle(std::int64_t session_id, const std::string& method, std::int64_t amount_pkr,
                  const std::string& reason, const Actor& actor, bool discount) {
    const auto [session, owed] = owing_session(session_id);
    check_payment(method, amount_pkr);
    const bool part = amount_pkr < owed && !discount;
    if (part && amount_pkr == 0)
        throw core::ValueError("Enter the amount taken, or mark the bill a discount.");
    if (!part && amount_pkr != owed && is_blank(reason))
        throw core::ValueError("Give a reason when the amount taken differs from the bill.");
    const std::optional<std::int64_t> shift_id = paying_shift();
    store_.write_together([&, owed = owed, pc_id = session.pc_id] {
        store_.add_payment({.shift_id = shift_id,
                            .session_id = session_id,
                            .at = now_(),
                            .kind = part ? payment_kind::part : payment_kind::settle,
                            .method = method,
                            .billed_pkr = owed,
                            .amount_pkr = amount_pkr,
                            .reason = trimmed(reason)});
        record_change(store_, now_(), pc_id,
                      part ? audit_event::part_paid : audit_event::session_settled,
                      {{"session_id", session_id},
                       {"shift_id", optional_json(shift_id)},
                       {"method", method},
                       {"billed_pkr", owed},
                       {"amount_pkr", amount_pkr},
                       {"reason", trimmed(reason)}},
                      actor);
    });
}

void Till::write_off(std::int64_t session_id, const std::string& reason, const Actor& actor) {
    const auto [session, owed] = owing_session(session_id);
    if (is_blank(reason))
        throw core::ValueError("Give a reason to write off a session's bill.");
    const std::optional<std::int64_t> shift_id = paying_shift();
    store_.write_together([&, owed = owed, pc_id = session.pc_id] {
        store_.add_payment({.shift_id = shift_id,
                            .session_id = session_id,
                            .at = now_(),
                            .kind = payment_kind::write_off,
                            .billed_pkr = owed,
                            .amount_pkr = 0,
                            .reason = trimmed(reason)});
        record_change(store_, now_(), pc_id, audit_event::session_written_off,
                      {{"session_id", session_id},
                       {"shift_id", optional_json(shift_id)},
                       {"owed_pkr", owed},
                       {"reason", trimmed(reason)}},
                      actor);
    });
}

PaidOut Till::pay_out(std::int64_t amount_pkr, const std::string& reason, const Actor& actor,
                      const std::string& kind) {
    const std::optional<Shift> open = store_.open_shift();
    if (!open)
        throw core::ValueError(PAY_OUT_SHIFT_TEXT);
    if (kind != paid_out_kind::refund && kind != paid_out_kind::petty_cash)
        throw core::ValueError("\"" + kind +
                               "\" is not a kind of paid-out: pay out a refund or petty cash.");
    if (amount_pkr <= 0)
        throw core::ValueError("Enter the amount paid out: more than nothing.");
    if (is_blank(reason))
        throw core::ValueError("Give a reason for paying money out of the drawer.");
    const std::int64_t in_drawer = summary(open->id).expected_cash_pkr;
    if (amount_pkr > in_drawer)
        throw core::ValueError("The drawer should hold " + core::format_cost(double(in_drawer)) +
                               ": pay out no more than that.");
    PaidOut stored;
    store_.write_together([&] {
        stored = store_.add_paid_out({.shift_id = open->id,
                                      .at = now_(),
                                      .amount_pkr = amount_pkr,
                                      .kind = kind,
                                      .reason = trimmed(reason)});
        record_change(store_, now_(), std::nullopt, audit_event::paid_out,
                      {{"paid_out_id", stored.id},
                       {"shift_id", open->id},
                       {"kind", kind},
                       {"amount_pkr", amount_pkr},
                       {"reason", stored.reason}},
                      actor);
    });
    return stored;
}

std::vector<Payment> Till::no_shift_payments() const {
    const double after_close = store_.close_before(std::numeric_limits<std::int64_t>::max())
                                   .value_or(std::numeric_limits<double>::lowest());
    return store_.shiftless_payments(after_close);
}

std::vector<UnpaidSession> Till::unpaid() const {
    return store_.unpaid_sessions();
}

std::vector<std::string> Till::payment_methods() const {
    return parse_payment_methods(store_.get_setting(
        PAYMENT_METHODS_SETTING, std::string(setting_default(PAYMENT_METHODS_SETTING))));
}

void Till::check_payment(const std::string& method, std::int64_t amount_pkr) const {
    const std::vector<std::string> methods = payment_methods();
    if (std::find(methods.begin(), methods.end(), method) != methods.end()) {
        if (amount_pkr < 0)
            throw core::ValueError("The amount taken cannot be negative.");
        return;
    }
    std::string known;
    for (std::size_t i = 0; i < methods.size(); ++i)
        known += (i == 0 ? "" : i + 1 == methods.size() ? " or " : ", ") + methods[i];
    throw core::ValueError("\"" + method + "\" is not a payment method here: take " + known + ".");
}

bool Till::shift_required() const {
    return requires_shift(store_);
}

std::pair<Session, std::int64_t> Till::owing_session(std::int64_t session_id) const {
    const std::optional<Session> session = store_.get_session(session_id);
    if (!session)
        throw core::ValueError(session_name(session_id) + " does not exist.");
    if (!session->ended_at)
        throw core::ValueError(session_name(session_id) +
                               " has not ended: end it before it is paid.");
    if (session->paid)
        throw core::ValueError(session_name(session_id) + " is paid already.");
    std::int64_t part_paid = 0;
    for (const Payment& payment : store_.session_payments(session_id))
        if (payment.kind == payment_kind::part)
            part_paid += payment.amount_pkr;
    const std::int64_t owed = owed_by(*session, part_paid);
    if (owed == 0)
        throw core::ValueError(session_name(session_id) + " owes nothing.");
    return {*session, owed};
}

std::optional<std::int64_t> Till::paying_shift() const {
    require_open_shift(store_);
    const std::optional<Shift> open = store_.open_shift();
    return open ? std::optional<std::int64_t>(open->id) : std::nullopt;
}

} // namespace zentavo::hub
