#include "hub/audit/settings_audit.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zentavo::hub {

bool is_secret_setting(std::string_view key) {
    std::string lower(key);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::array<std::string_view, 5> SECRET_WORDS = {"secret", "pass", "key", "token",
                                                              "hash"};
    return std::any_of(SECRET_WORDS.begin(), SECRET_WORDS.end(), [&](std::string_view word) {
        return lower.find(word) != std::string::npos;
    });
}

std::optional<nlohmann::ordered_json>
settings_change(const std::map<std::string, std::string>& before,
                const std::map<std::string, std::string>& after) {
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    nlohmann::ordered_json changes = nlohmann::ordered_json::object();
    for (const auto& [key, value] : after) {
        const auto old = before.find(key);
        const std::string from = old == before.end() ? "" : old->second;
        if (from == value)
            continue;
        keys.push_back(key);
        if (!is_secret_setting(key))
            changes[key] = {{"from", from}, {"to", value}};
    }
    if (keys.empty())
        return std::nullopt;
    return nlohmann::ordered_json{{"keys", keys}, {"changes", changes}};
}

} // namespace zentavo::hub
