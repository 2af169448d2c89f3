#pragma once

#include "hub/store/audit_trail.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zentavo::hub {
class Database;
} // namespace zentavo::hub

namespace zentavo::controllers {

// Two operators (two phones, a phone and the console) who each see a PC run low and each extend
// it would sell the time twice. An extension this soon after another of the same session is
// asked about first.
inline constexpr double REPEAT_EXTENSION_SECONDS = 60.0;

// The latest extension of a session, as its audit row tells it.
struct RecentExtension {
    double seconds_ago = 0.0;
    hub::Actor actor;
};

// The newest extension of the PC's open session recorded less than `window` seconds before
// `now`; none without an open session or such an extension.
std::optional<RecentExtension> recent_extension(const hub::Database& store, std::int64_t pc_id,
                                                double now,
                                                double window = REPEAT_EXTENSION_SECONDS);

// "PC 24 was extended 20 s ago by admin": who, as the audit trail names them.
std::string recent_extension_text(const std::string& pc_label, const RecentExtension& extension);

} // namespace zentavo::controllers
