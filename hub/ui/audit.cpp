#include "hub/ui/audit.h"

#include "hub/db.h"

namespace zentavo::ui {

std::vector<hub::AuditEvent> AuditController::recent(std::int64_t limit) const {
    return store_.list_audit(limit);
}

} // namespace zentavo::ui
