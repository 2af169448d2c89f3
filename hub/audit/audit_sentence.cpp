#include "hub/audit/audit_sentence.h"

#include "core/constants.h"
#include "core/formatting.h"
#include "core/protocol.h"
#include "hub/store/audit_trail.h"
#include "hub/store/models.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

namespace zentavo::hub {

namespace {

using Json = nlohmann::json;

// The members of a detail, read leniently: a member that is missing or of another type reads as
// none, so a row written by an older or a foreign hub never stops the page.
class Detail {
public:
    explicit Detail(const Json& members)
        : members_(members) {}

    std::optional<double> number(const char* name) const {
        const auto found = members_.find(name);
        if (found == members_.end() || !found->is_number())
            return std::nullopt;
        return found->get<double>();
    }
    std::optional<std::string> text(const char* name) const {
        const auto found = members_.find(name);
        if (found == members_.end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    }
    bool flag(const char* name) const {
        const auto found = members_.find(name);
        return found != members_.end() && found->is_boolean() && found->get<bool>();
    }
    const Json& members() const { return members_; }

private:
    const Json& members_;
};

// Who made the change and the zone's currency, which every sentence of a row shares.
struct Words {
    std::string who;
    std::string_view currency;

    std::string money(std::optional<double> amount) const {
        return core::format_cost(amount.value_or(0.0), currency);
    }
    std::string rate(std::optional<double> per_hour) const { return money(per_hour) + "/h"; }
};

std::string in_quotes(const std::string& text) {
    return "\xe2\x80\x9c" + text + "\xe2\x80\x9d"; // “text”
}

std::string minutes_phrase(std::optional<double> minutes) {
    return duration_phrase(minutes.value_or(0.0));
}

// Setting keys as the settings page names them.
std::string setting_label(const std::string& key) {
    static const std::map<std::string, std::string> LABELS = {
        {"default_rate_pkr", "default rate"},
        {"rounding_step", "rounding step"},
        {"rounding_mode", "rounding mode"},
        {"auto_approve", "auto-approve"},
        {"auto_approve_cap", "auto-approve cap"},
        {"brand", "brand"},
        {"voice_lang", "voice language"},
        {"currency", "currency"},
        {"admin_user", "admin user"},
        {"admin_pass_hash", "admin password"},
        {"require_shift", "require a shift"},
        {"payment_methods", "payment methods"},
        {"request_sound", "sound on a new request"},
        {"web_show_takings", "takings on the phone"},
    };
    const auto found = LABELS.find(key);
    return found == LABELS.end() ? key : found->second;
}

std::string setting_value(const Json& value) {
    if (!value.is_string())
        return value.dump();
    const std::string text = value.get<std::string>();
    return text.empty() ? "empty" : text;
}

// "default rate 100 → 120, currency PKR → USD": each key saved, with its change where the row
// keeps one (never for a secret).
std::string settings_phrase(const Detail& detail) {
    const auto keys = detail.members().find("keys");
    if (keys == detail.members().end() || !keys->is_array())
        return "";
    const auto changes = detail.members().find("changes");
    const bool has_changes = changes != detail.members().end() && changes->is_object();
    std::string listed;
    for (const Json& key : *keys) {
        if (!key.is_string())
            continue;
        std::string item = setting_label(key.get<std::string>());
        if (has_changes) {
            const auto change = changes->find(key.get<std::string>());
            if (change != changes->end() && change->is_object() && change->contains("from") &&
                change->contains("to"))
                item += " " + setting_value(change->at("from")) + " \xe2\x86\x92 " + // →
                        setting_value(change->at("to"));
        }
        listed += (listed.empty() ? "" : ", ") + item;
    }
    return listed;
}

std::string start_phrase(const Detail& detail, const Words& words) {
    const std::string mode = detail.text("mode").value_or("");
    const std::string by = " by " + words.who + ", ";
    const std::string minutes = minutes_phrase(detail.number("minutes"));
    if (mode == core::MODE_PACKAGE) {
        std::string name = detail.text("package_name").value_or("");
        if (name.empty())
            name = "a package";
        return "package session started" + by + in_quotes(name) + ", " + minutes + " for " +
               words.money(detail.number("package_price"));
    }
    if (mode == core::MODE_PREPAID)
        return "prepaid session started" + by + words.money(detail.number("prepaid_amount")) +
               " paid for " + minutes;
    return (mode.empty() ? std::string("session") : mode + " session") + " started" + by + minutes +
           " at " + words.rate(detail.number("rate_pkr"));
}

std::string extension_phrase(const Detail& detail, const Words& words, Origin origin) {
    const std::string added = detail.flag("billed_as_played")
                                  ? "billed as played at " + words.rate(detail.number("rate_pkr"))
                                  : words.money(detail.number("cost_pkr"));
    const std::string terms = ", +" + minutes_phrase(detail.number("minutes")) + ", " + added;
    if (origin == Origin::auto_approve)
        return "extension request auto-approved" + terms;
    if (detail.flag("requested"))
        return "extension request approved by " + words.who + terms;
    return "session extended by " + words.who + terms;
}

std::string end_phrase(const Detail& detail, const Words& words) {
    const auto amount = detail.number("amount_pkr");
    const auto to_collect = detail.number("to_collect_pkr");
    std::string text = "session ended by " + words.who + ", " +
                       minutes_phrase(detail.number("used_minutes")) + ", " + words.money(amount);
    if (const auto extensions = detail.number("extensions_pkr"); extensions && *extensions > 0)
        text += " (extensions added " + words.money(extensions) + ")";
    if (const auto locked = detail.number("locked_unbilled_minutes"); locked && *locked >= 0.5)
        text += ", " + minutes_phrase(locked) + " locked, not billed";
    // Said only where the till's figure differs from the bill: a prepaid session.
    if (to_collect && amount && *to_collect != *amount)
        text += *to_collect == 0 ? std::string(", all prepaid")
                                 : ", " + words.money(to_collect) + " to collect";
    return text;
}

// "set back 1 h", "set forward 40 s"
std::string clock_step_phrase(const Detail& detail) {
    const double step = detail.number("step_s").value_or(0.0);
    const double size = std::fabs(step);
    const std::string amount =
        size < 60.0 ? std::to_string(std::llround(size)) + " s" : duration_phrase(size / 60.0);
    return std::string("system clock set ") + (step < 0 ? "back " : "forward ") + amount;
}

// "from A to B" of a change whose sides may be null (no name, no number, no group).
std::string change_phrase(const Json& members, const std::function<std::string(const Json&)>& show,
                          const char* none) {
    const auto side = [&](const char* name) {
        const auto found = members.find(name);
        return found == members.end() || found->is_null() ? std::string(none) : show(*found);
    };
    return "from " + side("from") + " to " + side("to");
}

std::string package_terms(const Detail& detail, const Words& words, const char* minutes,
                          const char* price) {
    return minutes_phrase(detail.number(minutes)) + " for " + words.money(detail.number(price));
}

std::string reason_phrase(const Detail& detail) {
    const std::string reason = detail.text("reason").value_or("");
    return reason.empty() ? "" : " (" + reason + ")";
}

// The till's events: shifts opened and closed, money taken and given up.
std::optional<std::string> till_phrase(const std::string& event, const Detail& detail,
                                       const Words& words) {
    namespace e = audit_event;
    const auto id_of = [&detail](const char* name) {
        const auto id = detail.number(name);
        return id ? std::to_string(static_cast<long long>(*id)) : std::string("?");
    };
    const std::string& who = words.who;
    if (event == e::shift_opened)
        return "shift " + id_of("shift_id") + " opened by " + who + " for " +
               in_quotes(detail.text("operator_name").value_or("")) + ", float " +
               words.money(detail.number("float_pkr"));
    if (event == e::shift_closed) {
        const double difference = detail.number("difference_pkr").value_or(0.0);
        std::string text = "shift " + id_of("shift_id") + " closed by " + who + ", " +
                           words.money(detail.number("counted_cash_pkr")) + " counted of " +
                           words.money(detail.number("expected_cash_pkr")) + " expected";
        if (const auto no_shift = detail.number("no_shift_cash_pkr"); no_shift && *no_shift != 0)
            text += " and " + words.money(no_shift) + " taken with no shift open";
        if (difference != 0)
            text +=
                ", " + words.money(std::fabs(difference)) + (difference < 0 ? " short" : " over");
        return text;
    }
    if (event == e::prepaid_taken)
        return "prepaid " + words.money(detail.number("amount_pkr")) + " taken by " + who +
               " for session " + id_of("session_id") + ", " + detail.text("method").value_or("");
    if (event == e::session_settled) {
        const auto billed = detail.number("billed_pkr");
        const auto amount = detail.number("amount_pkr");
        return "session " + id_of("session_id") + " settled by " + who + ", " +
               words.money(amount) + (billed != amount ? " of " + words.money(billed) : "") +
               " by " + detail.text("method").value_or("") + reason_phrase(detail);
    }
    if (event == e::session_written_off)
        return "session " + id_of("session_id") + " written off by " + who + ", " +
               words.money(detail.number("owed_pkr")) + reason_phrase(detail);
    if (event == e::part_paid) {
        const double billed = detail.number("billed_pkr").value_or(0.0);
        const double amount = detail.number("amount_pkr").value_or(0.0);
        return "part payment of " + words.money(amount) + " taken by " + who + " for session " +
               id_of("session_id") + ", " + detail.text("method").value_or("") + ", " +
               words.money(billed - amount) + " still owed" + reason_phrase(detail);
    }
    if (event == e::paid_out)
        return words.money(detail.number("amount_pkr")) + " paid out of the drawer by " + who +
               (detail.text("kind") == paid_out_kind::refund ? " as a refund" : " as petty cash") +
               reason_phrase(detail);
    return std::nullopt;
}

// The sentence of an event whose detail is the JSON object of its name; none for a name this
// hub does not know, which then reads as plain text.
std::optional<std::string> known_phrase(const std::string& event, const Detail& detail,
                                        const Words& words, Origin origin) {
    namespace e = audit_event;
    const std::string& who = words.who;
    const auto text_of = [](const Json& value) {
        return value.is_string() ? in_quotes(value.get<std::string>()) : value.dump();
    };
    const auto number_of = [](const Json& value) { return value.dump(); };
    const auto rate_of = [&words](const Json& value) {
        return words.rate(value.is_number() ? std::optional(value.get<double>()) : std::nullopt);
    };
    const std::string package = "package " + in_quotes(detail.text("name").value_or(""));
    if (auto till = till_phrase(event, detail, words))
        return till;
    if (event == e::session_started)
        return start_phrase(detail, words);
    if (event == e::session_extended)
        return extension_phrase(detail, words, origin);
    if (event == e::session_ended)
        return end_phrase(detail, words);
    if (event == e::clock_stepped)
        return clock_step_phrase(detail);
    if (event == e::pc_locked)
        return "locked by " + who;
    if (event == e::pc_unlocked)
        return "unlocked by " + who;
    if (event == e::message_sent)
        return std::string(detail.flag("spoken") ? "spoken message" : "message") + " sent by " +
               who + ": " + in_quotes(detail.text("text").value_or(""));
    if (event == e::delivered_on_return) {
        const bool ended = detail.text("type") == core::END_SESSION;
        return std::string(ended ? "ended" : "locked") + " on the PC when it came back (" +
               (ended ? "ended " : "locked ") + minutes_phrase(detail.number("minutes_owed")) +
               " earlier)";
    }
    if (event == e::request_denied)
        return "request for " + minutes_phrase(detail.number("minutes")) + " more denied by " + who;
    if (event == e::pc_renamed)
        return "renamed by " + who + " " + change_phrase(detail.members(), text_of, "no name");
    if (event == e::pc_renumbered)
        return "renumbered by " + who + " " +
               change_phrase(detail.members(), number_of, "no number");
    if (event == e::pc_rate_set)
        return "rate set by " + who + " " + change_phrase(detail.members(), rate_of, "none");
    if (event == e::pc_group_set)
        return "group set by " + who + " " + change_phrase(detail.members(), text_of, "no group");
    if (event == e::pc_retired)
        return "retired by " + who;
    if (event == e::group_changed) {
        std::string text =
            "group " + in_quotes(detail.text("name").value_or("")) + " changed by " + who;
        if (detail.members().contains("from") || detail.members().contains("to"))
            text += ", renamed " + change_phrase(detail.members(), text_of, "no name");
        if (const auto rate = detail.number("rate_pkr"))
            text += ", rate " + words.rate(rate);
        return text;
    }
    if (event == e::package_added)
        return package + " added by " + who + ", " +
               package_terms(detail, words, "minutes", "price_pkr");
    if (event == e::package_edited)
        return package + " edited by " + who + ", now " +
               package_terms(detail, words, "minutes", "price_pkr") + " (was " +
               in_quotes(detail.text("from_name").value_or("")) + ", " +
               package_terms(detail, words, "from_minutes", "from_price_pkr") + ")";
    if (event == e::package_deactivated)
        return package + " deactivated by " + who;
    if (event == e::package_reactivated)
        return package + " reactivated by " + who;
    if (event == e::settings_changed) {
        const std::string listed = settings_phrase(detail);
        return "settings changed by " + who + (listed.empty() ? "" : ": " + listed);
    }
    if (event == e::password_changed)
        return "admin password changed by " + who;
    if (event == e::web_login || event == e::web_login_failed)
        return std::string(event == e::web_login ? "web login" : "failed web login") + " as " +
               in_quotes(detail.text("user").value_or("")) + " from " +
               detail.text("address").value_or("an unknown address");
    return std::nullopt;
}

// Events whose detail has always been plain text, and rows of any event that hold text.
std::string plain_phrase(const std::string& event, const std::string& detail, const Words& words,
                         Origin origin) {
    namespace e = audit_event;
    const std::string note = detail.empty() ? "" : " (" + detail + ")";
    if (event == e::connection_lost)
        return "connection lost" + note;
    if (event == e::connection_back)
        return "connection back" + note;
    if (event == e::settlement_note)
        return "bill note: " + detail;
    if (event == e::bypass_used)
        return "operator bypass used" + note;
    std::string name = event;
    std::replace(name.begin(), name.end(), '_', ' ');
    if (origin != Origin::hub)
        name += " by " + words.who;
    return name + (detail.empty() ? "" : ": " + detail);
}

std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

} // namespace

const std::vector<AuditKindInfo>& audit_kinds() {
    namespace e = audit_event;
    static const std::vector<AuditKindInfo> KINDS = {
        {AuditKind::sessions,
         "Sessions",
         {e::session_started, e::session_extended, e::session_ended, e::pc_locked, e::pc_unlocked,
          e::message_sent, e::request_denied, e::settlement_note, e::bypass_used,
          e::delivered_on_return}},
        {AuditKind::money,
         "Money",
         {e::session_started, e::session_extended, e::session_ended, e::settlement_note,
          e::pc_rate_set, e::group_changed, e::package_added, e::package_edited, e::shift_opened,
          e::shift_closed, e::prepaid_taken, e::session_settled, e::session_written_off,
          e::part_paid, e::paid_out}},
        {AuditKind::pcs,
         "PCs",
         {e::pc_renamed, e::pc_renumbered, e::pc_rate_set, e::pc_group_set, e::pc_retired,
          e::group_changed}},
        {AuditKind::packages,
         "Packages",
         {e::package_added, e::package_edited, e::package_deactivated, e::package_reactivated}},
        {AuditKind::settings, "Settings", {e::settings_changed, e::password_changed}},
        {AuditKind::logins, "Logins", {e::web_login, e::web_login_failed}},
        {AuditKind::connections, "Connections", {e::connection_lost, e::connection_back}},
    };
    return KINDS;
}

std::string actor_phrase(const Actor& actor) {
    switch (actor.origin) {
    case Origin::console:
        return "the console";
    case Origin::web:
        return actor.user.empty() ? "the web dashboard" : "web user " + actor.user;
    case Origin::agent:
        return "the PC's agent";
    case Origin::auto_approve:
        return "auto-approve";
    case Origin::hub:
        break;
    }
    return "the hub";
}

std::string duration_phrase(double minutes) {
    // Bounded first: beyond a 64-bit integer rounding has no defined result.
    const long long total =
        std::isfinite(minutes) ? std::llround(std::clamp(minutes, 0.0, 1e15)) : 0;
    const long long hours = total / 60;
    const long long rest = total % 60;
    if (hours == 0)
        return std::to_string(rest) + " min";
    if (rest == 0)
        return std::to_string(hours) + " h";
    return std::to_string(hours) + " h " + std::to_string(rest) + " min";
}

std::string audit_sentence(const AuditEvent& event, const std::string& pc_label,
                           std::string_view currency) {
    const Words words{actor_phrase(event.actor), currency};
    const std::string detail = event.detail.value_or("");
    const Json members = Json::parse(detail, nullptr, false);
    std::optional<std::string> phrase;
    if (members.is_object())
        phrase = known_phrase(event.event, Detail(members), words, event.actor.origin);
    if (!phrase)
        phrase = plain_phrase(event.event, detail, words, event.actor.origin);
    if (event.pc_id)
        return pc_label + ": " + *phrase;
    return capitalised(*phrase);
}

} // namespace zentavo::hub
