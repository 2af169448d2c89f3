/*
 * Reduces version text to three numbers and compares those. Every character that is not a digit
 * only separates runs, so "v1.2-rc3" reads as (1, 2, 3).
 */
#include "core/release_version.h"

#include <limits>

namespace zentavo::core {

VersionTriple parse_version(std::string_view text) {
    VersionTriple triple{0, 0, 0};
    std::size_t found = 0;
    std::size_t i = 0;
    while (i < text.size() && found < triple.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        long long number = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            // A run too long for 64 bits saturates instead of wrapping into a small number.
            const int digit = text[i] - '0';
            // The test runs before multiplying, as signed overflow is undefined. Once saturated,
            // the number stays at the maximum for the remaining digits.
            if (number > (std::numeric_limits<long long>::max() - digit) / 10)
                number = std::numeric_limits<long long>::max();
            else
                number = number * 10 + digit;
        }
        triple[found++] = number;
    }
    return triple;
}

bool is_newer(std::string_view latest, std::string_view current) {
    return parse_version(latest) > parse_version(current);
}

} // namespace zentavo::core
