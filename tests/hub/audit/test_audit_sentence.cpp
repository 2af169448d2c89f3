/*
 * Checks how stored audit events become text for people. A table of events goes through
 * audit_sentence, and smaller tests cover the currency label, the wording of durations and the
 * record made of a settings change. The last test takes the whole path: events are recorded in a
 * database, listed, turned into lines by audit_lines and written out by audit_csv. Expected texts
 * are compared in full, so a change of wording, spacing or order in the output shows up here.
 */
#include "hub/audit/audit_lines.h"
#include "hub/audit/audit_sentence.h"
#include "hub/audit/settings_audit.h"
#include "hub/store/audit_trail.h"
#include "hub/store/database.h"
#include "hub/test_reports_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zentavo::hub {
namespace {

// One event and the sentence it must give. The fields are filled by position in the table below,
// so their order matters.
struct SentenceCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // Either a constant from audit_event or a bare string. A name without wording of its own is
    // shown with its underscores as spaces: drawer_counted gives "Drawer counted". The first
    // letter is a capital there, but stays small after a PC's name, as in "Station 5: session
    // start".
    const char* event;
    // Decides whether the event carries PC id 5 or none.
    bool of_pc;
    // Null stands for a row without detail. Otherwise it is a JSON object or plain text, and plain
    // text is carried into the sentence as it is: "Rs 180" on a session_ended row gives "session
    // ended: Rs 180".
    const char* detail;
    // Console and web actors add a "by ..." phrase. A default Actor adds none, and auto_approve
    // changes the verb instead: "auto-approved" with nobody named.
    Actor actor;
    const char* sentence;
};

class AuditSentenceTest : public ::testing::TestWithParam<SentenceCase> {};

TEST_P(AuditSentenceTest, ReadsAsPlainWords) {
    const SentenceCase& c = GetParam();
    // The id and time are fillers, as no expected sentence shows them.
    const AuditEvent event{.id = 1,
                           .ts = 0.0,
                           .pc_id = c.of_pc ? std::optional<std::int64_t>(5) : std::nullopt,
                           .event = c.event,
                           .detail = c.detail ? std::optional<std::string>(c.detail) : std::nullopt,
                           .actor = c.actor};
    // The PC's name is passed even for events without a PC, and the sentences expected for those
    // leave it out.
    EXPECT_EQ(audit_sentence(event, "Station 5", "Rs"), c.sentence);
}

const Actor CONSOLE = Actor::console();
const Actor WEB_ADMIN = Actor::web("admin");

