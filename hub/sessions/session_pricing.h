#pragma once

#include "hub/store/models.h"

#include <cstdint>
#include <string>

namespace zentavo::hub {

class Database;

// The bill rounding in force: the rounding_step setting as a whole number (fallback "10") and the
// rounding_mode setting (fallback "nearest"). Settled bills and running bills read it alike.
struct Rounding {
    std::int64_t step = 10;
    std::string mode = "nearest";
};
// Throws core::ValueError when the step is not a positive whole number or the mode is neither
// "nearest" nor "up", so that a bad setting is reported once rather than by every bill.
Rounding read_rounding(const Database& store);

// What `minutes` more cost at the session's hourly rate, whatever its mode, under the rounding.
std::int64_t extension_price(const Rounding& rounding, std::int64_t rate_pkr, std::int64_t minutes);

// How far a session has got at one moment, besides its own row.
struct SessionUse {
    double used_minutes = 0.0; // wall-clock minutes since the start, never below 0
    std::int64_t extension_minutes = 0;
    std::int64_t extension_cost_pkr = 0;
};

// The minutes the session may run: planned at the start plus every extension.
double allowance_minutes(const Session& session, const SessionUse& use);
// The used minutes, stopped at the allowance: past it the agent has locked the PC, and nobody
// pays for a locked PC.
double billed_minutes(const Session& session, const SessionUse& use);

// The one pricing of a session, shared by the settled bill and the dashboard's running bill.
// Rate and package sessions bill their billed minutes with session_amount, overage billed, so
// extension time is already in them; a prepaid session bills what was paid plus the costs of its
// extensions. Throws core::ValueError with the reason when the row cannot be priced (a rate or
// an amount out of bounds, an unknown mode, package figures missing).
std::int64_t session_bill(const Session& session, const SessionUse& use, const Rounding& rounding);

// What can be billed when session_bill refuses, with the reasons, for a session that has to be
// closed anyway: the settings' rounding or the default one, and the billed minutes at the
// session's rate (a prepaid session: its payment and extensions) wherever those are sane.
struct BestBill {
    std::int64_t amount_pkr = 0;
    std::string note; // empty when the bill is the full one
};
BestBill best_bill(const Session& session, const SessionUse& use, const Database& store);

} // namespace zentavo::hub
