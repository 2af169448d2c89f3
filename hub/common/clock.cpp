#include "hub/common/clock.h"

#include <chrono>

namespace zentavo::hub {

double system_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double steady_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::function<double()> clock_or_system(std::function<double()> now) {
    return now ? std::move(now) : std::function<double()>(system_now);
}

Clocks clocks_from(std::function<double()> wall) {
    if (!wall)
        return {};
    return {.wall = wall, .steady = wall};
}

std::function<double()> steady_wall(const Clocks& clocks) {
    const double wall_at_start = clocks.wall();
    const double steady_at_start = clocks.steady();
    return [steady = clocks.steady, wall_at_start, steady_at_start] {
        return wall_at_start + (steady() - steady_at_start);
    };
}

} // namespace zentavo::hub
