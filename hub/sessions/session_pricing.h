#pragma once

#include "hub/store/models.h"

#include <cstdint>
#include <string>
#include <vector>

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

// One extension as billing walks it: its minutes and the session's running minutes when it
// was granted.
struct ExtensionGrant {
    double minutes = 0.0;
    double granted_after_minutes = 0.0;
};

// What `minutes` more cost at the session's hourly rate, whatever its mode, under the rounding.
std::int64_t extension_price(const Rounding& rounding, std::int64_t rate_pkr, std::int64_t minutes);

// How far a session has got at one moment, besides its own row.
struct SessionUse {
    double used_minutes = 0.0;                   // running minutes since the start, never below 0
    std::vector<ExtensionGrant> extensions = {}; // in grant order
    std::int64_t extension_cost_pkr = 0;
};

// The session's extensions as billing walks them. A row without its running time at the grant
// (written before that was kept) falls back to its wall time less the session's start.
std::vector<ExtensionGrant> extension_grants(const Session& session,
                                             const std::vector<Extension>& extensions);

// The session's use after running `elapsed_s` seconds, with its extensions from the store.
SessionUse session_use(const Database& store, const Session& session, double elapsed_s);

// The minutes the session may run: planned at the start plus every extension.
double allowance_minutes(const Session& session, const SessionUse& use);
// The used minutes that are billed. While time remains an extension adds to the allowance; one
// granted after the allowance ran out starts a new stretch at its grant. The locked minutes
// between (and after the last stretch) are not billed: the agent had locked the PC.
double billed_minutes(const Session& session, const SessionUse& use);
// The used minutes the PC sat locked, which billed_minutes leaves out.
double locked_unbilled_minutes(const Session& session, const SessionUse& use);
// The running minutes at which the allowance runs out, after the locked gaps before it.
double allowance_end_minutes(const Session& session, const SessionUse& use);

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
