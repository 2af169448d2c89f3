#pragma once

#include "hub/common/clock.h"
#include "hub/store/models.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zentavo::hub {
class Database;
} // namespace zentavo::hub

namespace zentavo::controllers {

// The console's access to the package catalogue: the packages page and the start dialog's list.
// Packages are never deleted, only retired and perhaps brought back. Every change is recorded in
// the audit trail as the console's. A session copies its package's minutes and price when it
// starts, so no change here alters a running or a past bill.
class PackagesController {
public:
    explicit PackagesController(hub::Database& store, std::function<double()> now = hub::system_now)
        : store_(store)
        , now_(std::move(now)) {}

    // The packages a session can start on, in id order.
    std::vector<hub::Package> all_active() const;
    // The whole catalogue, retired packages included, in id order.
    std::vector<hub::Package> all() const;
    // Both refuse, with core::ValueError and nothing stored, a name of blanks only, minutes
    // outside 1 to 1440 and a price outside 0 to 100000000. The name is stored without the blanks
    // around it.
    hub::Package create(const std::string& name, std::int64_t minutes, std::int64_t price_pkr);
    // Also refuses a package that does not exist. Writing the same terms again records nothing.
    void update(std::int64_t package_id, const std::string& name, std::int64_t minutes,
                std::int64_t price_pkr);
    // Retires the package: it is no longer offered and no session can start on it.
    void deactivate(std::int64_t package_id);
    // Offers a retired package again.
    void reactivate(std::int64_t package_id);

private:
    // The package as stored; core::ValueError when there is none.
    hub::Package _existing(std::int64_t package_id) const;
    void _set_active(std::int64_t package_id, bool active);
    // The change's audit row, the console's; inside the change's write_together.
    void _record(const char* event, const std::string& detail);

    hub::Database& store_;
    std::function<double()> now_;
};

// The name as the catalogue keeps it: without surrounding blanks. Throws core::ValueError
// "package name must not be empty" when nothing else is left.
std::string checked_package_name(const std::string& name);

} // namespace zentavo::controllers
