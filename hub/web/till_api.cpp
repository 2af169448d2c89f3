/*
 * Turns JSON requests about the till into calls on hub::Till, and the results back into JSON.
 * till_act picks the handler for an act; the handler reads the body, calls the till and sorts its
 * refusals: those owed to the state of the till or the session leave as TillConflict or
 * UnknownSession, the others stay a ValueError about the request. end_with_payment is a separate
 * path, which ends a PC's session and takes its payment in one call. The payload functions only
 * read.
 */
#include "hub/web/till_api.h"

#include "core/errors.h"
#include "hub/store/database.h"
#include "hub/till/till.h"
#include "hub/viewmodel/actions.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>

namespace zentavo::web {

namespace {

const Json& member(const Json& body, const char* name) {
    const auto found = body.find(name);
    if (found == body.end())
        throw MissingMember(name);
    return *found;
}

// Absent and null both give an empty text; whether an empty reason or note will do is left to the
// till.
std::string text_or_empty(const Json& body, const char* name) {
    const auto found = body.find(name);
    return found == body.end() || found->is_null() ? "" : as_text(*found);
}

// Whether a payment that takes less than owed lets the rest go: absent means no, so that a
// smaller amount is a part payment and the session keeps owing the rest.
bool discount_asked(const Json& body) {
    // With 100 owed and 80 paid, false leaves 20 owed and true lets the 20 go.
    const auto found = body.find("discount");
    return found != body.end() && yes_or_no(*found, "discount");
}

Json optional_number(const std::optional<std::int64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json optional_time(const std::optional<double>& value) {
    // The cast drops the fraction: 12.9 goes out as 12.
    return value ? Json(static_cast<std::int64_t>(*value)) : Json(nullptr);
}

// The till refused the act on `session_id`: a session that is not there, or not in a state to
// pay, is the store's fault or the till's state, not the request's.
[[noreturn]] void rethrow_session_refusal(const hub::Database& store, std::int64_t session_id,
                                          const core::ValueError& error) {
    const std::optional<hub::Session> session = store.get_session(session_id);
    if (!session)
        throw UnknownSession(error.what());
    // The refusals arrive as one exception type, so a missing shift is known only by its text,
    // which must equal SHIFT_REQUIRED_TEXT to the letter. For a session that has ended and is
    // unpaid, any other text is put down to the request.
    if (!session->ended_at || session->paid ||
        error.what() == std::string(hub::SHIFT_REQUIRED_TEXT))
        throw TillConflict(error.what());
    throw error;
}

// Gives 0 for a session that is not among the unpaid ones; settle hands that 0 to the till, which
// decides what to make of it.
std::int64_t owed_now(const hub::Till& till, std::int64_t session_id) {
    const std::vector<hub::UnpaidSession> unpaid = till.unpaid();
    const auto found = std::ranges::find(unpaid, session_id, &hub::UnpaidSession::session_id);
    return found == unpaid.end() ? 0 : found->owed_pkr;
}

Json settle(const hub::Database& store, hub::Till& till, const Json& body,
            const hub::Actor& actor) {
    // Read outside the try, because the handler below needs the id to look the session up.
    const std::int64_t session_id = required_number(body, "session_id");
    const std::string method =
        body.contains("method") ? as_text(body["method"]) : std::string(hub::PAYMENT_CASH);
    try {
        // An absent or null amount means all that is owed now. The answer carries the figure used,
        // so the client learns it even when it sent none.
        const std::int64_t amount = body.contains("amount_pkr") && !body["amount_pkr"].is_null()
                                        ? required_number(body, "amount_pkr")
                                        : owed_now(till, session_id);
        till.settle(session_id, method, amount, text_or_empty(body, "reason"), actor,
                    discount_asked(body));
        return Json{{"ok", true}, {"session_id", session_id}, {"amount_pkr", amount}};
    } catch (const core::ValueError& error) {
        rethrow_session_refusal(store, session_id, error);
    }
}

Json write_off(const hub::Database& store, hub::Till& till, const Json& body,
               const hub::Actor& actor) {
    const std::int64_t session_id = required_number(body, "session_id");
    try {
        till.write_off(session_id, text_or_empty(body, "reason"), actor);
        return Json{{"ok", true}, {"session_id", session_id}};
    } catch (const core::ValueError& error) {
        rethrow_session_refusal(store, session_id, error);
    }
}

Json open(hub::Till& till, const Json& body, const hub::Actor& actor) {
    const std::string name = as_text(member(body, "operator_name"));
    const std::int64_t float_pkr = required_number(body, "float_pkr");
    // Read before the attempt, because the state the till was in tells how to sort a refusal: with
    // a shift already open, a ValueError from the try counts as a conflict whatever its text;
    // otherwise it goes on unchanged as the request's fault.
    const bool open_already = till.open_shift().has_value();
    try {
        const hub::Shift shift = till.open(name, float_pkr, actor);
        return Json{{"ok", true}, {"shift", shift_summary_json(till.summary(shift.id))}};
    } catch (const core::ValueError& error) {
        if (open_already)
            throw TillConflict(error.what());
        throw;
    }
}

Json close(hub::Till& till, const Json& body, const hub::Actor& actor) {
    const std::int64_t counted = required_number(body, "counted_cash_pkr");
    // The reverse of open: here the lack of a shift makes a refusal a conflict, while with a shift
    // open it is put down to the request.
    const bool none_open = !till.open_shift();
    try {
        const hub::ShiftSummary summary = till.close(counted, text_or_empty(body, "note"), actor);
        return Json{{"ok", true}, {"shift", shift_summary_json(summary)}};
    } catch (const core::ValueError& error) {
        if (none_open)
            throw TillConflict(error.what());
        throw;
    }
}

Json pay_out(hub::Till& till, const Json& body, const hub::Actor& actor) {
    const std::int64_t amount = required_number(body, "amount_pkr");
    const std::string kind =
        body.contains("kind") ? as_text(body["kind"]) : std::string(hub::paid_out_kind::petty_cash);
    // Asked before the till acts, for the same reason as in close.
    const bool none_open = !till.open_shift();
    try {
        const hub::PaidOut paid = till.pay_out(amount, text_or_empty(body, "reason"), actor, kind);
        return Json{{"ok", true}, {"paid_out_id", paid.id}, {"amount_pkr", paid.amount_pkr}};
    } catch (const core::ValueError& error) {
        if (none_open)
            throw TillConflict(error.what());
        throw;
    }
}

} // namespace

Json shift_summary_json(const hub::ShiftSummary& summary) {
    Json by_method = Json::object();
    for (const auto& [method, amount] : summary.taken_by_method)
        by_method[method] = amount;
    // The type of the start value is the type of the running sum: with a plain 0 the total would
    // be squeezed into an int at each step.
    const std::int64_t unpaid_pkr = std::accumulate(
        summary.unpaid.begin(), summary.unpaid.end(), std::int64_t{0},
        [](std::int64_t sum, const hub::UnpaidSession& session) { return sum + session.owed_pkr; });
    const hub::Shift& shift = summary.shift;
    // closed_at, counted_cash_pkr and difference_pkr go out as null while they have no value, so
    // that a count not yet made differs from a count of 0.
    return Json{{"id", shift.id},
                {"operator_name", shift.operator_name},
                {"opened_at", static_cast<std::int64_t>(shift.opened_at)},
                {"float_pkr", shift.opening_float_pkr},
                {"closed_at", optional_time(shift.closed_at)},
                {"counted_cash_pkr", optional_number(shift.counted_cash_pkr)},
                {"note", shift.note},
                {"cash_taken_pkr", summary.cash_taken_pkr},
                {"expected_cash_pkr", summary.expected_cash_pkr},
                {"difference_pkr", optional_number(summary.difference_pkr)},
                {"taken_by_method", by_method},
                {"discounts_pkr", summary.discounts_pkr},
                {"write_offs_pkr", summary.write_offs_pkr},
                {"paid_out_pkr", summary.paid_out_pkr},
                {"no_shift_cash_pkr", summary.no_shift_cash_pkr},
                {"unpaid_count", summary.unpaid.size()},
                {"unpaid_pkr", unpaid_pkr}};
}

Json till_payload(const hub::Till& till) {
    const std::optional<hub::Shift> open = till.open_shift();
    return Json{{"shift", open ? shift_summary_json(till.summary(open->id)) : Json(nullptr)},
                {"methods", till.payment_methods()},
                {"shift_required", till.shift_required()}};
}

Json unpaid_payload(const hub::Till& till) {
    // Starts as an array, so that no unpaid sessions give [] and not null.
    Json sessions = Json::array();
    for (const hub::UnpaidSession& session : till.unpaid())
        sessions.push_back({{"session_id", session.session_id},
                            {"pc_id", session.pc_id},
                            {"pc_label", session.pc_label},
                            {"ended_at", static_cast<std::int64_t>(session.ended_at)},
                            {"owed_pkr", session.owed_pkr},
                            {"part_paid_pkr", session.part_paid_pkr}});
    return sessions;
}

Json end_with_payment(const viewmodel::SessionActions& actions, const hub::Database& store,
                      std::int64_t pc_id, const Json& payment) {
    // Without this check a payment of, say, 5 would pass as a cash payment with no amount, since
    // contains is simply false and find gives end() on anything but an object.
    if (!payment.is_object())
        throw core::ValueError("payment must be an object with method, amount_pkr and reason");
    const std::string method =
        payment.contains("method") ? as_text(payment["method"]) : std::string(hub::PAYMENT_CASH);
    // Unlike settle, this fills in no figure itself: an absent or null amount is passed on as
    // nullopt for settle_with_payment to resolve.
    const std::optional<std::int64_t> amount =
        payment.contains("amount_pkr") && !payment["amount_pkr"].is_null()
            ? std::optional<std::int64_t>(required_number(payment, "amount_pkr"))
            : std::nullopt;
    // Asked before the call, because once the session has ended there is no active one left to
    // find.
    const bool had_session = store.get_active_session(pc_id).has_value();
    Json answer = settlement_json(actions.settle_with_payment(
        pc_id, method, amount, text_or_empty(payment, "reason"), discount_asked(payment)));
    if (had_session)
        answer["paid"] = true;
    return answer;
}

bool is_till_act(const std::string& act) {
    constexpr std::array acts = {"open", "close", "settle", "write_off", "pay_out"};
    return std::ranges::find(acts, act) != acts.end();
}

// act must have passed is_till_act: the last return takes whatever name is left as write_off. A
// new act therefore needs both an entry in that list and a branch here, or it would run as a
// write-off.
Json till_act(const hub::Database& store, hub::Till& till, const std::string& act, const Json& body,
              const hub::Actor& actor) {
    if (act == "open")
        return open(till, body, actor);
    if (act == "close")
        return close(till, body, actor);
    if (act == "settle")
        return settle(store, till, body, actor);
    if (act == "pay_out")
        return pay_out(till, body, actor);
    return write_off(store, till, body, actor);
}

} // namespace zentavo::web
