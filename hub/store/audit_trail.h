#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zentavo::hub {

// Where a change that the audit trail records came from.
enum class Origin {
    hub,          // the hub itself: connections lost and back, settlement notes
    console,      // the operator at the console
    web,          // a web companion login; the Actor carries its user name
    agent,        // the PC's agent (a request, a bypass)
    auto_approve, // an extension granted under the auto-approve cap
};

// Who made a recorded change.
struct Actor {
    Origin origin = Origin::hub;
    std::string user = {}; // the login's user name when origin is web

    static Actor console() { return {Origin::console}; }
    static Actor web(std::string user) { return {Origin::web, std::move(user)}; }
    static Actor agent() { return {Origin::agent}; }
    static Actor auto_approve() { return {Origin::auto_approve}; }

    bool operator==(const Actor&) const = default;
};

// The name stored in audit_log.origin ("hub", "console", "web", "agent", "auto-approve"), and
// back; an unknown or missing name reads as the hub.
std::string_view origin_name(Origin origin);
Origin origin_from_name(const std::optional<std::string>& name);

// The audit_log.event names. The detail of each row is a JSON object whose members are listed
// beside its event; money is in whole units of the zone's currency, times in minutes.
namespace audit_event {
// session_id, mode, minutes, rate_pkr, and package_id+package_name+package_price (package) or
// prepaid_amount (prepaid)
inline constexpr const char* session_started = "session_started";
// session_id, minutes, cost_pkr: what it adds to the bill (a prepaid session's price; 0 with
// billed_as_played true and rate_pkr where its time is billed as played); requested (true) when it
// grants the customer's request. Older rows carry the price at the rate in cost_pkr.
inline constexpr const char* session_extended = "session_extended";
// session_id, mode, used_minutes, amount_pkr, to_collect_pkr, and since they were kept
// extensions_pkr (what the extensions added to the bill) and locked_unbilled_minutes
inline constexpr const char* session_ended = "session_ended";
inline constexpr const char* pc_locked = "pc_locked";
inline constexpr const char* pc_unlocked = "pc_unlocked";
// text, spoken
inline constexpr const char* message_sent = "message_sent";
// session_id, minutes
inline constexpr const char* request_denied = "request_denied";
// from, to (names; null when none)
inline constexpr const char* pc_renamed = "pc_renamed";
// from, to (numbers; null when none)
inline constexpr const char* pc_renumbered = "pc_renumbered";
// from, to (rates)
inline constexpr const char* pc_rate_set = "pc_rate_set";
// from, to (group names; null when none)
inline constexpr const char* pc_group_set = "pc_group_set";
// name
inline constexpr const char* pc_retired = "pc_retired";
// name, change ("added", "renamed", "rate", "removed"), and rate_pkr where the change is a rate
// (null: none) or an addition with a rate; from/to for a rename
inline constexpr const char* group_changed = "group_changed";
// package_id, name, minutes, price_pkr; for an edit also the old values as from_name,
// from_minutes, from_price_pkr
inline constexpr const char* package_added = "package_added";
inline constexpr const char* package_edited = "package_edited";
inline constexpr const char* package_deactivated = "package_deactivated";
inline constexpr const char* package_reactivated = "package_reactivated";
// keys: the names of the settings changed; changes: {key: {from, to}} for those that are not
// secrets (never a secret's value)
inline constexpr const char* settings_changed = "settings_changed";
inline constexpr const char* password_changed = "password_changed";
// user (as typed, cut at 64 bytes), address
inline constexpr const char* web_login = "web_login";
inline constexpr const char* web_login_failed = "web_login_failed";
// step_s: how far the system's wall clock was set, in seconds (negative: back)
inline constexpr const char* clock_stepped = "clock_stepped";
// The till. shift_id, operator_name, float_pkr
inline constexpr const char* shift_opened = "shift_opened";
// shift_id, counted_cash_pkr, expected_cash_pkr, no_shift_cash_pkr (cash taken with no shift
// open before it), difference_pkr (counted less expected and the no-shift cash), note
inline constexpr const char* shift_closed = "shift_closed";
// session_id, shift_id (null: none open), method, amount_pkr
inline constexpr const char* prepaid_taken = "prepaid_taken";
// session_id, shift_id, method, billed_pkr (what it owed), amount_pkr (what was taken), reason
inline constexpr const char* session_settled = "session_settled";
// session_id, shift_id, owed_pkr, reason
inline constexpr const char* session_written_off = "session_written_off";
// session_id, shift_id, method, billed_pkr (what it owed), amount_pkr (what was taken), reason
inline constexpr const char* part_paid = "part_paid";
// paid_out_id, shift_id, kind, amount_pkr, reason
inline constexpr const char* paid_out = "paid_out";
// type (the frame: END_SESSION, LOCK), owed_since (when the act was stored), minutes_owed: what
// was done while the PC's agent was away, sent when it came back
inline constexpr const char* delivered_on_return = "delivered_on_return";
// Written before these names existed; their detail is plain text.
inline constexpr const char* connection_lost = "connection_lost";
inline constexpr const char* connection_back = "connection_back";
inline constexpr const char* settlement_note = "settlement_note";
inline constexpr const char* bypass_used = "bypass_used";
} // namespace audit_event

} // namespace zentavo::hub
