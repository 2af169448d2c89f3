#pragma once

#include "hub/sessions/session_engine.h"
#include "hub/till/till.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace zentavo::viewmodel {

// The one way an operator's action on a PC reaches the session engine, from the console, the
// requests page and the web companion alike. It adds no checks and catches nothing: the engine's
// refusals reach the caller unchanged. Each carries the Actor that the audit log names for what
// it does: the console unless built for another (the web companion makes one per request for the
// login's user). Copies with the same actor behave identically.
class SessionActions {
public:
    explicit SessionActions(hub::SessionEngine& engine, hub::Actor actor = hub::Actor::console())
        : engine_(&engine)
        , actor_(std::move(actor)) {}

    // The same actions on behalf of another actor.
    SessionActions acting_as(hub::Actor actor) const {
        return SessionActions(*engine_, std::move(actor));
    }

    void start_rate(std::int64_t pc_id, std::int64_t minutes, std::int64_t rate_pkr) const;
    // The same as start_rate.
    void start(std::int64_t pc_id, std::int64_t minutes, std::int64_t rate_pkr) const;
    // The package gives the minutes and the price; the rate bills any overage.
    void start_package(std::int64_t pc_id, std::int64_t package_id, std::int64_t rate_pkr) const;
    // The minutes are the time allowance, independent of the amount collected. The prepaid
    // money is taken in the till (hub/till/till.h) in the start's own transaction, in cash unless
    // a method is given: a refused payment starts nothing, and an unknown method is refused
    // before the start.
    void start_prepaid(std::int64_t pc_id, std::int64_t minutes, std::int64_t rate_pkr,
                       std::int64_t prepaid_amount) const;
    void start_prepaid(std::int64_t pc_id, std::int64_t minutes, std::int64_t rate_pkr,
                       std::int64_t prepaid_amount, const std::string& method) const;
    // The settled amount, or none when the PC had no open session.
    std::optional<std::int64_t> end(std::int64_t pc_id) const;
    // Ends the session like end, with the whole settlement: what was prepaid, what the
    // extensions add, what is left to collect, and a note when the bill is incomplete.
    std::optional<hub::Settlement> settle(std::int64_t pc_id) const;
    // Ends the session like settle and takes its payment in the till in one step: `amount_pkr`
    // by `method`, or, when no amount is given, what it owes; a different amount needs the
    // reason. The end and its payment are one transaction: any refusal (an unknown method, a
    // negative amount, a different amount without a reason) leaves the session running. Less
    // than owed is a part payment unless it is a `discount` (Till::settle).
    std::optional<hub::Settlement>
    settle_with_payment(std::int64_t pc_id, const std::string& method,
                        std::optional<std::int64_t> amount_pkr = std::nullopt,
                        const std::string& reason = "", bool discount = false) const;
    // Extends with the source "admin"; false when the PC had no open session.
    bool extend(std::int64_t pc_id, std::int64_t minutes) const;
    // Whether the PC has an extension request waiting for the operator.
    bool has_pending_request(std::int64_t pc_id) const;
    // Grants the PC's pending extension request; throws core::ValueError when it is gone.
    void approve_request(std::int64_t pc_id) const;
    // Drops the PC's pending extension request, if any; the agent is told nothing.
    void deny_request(std::int64_t pc_id) const;
    void lock(std::int64_t pc_id) const;
    void unlock(std::int64_t pc_id) const;
    // True when the PC's agent was connected and the message was sent.
    bool message(std::int64_t pc_id, const std::string& text, bool speak = false) const;

    // Fire and forget: queues the operation on the running event loop and returns at once. The
    // operation's result and any error it raises are dropped. Without a running event loop on
    // this thread the operation is dropped unrun. A queued operation dies with the engine.
    void schedule(std::function<void(const SessionActions&)> operation) const;

private:
    hub::Till till() const;

    hub::SessionEngine* engine_;
    hub::Actor actor_;
};

} // namespace zentavo::viewmodel
