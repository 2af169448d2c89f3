#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace zentavo::hub {
class Database;
struct Settlement;
} // namespace zentavo::hub

namespace zentavo::viewmodel {
class DashboardModel;
class SessionActions;
struct TileState;
} // namespace zentavo::viewmodel

// What the web companion's JSON API answers, apart from HTTP: the state list, the package list
// and the actions on one PC.
namespace zentavo::web {

using Json = nlohmann::ordered_json;

// A required member that the request body lacks; what() is the member's name in single quotes
// ("'rate_pkr'"), the text the browser gets with status 400.
class MissingMember : public std::runtime_error {
public:
    explicit MissingMember(const std::string& name)
        : std::runtime_error("'" + name + "'") {}
};

// The action names a PC the registry does not hold; answered 404 with what().
class UnknownPc : public std::runtime_error {
public:
    explicit UnknownPc(std::int64_t pc_id)
        : std::runtime_error("PC " + std::to_string(pc_id) + " is not known to the hub") {}
};

// The action cannot be carried out in the PC's present state (no open session to extend, no
// agent connected to take the message); answered 409 with what().
class ActionConflict : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A request body as the JSON object the routes read. Throws core::ValueError, in plain words,
// for a body that is not JSON, holds a number too large to read or is not an object.
Json request_object(const std::string& body);

// The tile objects of the model's current tiles, in the model's order, each with the current
// currency symbol, as compact, ASCII-escaped JSON text: what GET /api/state sends.
std::string state_json(const viewmodel::DashboardModel& model);
// One tile object of that list, with the given currency symbol, as the same JSON text.
std::string tile_json(const viewmodel::TileState& tile, const std::string& currency);

// The active packages as objects with id, name, minutes and price_pkr.
Json packages_payload(const hub::Database& store);

// Whether the phone may see the day's takings: the web_show_takings setting, on unless it is "0".
bool takings_shown(const hub::Database& store);

// Who is logged in and what the page may show them: {"user":..., "show_takings":true|false}.
Json me_payload(const hub::Database& store, const std::string& user);

// The hub's local day at `now` so far: {"day":"YYYY-MM-DD", "takings_pkr", "sessions",
// "in_progress_pkr", "currency", "billed_pkr", "discounts_pkr", "written_off_pkr",
// "taken_by_method":{method: amount}, "owed_pkr"}: the report's takings for the day (the money
// taken today is takings_pkr), the count of the sessions that ended today, and the money in
// progress the dashboard header's.
Json today_payload(const hub::Database& store, const viewmodel::DashboardModel& model, double now);

// What "end" answers: {"ok":true, "amount_pkr", "prepaid_pkr", "extensions_pkr",
// "to_collect_pkr", "billed_minutes" (whole minutes the bill counts), "time_up", "note"}, or
// {"ok":true, "amount_pkr":null} when nothing ended.
Json settlement_json(const std::optional<hub::Settlement>& settled);

// Runs one action ("start", "end", "extend", "lock", "unlock", "message", "approve_request",
// "deny_request") on the PC with the body's members as parameters and returns the answer object.
// Throws core::ValueError for an unknown action, a bad parameter (a mode other than exactly
// "rate", "package" or "prepaid"; a number that is a fraction, a boolean or past 64 bits) or an
// engine refusal, MissingMember for a missing parameter, ActionConflict for an extension without
// an open session, a message that reached no agent, a denial when the PC has no pending request
// ("PC 3 has no pending request") or an approval the engine cannot carry out (the engine's
// reason: "PC 3 has no pending request: its session ended"), and hub::NotConnected (a
// core::ValueError) for a command that needs the PC's agent. "approve_request" grants the minutes
// the customer asked for, "deny_request" drops the request; both answer {"ok":true}. "end" answers
// the settlement: the amount, what was prepaid, what the extensions add, what is left to collect,
// whether the time was up and a note when the bill is incomplete; {"ok":true, "amount_pkr":null}
// without an open session.
Json dispatch(const viewmodel::SessionActions& actions, std::int64_t pc_id,
              const std::string& action, const Json& params);

// A parameter as text: a JSON text as it is, anything else as its compact JSON.
std::string as_text(const Json& value);
// The member `name` of `params` as a number: a JSON whole number (30 or 30.0) or a text holding
// one. A fraction, a boolean, null, a list or an object is refused, and so is a number past 64
// bits, each quoting the value as sent; a missing member throws MissingMember.
std::int64_t required_number(const Json& params, const char* name);

// A yes/no parameter: a JSON boolean, the numbers 0 and 1, or the texts "true", "false", "1" and
// "0" (any letter case, blanks around allowed). Anything else throws core::ValueError naming
// the member, so that a "false" is never taken for a yes.
bool yes_or_no(const Json& value, const std::string& name);

} // namespace zentavo::web
