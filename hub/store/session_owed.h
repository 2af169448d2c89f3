#pragma once

#include "hub/store/models.h"

#include <cstdint>

namespace zentavo::hub {

// The money taken at a session's start: its prepaid amount in prepaid mode (never below 0), none
// in any other mode.
std::int64_t prepaid_at_start(const Session& session);

// What the session owes on a bill of `bill_pkr`: the bill less the money taken at its start,
// never below 0. The engine settles on it and the till collects it.
std::int64_t owed_on_bill(const Session& session, std::int64_t bill_pkr);

// What an ended session still owes on its stored bill (none stored counts as 0) after the part
// payments that took `part_paid_pkr`, never below 0. The till's unpaid list filters by the same
// rule in SQL (till_tables.cpp); a test holds the two together.
std::int64_t owed_by(const Session& session, std::int64_t part_paid_pkr);

} // namespace zentavo::hub
