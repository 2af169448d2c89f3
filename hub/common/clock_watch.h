#pragma once

#include <optional>

namespace zentavo::hub {

// A wall clock that moved this much more than the steady clock between two readings was set, not
// run: time sync, a dead CMOS battery, an operator fixing the hour.
inline constexpr double CLOCK_STEP_MIN_S = 5.0;

// Compares each reading of the two clocks with the one before.
class ClockWatch {
public:
    // The wall clock's step since the last reading in seconds (negative when set back), or none
    // when it kept pace with the steady clock. The first reading only sets the baseline.
    std::optional<double> step(double wall, double steady);

private:
    std::optional<double> last_wall_;
    double last_steady_ = 0.0;
};

} // namespace zentavo::hub
