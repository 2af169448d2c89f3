#include "hub/common/clock.h"

#include <chrono>

namespace zentavo::hub {

double system_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::function<double()> clock_or_system(std::function<double()> now) {
    return now ? std::move(now) : std::function<double()>(system_now);
}

} // namespace zentavo::hub
