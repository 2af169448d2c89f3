/*
 * Keeps for each address the times of its recent failures and the end of its block. Both
 * retry_after and record_failure first drop what has expired, so no timer is needed; the time
 * comes from the caller, in seconds.
 */
#include "hub/web/login_throttle.h"

#include <algorithm>
#include <cmath>

namespace zentavo::web {

LoginThrottle::LoginThrottle(int max_failures, double window_s, double block_s)
    : max_failures_(max_failures)
    , window_s_(window_s)
    , block_s_(block_s) {}

std::optional<int> LoginThrottle::retry_after(const std::string& address, double now) {
    _forget_expired(now);
    const auto found = records_.find(address);
    if (found == records_.end() || now >= found->second.blocked_until)
        return std::nullopt;
    // Rounded up so that a client waiting this long is not early: 12.4 seconds left give 13.
    return std::max(1, static_cast<int>(std::ceil(found->second.blocked_until - now)));
}

void LoginThrottle::record_failure(const std::string& address, double now) {
    _forget_expired(now);
    Record& record = records_[address];
    record.failures.push_back(now);
    if (static_cast<int>(record.failures.size()) >= max_failures_) {
        // The block replaces the count: with the defaults, a tenth failure at 1000 blocks until
        // 1900, and counting then starts from none.
        record.failures.clear();
        record.blocked_until = now + block_s_;
    }
}

void LoginThrottle::record_success(const std::string& address) {
    records_.erase(address);
}

// Keeps the table as small as the addresses that failed recently, whoever sends logins.
void LoginThrottle::_forget_expired(double now) {
    for (auto it = records_.begin(); it != records_.end();) {
        auto& failures = it->second.failures;
        failures.erase(failures.begin(),
                       std::find_if(failures.begin(), failures.end(),
                                    [&](double at) { return now - at <= window_s_; }));
        // A blocked address has an empty list, so the block's end must be tested too.
        if (failures.empty() && now >= it->second.blocked_until)
            it = records_.erase(it);
        else
            ++it;
    }
}

} // namespace zentavo::web
