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

// Appends one audit row with that detail; throws StoreWriteError when the store refuses it. Call
// it in the same Database::write_together as the change it records, so that a refused row takes
// the change back with it.
void record_change(Database& store, double ts, std::optional<std::int64_t> pc_id,
                   const std::string& event, const nlohmann::ordered_json& members,
                   const Actor& actor);

} // namespace zentavo::hub
