#include "core/formatting.h"

#include "core/constants.h"
#include "core/errors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace zentavo::core {

namespace {

std::string& symbol_in_force() {
    static std::string symbol = DEFAULT_CURRENCY_SYMBOL;
    return symbol;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only a to z, so the result does not depend on the locale and UTF-8 bytes must
        // match exactly.
        const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::string currency_symbol(std::string_view code) {
    if (code.empty())
        return DEFAULT_CURRENCY_SYMBOL;
    for (const auto& entry : CURRENCY_SYMBOLS)
        if (equal_ignoring_ascii_case(entry.code, code))
            return std::string(entry.symbol);
    return std::string(code);
}

void set_currency(std::string_view code) {
    symbol_in_force() = currency_symbol(code);
}

// The reference stays valid for the process, but its text changes with the next set_currency; copy
// it to keep the old symbol.
const std::string& current_symbol() {
    return symbol_in_force();
}

std::string format_time(double seconds) {
    // Clamp before converting: NaN and values past any countdown would make the cast undefined.
    constexpr double longest = 1e15;
    // NaN fails the comparison and becomes 0. For example, 3725.9 is cut to 3725, which splits
    // into 1, 2 and 5 and prints as "1:02:05".
    const auto whole = static_cast<std::int64_t>(seconds > 0 ? std::min(seconds, longest) : 0);
    const auto hours = whole / 3600;
    const auto minutes = whole % 3600 / 60;
    const auto rest = whole % 60;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(rest));
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(minutes),
                      static_cast<long long>(rest));
    return text;
}

std::string format_cost(double amount, std::string_view symbol) {
    if (!std::isfinite(amount))
        throw ValueError("amount must be finite, got " + std::to_string(amount));
    const std::string prefix = symbol.empty() ? current_symbol() : std::string(symbol);
    // Truncation toward zero; a fraction that is not a whole unit shows as "0", never "-0".
    const double whole = std::trunc(amount);
    // The largest finite double prints 309 digits with "%.0f", so sign, digits and terminator fit.
    char digits[400];
    std::snprintf(digits, sizeof digits, "%.0f", whole == 0 ? 0.0 : whole);
    return prefix + " " + digits;
}

} // namespace zentavo::core
