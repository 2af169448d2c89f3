#pragma once

#include "hub/models.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zentavo::hub {
class Database;
} // namespace zentavo::hub

namespace zentavo::ui {

// The new-PC page's access to the PC registry.
class UnregisteredController {
public:
    explicit UnregisteredController(hub::Database& store)
        : store_(store) {}

    // The PCs not yet given a number, online or not, in the store's PC order.
    std::vector<hub::PC> unregistered() const;
    // Sets number and name and marks the PC registered, as given: neither is checked, and two
    // PCs may share a number.
    void assign(std::int64_t pc_id, std::int64_t number, const std::string& name);

private:
    hub::Database& store_;
};

} // namespace zentavo::ui
