#pragma once

#include <array>
#include <string_view>

namespace zentavo::hub {

struct SettingDefault {
    std::string_view key;
    std::string_view value;
};

// The values a new store starts with, in the order ensure_defaults stores them. A reader that
// finds no row for one of these keys uses the same value as its fallback.
inline constexpr std::array<SettingDefault, 17> SETTING_DEFAULTS = {{
    {"default_rate_pkr", "100"},
    {"rounding_step", "10"},
    {"rounding_mode", "nearest"},
    {"warn_thresholds", "10,5"},
    {"auto_approve", "0"},
    {"auto_approve_cap", ""},
    {"admin_user", "admin"},
    {"hud_visible", "1"},
    {"voice_lang", "en"},
    {"currency", "PKR"},
    {"active_theme", "midnight"},
    {"brand", "ZentavoHQ"},
    {"request_sound", "0"},    // "1": the console sounds when a request for more time arrives
    {"web_show_takings", "1"}, // anything but "0": the web companion shows today's takings
    {"require_shift", "0"},    // "1": no session starts or ends without an open shift
    {"payment_methods", "Card, Wallet"}, // the methods besides cash, separated by commas
    {"backup_keep", "14"},               // how many backups of the database are kept
}};

// The default of a key of the table above; empty for any other key.
constexpr std::string_view setting_default(std::string_view key) {
    for (const SettingDefault& setting : SETTING_DEFAULTS) {
        if (setting.key == key)
            return setting.value;
    }
    return {};
}

inline constexpr const char* REQUIRE_SHIFT_SETTING = "require_shift";
inline constexpr const char* PAYMENT_METHODS_SETTING = "payment_methods";

// Environment variable with the initial admin password of an installation.
inline constexpr const char* ADMIN_PASSWORD_ENV = "ZENTAVOHQ_ADMIN_PASSWORD";

} // namespace zentavo::hub
