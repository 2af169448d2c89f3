#include "hub/controllers/repeat_extension.h"

#include "hub/store/database.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace zentavo::controllers {

namespace {

bool extends_session(const hub::AuditEvent& row, std::int64_t session_id) {
    const nlohmann::json detail = nlohmann::json::parse(row.detail.value_or(""), nullptr, false);
    const auto id = detail.is_object() ? detail.find("session_id") : detail.end();
    return id != detail.end() && id->is_number_integer() && id->get<std::int64_t>() == session_id;
}

std::string actor_name(const hub::Actor& actor) {
    switch (actor.origin) {
    case hub::Origin::web:
        return actor.user.empty() ? "a web login" : actor.user;
    case hub::Origin::console:
        return "the console";
    case hub::Origin::agent:
        return "the customer";
    case hub::Origin::auto_approve:
        return "auto-approve";
    case hub::Origin::hub:
        break;
    }
    return "the hub";
}

} // namespace

std::optional<RecentExtension> recent_extension(const hub::Database& store, std::int64_t pc_id,
                                                double now, double window) {
    const std::optional<hub::Session> open = store.get_active_session(pc_id);
    if (!open)
        return std::nullopt;
    const hub::AuditFilter filter{
        .from = now - window, .pc_id = pc_id, .events = {hub::audit_event::session_extended}};
    for (const hub::AuditEvent& row : store.list_audit(filter, -1))
        if (row.ts <= now && now - row.ts < window && extends_session(row, open->id))
            return RecentExtension{.seconds_ago = now - row.ts, .actor = row.actor};
    return std::nullopt;
}

std::string recent_extension_text(const std::string& pc_label, const RecentExtension& extension) {
    const auto seconds = static_cast<long long>(std::floor(extension.seconds_ago));
    return pc_label + " was extended " + std::to_string(seconds) + " s ago by " +
           actor_name(extension.actor);
}

} // namespace zentavo::controllers
