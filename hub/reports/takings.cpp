/*
 * Combines the billed figure passed in by the caller with the till's payment totals for the window
 * and, from a second query, what its sessions still owe.
 */
#include "hub/reports/takings.h"

#include "hub/store/database.h"

namespace zentavo::hub {

Takings build_takings(const Database& db, double start, double end, std::int64_t billed_pkr) {
    // Not const, so that the map can be moved out below.
    PaymentTotals payments = db.payment_totals(start, end);
    return {.billed_pkr = billed_pkr,
            .discounts_pkr = payments.discounts_pkr,
            .written_off_pkr = payments.written_off_pkr,
            .taken_pkr = payments.taken_pkr,
            .taken_by_method = std::move(payments.taken_by_method),
            .owed_pkr = db.owed_by_sessions_ended(start, end)};
}

} // namespace zentavo::hub
