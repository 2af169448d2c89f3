/*
 * Parses a signed 64-bit decimal that must fill the whole trimmed text; parse_whole_number adds
 * only the exception.
 */
#include "hub/common/whole_number.h"

#include "core/errors.h"
#include "hub/common/text.h"

#include <charconv>

namespace zentavo::hub {

std::optional<std::int64_t> whole_number_in(std::string_view text) {
    std::string_view digits = trimmed_view(text);
    // from_chars accepts '-' but not '+', so a plus is dropped here. "+-5" keeps its plus and
    // fails instead of passing as -5.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-')
        digits.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Text like "12x" stops short of the end, and a value beyond 64 bits sets the error.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::int64_t parse_whole_number(const std::string& text) {
    if (const auto value = whole_number_in(text))
        return *value;
    throw core::ValueError("invalid whole number: '" + text + "'");
}

} // namespace zentavo::hub
