#include "hub/sessions/session_pricing.h"

#include "core/billing.h"
#include "core/constants.h"
#include "core/errors.h"
#include "hub/common/whole_number.h"
#include "hub/store/database.h"

#include <algorithm>
#include <optional>

namespace zentavo::hub {

namespace {

// Where the allowance ends on the session's running time, and the locked minutes before it.
struct Stretches {
    double end_minutes = 0.0;
    double gap_minutes = 0.0;
};

Stretches stretches(const Session& session, const SessionUse& use) {
    Stretches walked{.end_minutes = std::max(0.0, static_cast<double>(session.planned_minutes))};
    for (const ExtensionGrant& grant : use.extensions) {
        // A grant is never after the time it is billed at.
        const double granted = std::min(grant.granted_after_minutes, use.used_minutes);
        if (granted > walked.end_minutes) {
            walked.gap_minutes += granted - walked.end_minutes;
            walked.end_minutes = granted;
        }
        walked.end_minutes += std::max(0.0, grant.minutes);
    }
    return walked;
}

std::optional<double> as_real(std::optional<std::int64_t> value) {
    if (!value)
        return std::nullopt;
    return static_cast<double>(*value);
}

// The time's part of a bill that could not be priced in full: the billed minutes at the
// session's rate, when the rate itself is sane.
std::int64_t time_at_rate(const Session& session, const SessionUse& use, const Rounding& rounding) {
    core::check_rate(session.rate_pkr);
    return core::round_money(
        core::rate_amount(billed_minutes(session, use), static_cast<double>(session.rate_pkr)),
        rounding.step, rounding.mode);
}

// A prepaid session's payment and extensions, each only when it is a sane amount.
std::int64_t paid_part(const Session& session, const SessionUse& use) {
    const std::int64_t paid = session.prepaid_amount.value_or(0);
    const bool paid_sane = paid >= 0 && paid <= core::MAX_AMOUNT_PKR;
    return (paid_sane ? paid : 0) + std::max<std::int64_t>(0, use.extension_cost_pkr);
}

} // namespace

Rounding read_rounding(const Database& store) {
    Rounding rounding{.step = parse_whole_number(store.get_setting("rounding_step", "10")),
                      .mode = store.get_setting("rounding_mode", "nearest")};
    if (rounding.step <= 0)
        throw core::ValueError("rounding step must be positive, got " +
                               std::to_string(rounding.step));
    if (rounding.mode != core::ROUNDING_NEAREST && rounding.mode != core::ROUNDING_UP)
        throw core::ValueError("unknown rounding mode: '" + rounding.mode + "'");
    return rounding;
}

std::vector<ExtensionGrant> extension_grants(const Session& session,
                                             const std::vector<Extension>& extensions) {
    std::vector<ExtensionGrant> grants;
    grants.reserve(extensions.size());
    for (const Extension& extension : extensions) {
        const double after_s =
            extension.granted_after_s.value_or(extension.created_at - session.started_at);
        grants.push_back({.minutes = static_cast<double>(extension.minutes),
                          .granted_after_minutes = std::max(0.0, after_s / 60.0)});
    }
    return grants;
}

SessionUse session_use(const Database& store, const Session& session, double elapsed_s) {
    SessionUse use{.used_minutes = std::max(0.0, elapsed_s / 60.0),
                   .extension_cost_pkr = store.total_extension_cost(session.id)};
    // Read only when there is time to walk: the dashboard asks every second.
    if (store.total_extension_minutes(session.id) != 0)
        use.extensions = extension_grants(session, store.list_extensions(session.id));
    return use;
}

std::int64_t extension_price(const Rounding& rounding, std::int64_t rate_pkr,
                             std::int64_t minutes) {
    core::BillingTerms terms;
    terms.step = rounding.step;
    terms.rounding = rounding.mode;
    return core::session_amount(core::MODE_RATE, static_cast<double>(minutes),
                                static_cast<double>(rate_pkr), terms);
}

double allowance_minutes(const Session& session, const SessionUse& use) {
    double minutes = static_cast<double>(session.planned_minutes);
    for (const ExtensionGrant& grant : use.extensions)
        minutes += grant.minutes;
    return minutes;
}

double allowance_end_minutes(const Session& session, const SessionUse& use) {
    return stretches(session, use).end_minutes;
}

double billed_minutes(const Session& session, const SessionUse& use) {
    const Stretches walked = stretches(session, use);
    const double used = std::max(0.0, use.used_minutes);
    return std::max(0.0, std::min(used, walked.end_minutes) - walked.gap_minutes);
}

double locked_unbilled_minutes(const Session& session, const SessionUse& use) {
    return std::max(0.0, use.used_minutes) - billed_minutes(session, use);
}

std::int64_t session_bill(const Session& session, const SessionUse& use, const Rounding& rounding) {
    if (session.mode == core::MODE_PREPAID) {
        core::check_amount("prepaid amount", session.prepaid_amount.value_or(0));
        return session.prepaid_amount.value_or(0) + use.extension_cost_pkr;
    }
    core::check_rate(session.rate_pkr);
    if (session.package_price)
        core::check_amount("package price", *session.package_price);
    core::BillingTerms terms;
    terms.package_minutes = as_real(session.package_minutes);
    terms.package_price = as_real(session.package_price);
    terms.step = rounding.step;
    terms.rounding = rounding.mode;
    return core::session_amount(session.mode, billed_minutes(session, use),
                                static_cast<double>(session.rate_pkr), terms);
}

BestBill best_bill(const Session& session, const SessionUse& use, const Database& store) {
    std::string note;
    Rounding rounding;
    try {
        rounding = read_rounding(store);
    } catch (const core::ValueError& error) {
        note = std::string(error.what()) + "; rounded to 10, nearest";
    }
    try {
        return {.amount_pkr = session_bill(session, use, rounding), .note = note};
    } catch (const core::ValueError& error) {
        note += (note.empty() ? "" : "; ") + std::string(error.what());
    }
    if (session.mode == core::MODE_PREPAID)
        return {.amount_pkr = paid_part(session, use),
                .note = note + "; billed the readable payment and the extensions"};
    try {
        return {.amount_pkr = time_at_rate(session, use, rounding),
                .note = note + "; billed the time at the hourly rate"};
    } catch (const core::ValueError&) {
        return {.amount_pkr = 0, .note = note + "; billed nothing"};
    }
}

} // namespace zentavo::hub
