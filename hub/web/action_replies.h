#pragma once

#include "hub/web/http_answer.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace zentavo::web {

// The answers of recent acts by request id. A phone that taps twice, or sends again after a
// dropped answer, sends the same client-made request_id: it gets the first answer back and the
// act is not done twice. Ids are per login user; the oldest answers go first.
class ActionReplies {
public:
    static constexpr std::size_t KEPT = 256;
    static constexpr double KEPT_SECONDS = 600.0;

    // The answer kept for the user's id, if it is still kept at `now`.
    std::optional<HttpAnswer> find(const std::string& user, const std::string& request_id,
                                   double now) const;
    void keep(const std::string& user, const std::string& request_id, const HttpAnswer& answer,
              double now);

private:
    struct Kept {
        std::string user;
        std::string request_id;
        double at = 0.0;
        HttpAnswer answer;
    };
    std::deque<Kept> kept_; // oldest first
};

} // namespace zentavo::web
