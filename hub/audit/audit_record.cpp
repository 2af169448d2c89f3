#include "hub/audit/audit_record.h"

#include "hub/store/database.h"

namespace zentavo::hub {

std::string audit_detail(const nlohmann::ordered_json& members) {
    return members.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void record_change(Database& store, double ts, std::optional<std::int64_t> pc_id,
                   const std::string& event, const nlohmann::ordered_json& members,
                   const Actor& actor) {
    store.record_audit(ts, pc_id, event, audit_detail(members), actor);
}

} // namespace zentavo::hub
