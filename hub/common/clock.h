#pragma once

#include <functional>

namespace zentavo::hub {

// Seconds since the epoch from the system's wall clock: the hub's clock unless a caller (a test,
// a replayed day) gives its own.
double system_now();

// Seconds from an arbitrary origin on the system's steady clock, which nobody can set: what
// running time is measured on, so that a wall clock set back or forward bills nothing.
double steady_now();

// The given clock, or the system's when none is given.
std::function<double()> clock_or_system(std::function<double()> now);

// The two clocks of the hub: the wall clock stamps what happened, the steady clock measures
// how long things ran.
struct Clocks {
    std::function<double()> wall = system_now;
    std::function<double()> steady = steady_now;
};

// The system's clocks when no wall clock is given; a given wall clock alone (a test's, a
// replayed day's) is also its own steady clock.
Clocks clocks_from(std::function<double()> wall);

// A wall time that only the steady clock moves: the wall time at this call plus the steady time
// since.
std::function<double()> steady_wall(const Clocks& clocks);

} // namespace zentavo::hub
