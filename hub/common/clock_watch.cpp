#include "hub/common/clock_watch.h"

#include <cmath>

namespace zentavo::hub {

std::optional<double> ClockWatch::step(double wall, double steady) {
    std::optional<double> stepped;
    if (last_wall_) {
        const double drift = (wall - *last_wall_) - (steady - last_steady_);
        if (std::fabs(drift) > CLOCK_STEP_MIN_S)
            stepped = drift;
    }
    last_wall_ = wall;
    last_steady_ = steady;
    return stepped;
}

} // namespace zentavo::hub
