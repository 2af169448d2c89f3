#include "hub/ui/registry.h"

#include "hub/db.h"

#include <algorithm>
#include <iterator>

namespace zentavo::ui {

std::vector<hub::PC> UnregisteredController::unregistered() const {
    std::vector<hub::PC> pcs;
    std::ranges::copy_if(store_.list_pcs(), std::back_inserter(pcs),
                         [](const hub::PC& pc) { return !pc.registered; });
    return pcs;
}

void UnregisteredController::assign(std::int64_t pc_id, std::int64_t number,
                                    const std::string& name) {
    store_.assign_pc_number(pc_id, number, name);
}

} // namespace zentavo::ui
