#pragma once

#include <string>
#include <string_view>
#include <vector>

// CSV with minimal quoting and CR LF line ends.
namespace zentavo::hub {

// The field as written: enclosed in double quotes, inner quotes doubled, only when it holds a
// comma, a double quote, a carriage return or a line feed.
std::string csv_field(std::string_view value);

// Text from outside (a host name, an agent's or an operator's words) as a cell: one that a
// spreadsheet would run as a formula is kept as text by a leading apostrophe.
std::string spreadsheet_text(std::string field);

// One row with its CR LF; no fields give the line end alone.
std::string csv_row(const std::vector<std::string>& fields);

} // namespace zentavo::hub
