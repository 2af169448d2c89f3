/*
 * Reads the audit log for display and export without changing it: events come from the store, and
 * audit_lines turns them into the lines shown. The page and the CSV file share that step, so the
 * same filter gives the same wording in both.
 */
#include "hub/controllers/audit_controller.h"

#include "hub/audit/audit_sentence.h"
#include "hub/store/database.h"
#include "hub/store/pc_label.h"

namespace zentavo::controllers {

std::vector<hub::AuditEvent> AuditController::recent(std::int64_t limit) const {
    return store_.list_audit(limit);
}

AuditRows AuditController::rows(const hub::AuditFilter& filter, std::int64_t limit) const {
    // One row past the limit says whether older ones are left.
    std::vector<hub::AuditEvent> events = store_.list_audit(filter, limit + 1);
    // With a limit of 100, 101 events are asked for; if all arrive, the last and oldest is dropped
    // and more is true.
    const bool more = static_cast<std::int64_t>(events.size()) > limit;
    if (more)
        events.pop_back();
    return {hub::audit_lines(store_, events), more};
}

std::int64_t AuditController::latest_id() const {
    return store_.latest_audit_id();
}

std::vector<std::pair<std::int64_t, std::string>> AuditController::pcs() const {
    std::vector<std::pair<std::int64_t, std::string>> choices;
    for (const hub::PC& pc : store_.list_pcs())
        choices.emplace_back(pc.id, hub::pc_label(pc));
    return choices;
}

std::size_t AuditController::export_csv(const std::string& path,
                                        const hub::AuditFilter& filter) const {
    // The -1 lifts the limit, so the file also holds lines the page has not loaded.
    const std::vector<hub::AuditLine> lines =
        hub::audit_lines(store_, store_.list_audit(filter, -1));
    hub::write_audit_csv(path, lines);
    return lines.size();
}

} // namespace zentavo::controllers
