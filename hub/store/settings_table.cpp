// The store's settings: the settings table, one text value a key.
#include "core/constants.h"
#include "core/security.h"
#include "hub/store/admin_password.h"
#include "hub/store/database.h"
#include "hub/store/setting_defaults.h"
#include "hub/store/statement_helpers.h"

#include <SQLiteCpp/Statement.h>

namespace zentavo::hub {
namespace {

constexpr const char* SQL_GET_SETTING = "SELECT value FROM settings WHERE key = ?";
constexpr const char* SQL_SET_SETTING = "INSERT INTO settings (key, value) VALUES (?, ?) "
                                        "ON CONFLICT (key) DO UPDATE SET value = excluded.value";
constexpr const char* SQL_ADD_SETTING =
    "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT (key) DO NOTHING";

} // namespace

std::optional<std::string> Database::get_setting(const std::string& key) const {
    auto& query = statement(SQL_GET_SETTING);
    ResetOnExit reset(query);
    query.bind(1, key);
    if (!query.executeStep())
        return std::nullopt;
    return query.getColumn("value").getString();
}

std::string Database::get_setting(const std::string& key, const std::string& fallback) const {
    return get_setting(key).value_or(fallback);
}

void Database::set_setting(const std::string& key, const std::string& value) {
    auto& query = statement(SQL_SET_SETTING);
    ResetOnExit reset(query);
    query.bind(1, key);
    query.bind(2, value);
    run_write(query);
}

std::optional<std::string> Database::ensure_defaults() {
    auto& add = statement(SQL_ADD_SETTING);
    for (const auto& [key, value] : SETTING_DEFAULTS) {
        ResetOnExit reset(add);
        add.bind(1, std::string(key));
        add.bind(2, std::string(value));
        run_write(add);
    }
    // Rewritten only when it differs, so that a hub on a full disk still starts on its file.
    if (get_setting("zone_secret") != core::zone_secret())
        set_setting("zone_secret", core::zone_secret());
    if (get_setting("admin_pass_hash"))
        return std::nullopt;
    const auto password = initial_admin_password();
    {
        ResetOnExit reset(add);
        add.bind(1, std::string("admin_pass_hash"));
        add.bind(2, core::hash_password(password.clear_text));
        run_write(add);
    }
    if (!password.generated)
        return std::nullopt;
    return password.clear_text;
}

} // namespace zentavo::hub
