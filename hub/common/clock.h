#pragma once

#include <functional>

namespace zentavo::hub {

// Seconds since the epoch from the system's wall clock: the hub's clock unless a caller (a test,
// a replayed day) gives its own.
double system_now();

// The given clock, or the system's when none is given.
std::function<double()> clock_or_system(std::function<double()> now);

} // namespace zentavo::hub
