/*
 * Edits the package catalogue in a fixed order: check the input, read the stored package where one
 * is needed, then write the change and its audit row inside one write_together. Input errors are
 * thrown before that write begins. Changes that would alter nothing return early, so they leave no
 * audit row.
 */
#include "hub/controllers/packages_controller.h"

#include "core/billing.h"
#include "core/errors.h"
#include "hub/common/text.h"
#include "hub/store/audit_trail.h"
#include "hub/store/database.h"

#include <nlohmann/json.hpp>

namespace zentavo::controllers {

namespace {

// The members every package event carries.
nlohmann::json package_detail(const hub::Package& package) {
    // The package passed in decides the values, so callers hand over the state after the change.
    return {{"package_id", package.id},
            {"name", package.name},
            {"minutes", package.minutes},
            {"price_pkr", package.price_pkr}};
}

} // namespace

std::string checked_package_name(const std::string& name) {
    std::string trimmed = hub::trimmed(name);
    if (trimmed.empty())
        throw core::ValueError("package name must not be empty");
    return trimmed;
}

std::vector<hub::Package> PackagesController::all_active() const {
    // The flag asks for active packages only; all() passes false to get the retired ones too.
    return store_.list_packages(true);
}

std::vector<hub::Package> PackagesController::all() const {
    return store_.list_packages(false);
}

hub::Package PackagesController::create(const std::string& name, std::int64_t minutes,
                                        std::int64_t price_pkr) {
    const std::string stored_name = checked_package_name(name);
    core::check_package(minutes, price_pkr);
    // Declared outside the lambda so that the stored package, with the id it was given, can be
    // returned after the write.
    hub::Package package;
    store_.write_together([&] {
        package = store_.create_package(stored_name, minutes, price_pkr);
        // The detail is built here and not earlier because the package's id is known only once
        // create_package has returned.
        _record(hub::audit_event::package_added, package_detail(package).dump());
    });
    return package;
}

void PackagesController::update(std::int64_t package_id, const std::string& name,
                                std::int64_t minutes, std::int64_t price_pkr) {
    // The name and terms are checked before the lookup, so bad input is reported first even when
    // the package is missing too.
    const std::string stored_name = checked_package_name(name);
    core::check_package(minutes, price_pkr);
    const hub::Package before = _existing(package_id);
    hub::Package after = before;
    after.name = stored_name;
    after.minutes = minutes;
    after.price_pkr = price_pkr;
    // The comparison uses the trimmed name, so retyping "Gold" as " Gold " with the same terms
    // counts as no change.
    if (after == before)
        return;
    nlohmann::json detail = package_detail(after);
    // The plain members hold the new terms and the from_ members the old ones: a price raised from
    // 100 to 120 is recorded as price_pkr 120 and from_price_pkr 100.
    detail["from_name"] = before.name;
    detail["from_minutes"] = before.minutes;
    detail["from_price_pkr"] = before.price_pkr;
    store_.write_together([&] {
        store_.update_package(package_id, stored_name, minutes, price_pkr);
        _record(hub::audit_event::package_edited, detail.dump());
    });
}

void PackagesController::deactivate(std::int64_t package_id) {
    _set_active(package_id, false);
}

void PackagesController::reactivate(std::int64_t package_id) {
    _set_active(package_id, true);
}

hub::Package PackagesController::_existing(std::int64_t package_id) const {
    std::optional<hub::Package> package = store_.get_package(package_id);
    if (!package)
        throw core::ValueError("package " + std::to_string(package_id) + " does not exist");
    return *package;
}

void PackagesController::_set_active(std::int64_t package_id, bool active) {
    // Throws for an unknown id before the state is compared, so retiring or reactivating a missing
    // package is refused, not ignored.
    hub::Package package = _existing(package_id);
    // A second press on a row the refresh has not redrawn yet changes nothing: no new row.
    if (package.active == active)
        return;
    package.active = active;
    store_.write_together([&] {
        store_.set_package_active(package_id, active);
        _record(active ? hub::audit_event::package_reactivated
                       : hub::audit_event::package_deactivated,
                package_detail(package).dump());
    });
}

void PackagesController::_record(const char* event, const std::string& detail) {
    // Package events belong to no PC, hence the empty PC id.
    store_.record_audit(now_(), std::nullopt, event, detail, hub::Actor::console());
}

} // namespace zentavo::controllers
