#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zentavo::hub {
class Database;
} // namespace zentavo::hub

namespace zentavo::controllers {

// Settings key to stored text.
using SettingsValues = std::map<std::string, std::string>;

// Why the values cannot be stored, naming the field and the rule its readers need, or none when
// they can: the rounding step is a whole number above 0, the default rate a whole number not
// below 0, the auto-approve cap empty or a whole number not below 0, the admin user name not
// blank. Keys the values lack are not checked.
std::optional<std::string> settings_refusal(const SettingsValues& values);

// The values as they are stored: a blank brand becomes hub::DEFAULT_BRAND.
SettingsValues settings_to_store(SettingsValues values);

// A new admin password has at least this many characters.
inline constexpr std::size_t MIN_PASSWORD_LENGTH = 8;

// Why the new admin password typed twice cannot be stored, or none when it can: both boxes empty
// (the password stays as it is), or the same text of at least MIN_PASSWORD_LENGTH characters.
std::optional<std::string> password_refusal(const std::string& password,
                                            const std::string& repeated);

// The settings page's access to the store.
class SettingsController {
public:
    // The keys the settings page edits, in the order they are written.
    static constexpr std::array<std::string_view, 13> EDITABLE = {
        "default_rate_pkr", "rounding_step", "rounding_mode", "auto_approve",
        "auto_approve_cap", "brand",         "voice_lang",    "currency",
        "admin_user",       "request_sound", "require_shift", "payment_methods",
        "web_show_takings"};

    // `now` stamps the audit rows of the changes it stores; the system clock when none.
    explicit SettingsController(hub::Database& store, std::function<double()> now = nullptr);

    // Every editable key with its stored text; empty text for a key without a row.
    SettingsValues get_all() const;
    // Writes each editable key the values hold, in EDITABLE order, one commit per key, as
    // settings_to_store gives them; other keys are ignored. Throws core::ValueError with
    // settings_refusal's text, storing nothing, when a value is outside what its readers accept.
    // The keys whose text changed go to the audit log as the console's.
    void update(const SettingsValues& values);
    // Stores the credential hash of the password as admin_pass_hash, and that the console changed
    // it in the audit log. Hashing takes about 100 ms.
    // Throws core::ValueError, storing nothing, for a password shorter than MIN_PASSWORD_LENGTH.
    void set_admin_password(const std::string& password);

private:
    hub::Database& store_;
    std::function<double()> now_;
};

} // namespace zentavo::controllers
