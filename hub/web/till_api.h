#pragma once

#include "hub/store/audit_trail.h"
#include "hub/web/api.h"

#include <cstdint>
#include <string>

namespace zentavo::hub {
class Database;
class Till;
struct ShiftSummary;
} // namespace zentavo::hub

// What the web companion's till routes answer: the shift and its figures, the unpaid sessions,
// and the till's acts (open, close, settle, write off, pay out) with their refusals sorted into the
// request's fault (400), a session that is not there (404) and the till's state (409).
namespace zentavo::viewmodel {
class SessionActions;
} // namespace zentavo::viewmodel

namespace zentavo::web {

// A refusal that is the till's present state, not the request: a shift open already, none to
// close, a session paid already or still running; answered 409 with what().
class TillConflict : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A session id the store does not hold; answered 404 with what().
class UnknownSession : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// {"shift": the open shift with its figures, or null; "methods": the payment methods}.
Json till_payload(const hub::Till& till);

// The shift with its figures: id, operator_name, opened_at, float_pkr, closed_at,
// counted_cash_pkr, note, cash_taken_pkr, expected_cash_pkr, difference_pkr, taken_by_method
// (an object), discounts_pkr, write_offs_pkr, paid_out_pkr, no_shift_cash_pkr (taken while no
// shift was open, counted apart from the expected cash), unpaid_count and unpaid_pkr.
Json shift_summary_json(const hub::ShiftSummary& summary);

// The unpaid sessions, oldest first: session_id, pc_id, pc_label, ended_at, owed_pkr.
Json unpaid_payload(const hub::Till& till);

// Runs POST /api/till/<act> ("open", "close", "settle", "write_off", "pay_out") with the body's
// members on behalf of `actor` and returns the answer. Throws core::ValueError for a bad member or
// a refusal of the request, MissingMember, UnknownSession and TillConflict; nothing is stored on a
// refusal. An unknown act is none of these: the caller answers 404.
Json till_act(const hub::Database& store, hub::Till& till, const std::string& act, const Json& body,
              const hub::Actor& actor);

// "end" with a payment {method, amount_pkr, reason, discount}: the session ends and its payment
// is taken in one transaction (SessionActions::settle_with_payment); without an amount it takes
// what the session owes, and less than owed is a part payment unless `discount` is true. The
// answer is settlement_json's with "paid": true. A payment the till refuses ends nothing
// (core::ValueError).
Json end_with_payment(const viewmodel::SessionActions& actions, const hub::Database& store,
                      std::int64_t pc_id, const Json& payment);

// Whether `act` is one of till_act's.
bool is_till_act(const std::string& act);

} // namespace zentavo::web
