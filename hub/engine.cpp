/*
 * Runs the sessions of the PCs: starting, ending and extending one reads the open session from the
 * store, works out minutes and money, writes the result and then tells the agent through _send.
 * Agent messages come in through handle_agent_message, where a request for more time is either
 * approved or left in pending_requests_. An approved request does not run at once but is queued on
 * the event loop, where it takes the same path through extend_session as any other extension.
 * Minutes too large to turn into seconds are refused before the first write, so that such a
 * refusal leaves the store as it was.
 */
#include "hub/engine.h"

#include "core/billing.h"
#include "core/constants.h"
#include "core/errors.h"
#include "hub/db.h"
#include "hub/server.h"

#include <QTimer>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

namespace zentavo::hub {

namespace {

constexpr const char* SOURCE_CUSTOMER = "customer";
constexpr const char* EVENT_BYPASS_USED = "bypass_used";

// A REQUEST_EXTEND's minutes: 0 when missing, a number truncated toward zero, or a text holding
// a whole number. Anything else is faulty agent input.
std::int64_t requested_minutes(const core::Payload& payload) {
    const auto found = payload.find("minutes");
    if (found == payload.end())
        return 0;
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    if (found->is_number_float()) {
        // 2.9 gives 2 and -0.5 gives 0. NaN and the infinities fail the range test below and so
        // end in the error at the bottom.
        const double truncated = std::trunc(found->get<double>());
        // Beyond this a double no longer converts to a 64-bit integer.
        if (std::fabs(truncated) < 9.2e18)
            return static_cast<std::int64_t>(truncated);
    } else if (found->is_string()) {
        return parse_whole_number(found->get<std::string>());
    }
    throw core::ValueError("minutes must be a whole number, got " + found->dump(-1, ' ', true));
}

std::string bypass_by(const core::Payload& payload) {
    const auto found = payload.find("by");
    if (found == payload.end())
        return "";
    // A value that is not text is kept as one line of JSON with non-ASCII characters escaped, so a
    // number 7 is recorded as "7" and the report is not lost.
    return found->is_string() ? found->get<std::string>() : found->dump(-1, ' ', true);
}

// START_SESSION and EXTEND carry the time in seconds too: minutes whose seconds would not fit in
// 64 bits are refused before anything is stored.
std::int64_t seconds_of(std::int64_t minutes) {
    // The division rounds down to 153722867280912930, the most minutes whose seconds still fit.
    // The test comes before the multiplication because signed overflow is undefined in C++.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 60;
    if (minutes > limit || minutes < -limit)
        throw core::ValueError("minutes out of range, got " + std::to_string(minutes));
    return minutes * 60;
}

// An absent value stays absent instead of turning into 0, so that the billing terms can tell a
// missing price from a price of 0.
std::optional<double> as_real(std::optional<std::int64_t> value) {
    if (!value)
        return std::nullopt;
    return static_cast<double>(*value);
}

} // namespace

double system_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::int64_t parse_whole_number(const std::string& text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    const std::size_t last = text.find_last_not_of(blanks);
    if (first != std::string::npos) {
        std::string_view digits(text.data() + first, last - first + 1);
        // from_chars takes a minus sign but no plus, so one leading plus is dropped: "+15" reads
        // as 15. In "+-5" the plus stays and the text is refused.
        if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-')
            digits.remove_prefix(1);
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(digits.begin(), digits.end(), value);
        // Both tests are needed: the error code catches overflow and text without digits, the end
        // position catches trailing characters, as in "12.5", where reading stops at the point.
        if (error == std::errc() && end == digits.end())
            return value;
    }
    throw core::ValueError("invalid whole number: '" + text + "'");
}

// Throws when the stored step is not a whole number. Ending and extending a session read the
// rounding before they write, so they then fail with nothing stored.
Rounding read_rounding(const Database& store) {
    return {.step = parse_whole_number(store.get_setting("rounding_step", "10")),
            .mode = store.get_setting("rounding_mode", "nearest")};
}

// The amount is worked out from the figures saved with the session, not from the package or PC as
// they are now, so a later price change leaves an open session's bill alone.
std::int64_t session_bill(const Session& session, double used_minutes, const Rounding& rounding) {
    core::BillingTerms terms;
    terms.package_minutes = as_real(session.package_minutes);
    terms.package_price = as_real(session.package_price);
    terms.step = rounding.step;
    terms.rounding = rounding.mode;
    terms.prepaid_amount = as_real(session.prepaid_amount);
    return core::session_amount(session.mode, used_minutes, static_cast<double>(session.rate_pkr),
                                terms);
}

// Only references to the store and the server are kept, so both must outlive the engine. An empty
// clock function is replaced by the system clock, as calling an empty one would throw.
SessionEngine::SessionEngine(Database& store, HubServer& server, std::function<double()> now)
    : store_(store)
    , server_(server)
    , now_(now ? std::move(now) : std::function<double()>(system_now)) {}

Session SessionEngine::start_session(std::int64_t pc_id, const SessionStart& start) {
    if (store_.get_active_session(pc_id))
        throw core::ValueError("PC " + std::to_string(pc_id) + " already has an active session");
    std::int64_t minutes = start.minutes;
    std::optional<std::int64_t> package_minutes = start.package_minutes;
    std::optional<std::int64_t> package_price = start.package_price;
    // A package can come by id or as bare package_minutes. With an id it must exist and be active,
    // and figures given by the caller win over it: for a package of 120 minutes at 200, a given
    // price of 150 yields 120 minutes at 150.
    if (start.mode == core::MODE_PACKAGE) {
        if (!start.package_id && !start.package_minutes)
            throw core::ValueError("package mode requires a package_id");
        if (start.package_id) {
            const std::optional<Package> package = store_.get_package(*start.package_id);
            if (!package || !package->active)
                throw core::ValueError("Package " + std::to_string(*start.package_id) +
                                       " is not available");
            if (minutes == 0)
                minutes = package->minutes;
            package_minutes = package_minutes.value_or(package->minutes);
            package_price = package_price.value_or(package->price_pkr);
        }
    }
    // The given rate comes first, then the PC's own, then the setting. An explicit 0 counts as
    // given, and the setting is read only when the store has no such PC.
    std::int64_t rate_pkr = 0;
    if (start.rate_pkr)
        rate_pkr = *start.rate_pkr;
    else if (const std::optional<PC> pc = store_.get_pc(pc_id))
        rate_pkr = pc->default_rate_pkr;
    else
        rate_pkr = parse_whole_number(store_.get_setting("default_rate_pkr", "100"));
    // Must stay ahead of create_session: it throws for minutes out of range, and no session may
    // exist by then.
    const std::int64_t seconds = seconds_of(minutes);

    Session session =
        store_.create_session(pc_id, start.mode, now_(), minutes, rate_pkr, start.package_id,
                              package_minutes, package_price, start.prepaid_amount);
    store_.set_pc_status(pc_id, core::STATUS_ACTIVE);
    // The result of the send is not looked at: a PC that is not connected still has its session in
    // the store.
    _send(
        pc_id, core::START_SESSION,
        {{"seconds", seconds}, {"minutes", minutes}, {"mode", start.mode}, {"rate_pkr", rate_pkr}});
    return session;
}

std::optional<std::int64_t> SessionEngine::end_session(std::int64_t pc_id) {
    const std::optional<Session> session = store_.get_active_session(pc_id);
    if (!session)
        return std::nullopt;
    // The clock is read once so that the stored end and the billed minutes agree. A start at 1000
    // and an end at 6400 give 90 minutes; a clock set back in between gives 0 instead of negative
    // time.
    const double ended_at = now_();
    // Not capped at the planned minutes: time past the allowance is billed too.
    const double used_minutes = std::max(0.0, (ended_at - session->started_at) / 60.0);
    std::int64_t amount = session_bill(*session, used_minutes, read_rounding(store_));
    // Rate and package bills already count the extension time; a prepaid amount does not.
    if (session->mode == core::MODE_PREPAID)
        amount += store_.total_extension_cost(session->id);
    store_.end_session(session->id, ended_at, used_minutes, amount);
    _send(pc_id, core::END_SESSION, {{"amount_pkr", amount}});
    return amount;
}

bool SessionEngine::extend_session(std::int64_t pc_id, std::int64_t minutes,
                                   const std::string& source) {
    const std::optional<Session> session = store_.get_active_session(pc_id);
    if (!session)
        return false;
    const Rounding rounding = read_rounding(store_);
    // Every extension is priced at the session's hourly rate, whatever the session's mode.
    core::BillingTerms terms;
    // Only the rounding is filled in. Package and prepaid terms stay unset because the price is
    // asked for in rate mode.
    terms.step = rounding.step;
    terms.rounding = rounding.mode;
    const std::int64_t cost = core::session_amount(core::MODE_RATE, static_cast<double>(minutes),
                                                   static_cast<double>(session->rate_pkr), terms);
    // Worked out before add_extension so that minutes out of range throw while nothing is stored
    // yet.
    const std::int64_t seconds = seconds_of(minutes);
    store_.add_extension(session->id, minutes, source, now_(), cost);
    _send(pc_id, core::EXTEND, {{"seconds", seconds}, {"minutes", minutes}});
    return true;
}

void SessionEngine::lock(std::int64_t pc_id) {
    // Here the frame goes out before the status is written, and the status is written whether or
    // not the PC was connected.
    _send(pc_id, core::LOCK);
    store_.set_pc_status(pc_id, core::STATUS_LOCKED);
}

void SessionEngine::unlock(std::int64_t pc_id) {
    _send(pc_id, core::UNLOCK);
    store_.set_pc_status(pc_id, core::STATUS_ACTIVE);
}

bool SessionEngine::send_message(std::int64_t pc_id, const std::string& text, bool speak) {
    return _send(pc_id, core::MESSAGE, {{"text", text}, {"speak", speak}});
}

void SessionEngine::handle_agent_message(std::int64_t pc_id, const core::Message& message) {
    if (message.type == core::REQUEST_EXTEND) {
        _request_extension(pc_id, message);
    } else if (message.type == core::BYPASS_USED) {
        const std::string by = bypass_by(message.payload);
        // Kept in memory before the audit write is tried, so the event survives a failing store.
        bypass_events_.push_back({.pc_id = pc_id, .by = by});
        try {
            store_.record_audit(now_(), pc_id, EVENT_BYPASS_USED, by);
        } catch (const std::exception&) {
            // The report is kept in bypass_events; a failed audit write must not end the agent.
        }
    }
}

void SessionEngine::_request_extension(std::int64_t pc_id, const core::Message& message) {
    // Throws for faulty input, and the error passes through handle_agent_message to its caller.
    const std::int64_t minutes = requested_minutes(message.payload);
    // A request without minutes counts as 0 and is dropped here without an answer, as are negative
    // ones.
    if (minutes <= 0)
        return;
    // Otherwise the request waits for a decision. The map holds one entry per PC, so a newer
    // request replaces the older one.
    if (_auto_approves(minutes))
        _extend_later(pc_id, minutes);
    else
        pending_requests_[pc_id] = minutes;
}

bool SessionEngine::_auto_approves(std::int64_t minutes) const {
    if (store_.get_setting("auto_approve", "0") != "1")
        return false;
    const std::string cap = store_.get_setting("auto_approve_cap", "");
    try {
        // The cap itself is still approved: with "30", a request for 30 passes and one for 31
        // waits. A cap of 0 approves nothing, as requests are above 0 here.
        return minutes <= parse_whole_number(cap);
    } catch (const core::ValueError&) {
        return true; // empty text or anything but a whole number means no cap
    }
}

void SessionEngine::_extend_later(std::int64_t pc_id, std::int64_t minutes) {
    // Counted before it is queued, so running_tasks covers the waiting time too.
    ++running_tasks_;
    // Queued so that the agent server's read loop never waits for the extension's write.
    QTimer::singleShot(0, this, [this, pc_id, minutes] {
        try {
            // The session may have ended while this was queued. The call then returns false and
            // the request lapses.
            extend_session(pc_id, minutes, SOURCE_CUSTOMER);
        } catch (...) {
            // An exception must not escape into Qt's event loop. A later success does not clear
            // the error kept here.
            last_task_error_ = std::current_exception();
        }
        // Reached after success and failure alike, because the handler above swallows the
        // exception.
        --running_tasks_;
    });
}

bool SessionEngine::_send(std::int64_t pc_id, std::string_view type, const core::Payload& payload) {
    return server_.send(pc_id, type, payload);
}

} // namespace zentavo::hub
