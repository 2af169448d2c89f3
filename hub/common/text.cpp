/*
 * Trims and tests operator text against the one BLANKS set, so is_blank is true exactly when
 * trimming leaves nothing.
 */
#include "hub/common/text.h"

namespace zentavo::hub {

std::string_view trimmed_view(std::string_view text) {
    const std::size_t first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos)
        return {};
    // The result is a view into the caller's text and must not outlive it.
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

std::string trimmed(std::string_view text) {
    return std::string(trimmed_view(text));
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(BLANKS) == std::string_view::npos;
}

} // namespace zentavo::hub
