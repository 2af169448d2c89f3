#pragma once

#include "core/errors.h"
#include "core/protocol.h"
#include "hub/common/clock.h"
#include "hub/sessions/session_pricing.h"
#include "hub/store/audit_trail.h"
#include "hub/store/models.h"

#include <QObject>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo::hub {

class Database;
class AgentServer;

// A command that has to reach the PC's agent (start, extend, lock, unlock) was refused because
// the agent is not connected; nothing was stored. The text is "PC <id> is not connected".
class NotConnected : public core::ValueError {
public:
    explicit NotConnected(std::int64_t pc_id);
};

// What start_session takes besides the PC; absent values fall back as the start describes.
// Every member has an initializer so that designated initializers may leave any of them out.
struct SessionStart {
    std::string mode = {};
    std::int64_t minutes = 0;
    std::optional<std::int64_t> rate_pkr = std::nullopt;
    std::optional<std::int64_t> package_id = std::nullopt;
    std::optional<std::int64_t> package_minutes = std::nullopt;
    std::optional<std::int64_t> package_price = std::nullopt;
    std::optional<std::int64_t> prepaid_amount = std::nullopt;
};

// A session closed by settle_session, with what the till needs to collect.
struct Settlement {
    std::int64_t amount_pkr = 0;     // the bill stored on the session and sent in END_SESSION
    std::int64_t prepaid_pkr = 0;    // paid at the start (prepaid mode), else 0
    // What the extensions added to the bill: the bill less the bill without their time (a
    // prepaid session: their prices)
    std::int64_t extensions_pkr = 0;
    std::int64_t to_collect_pkr =
        0;                       // what is left to collect now: amount minus prepaid, not below 0
    double used_minutes = 0.0;   // running minutes from start to end
    double billed_minutes = 0.0; // minutes the bill counts (a session stops at its allowance)
    double locked_unbilled_minutes = 0.0; // minutes the PC sat locked, time up, not billed
    bool time_up = false;        // the allowance was used up before the end
    std::string note = {};       // set when the bill is only what could be computed, and why

    bool operator==(const Settlement&) const = default;
};

// A customer's request for more time, waiting for the operator (a row of extension_requests, so
// it outlives a restart). It belongs to the session it was made in and goes when that session
// ends or the PC's agent disconnects.
struct ExtensionRequest {
    std::int64_t session_id = 0;
    std::int64_t minutes = 0;

    bool operator==(const ExtensionRequest&) const = default;
};

// Owns the life of a session: every change is stored first, and only what was stored is then
// pushed to the PC's agent. Commands that only mean something on the PC (start, extend, unlock)
// are refused with NotConnected while its agent is away; messages are not. An end, and a lock
// during a session, made while the agent is away are owed to the PC (agent_deliveries, in the
// act's transaction) and sent right after the WELCOME of its return, newest state only.
// Operations complete once their frame is handed to the connection's output buffer. The engine
// follows the server's connections (AgentServer::on_presence) for as long as it lives. Every change
// it makes is written to the audit log with the Actor that asked for it (the console unless the
// caller says otherwise); a refused operation writes nothing there.
class SessionEngine : public QObject {
public:
    // Times stamps on the wall clock and running time on the steady one (hub/common/clock.h).
    SessionEngine(Database& store, AgentServer& server, Clocks clocks);
    // A wall clock alone is also the steady clock; none is the system's two.
    explicit SessionEngine(Database& store, AgentServer& server, std::function<double()> now = {});
    ~SessionEngine() override;

    // Throws core::ValueError with the refusal's text before anything is stored: no open shift
    // while the require_shift setting is on (hub/till/till.h), a mode other than exactly the
    // three, a value out of bounds (minutes 1 to 1440, or 0 to take a package's, rate 0 to
    // 1000000, a prepaid amount 1 to 100000000), an open session, a missing package, or
    // NotConnected.
    // `stored_with` writes what belongs to the start (its prepaid payment) in the same
    // transaction as the session, before START_SESSION is sent.
    Session start_session(std::int64_t pc_id, const SessionStart& start,
                          const Actor& actor = Actor::console(),
                          const std::function<void(const Session&)>& stored_with = {});
    // Closes the PC's open session with its bill, or none when it has none. A row that cannot be
    // priced in full is closed with what can be (the note says why, and so does the audit log).
    // A session that leaves nothing to collect is marked paid; any other waits for the till
    // (hub/till/till.h). Drops the PC's pending extension request. Refused as start_session is
    // while a shift is required and none is open. `stored_with` writes what belongs to the end
    // (its payment) in the same transaction, before END_SESSION is sent: when it throws, the
    // session stays open and nothing is stored.
    std::optional<Settlement>
    settle_session(std::int64_t pc_id, const Actor& actor = Actor::console(),
                   const std::function<void(const Session&, const Settlement&)>& stored_with = {});
    // settle_session's amount.
    std::optional<std::int64_t> end_session(std::int64_t pc_id,
                                            const Actor& actor = Actor::console());
    // False when the PC has no open session. Refuses minutes outside 1 to 1440, an allowance
    // (planned minutes and extensions) that would pass 1440, and a PC whose agent is not
    // connected before anything is stored. The extension's source is "customer"
    // when the auto-approve grants it, else "admin".
    bool extend_session(std::int64_t pc_id, std::int64_t minutes,
                        const Actor& actor = Actor::console());
    // Store the PC's status ("locked", respectively "active"), then send; NotConnected first,
    // with nothing stored, when its agent is away, except for a lock during a session, which
    // the PC gets when its agent comes back.
    void lock(std::int64_t pc_id, const Actor& actor = Actor::console());
    void unlock(std::int64_t pc_id, const Actor& actor = Actor::console());
    // True when the PC was connected and the MESSAGE was written; only such a message is
    // recorded. Refuses a text longer than the phone page allows (core::MAX_MESSAGE_LENGTH) or
    // whose frame the agent would drop (core::check_frame_fits).
    bool send_message(std::int64_t pc_id, const std::string& text, bool speak = false,
                      const Actor& actor = Actor::console());

