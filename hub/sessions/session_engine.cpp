#include "hub/sessions/session_engine.h"

#include "core/billing.h"
#include "core/constants.h"
#include "core/errors.h"
#include "hub/agents/agent_server.h"
#include "hub/audit/audit_record.h"
#include "hub/common/whole_number.h"
#include "hub/store/database.h"
#include "hub/store/session_owed.h"
#include "hub/till/till.h"

#include <QTimer>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

namespace zentavo::hub {

namespace {

constexpr const char* SOURCE_ADMIN = "admin";
constexpr const char* SOURCE_CUSTOMER = "customer";

// What a start agreed to, as the audit log keeps it: the terms the bill will be made from.
nlohmann::ordered_json start_terms(const Session& session, const std::optional<Package>& package) {
    nlohmann::ordered_json terms = {{"session_id", session.id},
                                    {"mode", session.mode},
                                    {"minutes", session.planned_minutes},
                                    {"rate_pkr", session.rate_pkr}};
    if (session.mode == core::MODE_PACKAGE) {
        terms["package_id"] = session.package_id ? nlohmann::ordered_json(*session.package_id)
                                                 : nlohmann::ordered_json(nullptr);
        terms["package_name"] =
            package ? nlohmann::ordered_json(package->name) : nlohmann::ordered_json(nullptr);
        terms["package_price"] = session.package_price.value_or(0);
    } else if (session.mode == core::MODE_PREPAID) {
        terms["prepaid_amount"] = session.prepaid_amount.value_or(0);
    }
    return terms;
}

// A REQUEST_EXTEND's minutes: 0 when missing, a number truncated toward zero, or a text holding
// a whole number. Anything else is faulty agent input.
std::int64_t requested_minutes(const core::Payload& payload) {
    const auto found = payload.find("minutes");
    if (found == payload.end())
        return 0;
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    if (found->is_number_float()) {
        const double truncated = std::trunc(found->get<double>());
        // Beyond this a double no longer converts to a 64-bit integer.
        if (std::fabs(truncated) < 9.2e18)
            return static_cast<std::int64_t>(truncated);
    } else if (found->is_string()) {
        return parse_whole_number(found->get<std::string>());
    }
    throw core::ValueError("minutes must be a whole number, got " + found->dump(-1, ' ', true));
}

// Why a request went when its session ended, as an approval that comes after it is told.
constexpr const char* REQUEST_SESSION_ENDED = "its session ended";

// A session's allowance (its planned minutes and every extension) stays within a day.
void check_allowance(const Session& session, std::int64_t extended_minutes, std::int64_t minutes) {
    const std::int64_t allowance = session.planned_minutes + extended_minutes;
    if (allowance + minutes > core::MAX_SESSION_MINUTES)
        throw core::ValueError("a session may last at most " +
                               std::to_string(core::MAX_SESSION_MINUTES) + " minutes: it has " +
                               std::to_string(allowance) + ", and " + std::to_string(minutes) +
                               " more would make " + std::to_string(allowance + minutes));
}

std::string bypass_by(const core::Payload& payload) {
    const auto found = payload.find("by");
    if (found == payload.end())
        return "";
    return found->is_string() ? found->get<std::string>() : found->dump(-1, ' ', true);
}

} // namespace

NotConnected::NotConnected(std::int64_t pc_id)
    : core::ValueError("PC " + std::to_string(pc_id) + " is not connected") {}

SessionEngine::SessionEngine(Database& store, AgentServer& server, std::function<double()> now)
    : SessionEngine(store, server, clocks_from(std::move(now))) {}

SessionEngine::SessionEngine(Database& store, AgentServer& server, Clocks clocks)
    : store_(store)
    , server_(server)
    , clocks_(std::move(clocks))
    , now_(clocks_.wall) {
    for (const StoredRequest& request : store_.open_extension_requests())
        pending_requests_[request.pc_id] = {.session_id = request.session_id,
                                            .minutes = request.minutes};
    server_.on_presence = [this](std::int64_t pc_id, bool connected) {
        _presence_changed(pc_id, connected);
    };
}

SessionEngine::~SessionEngine() {
    server_.on_presence = nullptr;
}

double SessionEngine::elapsed_seconds(const Session& session) const {
    if (session.ended_at)
        return std::max(0.0, *session.ended_at - session.started_at);
    const double steady = clocks_.steady();
    const auto [running, first_seen] = running_.try_emplace(
        session.id,
        RunningSince{.elapsed_s = std::max(0.0, now_() - session.started_at), .steady = steady});
    return running->second.elapsed_s + std::max(0.0, steady - running->second.steady);
}

SessionUse SessionEngine::_use_of(const Session& session) const {
    return session_use(store_, session, elapsed_seconds(session));
}

Session SessionEngine::start_session(std::int64_t pc_id, const SessionStart& start,
                                     const Actor& actor,
                                     const std::function<void(const Session&)>& stored_with) {
    require_open_shift(store_);
    core::check_mode(start.mode);
    if (store_.get_active_session(pc_id))
        throw core::ValueError("PC " + std::to_string(pc_id) + " already has an active session");
    std::int64_t minutes = start.minutes;
    std::optional<std::int64_t> package_minutes = start.package_minutes;
    std::optional<std::int64_t> package_price = start.package_price;
    std::optional<Package> package;
    if (start.mode == core::MODE_PACKAGE) {
        if (!start.package_id && !start.package_minutes)
            throw core::ValueError("package mode requires a package_id");
        if (start.package_id) {
            package = store_.get_package(*start.package_id);
            if (!package || !package->active)
                throw core::ValueError("Package " + std::to_string(*start.package_id) +
                                       " is not available");
            if (minutes == 0)
                minutes = package->minutes;
            package_minutes = package_minutes.value_or(package->minutes);
            package_price = package_price.value_or(package->price_pkr);
        }
        core::check_package(*package_minutes, package_price.value_or(0));
    }
    std::int64_t rate_pkr = 0;
    if (start.rate_pkr)
        rate_pkr = *start.rate_pkr;
    else if (const std::optional<PC> pc = store_.get_pc(pc_id))
        rate_pkr = pc->default_rate_pkr;
    else
        rate_pkr = parse_whole_number(store_.get_setting("default_rate_pkr", "100"));
    // A package brings its own minutes; the other modes sell time and start with some.
    if (start.mode == core::MODE_PACKAGE)
        core::check_minutes(minutes);
    else
        core::check_whole_number("minutes", minutes, 1, core::MAX_SESSION_MINUTES);
    core::check_rate(rate_pkr);
    if (start.prepaid_amount)
        core::check_whole_number("prepaid amount", *start.prepaid_amount, 1, core::MAX_AMOUNT_PKR);
    _require_connected(pc_id);

    // Read together: the write's commit takes time that the session must not lose.
    const double started_at = now_();
    const double started_steady = clocks_.steady();
    Session session;
    store_.write_together([&] {
        store_.set_pc_status(pc_id, core::STATUS_ACTIVE);
        session = store_.create_session(pc_id, start.mode, started_at, minutes, rate_pkr,
                                        start.package_id, package_minutes, package_price,
                                        start.prepaid_amount);
        _record(pc_id, audit_event::session_started, actor, start_terms(session, package));
        if (stored_with)
            stored_with(session);
    });
    running_[session.id] = {.elapsed_s = 0.0, .steady = started_steady};
    _send(pc_id, core::START_SESSION,
          {{"seconds", minutes * 60},
           {"minutes", minutes},
           {"mode", start.mode},
           {"rate_pkr", rate_pkr}});
    return session;
}

std::optional<Settlement> SessionEngine::settle_session(
    std::int64_t pc_id, const Actor& actor,
    const std::function<void(const Session&, const Settlement&)>& stored_with) {
    const std::optional<Session> session = store_.get_active_session(pc_id);
    if (!session)
        return std::nullopt;
    require_open_shift(store_);
    const SessionUse use = _use_of(*session);
    // The stored span is the running time, whatever the wall clock did meanwhile.
    const double ended_at = session->started_at + use.used_minutes * 60.0;
    const BestBill bill = best_bill(*session, use, store_);
    const BestBill without_extensions =
        best_bill(*session, {.used_minutes = use.used_minutes}, store_);
    Settlement settlement{.amount_pkr = bill.amount_pkr,
                          .prepaid_pkr = prepaid_at_start(*session),
                          .extensions_pkr = std::max<std::int64_t>(
                              0, bill.amount_pkr - without_extensions.amount_pkr),
                          .used_minutes = use.used_minutes,
                          .billed_minutes = billed_minutes(*session, use),
                          .locked_unbilled_minutes = locked_unbilled_minutes(*session, use),
                          .time_up = use.used_minutes >= allowance_end_minutes(*session, use),
                          .note = bill.note};
    settlement.to_collect_pkr = owed_on_bill(*session, settlement.amount_pkr);

    const core::Payload end_frame = {{"amount_pkr", settlement.amount_pkr}};
    store_.write_together([&] {
        store_.end_session(session->id, ended_at, use.used_minutes, settlement.amount_pkr);
        store_.resolve_extension_request(pc_id, ended_at, REQUEST_SESSION_ENDED);
        _owe_if_away(pc_id, core::END_SESSION, end_frame);
        // All paid at the start: nothing is left for the till to settle.
        if (settlement.to_collect_pkr == 0)
            store_.mark_session_paid(session->id);
        _record(pc_id, audit_event::session_ended, actor,
                {{"session_id", session->id},
                 {"mode", session->mode},
                 {"used_minutes", use.used_minutes},
                 {"amount_pkr", settlement.amount_pkr},
                 {"to_collect_pkr", settlement.to_collect_pkr},
                 {"extensions_pkr", settlement.extensions_pkr},
                 {"locked_unbilled_minutes", settlement.locked_unbilled_minutes}});
        if (!settlement.note.empty())
            store_.record_audit(now_(), pc_id, audit_event::settlement_note,
                                "session " + std::to_string(session->id) + ": " + settlement.note,
                                {});
        if (stored_with)
            stored_with(*session, settlement);
    });
    running_.erase(session->id);
    pending_requests_.erase(pc_id);
    _send(pc_id, core::END_SESSION, end_frame);
    return settlement;
}

std::optional<std::int64_t> SessionEngine::end_session(std::int64_t pc_id, const Actor& actor) {
    const std::optional<Settlement> settlement = settle_session(pc_id, actor);
    if (!settlement)
        return std::nullopt;
    return settlement->amount_pkr;
}

bool SessionEngine::extend_session(std::int64_t pc_id, std::int64_t minutes, const Actor& actor) {
    return _extend(pc_id, minutes, actor, false);
}

bool SessionEngine::_extend(std::int64_t pc_id, std::int64_t minutes, const Actor& actor,
                            bool requested) {
    const std::optional<Session> session = store_.get_active_session(pc_id);
    if (!session)
        return false;
    core::check_whole_number("minutes", minutes, 1, core::MAX_SESSION_MINUTES);
    check_allowance(*session, store_.total_extension_minutes(session->id), minutes);
    core::check_rate(session->rate_pkr);
    const Rounding rounding = read_rounding(store_);
    _require_connected(pc_id);
    const std::int64_t cost = extension_price(rounding, session->rate_pkr, minutes);
    const char* source = actor.origin == Origin::auto_approve ? SOURCE_CUSTOMER : SOURCE_ADMIN;
    // Only a prepaid bill adds the price; other sessions bill the time as played, so the audit
    // row claims nothing it may never add.
    const bool priced = session->mode == core::MODE_PREPAID;
    nlohmann::ordered_json extension = {
        {"session_id", session->id}, {"minutes", minutes}, {"cost_pkr", priced ? cost : 0}};
    if (!priced) {
        extension["billed_as_played"] = true;
        extension["rate_pkr"] = session->rate_pkr;
    }
    if (requested)
        extension["requested"] = true;
    const double granted_after_s = elapsed_seconds(*session);
    store_.write_together([&] {
        store_.add_extension(session->id, minutes, source, now_(), cost, granted_after_s);
        _record(pc_id, audit_event::session_extended, actor, extension);
        if (requested)
            store_.resolve_extension_request(pc_id, now_(), "it was approved");
    });
    _send(pc_id, core::EXTEND, {{"seconds", minutes * 60}, {"minutes", minutes}});
    return true;
}

void SessionEngine::lock(std::int64_t pc_id, const Actor& actor) {
    // An agent that went during a session is locked when it comes back; a PC with neither an
    // agent nor a session has nothing to lock.
    if (!server_.connections().contains(pc_id) && !store_.get_active_session(pc_id))
        throw NotConnected(pc_id);
    store_.write_together([&] {
        _set_status(pc_id, core::STATUS_LOCKED, audit_event::pc_locked, actor);
        _owe_if_away(pc_id, core::LOCK, core::Payload::object());
    });
    _send(pc_id, core::LOCK);
}

void SessionEngine::unlock(std::int64_t pc_id, const Actor& actor) {
    _require_connected(pc_id);
    _set_status(pc_id, core::STATUS_ACTIVE, audit_event::pc_unlocked, actor);
    _send(pc_id, core::UNLOCK);
}

bool SessionEngine::send_message(std::int64_t pc_id, const std::string& text, bool speak,
                                 const Actor& actor) {
    core::check_message_length(text);
    const core::Payload message = {{"text", text}, {"speak", speak}};
    core::check_frame_fits(core::MESSAGE, message);
    if (!_send(pc_id, core::MESSAGE, message))
        return false;
    // Delivered already: a row the store refuses leaves a record missing, not a change undone
    // (the store's write_failure shows the operator).
    try {
        _record(pc_id, audit_event::message_sent, actor, {{"text", text}, {"spoken", speak}});
    } catch (const StoreWriteError&) {
    }
    return true;
}

void SessionEngine::handle_agent_message(std::int64_t pc_id, const core::Message& message) {
    if (message.type == core::REQUEST_EXTEND) {
        _request_extension(pc_id, message);
    } else if (message.type == core::BYPASS_USED) {
        _audit(pc_id, audit_event::bypass_used, bypass_by(message.payload), Actor::agent());
    }
}

void SessionEngine::approve_request(std::int64_t pc_id, const Actor& actor) {
    const auto found = pending_requests_.find(pc_id);
    if (found == pending_requests_.end()) {
        // Why the request went, when it was one of the session now open (or the PC has none).
        const std::optional<StoredRequest> gone = store_.last_resolved_request(pc_id);
        const std::optional<Session> open = store_.get_active_session(pc_id);
        const bool told = gone && gone->resolution && (!open || open->id == gone->session_id);
        throw core::ValueError("PC " + std::to_string(pc_id) + " has no pending request" +
                               (told ? ": " + *gone->resolution : ""));
    }
    const ExtensionRequest request = found->second;
    const std::optional<Session> session = store_.get_active_session(pc_id);
    if (!session || session->id != request.session_id) {
        _drop_request(pc_id, REQUEST_SESSION_ENDED);
        throw core::ValueError("PC " + std::to_string(pc_id) +
                               " has no pending request: " + REQUEST_SESSION_ENDED);
    }
    // Taken out only once stored (the extension resolves its row): an extension the store
    // refused stays in the inbox.
    try {
        _extend(pc_id, request.minutes, actor, true);
    } catch (const ConnectionBroken&) {
        pending_requests_.erase(pc_id); // stored, but the agent is gone
        throw;
    }
    pending_requests_.erase(pc_id);
}

void SessionEngine::deny_request(std::int64_t pc_id, const Actor& actor) {
    const auto found = pending_requests_.find(pc_id);
    if (found == pending_requests_.end())
        return;
    const ExtensionRequest request = found->second;
    // Stored first: a refused row leaves the request waiting in the inbox.
    store_.write_together([&] {
        _record(pc_id, audit_event::request_denied, actor,
                {{"session_id", request.session_id}, {"minutes", request.minutes}});
        store_.resolve_extension_request(pc_id, now_(), "it was denied");
    });
    pending_requests_.erase(pc_id);
}

void SessionEngine::_request_extension(std::int64_t pc_id, const core::Message& message) {
    const std::int64_t minutes = requested_minutes(message.payload);
    // Nothing to extend, or more than any one extension may add: the request is dropped.
    if (minutes <= 0 || minutes > core::MAX_SESSION_MINUTES)
        return;
    const std::optional<Session> session = store_.get_active_session(pc_id);
    if (!session)
        return;
    const ExtensionRequest request{.session_id = session->id, .minutes = minutes};
    if (_auto_approves(minutes)) {
        _drop_request(pc_id, "a newer request replaced it");
        _extend_later(pc_id, request);
    } else {
        _keep_request(pc_id, request);
    }
}

bool SessionEngine::_auto_approves(std::int64_t minutes) const {
    if (store_.get_setting("auto_approve", "0") != "1")
        return false;
    const std::string cap = store_.get_setting("auto_approve_cap", "");
    try {
        return minutes <= parse_whole_number(cap);
    } catch (const core::ValueError&) {
        return true; // empty text or anything but a whole number means no cap
    }
}

void SessionEngine::_extend_later(std::int64_t pc_id, ExtensionRequest request) {
    ++running_tasks_;
    // Queued so that the agent server's read loop never waits for the extension's write.
    QTimer::singleShot(0, this, [this, pc_id, request] {
        try {
            const std::optional<Session> session = store_.get_active_session(pc_id);
            if (session && session->id == request.session_id)
                _extend(pc_id, request.minutes, Actor::auto_approve(), true);
        } catch (const NotConnected&) {
            last_task_error_ = std::current_exception(); // the request went with the agent
        } catch (const ConnectionBroken&) {
            last_task_error_ = std::current_exception(); // stored; the agent went while it was sent
        } catch (...) {
            last_task_error_ = std::current_exception();
            // Not stored: the operator decides in the inbox instead of the request vanishing.
            if (server_.connections().contains(pc_id))
                _keep_request(pc_id, request);
        }
        --running_tasks_;
    });
}

void SessionEngine::_keep_request(std::int64_t pc_id, const ExtensionRequest& request) {
    try {
        store_.add_extension_request(pc_id, request.session_id, request.minutes, now_());
    } catch (const StoreWriteError&) {
        // Still in the inbox until the hub stops: a request is worth more than its row.
    }
    pending_requests_[pc_id] = request;
}

void SessionEngine::_drop_request(std::int64_t pc_id, const std::string& why) {
    if (!pending_requests_.contains(pc_id))
        return;
    try {
        store_.resolve_extension_request(pc_id, now_(), why);
    } catch (const StoreWriteError&) {
        // The row stays open; the next restart loads it only while its session is open.
    }
    pending_requests_.erase(pc_id);
}

void SessionEngine::_presence_changed(std::int64_t pc_id, bool connected) {
    if (!connected)
        _drop_request(pc_id, "its PC disconnected");
    try {
        const std::optional<Session> session = store_.get_active_session(pc_id);
        if (session)
            _audit(pc_id, connected ? audit_event::connection_back : audit_event::connection_lost,
                   "session " + std::to_string(session->id));
        if (connected)
            _deliver_owed(pc_id, session);
    } catch (const std::exception&) {
        // The server's table has already changed; a store that cannot be read or written, or a
        // connection that broke again, changes nothing here: what is owed stays owed.
    }
}

void SessionEngine::_deliver_owed(std::int64_t pc_id, const std::optional<Session>& session) {
    const std::vector<AgentDelivery> owed = store_.owed_deliveries(pc_id);
    if (owed.empty())
        return;
    // The newest state wins (an end after a lock is all the PC needs), and a session started
    // since makes it moot.
    const AgentDelivery& newest = owed.back();
    const bool moot = session && session->started_at > newest.created_at;
    const double now = now_();
    store_.write_together([&] {
        for (const AgentDelivery& delivery : owed)
            store_.mark_delivered(delivery.id, now,
                                  &delivery != &newest ? "replaced"
                                  : moot               ? "moot"
                                                       : "sent");
        if (moot)
            return;
        if (newest.type == core::LOCK)
            store_.set_pc_status(pc_id, core::STATUS_LOCKED); // the HELLO stored "active"
        _record(pc_id, audit_event::delivered_on_return, {},
                {{"type", newest.type},
                 {"owed_since", newest.created_at},
                 {"minutes_owed", std::max(0.0, (now - newest.created_at) / 60.0)}});
    });
    if (!moot)
        _send(pc_id, newest.type, core::Payload::parse(newest.payload));
}

void SessionEngine::_owe_if_away(std::int64_t pc_id, const char* type,
                                 const core::Payload& payload) {
    if (!server_.connections().contains(pc_id))
        store_.add_agent_delivery(pc_id, type, payload.dump(), now_());
}

void SessionEngine::_audit(std::optional<std::int64_t> pc_id, const std::string& event,
                           const std::string& detail, const Actor& actor) {
    try {
        store_.record_audit(now_(), pc_id, event, detail, actor);
    } catch (const std::exception&) {
        // An audit line is a record of what happened, never a reason to undo it.
    }
}

void SessionEngine::_set_status(std::int64_t pc_id, const std::string& status, const char* event,
                                const Actor& actor) {
    store_.write_together([&] {
        store_.set_pc_status(pc_id, status);
        _record(pc_id, event, actor);
    });
}

void SessionEngine::_record(std::int64_t pc_id, const char* event, const Actor& actor,
                            const nlohmann::ordered_json& members) {
    record_change(store_, now_(), pc_id, event, members, actor);
}

void SessionEngine::_require_connected(std::int64_t pc_id) const {
    if (!server_.connections().contains(pc_id))
        throw NotConnected(pc_id);
}

bool SessionEngine::_send(std::int64_t pc_id, std::string_view type, const core::Payload& payload) {
    return server_.send(pc_id, type, payload);
}

} // namespace zentavo::hub
