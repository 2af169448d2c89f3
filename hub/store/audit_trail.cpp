#include "hub/store/audit_trail.h"

#include <array>
#include <utility>

namespace zentavo::hub {
namespace {

constexpr std::array<std::pair<Origin, std::string_view>, 5> ORIGIN_NAMES = {{
    {Origin::hub, "hub"},
    {Origin::console, "console"},
    {Origin::web, "web"},
    {Origin::agent, "agent"},
    {Origin::auto_approve, "auto-approve"},
}};

} // namespace

std::string_view origin_name(Origin origin) {
    for (const auto& [each, name] : ORIGIN_NAMES) {
        if (each == origin)
            return name;
    }
    return "hub";
}

Origin origin_from_name(const std::optional<std::string>& name) {
    if (!name)
        return Origin::hub;
    for (const auto& [origin, each] : ORIGIN_NAMES) {
        if (each == *name)
            return origin;
    }
    return Origin::hub;
}

} // namespace zentavo::hub
