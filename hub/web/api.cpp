/*
 * Turns JSON request bodies into calls on the session actions, and tiles, packages, takings and
 * settlements into JSON answers. The body from request_object goes to dispatch, whose branches
 * read their parameters before calling the action, so a refused parameter leaves the PC as it was.
 * Refusals travel as exceptions whose type tells a bad value, a missing member and a conflict with
 * the PC's state apart. The state list takes another path: its tiles are appended straight to one
 * string, in bytes that have to match the library's own dump. Nothing is kept here between calls.
 */
#include "hub/web/api.h"

#include "core/constants.h"
#include "core/errors.h"
#include "core/formatting.h"
#include "hub/common/local_time.h"
#include "hub/common/text.h"
#include "hub/common/whole_number.h"
#include "hub/reports/revenue_report.h"
#include "hub/reports/takings.h"
#include "hub/sessions/session_engine.h"
#include "hub/store/database.h"
#include "hub/store/pc_label.h"
#include "hub/viewmodel/actions.h"
#include "hub/viewmodel/model.h"

#include <QDate>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace zentavo::web {

namespace {

// A JSON text or number exactly as the compact, ASCII-escaped dump writes it.
std::string json_text(const Json& value) {
    // Indent -1 puts everything on one line and the last argument escapes non-ASCII characters.
    // The library's default error handling throws on invalid UTF-8 instead of replacing it.
    return value.dump(-1, ' ', true);
}

// The result refers into `params`, so it must not outlive that object.
const Json& required(const Json& params, const char* name) {
    const auto found = params.find(name);
    if (found == params.end())
        throw MissingMember(name);
    return *found;
}

// The start's billing mode, exactly one of the three; an absent one means "rate".
std::string billing_mode(const Json& params) {
    const auto found = params.find("mode");
    if (found == params.end())
        return core::MODE_RATE;
    // The type is tested before get, which would throw the library's own type error for a number
    // or a list. The comparison is exact: "Rate" and an empty text are refused, and so is an
    // explicit null, which does not count as absent.
    for (const char* mode : {core::MODE_RATE, core::MODE_PACKAGE, core::MODE_PREPAID})
        if (found->is_string() && found->get<std::string>() == mode)
            return mode;
    throw core::ValueError("mode must be \"rate\", \"package\" or \"prepaid\", got " +
                           json_text(*found));
}

Json ok() {
    return Json{{"ok", true}};
}

std::string lower_trimmed(const std::string& text) {
    std::string word = hub::trimmed(text);
    // The parameter is unsigned char because std::tolower is undefined for the negative values
    // that a plain char may hold.
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word;
}

} // namespace

Json request_object(const std::string& body) {
    Json parsed;
    // Both parser exceptions become core::ValueError, so that callers handle a malformed body like
    // any other bad value.
    try {
        parsed = Json::parse(body);
    } catch (const Json::parse_error&) {
        throw core::ValueError("the request body is not valid JSON");
    } catch (const Json::out_of_range&) { // a number beyond a double: 1e999
        throw core::ValueError("the request body holds a number too large to read");
    }
    if (!parsed.is_object())
        throw core::ValueError("the request body must be a JSON object");
    return parsed;
}

std::int64_t required_number(const Json& params, const char* name) {
    const Json& value = required(params, name);
    const std::string what(name);
    // This must come before the integer branch: the library stores a large positive number as
    // unsigned, and reading 9223372036854775808 as int64 would silently turn it negative. An
    // integer too long even for uint64 is parsed as a double and is caught by the range check
    // further down.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX)
        throw core::ValueError(what + " is out of range, got " + json_text(value));
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // A browser may send 30.0 for 30, so a double without a fraction passes: 30.0 gives 30,
        // 30.5 is refused. The range has to be checked before the cast, because converting a
        // double that does not fit an int64 is undefined behaviour.
        const double number = value.get<double>();
        if (number != std::trunc(number))
            throw core::ValueError(what + " must be a whole number, got " + json_text(value));
        // 2^63 as a double: anything at or past it has no int64.
        if (!(std::fabs(number) < 9223372036854775808.0))
            throw core::ValueError(what + " is out of range, got " + json_text(value));
        return static_cast<std::int64_t>(number);
    }
    // A text without a usable whole number falls through to the final throw, where booleans, null,
    // lists and objects end up too.
    if (value.is_string()) {
        if (const auto number = hub::whole_number_in(value.get<std::string>()))
            return *number;
    }
    throw core::ValueError(what + " must be a whole number, got " + json_text(value));
}

