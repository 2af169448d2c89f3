#pragma once

#include "hub/store/audit_trail.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The store's records: plain values filled from one row by column name. Nullable columns are
// std::optional; integer flags become booleans (any non-zero value is true). Times are epoch
// seconds, money whole currency units.
namespace zentavo::hub {

// A customer's request for more time as the store keeps it: open until resolved_at is set, with
// why it went (approved, denied, its session ended...).
struct StoredRequest {
    std::int64_t id = 0;
    std::int64_t pc_id = 0;
    std::int64_t session_id = 0;
    std::int64_t minutes = 0;
    double requested_at = 0.0;
    std::optional<double> resolved_at = std::nullopt;
    std::optional<std::string> resolution = std::nullopt;
};

// A frame the hub owes a PC whose agent was away when the act was stored: sent when the agent
// comes back. `payload` is the frame's payload as JSON text; `outcome` says what became of it
// ("sent", "replaced" by a newer one, "moot" once a new session started).
struct AgentDelivery {
    std::int64_t id = 0;
    std::int64_t pc_id = 0;
    std::string type = {};
    std::string payload = {};
    double created_at = 0.0;
    std::optional<double> delivered_at = std::nullopt;
    std::optional<std::string> outcome = std::nullopt;
};

// One gaming PC ever seen, keyed on its MAC.
struct PC {
    std::int64_t id = 0;
    std::string mac;
    std::string hardware_id;
    std::string hostname;
    std::optional<std::int64_t> pc_number;
    std::optional<std::string> name;
    std::int64_t default_rate_pkr = 0;
    bool registered = false;
    std::string status;
    std::string notes;
    std::optional<std::int64_t> group_id = std::nullopt;
    std::optional<double> retired_at =
        std::nullopt; // set while the PC is retired: off the wall and the counts

    bool operator==(const PC&) const = default;
};

// A named set of PCs ("VIP", "Console corner") that the operator prices and shows together.
struct Group {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::int64_t> rate_pkr; // none: its PCs keep their own rates

    bool operator==(const Group&) const = default;
};

// One customer session; open while ended_at is none.
struct Session {
    std::int64_t id = 0;
    std::int64_t pc_id = 0;
    std::string mode;
    double started_at = 0.0;
    std::optional<double> ended_at;
    std::int64_t planned_minutes = 0;
    std::int64_t rate_pkr = 0;
    std::optional<std::int64_t> package_id;
    std::optional<std::int64_t> package_minutes;
    std::optional<std::int64_t> package_price;
    std::optional<std::int64_t> prepaid_amount;
    std::optional<double> used_minutes;
    std::optional<std::int64_t> amount_pkr;
    bool paid = false;

    bool operator==(const Session&) const = default;
};

// One block of time added to a session; source is "admin" or "customer".
struct Extension {
    std::int64_t id = 0;
    std::int64_t session_id = 0;
    std::int64_t minutes = 0;
    std::string source;
    double created_at = 0.0;
    std::int64_t cost_pkr = 0;
    // Seconds of the session's own running time when it was granted; none on rows written
    // before it was kept.
    std::optional<double> granted_after_s = std::nullopt;

    bool operator==(const Extension&) const = default;
};

// A fixed-price block of time in the catalogue; inactive once retired.
struct Package {
    std::int64_t id = 0;
    std::string name;
    std::int64_t minutes = 0;
    std::int64_t price_pkr = 0;
    bool active = true;

    bool operator==(const Package&) const = default;
};

// One audit_log row.
struct AuditEvent {
    std::int64_t id = 0;
    double ts = 0.0;
    std::optional<std::int64_t> pc_id;
    std::string event;
    std::optional<std::string> detail;
    Actor actor = {}; // rows written before the origin was kept read as the hub

