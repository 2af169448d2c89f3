/*
 * Passes an operator's actions to the session engine under the stored actor, at once or queued for
 * later. An object holds just a pointer to the engine and the actor, so the engine must outlive
 * direct calls. Where money is taken, a Till over the engine's own store and clock is made for
 * that call, and its entry is written in a callback handed to the engine along with the session
 * change. Only schedule swallows errors.
 */
#include "hub/viewmodel/actions.h"

#include "hub/sessions/session_engine.h"
#include "hub/store/database.h"

#include <QThread>
#include <QTimer>

namespace zentavo::viewmodel {

void SessionActions::start_rate(std::int64_t pc_id, std::int64_t minutes,
                                std::int64_t rate_pkr) const {
    engine_->start_session(pc_id, {.mode = "rate", .minutes = minutes, .rate_pkr = rate_pkr},
                           actor_);
}

void SessionActions::start(std::int64_t pc_id, std::int64_t minutes, std::int64_t rate_pkr) const {
    start_rate(pc_id, minutes, rate_pkr);
}

void SessionActions::start_package(std::int64_t pc_id, std::int64_t package_id,
                                   std::int64_t rate_pkr) const {
    engine_->start_session(
        pc_id, {.mode = "package", .minutes = 0, .rate_pkr = rate_pkr, .package_id = package_id},
        actor_);
}

void SessionActions::start_prepaid(std::int64_t pc_id, std::int64_t minutes, std::int64_t rate_pkr,
                                   std::int64_t prepaid_amount) const {
    start_prepaid(pc_id, minutes, rate_pkr, prepaid_amount, hub::PAYMENT_CASH);
}

void SessionActions::start_prepaid(std::int64_t pc_id, std::int64_t minutes, std::int64_t rate_pkr,
                                   std::int64_t prepaid_amount, const std::string& method) const {
    // The local hides the member function of the same name, hence this->. The callback below
    // captures it and the method by reference, so it must not be kept beyond the start_session
    // call.
    hub::Till till = this->till();
    till.check_payment(method);
    // The money taken goes with the session: a refused payment starts nothing.
    engine_->start_session(pc_id,
                           {.mode = "prepaid",
                            .minutes = minutes,
                            .rate_pkr = rate_pkr,
                            .prepaid_amount = prepaid_amount},
                           actor_, [&](const hub::Session& session) {
                               till.take_prepaid(session.id, method, actor_);
                           });
}

std::optional<std::int64_t> SessionActions::end(std::int64_t pc_id) const {
    return engine_->end_session(pc_id, actor_);
}

std::optional<hub::Settlement> SessionActions::settle(std::int64_t pc_id) const {
    return engine_->settle_session(pc_id, actor_);
}

std::optional<hub::Settlement>
SessionActions::settle_with_payment(std::int64_t pc_id, const std::string& method,
                                    std::optional<std::int64_t> amount_pkr,
                                    const std::string& reason, bool discount) const {
    hub::Till till = this->till();
    // Runs before the engine is asked to end anything. Without a given amount 0 is checked, as the
    // sum owed is known only from the settlement.
    till.check_payment(method, amount_pkr.value_or(0));
    // The payment goes with the end: a refused payment leaves the session running.
    return engine_->settle_session(
        pc_id, actor_, [&](const hub::Session& session, const hub::Settlement& settlement) {
            // With 300 owed, no amount pays 300, while an amount of 200 reaches the till as 200
            // with its reason and discount flag. With nothing owed the till gets no entry, even if
            // an amount was given.
            if (settlement.to_collect_pkr > 0)
                till.settle(session.id, method, amount_pkr.value_or(settlement.to_collect_pkr),
                            reason, actor_, discount);
        });
}

bool SessionActions::extend(std::int64_t pc_id, std::int64_t minutes) const {
    return engine_->extend_session(pc_id, minutes, actor_);
}

void SessionActions::approve_request(std::int64_t pc_id) const {
    engine_->approve_request(pc_id, actor_);
}

bool SessionActions::has_pending_request(std::int64_t pc_id) const {
    return engine_->pending_requests().contains(pc_id);
}

void SessionActions::deny_request(std::int64_t pc_id) const {
    engine_->deny_request(pc_id, actor_);
}

void SessionActions::lock(std::int64_t pc_id) const {
    engine_->lock(pc_id, actor_);
}

void SessionActions::unlock(std::int64_t pc_id) const {
    engine_->unlock(pc_id, actor_);
}

bool SessionActions::message(std::int64_t pc_id, const std::string& text, bool speak) const {
    return engine_->send_message(pc_id, text, speak, actor_);
}

hub::Till SessionActions::till() const {
    return hub::Till(engine_->store(), engine_->clock());
}

void SessionActions::schedule(std::function<void(const SessionActions&)> operation) const {
    // Level 0 means that this thread is inside no event loop, for example before the application's
    // exec().
    if (QThread::currentThread()->loopLevel() == 0)
        return;
    // The engine is the timer's context, so an operation still queued when it goes is dropped.
    QTimer::singleShot(0, engine_, [actions = *this, operation = std::move(operation)] {
        // The lambda works on a copy of this object, so the caller's may be gone by now. An
        // exception must not escape from here into Qt's event loop, which does not support it.
        try {
            operation(actions);
        } catch (const std::exception&) {
            // Nobody waits for a scheduled operation; its failure changes nothing else.
        }
    });
}

} // namespace zentavo::viewmodel
