#pragma once

#include "hub/store/models.h"

#include <string>
#include <vector>

namespace zentavo::hub {

class Database;

// One audit event as the audit page and its export show it.
struct AuditLine {
    AuditEvent event;
    std::string pc;       // the PC as pc_label names it; empty for an event of no PC
    std::string sentence; // audit_sentence

    bool operator==(const AuditLine&) const = default;
};

// The events with the PCs named as the registry holds them now and money in the currency that
// the settings choose.
std::vector<AuditLine> audit_lines(const Database& store, const std::vector<AuditEvent>& events);

// The lines as CSV, one row each after a header: local time to the second, PC, who, event name,
// the sentence, and the detail as stored.
std::string audit_csv(const std::vector<AuditLine>& lines);

// audit_csv written to the file in place of any earlier one; throws ReportError naming the path
// when it cannot be written, leaving an earlier file as it was.
void write_audit_csv(const std::string& path, const std::vector<AuditLine>& lines);

} // namespace zentavo::hub
