#pragma once

#include "hub/ui/actions.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zentavo::hub {
class SessionEngine;
} // namespace zentavo::hub

namespace zentavo::ui {

// A PC's pending request for more time: PC record id and whole minutes asked for.
using PendingRequest = std::pair<std::int64_t, std::int64_t>;

// The requests page's access to the extension requests the engine did not approve itself.
class RequestsController {
public:
    RequestsController(hub::SessionEngine& engine, SessionActions actions)
        : engine_(engine)
        , actions_(actions) {}

    // Every pending request, by ascending PC id.
    std::vector<PendingRequest> pending() const;
    // Extends the request's session by the minutes asked for, stored with the source "admin",
    // and takes the request out. Throws core::ValueError with the reason when the request is
    // gone (its session ended, its PC disconnected, it was settled elsewhere): the page shows it.
    void approve(std::int64_t pc_id);
    // Drops the PC's request; the agent is told nothing.
    void deny(std::int64_t pc_id);

private:
    hub::SessionEngine& engine_;
    SessionActions actions_;
};

} // namespace zentavo::ui
