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

// The refusal of a paid-out while no shift is open.
inline constexpr const char* PAY_OUT_SHIFT_TEXT =
    "Open a shift first: money paid out of the drawer belongs to a shift.";

// What a shift's summary is made of, each in time order.
struct ShiftRecords {
    std::vector<Payment> payments;
    std::vector<PaidOut> paid_outs;
    // Taken with no shift open, between the close of the shift before and this one's opening.
    std::vector<Payment> no_shift_payments = {};
    std::vector<UnpaidSession> unpaid = {};      // ended in the shift and unpaid when summed up
    std::vector<AuditEvent> manual_actions = {}; // made by the console or the web in the shift
};

// What closing a shift shows and the shift report prints.
struct ShiftSummary {
    Shift shift;
    std::int64_t cash_taken_pkr = 0;    // cash in: the shift's payments by PAYMENT_CASH, parts too
    std::int64_t paid_out_pkr = 0;      // cash out
    std::int64_t expected_cash_pkr = 0; // the float plus the cash taken less the cash paid out
    // Cash taken while no shift was open before this one: in the drawer, but not the shift's.
    std::int64_t no_shift_cash_pkr = 0;
    // Counted less the expected and the no-shift cash, below 0 when the drawer is short; none
    // while the shift is open.
    std::optional<std::int64_t> difference_pkr = std::nullopt;
    std::map<std::string, std::int64_t> taken_by_method;
    std::int64_t discounts_pkr = 0;  // billed less amount, over settlements that took less
    std::int64_t write_offs_pkr = 0; // what the shift's write-offs gave up
    std::vector<Payment> payments;   // the shift's
    std::vector<PaidOut> paid_outs;
    std::vector<Payment> no_shift_payments;
    std::vector<UnpaidSession> unpaid;
    std::vector<AuditEvent> manual_actions;

    bool operator==(const ShiftSummary&) const = default;
};

// The summary of the shift from its records: the expected cash is the float and the cash taken
// less the cash paid out, a discount what a settlement took less than it billed (a part payment
// is no discount: the rest is still owed), a write-off what it billed.
ShiftSummary summarize_shift(const Shift& shift, ShiftRecords records);

// The cash of the payments by PAYMENT_CASH.
std::int64_t cash_of(const std::vector<Payment>& payments);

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
    // Takes `amount_pkr` for what an ended session owes now (its bill less its prepaid money and
    // its parts). The amount owed or more, or less as a `discount`, settles it and marks it paid;
    // a discount and more than owed need a reason. Less without `discount` is a part payment: the
    // session stays unpaid for the rest. Refused when it owes nothing or is settled already, for
    // an unknown method, a negative amount, or a part payment of nothing.
    void settle(std::int64_t session_id, const std::string& method, std::int64_t amount_pkr,
                const std::string& reason, const Actor& actor = Actor::console(),
                bool discount = false);
    // Gives up what an ended session still owes; the reason is required.
    void write_off(std::int64_t session_id, const std::string& reason,
                   const Actor& actor = Actor::console());
    // Pays cash out of the open shift's drawer. Refused with PAY_OUT_SHIFT_TEXT while no shift is
    // open, for an amount that is not positive or above the cash the drawer should hold, for a
    // blank reason or a kind that is none of paid_out_kind.
    PaidOut pay_out(std::int64_t amount_pkr, const std::string& reason,
                    const Actor& actor = Actor::console(),
                    const std::string& kind = paid_out_kind::petty_cash);
    // Payments taken with no shift open since the latest close: while a shift is open, those
    // taken before it opened, which its close shows apart.
    std::vector<Payment> no_shift_payments() const;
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
    // The ended session that `session_id` names and what it still owes; refused when it is
    // unknown, still open, or settled or written off already.
    std::pair<Session, std::int64_t> owing_session(std::int64_t session_id) const;
    // The open shift's id, none when there is none; refused when a shift is required.
    std::optional<std::int64_t> paying_shift() const;

    Database& store_;
    std::function<double()> now_;
};

} // namespace zentavo::hub
