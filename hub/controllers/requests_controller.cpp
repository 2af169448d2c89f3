#include "hub/controllers/requests_controller.h"

#include "hub/sessions/session_engine.h"
#include "hub/store/database.h"
#include "hub/store/pc_label.h"

#include <algorithm>
#include <cmath>

namespace zentavo::controllers {

std::string request_pc_title(const hub::PC& pc) {
    const std::string name = pc.name.value_or("");
    if (!pc.registered || (!pc.pc_number && name.empty()))
        return "New gaming PC \u00b7 " + (pc.hostname.empty() ? pc.mac : pc.hostname);
    if (!pc.pc_number)
        return name;
    const std::string number = "PC " + std::to_string(*pc.pc_number);
    return name.empty() ? number : number + " \u00b7 " + name;
}

std::string time_ago(double seconds) {
    const auto minutes = static_cast<std::int64_t>(std::floor(std::max(seconds, 0.0) / 60.0));
    if (minutes < 1)
        return "just now";
    if (minutes < 60)
        return std::to_string(minutes) + " min ago";
    const std::int64_t hours = minutes / 60;
    const std::int64_t rest = minutes % 60;
    return std::to_string(hours) + " h " + (rest ? std::to_string(rest) + " min " : "") + "ago";
}

std::vector<WaitingRequest> RequestsController::waiting() {
    const double now = now_();
    const std::map<std::int64_t, hub::ExtensionRequest>& pending = engine_.pending_requests();
    std::erase_if(seen_, [&](const auto& entry) { return !pending.contains(entry.first); });
    for (const auto& [pc_id, request] : pending) {
        auto found = seen_.find(pc_id);
        if (found == seen_.end()) {
            ++arrivals_;
            seen_.emplace(pc_id, Seen{request, arrivals_, arrivals_, now});
        } else if (found->second.request != request) {
            found->second = Seen{request, found->second.place, ++arrivals_, now};
        }
    }
    std::vector<WaitingRequest> rows;
    for (const auto& [pc_id, seen] : seen_) {
        const std::optional<hub::PC> pc = store_.get_pc(pc_id);
        rows.push_back({.pc_id = pc_id,
                        .minutes = seen.request.minutes,
                        .pc_title = pc ? request_pc_title(*pc)
                                       : hub::pc_label(pc_id, std::nullopt, std::nullopt),
                        .waited_seconds = now - seen.first_seen,
                        .arrival = seen.arrival});
    }
    std::ranges::sort(rows, {},
                      [this](const WaitingRequest& row) { return seen_.at(row.pc_id).place; });
    return rows;
}

void RequestsController::approve(std::int64_t pc_id) {
    actions_.approve_request(pc_id);
}

void RequestsController::deny(std::int64_t pc_id) {
    engine_.deny_request(pc_id);
}

} // namespace zentavo::controllers
