#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zentavo::hub {

// What places a PC in the one order that the registry, the wall and the web state share.
struct PcOrderKey {
    const std::optional<std::int64_t>& number;
    const std::optional<std::string>& name;
    std::int64_t id;
};

// Below zero, zero or above zero as `a` sorts before, with or after `b`, ASCII letters compared
// without case (as SQLite's NOCASE compares them).
int compare_ignoring_case(const std::string& a, const std::string& b);

// Numbered PCs by number, then the unnumbered; within an equal number (a file written before
// numbers were checked) and among the unnumbered, named ones by name (ASCII letters compared
// without case) before unnamed ones, and the id last, so that the order never depends on the
// order the PCs were read or connected in.
bool listed_before(const PcOrderKey& a, const PcOrderKey& b);

} // namespace zentavo::hub