// Several rows differ in one number to pin down when a part appears. A session with 120 billed and
// 120 to collect names the sum once, while 130 with 50 to collect adds "Rs 50 to collect". A
// settlement of 100 against 120 billed reads "Rs 100 of Rs 120", but 120 against 120 only "Rs
// 120". A shift difference of -10 reads "Rs 10 short", 10 reads "Rs 10 over" and 0 adds nothing. A
// settings key listed without an entry in changes, such as admin_pass_hash, is named without
// values.
INSTANTIATE_TEST_SUITE_P(
    Events, AuditSentenceTest,
    ::testing::Values(
        SentenceCase{"rate_start", audit_event::session_started, true,
                     R"({"session_id":4,"mode":"rate","minutes":90,"rate_pkr":100})", CONSOLE,
                     "Station 5: rate session started by the console, 1 h 30 min at Rs 100/h"},
        SentenceCase{"package_start", audit_event::session_started, true,
                     R"({"session_id":4,"mode":"package","minutes":120,"rate_pkr":100,)"
                     R"("package_id":2,"package_name":"Happy Hour","package_price":250})",
                     WEB_ADMIN,
                     "Station 5: package session started by web user admin, \u201cHappy "
                     "Hour\u201d, 2 h for Rs 250"},
        SentenceCase{"prepaid_start", audit_event::session_started, true,
                     R"({"session_id":4,"mode":"prepaid","minutes":45,"rate_pkr":100,)"
                     R"("prepaid_amount":80})",
                     CONSOLE,
                     "Station 5: prepaid session started by the console, Rs 80 paid for 45 min"},
        SentenceCase{"extension", audit_event::session_extended, true,
                     R"({"session_id":4,"minutes":30,"cost_pkr":50})", WEB_ADMIN,
                     "Station 5: session extended by web user admin, +30 min, Rs 50"},
        SentenceCase{"request_approved", audit_event::session_extended, true,
                     R"({"session_id":4,"minutes":15,"cost_pkr":30,"requested":true})", CONSOLE,
                     "Station 5: extension request approved by the console, +15 min, Rs 30"},
        SentenceCase{"auto_approved", audit_event::session_extended, true,
                     R"({"session_id":4,"minutes":15,"cost_pkr":30,"requested":true})",
                     Actor::auto_approve(),
                     "Station 5: extension request auto-approved, +15 min, Rs 30"},
        SentenceCase{"end", audit_event::session_ended, true,
                     R"({"session_id":4,"mode":"rate","used_minutes":72.4,"amount_pkr":120,)"
                     R"("to_collect_pkr":120})",
                     CONSOLE, "Station 5: session ended by the console, 1 h 12 min, Rs 120"},
        SentenceCase{"prepaid_end", audit_event::session_ended, true,
                     R"({"session_id":4,"mode":"prepaid","used_minutes":50,"amount_pkr":130,)"
                     R"("to_collect_pkr":50})",
                     CONSOLE,
                     "Station 5: session ended by the console, 50 min, Rs 130, Rs 50 to collect"},
        SentenceCase{"lock", audit_event::pc_locked, true, "{}", WEB_ADMIN,
                     "Station 5: locked by web user admin"},
        SentenceCase{"message", audit_event::message_sent, true,
                     R"({"text":"Ten minutes left","spoken":true})", CONSOLE,
                     "Station 5: spoken message sent by the console: \u201cTen minutes left\u201d"},
        SentenceCase{"denied", audit_event::request_denied, true,
                     R"({"session_id":4,"minutes":60})", CONSOLE,
                     "Station 5: request for 1 h more denied by the console"},
        SentenceCase{"renumbered_from_none", audit_event::pc_renumbered, true,
                     R"({"from":null,"to":5})", CONSOLE,
                     "Station 5: renumbered by the console from no number to 5"},
        SentenceCase{"rate_set", audit_event::pc_rate_set, true, R"({"from":100,"to":150})",
                     CONSOLE, "Station 5: rate set by the console from Rs 100/h to Rs 150/h"},
        SentenceCase{"package_edited", audit_event::package_edited, false,
                     R"({"package_id":2,"name":"Evening","minutes":180,"price_pkr":450,)"
                     R"("from_name":"Evening","from_minutes":180,"from_price_pkr":500})",
                     CONSOLE,
                     "Package \u201c"
                     "Evening\u201d edited by the console, now 3 h for Rs 450 "
                     "(was \u201c"
                     "Evening\u201d, 3 h for Rs 500)"},
        SentenceCase{
            "settings", audit_event::settings_changed, false,
            R"({"keys":["default_rate_pkr","admin_pass_hash"],)"
            R"("changes":{"default_rate_pkr":{"from":"100","to":"120"}}})",
            CONSOLE,
            "Settings changed by the console: default rate 100 \u2192 120, admin password"},
        SentenceCase{"floor_settings", audit_event::settings_changed, false,
                     R"({"keys":["request_sound","web_show_takings"],)"
                     R"("changes":{"request_sound":{"from":"0","to":"1"},)"
                     R"("web_show_takings":{"from":"1","to":"0"}}})",
                     CONSOLE,
                     "Settings changed by the console: sound on a new request 0 \u2192 1, "
                     "takings on the phone 1 \u2192 0"},
        SentenceCase{"password", audit_event::password_changed, false, "{}", CONSOLE,
                     "Admin password changed by the console"},
        SentenceCase{"login", audit_event::web_login, false,
                     R"({"user":"admin","address":"192.168.1.20"})", WEB_ADMIN,
                     "Web login as \u201c"
                     "admin\u201d from 192.168.1.20"},
        SentenceCase{"failed_login", audit_event::web_login_failed, false,
                     R"({"user":"root","address":"192.168.1.21"})", Actor{Origin::web},
                     "Failed web login as \u201croot\u201d from 192.168.1.21"},
        // Rows whose detail has always been text, and rows from before details were JSON.
        SentenceCase{"connection_lost", audit_event::connection_lost, true, "session 4", Actor{},
                     "Station 5: connection lost (session 4)"},
        SentenceCase{"bypass", audit_event::bypass_used, true, "admin", Actor::agent(),
                     "Station 5: operator bypass used (admin)"},
        SentenceCase{"old_text_row", "session_start", true, "rate 60 min", Actor{},
                     "Station 5: session start: rate 60 min"},
        SentenceCase{"known_name_with_text", audit_event::session_ended, true, "Rs 180", Actor{},
                     "Station 5: session ended: Rs 180"},
        SentenceCase{"no_detail", "settings_saved", false, nullptr, Actor{}, "Settings saved"},
        // Members of the wrong type read as missing rather than stopping the page.
        SentenceCase{"members_of_other_types", audit_event::session_ended, true,
                     R"({"used_minutes":"long","amount_pkr":[1],"to_collect_pkr":null})", CONSOLE,
                     "Station 5: session ended by the console, 0 min, Rs 0"},
        SentenceCase{"shift_opened", audit_event::shift_opened, false,
                     R"({"shift_id":3,"operator_name":"Ayesha","float_pkr":5000})", CONSOLE,
                     "Shift 3 opened by the console for \u201cAyesha\u201d, float Rs 5000"},
        SentenceCase{"shift_closed_short", audit_event::shift_closed, false,
                     R"({"shift_id":3,"counted_cash_pkr":5290,"expected_cash_pkr":5300,)"
                     R"("difference_pkr":-10,"note":""})",
                     CONSOLE,
                     "Shift 3 closed by the console, Rs 5290 counted of Rs 5300 expected, "
                     "Rs 10 short"},
        SentenceCase{"shift_closed_over", audit_event::shift_closed, false,
                     R"({"shift_id":3,"counted_cash_pkr":5310,"expected_cash_pkr":5300,)"
                     R"("difference_pkr":10,"note":""})",
                     CONSOLE,
                     "Shift 3 closed by the console, Rs 5310 counted of Rs 5300 expected, "
                     "Rs 10 over"},
        SentenceCase{"shift_closed_even", audit_event::shift_closed, false,
                     R"({"shift_id":3,"counted_cash_pkr":5300,"expected_cash_pkr":5300,)"
                     R"("difference_pkr":0,"note":""})",
                     CONSOLE, "Shift 3 closed by the console, Rs 5300 counted of Rs 5300 expected"},
        SentenceCase{"prepaid_taken", audit_event::prepaid_taken, true,
                     R"({"session_id":8,"shift_id":3,"method":"Card","amount_pkr":150})", CONSOLE,
                     "Station 5: prepaid Rs 150 taken by the console for session 8, Card"},
        SentenceCase{"settled_in_full", audit_event::session_settled, true,
                     R"({"session_id":8,"shift_id":null,"method":"Wallet","billed_pkr":120,)"
                     R"("amount_pkr":120,"reason":""})",
                     CONSOLE, "Station 5: session 8 settled by the console, Rs 120 by Wallet"},
        SentenceCase{"settled_with_discount", audit_event::session_settled, true,
                     R"({"session_id":8,"shift_id":3,"method":"Cash","billed_pkr":120,)"
                     R"("amount_pkr":100,"reason":"regular"})",
                     CONSOLE,
                     "Station 5: session 8 settled by the console, Rs 100 of Rs 120 by Cash "
                     "(regular)"},
        SentenceCase{"written_off", audit_event::session_written_off, true,
                     R"({"session_id":8,"shift_id":3,"owed_pkr":90,"reason":"walked out"})",
                     CONSOLE,
                     "Station 5: session 8 written off by the console, Rs 90 (walked out)"},
        SentenceCase{"unknown_event_in_json", "drawer_counted", false, R"({"cash":5})", CONSOLE,
                     "Drawer counted by the console: {\"cash\":5}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AuditSentence, MoneyFollowsTheCurrencyGiven) {
    // The id and time are left at their defaults. The amount to collect equals the amount billed,
    // so the sentence ends after the price.
    const AuditEvent end{.pc_id = 5,
                         .event = audit_event::session_ended,
                         .detail = R"({"used_minutes":60,"amount_pkr":9,"to_collect_pkr":9})",
                         .actor = Actor::console()};
    // The label is put before the number with a space between, whatever its length: "$ 9", just as
    // "Rs 120".
    EXPECT_EQ(audit_sentence(end, "PC 5", "$"), "PC 5: session ended by the console, 1 h, $ 9");
}

TEST(AuditSentence, DurationsRoundToTheMinute) {
    // Rounding comes before the split into hours, so 59.6 becomes 60 and reads "1 h", not "60
    // min". Whole hours drop the minutes: 600 gives "10 h". Negative values and NaN read as zero.
    // A huge value is held to 10^15 minutes, which is 16666666666666 h 40 min, so that it still
    // fits a whole number.
    const std::pair<double, const char*> cases[] = {{0.0, "0 min"},
                                                    {0.4, "0 min"},
                                                    {59.6, "1 h"},
                                                    {72.4, "1 h 12 min"},
                                                    {-5.0, "0 min"},
                                                    {600.0, "10 h"},
                                                    {1e300, "16666666666666 h 40 min"},
                                                    {std::nan(""), "0 min"}};
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(duration_phrase(minutes), text) << minutes;
}

TEST(SettingsChange, NamesTheChangedKeysAndNeverASecretsValue) {
    // The new values below leave brand as it is, alter currency and admin_pass_hash, and add
    // zone_secret, which has no old value here.
    const std::map<std::string, std::string> before = {
        {"brand", "Arena"}, {"currency", "PKR"}, {"admin_pass_hash", "pbkdf2$old"}};
    const auto change = settings_change(before, {{"brand", "Arena"},
                                                 {"currency", "USD"},
                                                 {"zone_secret", "s3cret"},
                                                 {"admin_pass_hash", "pbkdf2$new"}});
    // Must stop the test on failure, since the result is dereferenced next.
    ASSERT_TRUE(change);
    // The unchanged brand is missing, and the two secrets appear under keys but not under changes,
    // so neither their old nor their new value is stored. The names come out sorted, whatever
    // order they were given in. "keys" stands before "changes", which an nlohmann object that
    // sorts its members would turn round, so the order of insertion has to be kept.
    EXPECT_EQ(change->dump(), R"({"keys":["admin_pass_hash","currency","zone_secret"],)"
                              R"("changes":{"currency":{"from":"PKR","to":"USD"}}})");
    // With no value changed the result is empty, not an object with empty lists, so a caller can
    // tell that there is nothing to record.
    EXPECT_FALSE(settings_change(before, {{"brand", "Arena"}}));
    // update_key and api_token are not in the change above; here the name alone has to mark them
    // as secret.
    for (const char* secret : {"admin_pass_hash", "zone_secret", "update_key", "api_token"})
        EXPECT_TRUE(is_secret_setting(secret)) << secret;
    // admin_user shares its prefix with admin_pass_hash and still counts as plain, so the prefix
    // alone must not decide.
    for (const char* plain : {"brand", "admin_user", "auto_approve_cap", "voice_lang"})
        EXPECT_FALSE(is_secret_setting(plain)) << plain;
}

TEST(AuditCsv, OneRowPerLineWithFormulasKeptAsText) {
    // The expected times are written in UTC. Without a fixed zone the text would depend on the
    // machine's own, so this has to stay in force until the CSV is built.
    testing::ScopedTimeZone zone("UTC");
    testing::TempDir dir;
    Database store(dir.file_std("zentavohq-hub.sqlite"));
    store.set_setting("currency", "USD");
    // The host name becomes the PC's name in the output. It starts with an equals sign, which a
    // spreadsheet would take for a formula.
    const PC pc = store.resolve_or_create("aa:01", "hw", "=cmd|' /C calc'!A0");
    // This detail needs both kinds of escaping: a leading minus can start a formula, and the comma
    // and double quotes have a meaning of their own in CSV.
    store.record_audit(1741165679.0, pc.id, audit_event::bypass_used, "-admin, \"root\"",
                       Actor::agent());
    // Recorded one second later and without a PC, so it shows both the order of the rows and an
    // empty PC column.
    store.record_audit(1741165680.0, std::nullopt, audit_event::password_changed, "{}",
                       Actor::console());
    const std::vector<AuditLine> lines = audit_lines(store, store.list_audit());
    // The newer event comes first. A cell starting with = or - gets an apostrophe in front, and
    // this is also needed in the What column, as its sentence opens with the PC's name. Quoting
    // comes on top of that: a cell with a comma or double quote is wrapped and its inner quotes
    // are doubled, so -admin, "root" ends as "'-admin, ""root""". The PC cell has neither
    // character and stays unwrapped. Rows end in CR LF, the last one included.
    EXPECT_EQ(audit_csv(lines),
              "Time,PC,By,Event,What,Detail\r\n"
              "2025-03-05 09:08:00,,the console,password_changed,Admin password changed by the "
              "console,{}\r\n"
              "2025-03-05 09:07:59,'=cmd|' /C calc'!A0,the PC's agent,bypass_used,"
              "\"'=cmd|' /C calc'!A0: operator bypass used (-admin, \"\"root\"\")\","
              "\"'-admin, \"\"root\"\"\"\r\n");
}

} // namespace
} // namespace zentavo::hub
