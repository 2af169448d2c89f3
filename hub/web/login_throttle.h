#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::web {

// Counts failed logins per client address. Once an address has failed `max_failures` times
// within `window_s` seconds it is blocked for `block_s` seconds, during which its logins are
// refused without checking the password. A successful login clears the address's failures.
class LoginThrottle {
public:
    static constexpr int MAX_FAILURES = 10;
    static constexpr double WINDOW_S = 900.0;
    static constexpr double BLOCK_S = 900.0;

    explicit LoginThrottle(int max_failures = MAX_FAILURES, double window_s = WINDOW_S,
                           double block_s = BLOCK_S);

    // Whole seconds until the address may try again (at least 1), or none when it is not blocked.
    std::optional<int> retry_after(const std::string& address, double now);
    void record_failure(const std::string& address, double now);
    void record_success(const std::string& address);

private:
    struct Record {
        std::vector<double> failures; // times within the window, oldest first
        double blocked_until = 0.0;
    };
    void _forget_expired(double now);

    int max_failures_;
    double window_s_;
    double block_s_;
    std::map<std::string, Record> records_;
};

} // namespace zentavo::web
