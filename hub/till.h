#pragma once

#include "hub/audit_trail.h"
#include "hub/engine.h"
#include "hub/models.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::hub {

class Database;

// The payment method every till has; the others come from the payment_methods setting.
inline constexpr const char* PAYMENT_CASH = "Cash";

// One shift at the till: opened with the float in the drawer, closed with the cash counted.
struct Shift {
    std::int64_t id = 0;
    std::string operator_name;
    double opened_at = 0.0;
    std::int64_t opening_float_pkr = 0;
    std::optional<double> closed_at = std::nullopt;
    std::optional<std::int64_t> counted_cash_pkr = std::nullopt;
    std::string note = {};

    bool operator==(const Shift&) const = default;
};

// Money taken, or written off, for one session.
struct Payment {
    std::int64_t id = 0;
    std::optional<std::int64_t> shift_id = std::nullopt; // none: taken while no shift was open
    std::int64_t session_id = 0;
    double at = 0.0;
    std::string kind;            // "prepaid" (at the start), "settle" (at or after the end), "write_off"
    std::string method = {};     // PAYMENT_CASH or one of the setting's methods; empty for a write-off
    std::int64_t billed_pkr = 0; // what the hub asked for
    std::int64_t amount_pkr = 0; // what was taken; 0 for a write-off
    std::string reason = {};     // required when the amount differs from the bill, and to write off

    bool operator==(const Payment&) const = default;
};

// An ended session that still owes money: neither settled nor written off.
struct UnpaidSession {
    std::int64_t session_id = 0;
    std::int64_t pc_id = 0;
    std::string pc_label;
    double ended_at = 0.0;
    std::int64_t owed_pkr = 0; // the bill less what was taken at the start

    bool operator==(const UnpaidSession&) const = default;
};

// What closing a shift shows and the shift report prints.
struct ShiftSummary {
    Shift shift;
    std::int64_t cash_taken_pkr = 0;
    std::int64_t expected_cash_pkr = 0;                       // the float plus the cash taken
    std::optional<std::int64_t> difference_pkr = std::nullopt; // counted less expected; < 0 is short
    std::map<std::string, std::int64_t> taken_by_method;
    std::int64_t discounts_pkr = 0;    // bill less amount, over payments that took less
    std::int64_t write_offs_pkr = 0;   // what the shift's write-offs gave up
    std::vector<Payment> payments;     // the shift's, in time order
    std::vector<UnpaidSession> unpaid; // sessions ended in the shift and unpaid when summed up
    std::vector<AuditEvent> manual_actions; // the shift's audit rows made by the console or the web

    bool operator==(const ShiftSummary&) const = default;
};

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
    // The require_shift setting: no session starts or ends without an open shift.
    bool shift_required() const;

private:
    Database& store_;
    std::function<double()> now_;
};

} // namespace zentavo::hub
