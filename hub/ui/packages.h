#pragma once

#include "hub/models.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zentavo::hub {
class Database;
} // namespace zentavo::hub

namespace zentavo::ui {

// The console's access to the package catalogue: the packages page and the start dialog's list.
// Packages are never deleted, only retired.
class PackagesController {
public:
    explicit PackagesController(hub::Database& store)
        : store_(store) {}

    // The packages a session can start on, in id order.
    std::vector<hub::Package> all_active() const;
    // The whole catalogue, retired packages included, in id order.
    std::vector<hub::Package> all() const;
    // Both refuse, with core::ValueError and nothing stored, minutes outside 1 to 1440 and a
    // price outside 0 to 100000000.
    hub::Package create(const std::string& name, std::int64_t minutes, std::int64_t price_pkr);
    void update(std::int64_t package_id, const std::string& name, std::int64_t minutes,
                std::int64_t price_pkr);
    // Retires the package: it is no longer offered and no session can start on it.
    void deactivate(std::int64_t package_id);

private:
    hub::Database& store_;
};

} // namespace zentavo::ui
