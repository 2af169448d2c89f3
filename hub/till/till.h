#pragma once

#include "hub/common/clock.h"
#include "hub/store/audit_trail.h"
#include "hub/store/models.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentavo::hub {

class Database;

// The payment method every till has; the others come from the payment_methods setting.
inline constexpr const char* PAYMENT_CASH = "Cash";

// The refusal of a session's start or end while the require_shift setting is on and no shift is
// open.
inline constexpr const char* SHIFT_REQUIRED_TEXT =
    "Open a shift first: a session can start or end only during a shift.";

// Throws core::ValueError with SHIFT_REQUIRED_TEXT when the require_shift setting is "1" and no
// shift is open.
void require_open_shift(const Database& store);

// The methods a payment may name: PAYMENT_CASH, then each name of the comma-separated list
// (blanks around a name trimmed; empty names and repeats, Cash included, left out).
std::vector<std::string> parse_payment_methods(const std::string& list);

// What closing a shift shows and the shift report prints.
struct ShiftSummary {
    Shift shift;
    std::int64_t cash_taken_pkr = 0;
    std::int64_t expected_cash_pkr = 0; // the float plus the cash taken
    // Counted less expected, below 0 when the drawer is short; none while the shift is open.
    std::optional<std::int64_t> difference_pkr = std::nullopt;
    std::map<std::string, std::int64_t> taken_by_method;
    std::int64_t discounts_pkr = 0;         // bill less amount, over payments that took less
    std::int64_t write_offs_pkr = 0;        // what the shift's write-offs gave up
    std::vector<Payment> payments;          // the shift's, in time order
    std::vector<UnpaidSession> unpaid;      // sessions ended in the shift and unpaid when summed up
    std::vector<AuditEvent> manual_actions; // the shift's audit rows made by the console or the web

    bool operator==(const ShiftSummary&) const = default;
};

// The summary of the shift from its payments (in time order), its unpaid sessions and its
// manual actions: the cash is the float and the cash taken, a discount what a payment took less
// than it billed, a write-off what it billed.
ShiftSummary summarize_shift(const Shift& shift, std::vector<Payment> payments,
                             std::vector<UnpaidSession> unpaid,
                             std::vector<AuditEvent> manual_actions);

// Shifts and payments over the store. Every refusal throws core::ValueError with a sentence for
// the operator, and changes nothing; every change is in the audit trail under the actor.
class Till {
public:
    explicit Till(Database& store, std::function<double()> now = system_now);

    // The open shift, if any (one that was never closed stays open across restarts).
    std::optional<Shift> open_shift() const;
    // Refused while another shift is open, for an empty name or a negative float.
    Shift open(const std::string& operator_name, std::int64_t float_pkr,
               const Actor& actor = Actor::console());
    // Closes the open shift with the counted cash and a note; refused without an open shift or
    // for a negative count.
    ShiftSummary close(std::int64_t counted_cash_pkr, const std::string& note,
                       const Actor& actor = Actor::console());
    // The shift as it stands now, open or closed (a session settled since its close no longer
    // shows as unpaid); refused for a shift that does not exist.
    ShiftSummary summary(std::int64_t shift_id) const;
    // Newest first.
    std::vector<Shift> shifts(std::int64_t limit = 50) const;

    // The prepaid amount of a session just started, taken now.
    void take_prepaid(std::int64_t session_id, const std::string& method,
                      const Actor& actor = Actor::console());
    // Takes `amount_pkr` for an ended session's bill (what it owes now); marks it paid. Refused
    // when it owes nothing or is settled already, for an unknown method, a negative amount, or a
    // different amount without a reason.
    void settle(std::int64_t session_id, const std::string& method, std::int64_t amount_pkr,
                const std::string& reason, const Actor& actor = Actor::console());
    // Gives up what an ended session owes; the reason is required.
    void write_off(std::int64_t session_id, const std::string& reason,
                   const Actor& actor = Actor::console());
    // Oldest first.
    std::vector<UnpaidSession> unpaid() const;

    // PAYMENT_CASH first, then the payment_methods setting's list.
    std::vector<std::string> payment_methods() const;
    // Refuses, as settle does, a method that is none of payment_methods (naming those there
    // are) and a negative amount.
    void check_payment(const std::string& method, std::int64_t amount_pkr = 0) const;
    // The require_shift setting: no session starts or ends without an open shift.
    bool shift_required() const;

private:
    // The ended session that `session_id` names and what it owes; refused when it is unknown,
    // still open, or settled or written off already.
    std::pair<Session, std::int64_t> owing_session(std::int64_t session_id) const;
    // The open shift's id, none when there is none; refused when a shift is required.
    std::optional<std::int64_t> paying_shift() const;

    Database& store_;
    std::function<double()> now_;
};

} // namespace zentavo::hub
