#pragma once

#include "hub/models.h"

#include <cstdint>
#include <vector>

namespace zentavo::hub {
class Database;
} // namespace zentavo::hub

namespace zentavo::ui {

// The audit page's access to the audit log.
class AuditController {
public:
    static constexpr std::int64_t DEFAULT_LIMIT = 100;

    explicit AuditController(const hub::Database& store)
        : store_(store) {}

    // At most `limit` events, newest first.
    std::vector<hub::AuditEvent> recent(std::int64_t limit = DEFAULT_LIMIT) const;

private:
    const hub::Database& store_;
};

} // namespace zentavo::ui
