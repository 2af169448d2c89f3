/*
 * Serves the requests page from the session engine: listing and denying go straight to the engine,
 * while approving goes through the session actions.
 */
#include "hub/ui/requests.h"

#include "hub/engine.h"

namespace zentavo::ui {

std::vector<PendingRequest> RequestsController::pending() const {
    std::vector<PendingRequest> rows;
    for (const auto& [pc_id, request] : engine_.pending_requests())
        rows.emplace_back(pc_id, request.minutes);
    return rows;
}

void RequestsController::approve(std::int64_t pc_id) {
    actions_.approve_request(pc_id);
}

void RequestsController::deny(std::int64_t pc_id) {
    engine_.deny_request(pc_id);
}

} // namespace zentavo::ui
