/*
 * Pins the billing arithmetic and its refusals, mostly through tables of cases run in a loop. The
 * tests build on each other: first the unrounded amount, then the rounding, then session_amount,
 * which joins both in rate, package and prepaid mode. The last two fix the error texts for bad
 * terms and for values outside the bounds. Amounts are compared exactly, without a tolerance.
 */
#include "core/billing.h"
#include "core/errors.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using namespace zentavo::core;

// 66 / 60 * 100 gives 110.00000000000001, while 66 * 100 / 60 would give exactly 110. The
// difference reaches the bill: rounding up turns the first into 120, and 69 minutes, just below
// 115, round to 110 instead of 120.
TEST(RateAmount, DividesBeforeMultiplyingSoTheLastBitsMatch) {
    EXPECT_EQ(rate_amount(66, 100), 110.00000000000001);
    EXPECT_EQ(rate_amount(69, 100), 114.99999999999999);
    EXPECT_EQ(session_amount(MODE_RATE, 66, 100, {.rounding = "up"}), 120);
    EXPECT_EQ(session_amount(MODE_RATE, 69, 100), 110);
}

// 25 becomes 30, so halves do not go to the even multiple, which would be 20. In "up" mode 30
// stays 30, while 30.0001 already costs the next step, 40.
TEST(RoundMoney, HalvesGoUpAndUpKeepsExactMultiples) {
    const struct {
        double amount;
        std::int64_t step;
        const char* mode;
        std::int64_t expected;
    } cases[] = {
        {25, 10, "nearest", 30}, {35, 10, "nearest", 40}, {24.999, 10, "nearest", 20},
        {0, 10, "nearest", 0},   {0, 10, "up", 0},        {30, 10, "up", 30},
        {30.0001, 10, "up", 40}, {7, 5, "nearest", 5},    {1234, 1, "nearest", 1234},
    };
    for (const auto& c : cases)
        EXPECT_EQ(round_money(c.amount, c.step, c.mode), c.expected)
            << c.amount << " step " << c.step << " " << c.mode;
    // Without further arguments the step is 10 and the mode nearest: a step of 5 would give 45,
    // rounding up 50.
    EXPECT_EQ(round_money(44.9), 40);
}

