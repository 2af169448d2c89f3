#pragma once

#include <array>
#include <string_view>

namespace zentavo::core {

// (major, minor, patch); std::array compares lexicographically, the first difference deciding.
using VersionTriple = std::array<long long, 3>;

// The first three runs of decimal digits in the text, padded with zeros: "v1.2.10" gives
// (1, 2, 10), "2.0.0-rc.1" gives (2, 0, 0), a text without digits gives (0, 0, 0).
VersionTriple parse_version(std::string_view text);

// True when the triple of `latest` is strictly greater than that of `current`.
bool is_newer(std::string_view latest, std::string_view current);

} // namespace zentavo::core