    // The agent server's callback for every message of a registered agent but HELLO and
    // HEARTBEAT. Never waits: an auto-approved extension runs later on the event loop. Throws
    // core::ValueError when a REQUEST_EXTEND's minutes are not a whole number.
    void handle_agent_message(std::int64_t pc_id, const core::Message& message);

    // PC id to its waiting request, one per PC.
    const std::map<std::int64_t, ExtensionRequest>& pending_requests() const {
        return pending_requests_;
    }
    // Takes the PC's request out and extends its session by the minutes asked for, as "admin".
    // Throws core::ValueError with the reason when the request is gone (its session ended, its
    // PC disconnected, it was approved or denied elsewhere) or the extension is refused.
    void approve_request(std::int64_t pc_id, const Actor& actor = Actor::console());
    // Drops the PC's request, if any; the agent is told nothing.
    void deny_request(std::int64_t pc_id, const Actor& actor = Actor::console());
    // The error of the most recent failed background task, or null.
    std::exception_ptr last_task_error() const { return last_task_error_; }
    // Background tasks (auto-approved extensions) queued and not yet finished.
    int running_tasks() const { return running_tasks_; }
    // The store and the clock the engine works with, for what completes its operations (the
    // till takes the payment of a session the engine started or ended).
    Database& store() const { return store_; }
    const std::function<double()>& clock() const { return clocks_.wall; }
    const Clocks& clocks() const { return clocks_; }
    // Seconds the session has run: for an open session, what it had run when this engine first
    // saw it (0 at its start; after a restart the stored wall times tell) plus the steady time
    // since, so that a wall clock set back or forward changes nothing. The settled bill and the
    // dashboard's running bill both count this.
    double elapsed_seconds(const Session& session) const;

private:
    bool _send(std::int64_t pc_id, std::string_view type,
               const core::Payload& payload = core::Payload::object());
    void _require_connected(std::int64_t pc_id) const;
    // extend_session; `requested` when the extension grants the customer's request.
    bool _extend(std::int64_t pc_id, std::int64_t minutes, const Actor& actor, bool requested);
    SessionUse _use_of(const Session& session) const;
    void _request_extension(std::int64_t pc_id, const core::Message& message);
    bool _auto_approves(std::int64_t minutes) const;
    void _extend_later(std::int64_t pc_id, ExtensionRequest request);
    // Stores the PC's request (replacing an older one) and puts it in the inbox.
    void _keep_request(std::int64_t pc_id, const ExtensionRequest& request);
    // Takes the PC's request out, its row resolved with why it went for a later approval's
    // answer.
    void _drop_request(std::int64_t pc_id, const std::string& why);
    // Sends what was stored for the PC while its agent was away, newest state only, and marks
    // it delivered; `session` is the PC's open session.
    void _deliver_owed(std::int64_t pc_id, const std::optional<Session>& session);
    // Inside the act's write_together: the frame is owed to the PC when its agent is away.
    void _owe_if_away(std::int64_t pc_id, const char* type, const core::Payload& payload);
    void _presence_changed(std::int64_t pc_id, bool connected);
    // A row whose detail is plain text, for what the agents report (connections, bypasses): a
    // record of what happened, which a refused write leaves unrecorded rather than undone.
    void _audit(std::optional<std::int64_t> pc_id, const std::string& event,
                const std::string& detail, const Actor& actor = {});
    // The PC's status and its audit row, stored together.
    void _set_status(std::int64_t pc_id, const std::string& status, const char* event,
                     const Actor& actor);
    // A row whose detail is the JSON object of its event's members; throws when refused, so
    // that the write_together it is called in takes the change back.
    void _record(std::int64_t pc_id, const char* event, const Actor& actor,
                 const nlohmann::ordered_json& members = nlohmann::ordered_json::object());

    // An open session's running time at one reading of the steady clock.
    struct RunningSince {
        double elapsed_s = 0.0;
        double steady = 0.0;
    };

    Database& store_;
    AgentServer& server_;
    Clocks clocks_;
    std::function<double()> now_;                          // the wall clock
    mutable std::map<std::int64_t, RunningSince> running_; // by session id
    // The open rows of extension_requests, loaded at construction.
    std::map<std::int64_t, ExtensionRequest> pending_requests_;
    std::exception_ptr last_task_error_;
    int running_tasks_ = 0;
};

} // namespace zentavo::hub
