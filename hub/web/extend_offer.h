#pragma once

#include "hub/web/api.h"

#include <array>
#include <cstdint>

namespace zentavo::hub {
class Database;
} // namespace zentavo::hub

namespace zentavo::web {

// The extensions the phone offers, in minutes.
inline constexpr std::array<std::int64_t, 3> EXTEND_CHOICES = {15, 30, 60};

// GET /api/pc/{id}/extend_offer: {"choices":[{"minutes":15,"price_pkr":30}, ...]}, each priced as
// the extension would be now, so that the phone shows the price before it is sent. Throws
// UnknownPc, and ActionConflict when the PC has no open session.
Json extend_offer(const hub::Database& store, std::int64_t pc_id);

} // namespace zentavo::web
