#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zentavo::hub {

// A setting whose value must never leave the store in clear, not even into the audit log: the
// admin password's hash, the zone secret, and any key, token, secret or password.
bool is_secret_setting(std::string_view key);

// The settings_changed detail for a save that turns `before` into `after` (key to stored text;
// a key missing from `after` was not saved): "keys", the names whose text changed in key order,
// and "changes", each such key that is not a secret with its "from" and "to". None when nothing
// changed.
std::optional<nlohmann::ordered_json>
settings_change(const std::map<std::string, std::string>& before,
                const std::map<std::string, std::string>& after);

} // namespace zentavo::hub