std::string as_text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : json_text(value);
}

bool yes_or_no(const Json& value, const std::string& name) {
    if (value.is_boolean())
        return value.get<bool>();
    // The comparison is by value, so 1.0 counts as 1 and means yes, while 2 or 0.5 goes on to the
    // throw.
    if (value.is_number() && (value == 0 || value == 1))
        return value == 1;
    if (value.is_string()) {
        const std::string word = lower_trimmed(value.get<std::string>());
        if (word == "true" || word == "1")
            return true;
        if (word == "false" || word == "0")
            return false;
    }
    throw core::ValueError(name + " must be true or false, got " + json_text(value));
}

namespace {

// The state answer's values are written without building a JSON value for each: the state is
// asked for every two seconds by every browser, and a dump per value (a serializer and a string
// each time) was a quarter of an answer's cost. Each writer gives the bytes the library's dump
// would give.

void append_text(std::string& out, const std::string& text) {
    // Printable ASCII other than the quote and the backslash stands as it is; anything else
    // (escapes, other characters, invalid UTF-8, which throws) goes through the library.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        // The test holds whether char is signed or not: a byte of 0x80 or more is either negative,
        // so below the space, or above '~'. Control characters and DEL fall outside the range as
        // well.
        return c >= ' ' && c <= '~' && c != '"' && c != '\\';
    });
    if (!plain) {
        out += json_text(text);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

// The longest value, -9223372036854775808, has 20 characters, so the buffer always suffices and
// the error code needs no check. std::to_chars writes no terminator; the returned pointer marks
// the end.
void append_integer(std::string& out, std::int64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The share rounded to 3 decimal places. A whole number of thousandths from 0 to 1000 prints in
// its shortest form, which the library writes as "0.0", "1.0" or "0." and at most three digits.
void append_progress(std::string& out, double progress) {
    // For example 0.4567 becomes 456.7, rounds to 457 and is written as 0.457.
    const double thousandths = std::round(progress * 1000.0);
    // The range test is negated so that NaN, which fails every comparison, takes the library's
    // path too. The sign bit catches -0.0, which -0.0001 rounds to and which the library writes
    // with its minus sign.
    if (!(thousandths >= 0.0 && thousandths <= 1000.0) || std::signbit(thousandths)) {
        out += json_text(thousandths / 1000.0);
        return;
    }
    const int whole = static_cast<int>(thousandths);
    if (whole == 0 || whole == 1000) {
        out += whole == 0 ? "0.0" : "1.0";
        return;
    }
    // The digits keep their leading zeros and lose the trailing ones: 250 gives "250" and then
    // 0.25, while 50 gives "050" and then 0.05. The loop below stops in time because `whole` is
    // not 0 here, so at least one digit is not '0'.
    char digits[3] = {char('0' + whole / 100), char('0' + whole / 10 % 10), char('0' + whole % 10)};
    std::size_t length = 3;
    while (digits[length - 1] == '0')
        --length;
    out += "0.";
    out.append(digits, length);
}

// ,"name":true or ,"name":false
void append_flag(std::string& out, const char* name, bool value) {
    out += ",\"";
    out += name;
    out += value ? "\":true" : "\":false";
}

void append_integer_or_null(std::string& out, const std::optional<std::int64_t>& value) {
    if (value)
        append_integer(out, *value);
    else
        out += "null";
}

void append_text_or_null(std::string& out, const std::optional<std::string>& text) {
    if (text)
        append_text(out, *text);
    else
        out += "null";
}

// Empty text stands for "none" in the tile's text members that JSON gives as null.
void append_text_or_null(std::string& out, const std::string& text) {
    if (text.empty())
        out += "null";
    else
        append_text(out, text);
}

// `currency` is the symbol already written as JSON text: it is the same in every tile.
void append_tile_json(std::string& out, const viewmodel::TileState& tile,
                      const std::string& currency) {
    // Names and punctuation are written by hand, so a new member needs its own leading comma, and
    // its value must go through one of the writers above to be escaped. append_flag already brings
    // its comma.
    out += "{\"pc_id\":";
    append_integer(out, tile.pc_id);
    out += ",\"number\":";
    append_integer_or_null(out, tile.pc_number);
    out += ",\"name\":";
    append_text_or_null(out, tile.name);
    out += ",\"label\":";
    append_text(out, hub::pc_label(tile.pc_id, tile.pc_number, tile.name));
    out += ",\"status\":";
    append_text(out, tile.status);
    out += ",\"remaining_seconds\":";
    // Truncation drops the part second: 59.9 is sent as 59, and anything under one second as 0.
    append_integer(out, static_cast<std::int64_t>(std::trunc(tile.remaining_seconds)));
    out += ",\"cost_pkr\":";
    append_integer(out, tile.cost_pkr);
    out += ",\"rate_pkr\":";
    append_integer(out, tile.rate_pkr);
    out += ",\"progress\":";
    append_progress(out, tile.progress);
    out += ",\"currency\":";
    // Appended raw, since it already carries its quotes and escapes; passing it through
    // append_text would quote it twice.
    out += currency;
    append_flag(out, "connected", tile.connected);
    append_flag(out, "registered", tile.registered);
    out += ",\"mode\":";
    append_text_or_null(out, tile.mode);
    append_flag(out, "connection_lost", tile.connection_lost);
    append_flag(out, "operator_locked", tile.operator_locked);
    append_flag(out, "time_up", tile.time_up);
    out += ",\"error\":";
    append_text_or_null(out, tile.error);
    out += ",\"package_name\":";
    append_text_or_null(out, tile.package_name);
    out += ",\"prepaid_pkr\":";
    append_integer_or_null(out, tile.prepaid_pkr);
    out += ",\"started_at\":";
    append_integer_or_null(out, tile.started_at);
    out += ",\"request_minutes\":";
    append_integer_or_null(out, tile.request_minutes);
    out += ",\"requested_at\":";
    append_integer_or_null(out, tile.requested_at);
    out += '}';
}

} // namespace

std::string tile_json(const viewmodel::TileState& tile, const std::string& currency) {
    std::string symbol;
    // append_tile_json expects the symbol as finished JSON text, so it is encoded first, as
    // state_json does once for its whole list.
    append_text(symbol, currency);
    std::string out;
    append_tile_json(out, tile, symbol);
    return out;
}

std::string state_json(const viewmodel::DashboardModel& model) {
    const std::vector<viewmodel::TileState> tiles = model.tile_states();
    std::string currency;
    append_text(currency, core::current_symbol());
    std::string out = "[";
    // 380 bytes per tile is only an estimate that spares reallocations; longer tiles still fit,
    // because the string grows.
    out.reserve(2 + tiles.size() * 380);
    for (const viewmodel::TileState& tile : tiles) {
        // More than the opening bracket means that a tile has been written, so a comma is due. No
        // tiles at all give "[]".
        if (out.size() > 1)
            out += ',';
        append_tile_json(out, tile, currency);
    }
    return out + "]";
}

Json packages_payload(const hub::Database& store) {
    Json packages = Json::array();
    for (const hub::Package& package : store.list_packages(true))
        packages.push_back({{"id", package.id},
                            {"name", package.name},
                            {"minutes", package.minutes},
                            {"price_pkr", package.price_pkr}});
    return packages;
}

bool takings_shown(const hub::Database& store) {
    return store.get_setting("web_show_takings", "1") != "0";
}

Json me_payload(const hub::Database& store, const std::string& user) {
    return Json{{"user", user}, {"show_takings", takings_shown(store)}};
}

Json today_payload(const hub::Database& store, const viewmodel::DashboardModel& model, double now) {
    // The day is the hub's local calendar day, so the figures start again at local midnight, not
    // at midnight UTC.
    const hub::LocalDateTime local = hub::to_local(now);
    const QDate today(local.year, local.month, local.day);
    const auto [start, end] = hub::day_range(today);
    const hub::ReportSummary ended = store.revenue_summary(start, end);
    const hub::Takings takings = hub::build_takings(store, start, end, ended.revenue_pkr);
    // Created as an object outright: a default Json is null, and a day without payments would then
    // send null instead of {}.
    Json by_method = Json::object();
    for (const auto& [method, taken] : takings.taken_by_method)
        by_method[method] = taken;
    return Json{
        {"day", today.toString(Qt::ISODate).toStdString()},
        {"takings_pkr", takings.taken_pkr},
        {"sessions", ended.sessions},
        {"in_progress_pkr", viewmodel::summarize_tiles(model.tile_states()).in_progress_pkr},
        {"currency", core::current_symbol()},
        {"billed_pkr", takings.billed_pkr},
        {"discounts_pkr", takings.discounts_pkr},
        {"written_off_pkr", takings.written_off_pkr},
        {"taken_by_method", std::move(by_method)},
        {"owed_pkr", takings.owed_pkr}};
}

Json settlement_json(const std::optional<hub::Settlement>& settled) {
    // No settlement is a normal answer, not an error. The null amount lets the page tell "nothing
    // ended" from a session that ended with a bill of 0.
    if (!settled)
        return Json{{"ok", true}, {"amount_pkr", nullptr}};
    // Minutes are rounded half away from zero, so 12.5 is sent as 13, and an empty note becomes
    // null.
    return Json{{"ok", true},
                {"amount_pkr", settled->amount_pkr},
                {"prepaid_pkr", settled->prepaid_pkr},
                {"extensions_pkr", settled->extensions_pkr},
                {"locked_unbilled_minutes", settled->locked_unbilled_minutes},
                {"to_collect_pkr", settled->to_collect_pkr},
                {"billed_minutes", static_cast<std::int64_t>(std::round(settled->billed_minutes))},
                {"time_up", settled->time_up},
                {"note", settled->note.empty() ? Json(nullptr) : Json(settled->note)}};
}

// Action names are compared exactly, so "Start" is unknown. Exceptions from the actions pass
// through to the caller, except in "approve_request".
Json dispatch(const viewmodel::SessionActions& actions, std::int64_t pc_id,
              const std::string& action, const Json& params) {
    if (action == "start") {
        const std::string mode = billing_mode(params);
        if (mode == core::MODE_PACKAGE) {
            // Parameters are read into locals first because C++ leaves the evaluation order of
            // call arguments open. This way a body with several members missing always names the
            // same one: package_id before rate_pkr here, and minutes, then rate_pkr, then
            // prepaid_amount for a prepaid start.
            const std::int64_t package_id = required_number(params, "package_id");
            actions.start_package(pc_id, package_id, required_number(params, "rate_pkr"));
        } else if (mode == core::MODE_PREPAID) {
            const std::int64_t minutes = required_number(params, "minutes");
            const std::int64_t rate = required_number(params, "rate_pkr");
            actions.start_prepaid(pc_id, minutes, rate, required_number(params, "prepaid_amount"));
        } else {
            const std::int64_t minutes = required_number(params, "minutes");
            actions.start_rate(pc_id, minutes, required_number(params, "rate_pkr"));
        }
        return ok();
    }
    if (action == "end") {
        return settlement_json(actions.settle(pc_id));
    }
    if (action == "extend") {
        // The minutes are read before the session is looked at, so a bad number is reported as
        // such even when no session is open.
        if (!actions.extend(pc_id, required_number(params, "minutes")))
            throw ActionConflict("PC " + std::to_string(pc_id) + " has no open session to extend");
        return ok();
    }
    if (action == "deny_request") {
        // Asked first because the denial's own outcome is not looked at here; without this check,
        // a PC with nothing pending would be answered with ok.
        if (!actions.has_pending_request(pc_id))
            throw ActionConflict("PC " + std::to_string(pc_id) + " has no pending request");
        actions.deny_request(pc_id);
        return ok();
    }
    if (action == "approve_request") {
        // The engine says why a request is not there (its session ended, it was denied...).
        try {
            // Every core::ValueError from this call becomes a conflict, hub::NotConnected
            // included, since it derives from that class.
            actions.approve_request(pc_id);
        } catch (const core::ValueError& error) {
            // The request went with its session or its agent: the PC's state, not the request.
            throw ActionConflict(error.what());
        }
        return ok();
    }
    if (action == "lock") {
        actions.lock(pc_id);
        return ok();
    }
    if (action == "unlock") {
        actions.unlock(pc_id);
        return ok();
    }
    if (action == "message") {
        const auto text = params.find("text");
        const auto speak = params.find("speak");
        // The end check comes first, so an absent member means not spoken and is never
        // dereferenced. A member that is present must be a proper yes or no; an explicit null is
        // refused.
        const bool spoken = speak != params.end() && yes_or_no(*speak, "speak");
        // A missing text is passed on as an empty one, and a number such as 42 is sent as "42". A
        // false result means that no agent took the message, which must not be answered with ok.
        if (!actions.message(pc_id, text == params.end() ? "" : as_text(*text), spoken))
            throw ActionConflict("PC " + std::to_string(pc_id) +
                                 " is not connected; the message was not delivered");
        return ok();
    }
    throw core::ValueError("unknown action: " + action);
}

} // namespace zentavo::web
