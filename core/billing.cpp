#include "core/billing.h"

#include "core/errors.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace zentavo::core {

namespace {

// Up to this size a double holds every whole number exactly, and the value fits easily in
// std::int64_t.
constexpr double MAX_EXACT_AMOUNT = 9007199254740992.0; // 2^53

// Shortest text that reads back as the same double: "0", "-25", "-1.6666666666666667".
std::string number_text(double value) {
    // The shortest form of a double fits in 32 characters. to_chars adds no terminating zero, so
    // the string ends at result.ptr.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The upper test is written as a negation because NaN compares false with everything: it passes
// the first test and is caught by the second.
void check_billable(double amount) {
    if (amount < 0)
        throw ValueError("amount must be non-negative, got " + number_text(amount));
    // NaN, infinity and amounts past 2^53 have no exact whole value to bill.
    if (!(amount <= MAX_EXACT_AMOUNT))
        throw ValueError("amount out of range, got " + number_text(amount));
}

// A prepaid amount is billed as paid, so it has to be a whole amount already.
std::int64_t paid_amount(double amount) {
    check_billable(amount);
    if (amount != std::floor(amount))
        throw ValueError("prepaid amount must be a whole number, got " + number_text(amount));
    return static_cast<std::int64_t>(amount);
}

} // namespace

// Both bounds are allowed values.
void check_whole_number(std::string_view what, std::int64_t value, std::int64_t low,
                        std::int64_t high) {
    if (value < low || value > high)
        throw ValueError(std::string(what) + " must be a whole number from " + std::to_string(low) +
                         " to " + std::to_string(high) + ", got " + std::to_string(value));
}

void check_minutes(std::int64_t minutes) {
    check_whole_number("minutes", minutes, 0, MAX_SESSION_MINUTES);
}

void check_rate(std::int64_t rate_pkr) {
    check_whole_number("rate", rate_pkr, 0, MAX_RATE_PKR);
}

void check_amount(std::string_view what, std::int64_t amount_pkr) {
    check_whole_number(what, amount_pkr, 0, MAX_AMOUNT_PKR);
}

void check_mode(std::string_view mode) {
    if (mode == MODE_RATE || mode == MODE_PACKAGE || mode == MODE_PREPAID)
        return;
    // Control characters as \u escapes: a NUL would end the reason's text where it stands.
    std::string shown;
    for (const char c : mode) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            shown += escape;
        } else {
            shown += c;
        }
    }
    throw ValueError("unknown billing mode: '" + shown + "'");
}

// Unlike check_minutes this starts at 1, since package_amount refuses a package without length.
void check_package(std::int64_t minutes, std::int64_t price_pkr) {
    check_whole_number("package minutes", minutes, 1, MAX_SESSION_MINUTES);
    check_amount("package price", price_pkr);
}

std::int64_t round_money(double amount, std::int64_t step, std::string_view mode) {
    if (step <= 0)
        throw ValueError("step must be positive, got " + std::to_string(step));
    check_billable(amount);
    const auto whole_step = static_cast<double>(step);
    // Halves go up: with step 10, 124 gives 120 and 125 gives 130. Rounding up makes 121 into 130
    // and leaves 120 as it is.
    if (mode == ROUNDING_NEAREST)
        return static_cast<std::int64_t>(std::floor(amount / whole_step + 0.5) * whole_step);
    if (mode == ROUNDING_UP)
        return static_cast<std::int64_t>(std::ceil(amount / whole_step) * whole_step);
    throw ValueError("unknown rounding mode: '" + std::string(mode) + "'");
}

double rate_amount(double used_minutes, double rate_pkr) {
    // Divide first: this order fixes the last bits (66 min at 100 is 110.00000000000001) and
    // the rounding follows those bits.
    return used_minutes / 60.0 * rate_pkr;
}

double package_amount(double used_minutes, double package_minutes, double package_price,
                      double rate_pkr, bool bill_overage) {
    if (!(package_minutes > 0))
        throw ValueError("package_minutes must be positive, got " + number_text(package_minutes));
    // The full price is due however little was used, and using exactly the package's minutes adds
    // nothing. With 120 minutes for 250 and a rate of 100, 150 used minutes cost 250 + 30 / 60 *
    // 100 = 300, or 250 if overage is not billed.
    if (used_minutes <= package_minutes || !bill_overage)
        return package_price;
    return package_price + rate_amount(used_minutes - package_minutes, rate_pkr);
}

std::int64_t session_amount(std::string_view mode, double used_minutes, double rate_pkr,
                            const BillingTerms& terms) {
    check_mode(mode);
    // Returns before the rounding, so used minutes, step and rounding mode have no effect here. A
    // missing amount bills 0.
    if (mode == MODE_PREPAID)
        return paid_amount(terms.prepaid_amount.value_or(0));
    double raw = 0;
    if (mode == MODE_RATE) {
        raw = rate_amount(used_minutes, rate_pkr);
    } else {
        // Both have to be present before they are dereferenced below.
        if (!terms.package_minutes || !terms.package_price)
            throw ValueError("package mode requires package_minutes and package_price");
        raw = package_amount(used_minutes, *terms.package_minutes, *terms.package_price, rate_pkr,
                             terms.bill_overage);
    }
    return round_money(raw, terms.step, terms.rounding);
}

} // namespace zentavo::core
