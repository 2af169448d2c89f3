#pragma once

#include "hub/sessions/session_engine.h"
#include "hub/store/models.h"
#include "hub/viewmodel/actions.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zentavo::hub {
class Database;
class SessionEngine;
} // namespace zentavo::hub

namespace zentavo::controllers {

// A pending request as the requests page lists it.
struct WaitingRequest {
    std::int64_t pc_id = 0;
    std::int64_t minutes = 0;
    std::string pc_title = {}; // the PC as the wall names it
    double waited_seconds = 0; // since the console first saw the request
    std::uint64_t arrival = 0; // grows with every request seen, a replacing one included

    bool operator==(const WaitingRequest&) const = default;
};

// The PC as a request names it: "PC 5 · Station 5", "PC 5" without a name, the name alone
// without a number, and "New gaming PC · <host name or MAC>" for a PC not numbered yet.
std::string request_pc_title(const hub::PC& pc);

// How long ago, for a list that is read at a glance: "just now" under a minute, then
// "1 min ago" ... "59 min ago", "1 h ago", "2 h 5 min ago".
std::string time_ago(double seconds);

// The requests page's access to the extension requests the engine did not approve itself. The
// engine keeps no arrival times, so the controller notes when it first sees each request.
class RequestsController {
public:
    RequestsController(hub::SessionEngine& engine, viewmodel::SessionActions actions,
                       const hub::Database& store, std::function<double()> now = hub::system_now)
        : engine_(engine)
        , actions_(std::move(actions))
        , store_(store)
        , now_(std::move(now)) {}

    // Every pending request in the order the console first saw its PC's request: a request that
    // replaces an earlier one of the same PC keeps its place but counts as a new arrival.
    std::vector<WaitingRequest> waiting();
    // Extends the request's session by the minutes asked for, stored with the source "admin",
    // and takes the request out. Throws core::ValueError with the reason when the request is
    // gone (its session ended, its PC disconnected, it was settled elsewhere): the page shows it.
    void approve(std::int64_t pc_id);
    // Drops the PC's request; the agent is told nothing.
    void deny(std::int64_t pc_id);

private:
    struct Seen {
        hub::ExtensionRequest request;
        std::uint64_t place = 0;
        std::uint64_t arrival = 0;
        double first_seen = 0;
    };

    hub::SessionEngine& engine_;
    viewmodel::SessionActions actions_;
    const hub::Database& store_;
    std::function<double()> now_;
    std::map<std::int64_t, Seen> seen_; // by PC id
    std::uint64_t arrivals_ = 0;
};

} // namespace zentavo::controllers
