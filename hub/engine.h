#pragma once

#include "core/protocol.h"
#include "hub/models.h"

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
class HubServer;

// Seconds since the epoch from the system's wall clock; the default clock of the engine and the
// dashboard model.
double system_now();

// A text that holds a whole decimal number, blanks around it allowed. Throws core::ValueError
// quoting the text otherwise.
std::int64_t parse_whole_number(const std::string& text);

// The bill rounding in force: the rounding_step setting as a whole number (fallback "10") and the
// rounding_mode setting (fallback "nearest"). Settled bills and running bills read it alike.
struct Rounding {
    std::int64_t step = 10;
    std::string mode = "nearest";
};
Rounding read_rounding(const Database& store);

// session_amount of the session's mode and figures for the minutes used, overage billed: the one
// pricing of a session, shared by the settled bill and the dashboard's running bill.
std::int64_t session_bill(const Session& session, double used_minutes, const Rounding& rounding);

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

// One use of the operator bypass that an agent reported.
struct BypassEvent {
    std::int64_t pc_id = 0;
    std::string by;

    bool operator==(const BypassEvent&) const = default;
};

// Owns the life of a session: every change is stored first, then pushed to the PC's agent when it
// is connected. An operation on a PC without a connection stores what it stores and sends nothing.
// Operations complete once their frame is handed to the connection's output buffer.
class SessionEngine : public QObject {
public:
    SessionEngine(Database& store, HubServer& server, std::function<double()> now = system_now);

    // Throws core::ValueError with the refusal's text before anything is stored.
    Session start_session(std::int64_t pc_id, const SessionStart& start);
    // The settled amount, or none when the PC has no open session.
    std::optional<std::int64_t> end_session(std::int64_t pc_id);
    // False when the PC has no open session.
    bool extend_session(std::int64_t pc_id, std::int64_t minutes,
                        const std::string& source = "admin");
    void lock(std::int64_t pc_id);
    void unlock(std::int64_t pc_id);
    // True when the PC was connected and the MESSAGE was written.
    bool send_message(std::int64_t pc_id, const std::string& text, bool speak = false);

    // The agent server's callback for every message of a registered agent but HELLO and
    // HEARTBEAT. Never waits: an auto-approved extension runs later on the event loop. Throws
    // core::ValueError when a REQUEST_EXTEND's minutes are not a whole number.
    void handle_agent_message(std::int64_t pc_id, const core::Message& message);

    // PC id to requested minutes, one request per PC; the requests page removes what it settles.
    std::map<std::int64_t, std::int64_t>& pending_requests() { return pending_requests_; }
    const std::map<std::int64_t, std::int64_t>& pending_requests() const {
        return pending_requests_;
    }
    const std::vector<BypassEvent>& bypass_events() const { return bypass_events_; }
    // The error of the most recent failed background task, or null.
    std::exception_ptr last_task_error() const { return last_task_error_; }
    // Background tasks (auto-approved extensions) queued and not yet finished.
    int running_tasks() const { return running_tasks_; }

private:
    bool _send(std::int64_t pc_id, std::string_view type,
               const core::Payload& payload = core::Payload::object());
    void _request_extension(std::int64_t pc_id, const core::Message& message);
    bool _auto_approves(std::int64_t minutes) const;
    void _extend_later(std::int64_t pc_id, std::int64_t minutes);

    Database& store_;
    HubServer& server_;
    std::function<double()> now_;
    std::map<std::int64_t, std::int64_t> pending_requests_;
    std::vector<BypassEvent> bypass_events_;
    std::exception_ptr last_task_error_;
    int running_tasks_ = 0;
};

} // namespace zentavo::hub
