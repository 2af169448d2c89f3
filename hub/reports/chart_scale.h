#pragma once

#include <cstdint>
#include <string>

// The value axis of a revenue chart, the same on the console and in the PDF.
namespace zentavo::hub {

// A grid step of 1, 2 or 5 times a power of ten that splits the largest value in about four
// (at least 1).
std::int64_t grid_step(std::int64_t largest);

// The top of the axis: the largest value rounded up to a whole number of steps (at least one).
std::int64_t axis_top(std::int64_t largest);

// Whole money in few characters for the tight places of a chart: 950, 12.5k, 3.2M.
std::string compact_amount(std::int64_t amount);

} // namespace zentavo::hub
