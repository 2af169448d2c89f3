#pragma once

#include "hub/store/models.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The audit log in plain words, for the audit page and its export.
namespace zentavo::hub {

// How the audit page groups events. An event may belong to more than one kind (an extension is
// both a session event and money).
enum class AuditKind { sessions, money, pcs, packages, settings, logins, connections };

struct AuditKindInfo {
    AuditKind kind;
    const char* label;               // "Sessions", as the page offers it
    std::vector<std::string> events; // the event names of the kind
};

// Every kind in the order the page offers them.
const std::vector<AuditKindInfo>& audit_kinds();

// Who made a change, as a sentence names them: "the console", "web user admin", "the PC's
// agent", "auto-approve", "the hub".
std::string actor_phrase(const Actor& actor);

// Minutes as "1 h 12 min", "45 min" or "2 h", rounded to the whole minute.
std::string duration_phrase(double minutes);

// One event as a sentence: "Station 5: session ended by the console, 1 h 12 min, Rs 120". The
// PC comes first when the event has one (pc_label names it); money is shown with `currency`.
// Rows whose detail is plain text (written before details were kept as JSON) or that hold
// members of unexpected types still read sensibly, with the detail as it is.
std::string audit_sentence(const AuditEvent& event, const std::string& pc_label,
                           std::string_view currency);

} // namespace zentavo::hub
