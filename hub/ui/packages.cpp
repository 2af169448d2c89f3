#include "hub/ui/packages.h"

#include "core/billing.h"
#include "hub/db.h"

namespace zentavo::ui {

std::vector<hub::Package> PackagesController::all_active() const {
    return store_.list_packages(true);
}

std::vector<hub::Package> PackagesController::all() const {
    return store_.list_packages(false);
}

hub::Package PackagesController::create(const std::string& name, std::int64_t minutes,
                                        std::int64_t price_pkr) {
    core::check_package(minutes, price_pkr);
    return store_.create_package(name, minutes, price_pkr);
}

void PackagesController::update(std::int64_t package_id, const std::string& name,
                                std::int64_t minutes, std::int64_t price_pkr) {
    core::check_package(minutes, price_pkr);
    store_.update_package(package_id, name, minutes, price_pkr);
}

void PackagesController::deactivate(std::int64_t package_id) {
    store_.set_package_active(package_id, false);
}

} // namespace zentavo::ui
