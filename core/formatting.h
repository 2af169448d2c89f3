#pragma once

#include <array>
#include <string>
#include <string_view>

// Display texts for money and countdowns. The currency symbol is process-wide state, set once
// at start and whenever the operator picks another currency; only the event-loop thread
// touches it.
namespace zentavo::core {

struct CurrencySymbol {
    std::string_view code;
    std::string_view symbol; // UTF-8 bytes, spelled out so that no compiler re-encodes them
};

// The twelve currencies the operator can choose, in the order they are offered.
inline constexpr std::array<CurrencySymbol, 12> CURRENCY_SYMBOLS = {{
    {"PKR", "Rs"},
    {"USD", "$"},
    {"EUR", "\xe2\x82\xac"}, // €
    {"GBP", "\xc2\xa3"},     // £
    {"INR", "\xe2\x82\xb9"}, // ₹
    {"AED", "AED"},
    {"SAR", "SAR"},
    {"BDT", "\xe0\xa7\xb3"}, // ৳
    {"NGN", "\xe2\x82\xa6"}, // ₦
    {"TRY", "\xe2\x82\xba"}, // ₺
    {"IDR", "Rp"},
    {"PHP", "\xe2\x82\xb1"}, // ₱
}};

inline constexpr const char* DEFAULT_CURRENCY_SYMBOL = "Rs";

// The symbol of a code, matched case-insensitively. An unknown code is its own symbol, as
// given; an empty code gives "Rs".
std::string currency_symbol(std::string_view code);

// Makes currency_symbol(code) the symbol of every later format_cost without one.
void set_currency(std::string_view code);

// The symbol in force, "Rs" until set_currency is called.
const std::string& current_symbol();

// "MM:SS" under an hour, else "H:MM:SS" (hours unpadded, may pass 24). Fractions are cut off;
// negative values and NaN show as "00:00".
std::string format_time(double seconds);

// "<symbol> <whole amount>", the amount truncated toward zero with no grouping: "Rs 150".
// An empty symbol means the current one. Throws ValueError for NaN or infinity.
std::string format_cost(double amount, std::string_view symbol = {});

} // namespace zentavo::core
