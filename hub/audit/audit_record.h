#pragma once

#include "hub/store/audit_trail.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zentavo::hub {

class Database;

// The detail text of an audit row: the members as compact JSON in the order given. Text that is
// not valid UTF-8 (an agent's, a browser's) is kept with U+FFFD in place of the bad bytes rather
// than losing the row.
std::string audit_detail(const nlohmann::ordered_json& members);

// Appends one audit row with that detail. The change it records has already happened, so a store
// that refuses the row is no reason to undo it or to fail the caller: the failure is dropped (the
// store's write_failure shows it to the operator).
void record_change(Database& store, double ts, std::optional<std::int64_t> pc_id,
                   const std::string& event, const nlohmann::ordered_json& members,
                   const Actor& actor) noexcept;

} // namespace zentavo::hub