    bool operator==(const AuditEvent&) const = default;
};

// Which audit_log rows a listing gives; a member left empty lets every row through. Every member
// has an initializer so that designated initializers may leave any of them out.
struct AuditFilter {
    std::optional<double> from = std::nullopt;           // ts at or after
    std::optional<double> until = std::nullopt;          // ts before
    std::optional<std::int64_t> pc_id = std::nullopt;    // rows of this PC only
    std::vector<std::string> events = {};                // rows of these event names only
    std::optional<std::int64_t> after_id = std::nullopt; // rows recorded after this one

    bool operator==(const AuditFilter&) const = default;
};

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

// Payment::kind values.
namespace payment_kind {
inline constexpr const char* prepaid = "prepaid";
inline constexpr const char* settle = "settle";
inline constexpr const char* write_off = "write_off";
// Part of what an ended session owes; it stays unpaid for the rest.
inline constexpr const char* part = "part";
} // namespace payment_kind

// Money taken, or written off, for one session.
struct Payment {
    std::int64_t id = 0;
    std::optional<std::int64_t> shift_id = std::nullopt; // none: taken while no shift was open
    std::int64_t session_id = 0;
    double at = 0.0;
    // "prepaid" (at the start), "part" (some of what it owes), "settle" (the rest, at or after
    // the end), "write_off"
    std::string kind;
    std::string method = {}; // PAYMENT_CASH or one of the setting's methods; empty for a write-off
    std::int64_t billed_pkr = 0; // what the hub asked for: what the session owed then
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
    std::int64_t owed_pkr = 0;      // the bill less what was taken at the start and in parts
    std::int64_t part_paid_pkr = 0; // what its part payments took

    bool operator==(const UnpaidSession&) const = default;
};

// PaidOut::kind values.
namespace paid_out_kind {
inline constexpr const char* refund = "refund";
inline constexpr const char* petty_cash = "petty_cash";
} // namespace paid_out_kind

// Cash paid out of the open shift's drawer.
struct PaidOut {
    std::int64_t id = 0;
    std::int64_t shift_id = 0;
    double at = 0.0;
    std::int64_t amount_pkr = 0;
    std::string kind; // paid_out_kind
    std::string reason;

    bool operator==(const PaidOut&) const = default;
};

// Totals over a report window; minutes rounded half to even, avg_pkr rounded down.
struct ReportSummary {
    std::int64_t sessions = 0;
    std::int64_t revenue_pkr = 0;
    std::int64_t minutes = 0;
    std::int64_t avg_pkr = 0;

    bool operator==(const ReportSummary&) const = default;
};

// The money of the till's rows made in a window, each by its own time: what a period gave away
// and what it took, whenever the sessions they close ended.
struct PaymentTotals {
    std::int64_t discounts_pkr = 0;   // settlements that took less than they billed: the shortfall
    std::int64_t written_off_pkr = 0; // write-offs: the bill given up
    std::int64_t taken_pkr = 0;       // prepaid, settle and part payments: the money taken
    std::map<std::string, std::int64_t> taken_by_method = {}; // the same money, by method

    bool operator==(const PaymentTotals&) const = default;
};

// Revenue of one local calendar day ("YYYY-MM-DD").
struct DayRevenue {
    std::string day;
    std::int64_t sessions = 0;
    std::int64_t revenue_pkr = 0;

    bool operator==(const DayRevenue&) const = default;
};

struct PcRevenue {
    std::int64_t pc_id = 0;
    std::string label;
    std::int64_t sessions = 0;
    std::int64_t revenue_pkr = 0;
    std::int64_t minutes = 0;

    bool operator==(const PcRevenue&) const = default;
};

struct ModeRevenue {
    std::string mode;
    std::int64_t sessions = 0;
    std::int64_t revenue_pkr = 0;

    bool operator==(const ModeRevenue&) const = default;
};

// One ended session as a report line; minutes and amount_pkr are 0 when not stored.
struct SessionRow {
    std::int64_t id = 0;
    std::string pc_label;
    std::string mode;
    double started_at = 0.0;
    double ended_at = 0.0;
    std::int64_t minutes = 0;
    std::int64_t amount_pkr = 0;

    bool operator==(const SessionRow&) const = default;
};

} // namespace zentavo::hub
