#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::hub {
class Database;
class AgentServer;
class SessionEngine;
struct Session;
} // namespace zentavo::hub

namespace zentavo::viewmodel {

// What every screen draws for one PC; made fresh on each query and never changed afterwards.
// Every member has an initializer so that designated initializers may leave any of them out.
struct TileState {
    std::int64_t pc_id = 0;
    std::optional<std::int64_t> pc_number = std::nullopt;
    std::optional<std::string> name = std::nullopt;
    std::string status = {};        // "idle", "active", "warning", "locked" or "offline"
    double remaining_seconds = 0.0; // never below 0; 0.0 without an open session
    std::int64_t cost_pkr = 0;      // running bill, whole units of the hub's currency
    bool connected = false;
    bool registered = false;
    std::int64_t rate_pkr = 0; // the open session's rate, else the PC's default rate
    double progress = 0.0;     // fraction of the allowance used, 0.0 to 1.0
    std::string mode =
        {}; // the open session's mode ("rate", "package", "prepaid"); empty without one
    bool connection_lost = false; // an open session whose agent is not connected
    bool operator_locked = false; // locked by an operator (lock command) and not unlocked since
    bool time_up =
        false; // an open session whose allowance (planned + extension minutes) is used up
    std::string error = {}; // non-empty: this tile could not be priced; the reason, in plain words
    std::optional<std::int64_t> group_id = std::nullopt;
    std::string group = {}; // the group's name; empty when the PC is in none
    // The open session's terms, each none when it does not apply.
    std::optional<std::string> package_name = std::nullopt; // a package session's package
    std::optional<std::int64_t> prepaid_pkr = std::nullopt; // a prepaid session's amount
    std::optional<std::int64_t> started_at = std::nullopt;  // whole seconds since the epoch
    // The PC's pending extension request, when the model sees the engine's requests: its minutes
    // and when the model first saw it (whole seconds since the epoch).
    std::optional<std::int64_t> request_minutes = std::nullopt;
    std::optional<std::int64_t> requested_at = std::nullopt;

    bool operator==(const TileState&) const = default;
};

// The dashboard header's figures.
struct KpiSummary {
    int total = 0;
    int online = 0;
    int active = 0;
    int warning = 0;
    int locked = 0;
    int idle = 0;
    int offline = 0;
    // What the running tiles ("active", "warning", "locked") have still to collect: their bills
    // less the prepaid money taken at the start.
    std::int64_t in_progress_pkr = 0;
    int connection_lost = 0;          // tiles with connection_lost
    int errors = 0;                   // tiles with an error; they count in no status

    bool operator==(const KpiSummary&) const = default;
};

// A tile with an error counts in total, online, connection_lost and errors only.
KpiSummary summarize_tiles(const std::vector<TileState>& tiles);

// Turns the store, the live connections and, when given the engine, its pending requests into one
// TileState per PC. Every call reads them afresh; the only thing it keeps is when it first saw
// each pending request.
class DashboardModel {
public:
    static constexpr double DEFAULT_WARN_SECONDS = 600.0;

    DashboardModel(hub::Database& store, hub::AgentServer& server,
                   std::function<double()> now = nullptr, // none: the system clock
                   double warn_seconds = DEFAULT_WARN_SECONDS);
    // The same, with the engine's pending extension requests on the tiles, and the running time
    // of each session as the engine counts it (SessionEngine::elapsed_seconds).
    DashboardModel(hub::Database& store, hub::AgentServer& server,
                   const hub::SessionEngine& requests, std::function<double()> now = nullptr,
                   double warn_seconds = DEFAULT_WARN_SECONDS);

    // One tile per PC in service, in the store's PC order; a retired PC has none unless a
    // session is still open on it, which must stay in sight until it is settled. A session that
    // cannot be priced (a bad row or a bad rounding setting) gives its tile an error and costs
    // nothing; every other tile is priced as usual. Throws only what the store throws.
    std::vector<TileState> tile_states() const;

private:
    struct SeenRequest {
        std::int64_t session_id = 0;
        std::int64_t minutes = 0;
        std::int64_t first_seen = 0;
    };
    // Brings seen_requests_ up to the engine's pending requests, dating new ones `now`.
    void _note_requests(double now) const;
    // The session's running seconds: the engine's when it has one, else by the wall clock.
    double _elapsed_seconds(const hub::Session& session, double now) const;

    hub::Database& store_;
    hub::AgentServer& server_;
    const hub::SessionEngine* requests_ = nullptr;
    std::function<double()> now_;
    double warn_seconds_;
    // The engine keeps no arrival times; the console and the web read the tiles every few
    // seconds, so the first read that holds a request dates it.
    mutable std::map<std::int64_t, SeenRequest> seen_requests_;
};

} // namespace zentavo::viewmodel
