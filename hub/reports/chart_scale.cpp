/*
 * Picks round grid steps for a revenue axis and shortens amounts for its labels.
 */
#include "hub/reports/chart_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zentavo::hub {

std::int64_t grid_step(std::int64_t largest) {
    // A largest value of 1300 gives 325, magnitude 100 and so step 500; 3200 gives 800, which
    // passes 5 times 100 and takes 1000.
    const double rough = std::max(1.0, static_cast<double>(largest) / 4.0);
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double multiple : {1.0, 2.0, 5.0}) {
        if (multiple * magnitude >= rough)
            return static_cast<std::int64_t>(multiple * magnitude);
    }
    return static_cast<std::int64_t>(10.0 * magnitude);
}

std::int64_t axis_top(std::int64_t largest) {
    const std::int64_t step = grid_step(largest);
    // Integer division rounds up: 1300 with step 500 gives 3 steps, 1500. A largest value of 0
    // gives 1.
    return std::max<std::int64_t>(1, (std::max<std::int64_t>(largest, 1) + step - 1) / step) * step;
}

std::string compact_amount(std::int64_t amount) {
    const double value = static_cast<double>(amount);
    const auto shortened = [&](double unit, const char* suffix) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", value / unit);
        std::string result = text;
        // Drops a bare ".0", so 12000 reads "12k" and 12500 "12.5k".
        if (result.size() > 2 && result.compare(result.size() - 2, 2, ".0") == 0)
            result.resize(result.size() - 2);
        return result + suffix;
    };
    // From where thousands would round to "1000k".
    if (std::abs(value) >= 999'950)
        return shortened(1e6, "M");
    if (std::abs(value) >= 1e3)
        return shortened(1e3, "k");
    return std::to_string(amount);
}

} // namespace zentavo::hub
