#pragma once

#include "hub/audit/audit_lines.h"
#include "hub/store/models.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zentavo::hub {
class Database;
} // namespace zentavo::hub

namespace zentavo::controllers {

// The rows the audit page shows: the newest `limit` lines the filter lets through, and whether
// older ones are left.
struct AuditRows {
    std::vector<hub::AuditLine> lines;
    bool more = false;
};

// The audit page's access to the audit log.
class AuditController {
public:
    static constexpr std::int64_t DEFAULT_LIMIT = 100;

    explicit AuditController(const hub::Database& store)
        : store_(store) {}

    // At most `limit` events, newest first.
    std::vector<hub::AuditEvent> recent(std::int64_t limit = DEFAULT_LIMIT) const;
    // The newest `limit` lines the filter lets through, newest first.
    AuditRows rows(const hub::AuditFilter& filter, std::int64_t limit) const;
    // The id of the newest event; lines read after it are still current while it stays.
    std::int64_t latest_id() const;
    // The PCs the page can filter by, as the audit names them, in the registry's order.
    std::vector<std::pair<std::int64_t, std::string>> pcs() const;
    // Writes every line the filter lets through to a CSV file and gives their number. Throws
    // hub::ReportError naming the path when the file cannot be written.
    std::size_t export_csv(const std::string& path, const hub::AuditFilter& filter) const;

private:
    const hub::Database& store_;
};

} // namespace zentavo::controllers
