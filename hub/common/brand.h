#pragma once

#include <string>
#include <string_view>

namespace zentavo::hub {

// The name the zone goes by where the brand setting gives none.
inline constexpr std::string_view DEFAULT_BRAND = "ZentavoHQ";

// The brand as given, or DEFAULT_BRAND when it is empty or only blanks: a report, a file name or
// an agent's lock screen never goes without a name.
std::string brand_or_default(std::string_view brand);

} // namespace zentavo::hub
