#pragma once

#include <string>
#include <string_view>

namespace zentavo::hub {

// The blanks the hub trims around what an operator types: space, tab, newline, carriage return,
// form feed, vertical tab.
inline constexpr std::string_view BLANKS = " \t\n\r\f\v";

// The text without the blanks around it.
std::string_view trimmed_view(std::string_view text);
std::string trimmed(std::string_view text);

// True when the text holds nothing but blanks (or nothing).
bool is_blank(std::string_view text);

} // namespace zentavo::hub
