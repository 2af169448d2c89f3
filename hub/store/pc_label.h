#pragma once

#include "hub/store/models.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zentavo::hub {

// How a PC is named to the operator: its name when it has one, else "PC <number>", else its host
// name when known, else "PC #<id>". The '#' marks the record id, which is no PC number.
std::string pc_label(std::int64_t pc_id, const std::optional<std::int64_t>& pc_number,
                     const std::optional<std::string>& name, const std::string& hostname = {});

std::string pc_label(const PC& pc);

// The same for a PC the registry may no longer hold.
std::string pc_label(std::int64_t pc_id, const std::optional<PC>& pc);

} // namespace zentavo::hub
