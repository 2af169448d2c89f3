#include "hub/ui/requests.h"

#include "hub/engine.h"

namespace zentavo::ui {

std::vector<PendingRequest> RequestsController::pending() const {
    const auto& requests = engine_.pending_requests();
    return {requests.begin(), requests.end()};
}

bool RequestsController::approve(std::int64_t pc_id) {
    auto& requests = engine_.pending_requests();
    const auto found = requests.find(pc_id);
    if (found == requests.end())
        return false;
    const std::int64_t minutes = found->second;
    requests.erase(found);
    actions_.extend(pc_id, minutes);
    return true;
}

void RequestsController::deny(std::int64_t pc_id) {
    engine_.pending_requests().erase(pc_id);
}

} // namespace zentavo::ui
