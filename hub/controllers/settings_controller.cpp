#include "hub/controllers/settings_controller.h"

#include "core/errors.h"
#include "core/security.h"
#include "hub/audit/audit_record.h"
#include "hub/audit/settings_audit.h"
#include "hub/common/brand.h"
#include "hub/common/clock.h"
#include "hub/common/text.h"
#include "hub/common/whole_number.h"
#include "hub/store/database.h"

namespace zentavo::controllers {

namespace {

// Characters, not bytes: a UTF-8 continuation byte starts no character.
std::size_t character_count(const std::string& text) {
    std::size_t count = 0;
    for (const char byte : text)
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return count;
}

const std::string SHORT_PASSWORD = "The new admin password must be at least " +
                                   std::to_string(MIN_PASSWORD_LENGTH) + " characters long.";

} // namespace

std::optional<std::string> password_refusal(const std::string& password,
                                            const std::string& repeated) {
    if (password.empty() && repeated.empty())
        return std::nullopt;
    if (password != repeated)
        return "The two new admin passwords differ; type the same password in both boxes.";
    if (character_count(password) < MIN_PASSWORD_LENGTH)
        return SHORT_PASSWORD;
    return std::nullopt;
}

std::optional<std::string> settings_refusal(const SettingsValues& values) {
    if (const auto found = values.find("default_rate_pkr"); found != values.end()) {
        const std::optional<std::int64_t> rate = hub::whole_number_in(found->second);
        if (!rate || *rate < 0)
            return "Default rate (per hour) must be a whole number, 0 or more.";
    }
    if (const auto found = values.find("rounding_step"); found != values.end()) {
        const std::optional<std::int64_t> step = hub::whole_number_in(found->second);
        if (!step || *step <= 0)
            return "Rounding step must be a whole number greater than 0.";
    }
    if (const auto found = values.find("auto_approve_cap"); found != values.end()) {
        const std::optional<std::int64_t> cap = hub::whole_number_in(found->second);
        if (!found->second.empty() && (!cap || *cap < 0))
            return "Auto-approve cap (min) must be empty (no cap) or a whole number, 0 or more.";
    }
    if (const auto found = values.find("admin_user"); found != values.end()) {
        if (hub::is_blank(found->second))
            return "Admin username must not be empty: the web companion's login needs it.";
    }
    return std::nullopt;
}

SettingsValues settings_to_store(SettingsValues values) {
    if (const auto found = values.find("brand"); found != values.end())
        found->second = hub::brand_or_default(found->second);
    return values;
}

SettingsController::SettingsController(hub::Database& store, std::function<double()> now)
    : store_(store)
    , now_(hub::clock_or_system(std::move(now))) {}

SettingsValues SettingsController::get_all() const {
    SettingsValues values;
    for (std::string_view key : EDITABLE)
        values.emplace(key, store_.get_setting(std::string(key), ""));
    return values;
}

void SettingsController::update(const SettingsValues& values) {
    if (const std::optional<std::string> refusal = settings_refusal(values))
        throw core::ValueError(*refusal);
    const SettingsValues before = get_all();
    const SettingsValues stored = settings_to_store(values);
    store_.write_together([&] {
        SettingsValues saved;
        for (std::string_view key : EDITABLE) {
            const auto found = stored.find(std::string(key));
            if (found != stored.end()) {
                store_.set_setting(found->first, found->second);
                saved.insert(*found);
            }
        }
        if (const auto change = hub::settings_change(before, saved))
            hub::record_change(store_, now_(), std::nullopt, hub::audit_event::settings_changed,
                               *change, hub::Actor::console());
    });
}

void SettingsController::set_admin_password(const std::string& password) {
    if (character_count(password) < MIN_PASSWORD_LENGTH)
        throw core::ValueError(SHORT_PASSWORD);
    const std::string pass_hash = core::hash_password(password);
    store_.write_together([&] {
        store_.set_setting("admin_pass_hash", pass_hash);
        hub::record_change(store_, now_(), std::nullopt, hub::audit_event::password_changed,
                           nlohmann::ordered_json::object(), hub::Actor::console());
    });
}

} // namespace zentavo::controllers