// At 100 an hour, 7 minutes come to 11.67, so 10 to the nearest step and 20 rounded up. 15 minutes
// are exactly 25, a half, and give 30 either way. A package of 60 minutes at 150 used for 75 adds
// 25 for the extra quarter hour, and 175 rounds to 180.
TEST(SessionAmount, BillsEveryModeAsDocumented) {
    const BillingTerms package{.package_minutes = 60, .package_price = 150};
    const struct {
        const char* name;
        const char* mode;
        double minutes;
        BillingTerms terms;
        std::int64_t expected;
    } cases[] = {
        {"rate 90 min", MODE_RATE, 90, {}, 150},
        {"rate 7 min nearest", MODE_RATE, 7, {}, 10},
        {"rate 7 min up", MODE_RATE, 7, {.rounding = "up"}, 20},
        {"rate 15 min nearest", MODE_RATE, 15, {}, 30},
        {"rate 15 min up", MODE_RATE, 15, {.rounding = "up"}, 30},
        {"rate 30 s nearest", MODE_RATE, 0.5, {}, 0},
        {"rate 30 s up", MODE_RATE, 0.5, {.rounding = "up"}, 10},
        {"rate 0 min", MODE_RATE, 0, {}, 0},
        {"step 5 nearest", MODE_RATE, 7, {.step = 5}, 10},
        {"step 5 up", MODE_RATE, 7, {.step = 5, .rounding = "up"}, 15},
        {"package under", MODE_PACKAGE, 45, package, 150},
        {"package exact", MODE_PACKAGE, 60, package, 150},
        {"package overage", MODE_PACKAGE, 75, package, 180},
        {"package overage not billed",
         MODE_PACKAGE,
         75,
         {.package_minutes = 60, .package_price = 150, .bill_overage = false},
         150},
        // What the customer paid is billed as paid, whatever the rounding.
        {"prepaid nearest", MODE_PREPAID, 500, {.prepaid_amount = 94}, 94},
        {"prepaid up", MODE_PREPAID, 0, {.rounding = "up", .prepaid_amount = 94}, 94},
        {"prepaid half", MODE_PREPAID, 3, {.prepaid_amount = 95}, 95},
        {"prepaid absent", MODE_PREPAID, 30, {}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(session_amount(c.mode, c.minutes, 100, c.terms), c.expected) << c.name;
    // The amount before rounding, where session_amount gives 180 for the same package.
    EXPECT_EQ(package_amount(75, 60, 150, 100), 175);
}

// The texts also fix which check speaks first: a prepaid -0.5 is refused as negative, not as a
// fraction. Package minutes of 0 count as given, so their text differs from that for minutes left
// out.
TEST(SessionAmount, RefusalsCarryExactTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* mode;
        double minutes;
        double rate;
        BillingTerms terms;
        std::string text;
    } cases[] = {
        {MODE_RATE, 10, 100, {.step = 0}, "step must be positive, got 0"},
        {MODE_RATE, 10, 100, {.step = -10}, "step must be positive, got -10"},
        {MODE_RATE, 10, 100, {.rounding = "half"}, "unknown rounding mode: 'half'"},
        {"hourly", 10, 100, {}, "unknown billing mode: 'hourly'"},
        // The billing mode is checked before the step.
        {"hourly", 10, 100, {.step = 0}, "unknown billing mode: 'hourly'"},
        {MODE_PACKAGE,
         10,
         100,
         {.package_minutes = 60},
         "package mode requires package_minutes and package_price"},
        {MODE_PACKAGE,
         10,
         100,
         {.package_price = 150},
         "package mode requires package_minutes and package_price"},
        {MODE_PACKAGE,
         10,
         100,
         {.package_minutes = 0, .package_price = 150},
         "package_minutes must be positive, got 0"},
        {MODE_PACKAGE,
         10,
         100,
         {.package_minutes = -5, .package_price = 150},
         "package_minutes must be positive, got -5"},
        {MODE_RATE, 60, -100, {}, "amount must be non-negative, got -100"},
        {MODE_RATE, 10, -100, {}, "amount must be non-negative, got -16.666666666666664"},
        {MODE_PREPAID, 0, 100, {.prepaid_amount = -0.5}, "amount must be non-negative, got -0.5"},
        {MODE_PREPAID, 0, 100, {.prepaid_amount = nan}, "amount out of range, got nan"},
        {MODE_PREPAID, 0, 100, {.prepaid_amount = inf}, "amount out of range, got inf"},
        {MODE_PREPAID, 0, 100, {.prepaid_amount = 1e300}, "amount out of range, got 1e+300"},
        {MODE_PREPAID,
         0,
         100,
         {.prepaid_amount = 94.5},
         "prepaid amount must be a whole number, got 94.5"},
    };
    for (const auto& c : cases) {
        try {
            session_amount(c.mode, c.minutes, c.rate, c.terms);
            // Reached only when nothing was thrown. ADD_FAILURE does not end the test, so the
            // remaining cases still run.
            ADD_FAILURE() << "no error, expected: " << c.text;
        } catch (const ValueError& error) {
            EXPECT_EQ(std::string(error.what()), c.text);
        }
    }
}

// Both ends of a range are accepted: 1440 minutes pass and 1441 do not. A package may cost 0 but
// needs at least 1 minute, while plain minutes may be 0.
TEST(ValueBounds, RefuseWhatNoOperatorMeansWithTheBoundsInTheText) {
    const struct {
        const char* name;
        // Kept as a function so that the throw happens inside the try below, not while the table
        // is built.
        std::function<void()> check;
        std::string text; // empty: accepted
    } cases[] = {
        {"rate 0", [] { check_rate(0); }, ""},
        {"rate at the bound", [] { check_rate(MAX_RATE_PKR); }, ""},
        {"negative rate", [] { check_rate(-500); },
         "rate must be a whole number from 0 to 1000000, got -500"},
        {"rate past the bound", [] { check_rate(MAX_RATE_PKR + 1); },
         "rate must be a whole number from 0 to 1000000, got 1000001"},
        {"a day of minutes", [] { check_minutes(1440); }, ""},
        {"no minutes", [] { check_minutes(0); }, ""},
        {"more than a day", [] { check_minutes(1441); },
         "minutes must be a whole number from 0 to 1440, got 1441"},
        {"negative amount", [] { check_amount("prepaid amount", -1); },
         "prepaid amount must be a whole number from 0 to 100000000, got -1"},
        {"package", [] { check_package(60, 150); }, ""},
        {"free package", [] { check_package(60, 0); }, ""},
        {"package of no minutes", [] { check_package(0, 150); },
         "package minutes must be a whole number from 1 to 1440, got 0"},
        {"package of negative price", [] { check_package(60, -5); },
         "package price must be a whole number from 0 to 100000000, got -5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.check();
            // A check that returns is right only for an empty text; otherwise this fails and
            // prints the refusal that was expected.
            EXPECT_EQ(c.text, "") << "accepted";
        } catch (const ValueError& error) {
            EXPECT_EQ(error.what(), c.text);
        }
    }
}
