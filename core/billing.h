#pragma once

#include "core/constants.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The only money arithmetic of the system. Intermediate amounts are doubles, bills are whole
// currency units. Every refusal throws ValueError with the exact text the callers pass on.
namespace zentavo::core {

inline constexpr const char* ROUNDING_NEAREST = "nearest";
inline constexpr const char* ROUNDING_UP = "up";

// Bounds of what an operator may enter. A day of minutes per start or extension, and rates and
// amounts small enough that no bill of a day's sessions comes near 2^53, where doubles stop
// counting whole units.
inline constexpr std::int64_t MAX_SESSION_MINUTES = 1440;
inline constexpr std::int64_t MAX_RATE_PKR = 1'000'000;
inline constexpr std::int64_t MAX_AMOUNT_PKR = 100'000'000;

// Throws ValueError "<what> must be a whole number from <low> to <high>, got <value>" when the
// value lies outside [low, high].
void check_whole_number(std::string_view what, std::int64_t value, std::int64_t low,
                        std::int64_t high);
// The checks of a start's or an extension's minutes (0 to a day), a rate, and an amount such as
// a prepaid sum or a package price.
void check_minutes(std::int64_t minutes);
void check_rate(std::int64_t rate_pkr);
void check_amount(std::string_view what, std::int64_t amount_pkr);
// Exactly one of "rate", "package" and "prepaid"; else "unknown billing mode: '<mode>'",
// control characters in it as \u escapes.
void check_mode(std::string_view mode);
// A package's minutes (1 to a day) and price, as the catalogue accepts them.
void check_package(std::int64_t minutes, std::int64_t price_pkr);

// Rounds a non-negative amount to a multiple of step: "nearest" sends halves up, "up" takes
// the ceiling. Refuses a step below 1, a negative amount, NaN, infinity or an amount past
// 2^53, and any other mode.
std::int64_t round_money(double amount, std::int64_t step = ROUNDING_STEP_PKR,
                         std::string_view mode = ROUNDING_NEAREST);

// Unrounded cost of the minutes at an hourly rate: minutes / 60 first, then times the rate.
double rate_amount(double used_minutes, double rate_pkr);

// Unrounded package cost: the price, plus the minutes beyond the package at the hourly rate
// when bill_overage is set. Refuses package_minutes of 0 or less.
double package_amount(double used_minutes, double package_minutes, double package_price,
                      double rate_pkr, bool bill_overage = true);

// The optional terms of session_amount, meant for designated initializers:
// session_amount(MODE_PACKAGE, 75, 100, {.package_minutes = 60, .package_price = 150}).
struct BillingTerms {
    std::optional<double> package_minutes = std::nullopt;
    std::optional<double> package_price = std::nullopt;
    bool bill_overage = true;
    std::int64_t step = ROUNDING_STEP_PKR;
    std::string rounding = ROUNDING_NEAREST;
    std::optional<double> prepaid_amount = std::nullopt;
};

// Final whole amount of a session in mode "rate", "package" or "prepaid". The mode is checked
// before anything else, so an unknown mode is reported even with an invalid step. A prepaid
// amount is what the customer paid: it is billed as it is, never rounded, and must be whole.
std::int64_t session_amount(std::string_view mode, double used_minutes, double rate_pkr,
                            const BillingTerms& terms = {});

} // namespace zentavo::core
