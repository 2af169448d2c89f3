/*
 * Builds CSV rows by joining cells that csv_field quotes where needed; csv_row does not call
 * spreadsheet_text, so text from outside has to pass through it before it is handed over as a
 * cell.
 */
#include "hub/common/csv.h"

namespace zentavo::hub {

std::string csv_field(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(value);
    std::string quoted = "\"";
    for (const char c : value) {
        // Doubling keeps an inner quote from ending the field: a"b is written as "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string spreadsheet_text(std::string field) {
    if (!field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string::npos)
        field.insert(field.begin(), '\'');
    return field;
}

std::string csv_row(const std::vector<std::string>& fields) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            row += ',';
        row += csv_field(fields[i]);
    }
    row += "\r\n";
    return row;
}

} // namespace zentavo::hub
