/*
 * Tables of worked values pin down the grid step and top of a chart's axis, and the short text
 * form of an amount.
 */
#include "hub/reports/chart_scale.h"

#include <gtest/gtest.h>

namespace zentavo::hub {
namespace {

TEST(ChartScale, TheAxisEndsOnTheFirstWholeStepAtOrAboveTheLargestValue) {
    // For 401 the step is 200 and the third step, 600, is the first to reach it; a largest value
    // of 0 still gets an axis of height 1.
    const struct {
        std::int64_t largest;
        std::int64_t step;
        std::int64_t top;
    } cases[] = {
        {0, 1, 1},
        {1, 1, 1},
        {4, 1, 4},
        {5, 2, 6},
        {310, 100, 400},
        {400, 100, 400},
        {401, 200, 600},
        {999, 500, 1000},
        {7300, 2000, 8000},
        {12'345, 5000, 15'000},
        {40'000, 10'000, 40'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grid_step(c.largest), c.step) << c.largest;
        EXPECT_EQ(axis_top(c.largest), c.top) << c.largest;
    }
}

TEST(ChartScale, CompactAmountsKeepOneDecimalAtMost) {
    // 999'950 would round to 1000.0k, so it moves up to 1M.
    const struct {
        std::int64_t amount;
        const char* text;
    } cases[] = {{0, "0"},
                 {950, "950"},
                 {1000, "1k"},
                 {12500, "12.5k"},
                 {999'949, "999.9k"},
                 {999'950, "1M"},
                 {3'200'000, "3.2M"},
                 {-1500, "-1.5k"}};
    for (const auto& c : cases)
        EXPECT_EQ(compact_amount(c.amount), c.text) << c.amount;
}

} // namespace
} // namespace zentavo::hub
