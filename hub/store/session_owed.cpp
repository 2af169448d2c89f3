/*
 * Works out what a session still owes in three nested steps: the money taken at its start, the
 * bill less that, then the rest less part payments.
 */
#include "hub/store/session_owed.h"

#include "core/constants.h"

#include <algorithm>

namespace zentavo::hub {

std::int64_t prepaid_at_start(const Session& session) {
    if (session.mode != core::MODE_PREPAID)
        return 0;
    return std::max<std::int64_t>(0, session.prepaid_amount.value_or(0));
}

std::int64_t owed_on_bill(const Session& session, std::int64_t bill_pkr) {
    return std::max<std::int64_t>(0, bill_pkr - prepaid_at_start(session));
}

// A stored bill of 500 with 200 prepaid and 100 paid in parts leaves 200.
std::int64_t owed_by(const Session& session, std::int64_t part_paid_pkr) {
    return std::max<std::int64_t>(0, owed_on_bill(session, session.amount_pkr.value_or(0)) -
                                         part_paid_pkr);
}

} // namespace zentavo::hub
