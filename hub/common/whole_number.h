#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentavo::hub {

// The whole decimal number a text holds, with blanks (space, tab, newline, carriage return, form
// feed, vertical tab) around it allowed and one leading '+'; none for anything else.
std::optional<std::int64_t> whole_number_in(std::string_view text);

// The same, throwing core::ValueError quoting the text when it holds no whole number.
std::int64_t parse_whole_number(const std::string& text);

} // namespace zentavo::hub
