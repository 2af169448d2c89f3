/*
 * Answers sit in a deque in order of arrival, so a repeated request is found by a scan from the
 * front and eviction takes from the front only.
 */
#include "hub/web/action_replies.h"

#include <algorithm>

namespace zentavo::web {

std::optional<HttpAnswer> ActionReplies::find(const std::string& user,
                                              const std::string& request_id, double now) const {
    const auto found = std::ranges::find_if(kept_, [&](const Kept& kept) {
        return kept.user == user && kept.request_id == request_id;
    });
    if (found == kept_.end() || now - found->at > KEPT_SECONDS)
        return std::nullopt;
    return found->answer;
}

void ActionReplies::keep(const std::string& user, const std::string& request_id,
                         const HttpAnswer& answer, double now) {
    // Evicting before the push holds the deque to 256 entries, the new one included.
    while (!kept_.empty() && (kept_.size() >= KEPT || now - kept_.front().at > KEPT_SECONDS))
        kept_.pop_front();
    kept_.push_back({user, request_id, now, answer});
}

} // namespace zentavo::web
