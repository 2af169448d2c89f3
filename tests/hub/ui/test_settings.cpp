/*
 * Checks the hub's settings from the bare rules up to the page the operator sees. Settings travel
 * as a map from key to text: the page fills its fields from it with set_values() and gives it back
 * with values(), and the controller writes it to a real database in a temporary folder. The same
 * refusal texts are expected from the rule functions, the controller and the page, so a change of
 * wording must reach all three. The page only emits a signal when a save is confirmed; no test
 * here joins it to the controller.
 */
#include "core/errors.h"
#include "core/security.h"
#include "hub/controllers/settings_controller.h"
#include "hub/store/database.h"
#include "hub/ui/print_qt.h"
#include "hub/ui/settings/settings_panel.h"
#include "hub/ui/shared/theme.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace controllers = zentavo::controllers;

using zentavo::controllers::SettingsController;
using zentavo::controllers::SettingsValues;
using zentavo::testing::TempDir;
using zentavo::ui::SettingsPanel;

// Holds all thirteen editable keys, each with an acceptable value. The choices and tick boxes are
// set to something other than what the page falls back to, for example "up" and not "nearest", so
// a field that is not carried over cannot pass unnoticed.
const controllers::SettingsValues VALID = {
    {"default_rate_pkr", "150"}, {"rounding_step", "5"},     {"rounding_mode", "up"},
    {"auto_approve", "1"},       {"auto_approve_cap", "30"}, {"brand", "Arena 51"},
    {"voice_lang", "ur"},        {"currency", "USD"},        {"admin_user", "boss"},
    {"request_sound", "1"},      {"require_shift", "1"},     {"payment_methods", "Card, JazzCash"},
    {"web_show_takings", "0"},
};

// Takes the map by value, so the shared constant stays as it is and each case changes a copy.
controllers::SettingsValues with(controllers::SettingsValues values, const std::string& key,
                                 const std::string& value) {
    values[key] = value;
    return values;
}

// --- the rule that guards the readers ---

struct RefusalCase {
    const char* key;
    const char* value;
    const char* refusal; // null: accepted
};

class SettingsRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Each case alters one entry of an otherwise acceptable set, so a refusal can only come from that
// entry.
TEST_P(SettingsRefusalTest, NamesTheFieldAndTheRule) {
    const RefusalCase& c = GetParam();
    const std::optional<std::string> refusal =
        zentavo::controllers::settings_refusal(with(VALID, c.key, c.value));
    if (c.refusal)
        EXPECT_EQ(refusal, std::optional<std::string>(c.refusal));
    else
        EXPECT_EQ(refusal, std::nullopt);
}

constexpr const char* STEP_RULE = "Rounding step must be a whole number greater than 0.";
constexpr const char* RATE_RULE = "Default rate (per hour) must be a whole number, 0 or more.";
// Empty and 0 are both accepted but differ in meaning: empty is no cap, while 0 is a cap of no
// minutes.
constexpr const char* CAP_RULE =
    "Auto-approve cap (min) must be empty (no cap) or a whole number, 0 or more.";
constexpr const char* ADMIN_RULE =
    "Admin username must not be empty: the web companion's login needs it.";

// The cases sit on the edges of the rules. A leading plus is a number, a lone sign is not, and
// neither is "1e3". The rate of twenty digits does not fit a 64-bit integer and is refused, not
// cut to the largest value. A cap of one blank is refused although an empty cap is fine. The admin
// name may have blanks around it but may not consist of blanks alone.
INSTANTIATE_TEST_SUITE_P(
    Entries, SettingsRefusalTest,
    ::testing::Values(
        RefusalCase{"rounding_step", "1", nullptr}, RefusalCase{"rounding_step", "+7", nullptr},
        RefusalCase{"rounding_step", "", STEP_RULE}, RefusalCase{"rounding_step", "0", STEP_RULE},
        RefusalCase{"rounding_step", "-10", STEP_RULE},
        RefusalCase{"rounding_step", "-", STEP_RULE}, RefusalCase{"default_rate_pkr", "0", nullptr},
        RefusalCase{"default_rate_pkr", "-1", RATE_RULE},
        RefusalCase{"default_rate_pkr", "", RATE_RULE},
        RefusalCase{"default_rate_pkr", "+", RATE_RULE},
        RefusalCase{"default_rate_pkr", "99999999999999999999", RATE_RULE},
        RefusalCase{"auto_approve_cap", "", nullptr}, RefusalCase{"auto_approve_cap", "0", nullptr},
        RefusalCase{"auto_approve_cap", "-5", CAP_RULE},
        RefusalCase{"auto_approve_cap", "-1", CAP_RULE},
        RefusalCase{"auto_approve_cap", "-", CAP_RULE},
        RefusalCase{"auto_approve_cap", " ", CAP_RULE}, RefusalCase{"admin_user", "boss", nullptr},
        RefusalCase{"admin_user", " boss ", nullptr}, RefusalCase{"admin_user", "", ADMIN_RULE},
        RefusalCase{"admin_user", "  \t", ADMIN_RULE}, RefusalCase{"brand", "", nullptr},
        // The rate and the step read blanks around a number alike, as the engine reads them.
        RefusalCase{"rounding_step", "100\f", nullptr},
        RefusalCase{"default_rate_pkr", "100\f", nullptr},
        RefusalCase{"rounding_step", "\v5\t", nullptr},
        RefusalCase{"default_rate_pkr", "\v5\t", nullptr},
        RefusalCase{"rounding_step", "1e3", STEP_RULE},
        RefusalCase{"default_rate_pkr", "1e3", RATE_RULE},
        RefusalCase{"admin_user", "\f\v", ADMIN_RULE}));

// A key that is absent is not read as empty. An empty rate or step would be refused, yet a map
// with neither passes, which is what allows a few settings to be saved on their own.
TEST(SettingsRefusal, ChecksOnlyTheKeysGiven) {
    EXPECT_EQ(zentavo::controllers::settings_refusal({{"brand", "x"}}), std::nullopt);
    EXPECT_EQ(zentavo::controllers::settings_refusal({}), std::nullopt);
}

// --- the controller against a real store ---

class SettingsControllerTest : public ::testing::Test {
protected:
    // The folder is declared before the database, so the database is closed before the folder that
    // holds its file is removed.
    TempDir dir;
    zentavo::hub::Database store{dir.file_std("zentavohq-hub.sqlite")};
    controllers::SettingsController controller{store};
};

// A key that was never stored is still in the map, with empty text, so a caller can use at() for
// every editable key.
TEST_F(SettingsControllerTest, GetAllGivesTheThirteenKeysEmptyWhenMissing) {
    store.set_setting("brand", "Arena");
    const controllers::SettingsValues values = controller.get_all();
    // The size and the loop belong together: thirteen entries that include each editable key leave
    // no room for another.
    ASSERT_EQ(values.size(), 13u);
    for (std::string_view key : controllers::SettingsController::EDITABLE)
        EXPECT_TRUE(values.contains(std::string(key))) << key;
    EXPECT_EQ(values.at("brand"), "Arena");
    EXPECT_EQ(values.at("currency"), "");
}

TEST_F(SettingsControllerTest, UpdateWritesEditableKeysAndIgnoresOthers) {
    controllers::SettingsValues values = VALID;
    // Two keys that are not editable are slipped into the map. They are passed over without an
    // error, and the rest of the update still takes place.
    values["zone_secret"] = "stolen";
    values["admin_pass_hash"] = "plain";
    controller.update(values);
    EXPECT_EQ(controller.get_all(), VALID);
    EXPECT_EQ(store.get_setting("zone_secret"), std::nullopt);
    EXPECT_EQ(store.get_setting("admin_pass_hash"), std::nullopt);
}

TEST_F(SettingsControllerTest, UpdateWritesOnlyTheKeysGiven) {
    store.set_setting("brand", "Old");
    controller.update({{"currency", "EUR"}});
    EXPECT_EQ(store.get_setting("currency"), "EUR");
    EXPECT_EQ(store.get_setting("brand"), "Old");
}

TEST_F(SettingsControllerTest, AnEntryOutsideTheLimitsStoresNothing) {
    controller.update(VALID);
    // The brand and the currency are acceptable changes next to the bad step. Were entries written
    // one by one as they are checked, one of these could already be stored when the refusal comes;
    // the final comparison shows that all are checked first.
    controllers::SettingsValues bad = with(VALID, "rounding_step", "0");
    bad["brand"] = "New";
    bad["currency"] = "EUR";
    try {
        controller.update(bad);
        FAIL() << "no refusal";
    } catch (const zentavo::core::ValueError& error) {
        EXPECT_STREQ(error.what(), STEP_RULE);
    }
    EXPECT_EQ(controller.get_all(), VALID);
}

// A blank brand is stored as the default, so that reports, file names and the agents' lock
// screens always carry a name; the page reloads to show it.
TEST_F(SettingsControllerTest, ABlankBrandIsStoredAsTheDefault) {
    for (const char* blank : {"", "   "}) {
        controller.update(with(VALID, "brand", blank));
        EXPECT_EQ(store.get_setting("brand"), "ZentavoHQ") << '"' << blank << '"';
    }
    // Blanks matter only when there is nothing else: a brand with text in it is stored as typed,
    // outer blanks included.
    controller.update(with(VALID, "brand", " Arena 51 "));
    EXPECT_EQ(store.get_setting("brand"), " Arena 51 ");
}

TEST_F(SettingsControllerTest, PasswordIsStoredHashed) {
    controller.set_admin_password("s3cret!!");
    const std::string stored = store.get_setting("admin_pass_hash", "");
    // The stored text names its method in front. The next checks make sure the password itself is
    // not in it and that it still verifies.
    EXPECT_NE(stored.find("pbkdf2_sha256$"), std::string::npos);
    EXPECT_EQ(stored.find("s3cret!!"), std::string::npos);
    EXPECT_TRUE(zentavo::core::verify_password("s3cret!!", stored));
}

TEST_F(SettingsControllerTest, APasswordShorterThanEightCharactersIsNotStored) {
    // Stands for a password set earlier, which must survive each refused attempt.
    store.set_setting("admin_pass_hash", "kept");
    // Seven characters, eleven bytes: characters count, not bytes.
    for (const char* password : {"", "1234567", "p\u00e4ss\u00e9\u00f6!"})
        EXPECT_THROW(controller.set_admin_password(password), zentavo::core::ValueError)
            << password;
    EXPECT_EQ(store.get_setting("admin_pass_hash"), "kept");
    // Exactly eight characters, the shortest password that is accepted.
    controller.set_admin_password("12345678");
    EXPECT_TRUE(
        zentavo::core::verify_password("12345678", store.get_setting("admin_pass_hash", "")));
}

// --- the page ---

// Boxes the page shows, answered by the test instead of the operator.
struct Boxes {
    bool answer = true;
    std::vector<std::string> shown; // "title: text", in order

    // The functions keep a pointer to this object, so it has to stay where it is and outlive the
    // page that uses them.
    zentavo::ui::Prompts prompts() {
        zentavo::ui::Prompts prompts;
        prompts.ask = [this](QWidget*, const QString& title, const QString& text) {
            shown.push_back((title + ": " + text).toStdString());
            // Read when the question is asked, not when the prompts are handed over, so a test may
            // still change the answer before it clicks.
            return answer;
        };
        // Notices and warnings are noted alike; the title at the front of each entry tells them
        // apart.
        const auto note = [this](QWidget*, const QString& title, const QString& text) {
            shown.push_back((title + ": " + text).toStdString());
        };
        prompts.inform = note;
        prompts.warn = note;
        return prompts;
    }
};

class SettingsPanelTest : public ::testing::Test {
protected:
    // The boxes are declared before the page, so they exist when their prompts are handed over and
    // are still there while the page is destroyed.
    SettingsPanelTest() { page.set_prompts(boxes.prompts()); }

    // Finds an input by the caption the operator reads, going through the rows of each form. The
    // result is null when no caption matches or when the widget is of another type than the one
    // asked for.
    template <typename Widget> Widget* field(const char* label) const {
        for (QFormLayout* form : page.findChildren<QFormLayout*>()) {
            for (int row = 0; row < form->rowCount(); ++row) {
                auto* caption =
                    qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
                if (caption && caption->text() == label)
                    return qobject_cast<Widget*>(
                        form->itemAt(row, QFormLayout::FieldRole)->widget());
            }
        }
        return nullptr;
    }

    Boxes boxes;
    SettingsPanel page;
};

TEST_F(SettingsPanelTest, FourSectionsHoldTheFieldsInOrder) {
    EXPECT_EQ(page.objectName(), "panel");
    EXPECT_EQ(page.styleSheet(), zentavo::ui::theme::panel_qss());
    std::vector<QString> titles;
    for (QLabel* label : page.findChildren<QLabel*>("sectionTitle"))
        titles.push_back(label->text());
    EXPECT_EQ(titles, (std::vector<QString>{"BILLING & ROUNDING", "BRANDING & VOICE", "TILL",
                                            "SECURITY & NETWORK"}));

    std::vector<QString> labels;
    // Fifteen rows come out: one for each of the thirteen settings and two for the new password.
    // Each row must have a label, as the cast is used without a check.
    for (QFormLayout* form : page.findChildren<QFormLayout*>())
        for (int row = 0; row < form->rowCount(); ++row)
            labels.push_back(
                qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text());
    EXPECT_EQ(labels, (std::vector<QString>{
                          "Default rate (per hour)", "Currency", "Rounding step", "Rounding mode",
                          "Auto-approve extends", "Auto-approve cap (min)", "Brand",
                          "Voice language", "Sound on a new request", "Shifts",
                          "Other payment methods", "Admin username", "New admin password",
                          "Repeat new password", "Show today's takings on the phone"}));
    EXPECT_EQ(field<QCheckBox>("Shifts")->text(),
              "Require an open shift to start or end a session");

    EXPECT_EQ(page.password_input(), field<QLineEdit>("New admin password"));
    EXPECT_EQ(page.password_repeat_input(), field<QLineEdit>("Repeat new password"));
    for (QLineEdit* box : {page.password_input(), page.password_repeat_input()}) {
        EXPECT_EQ(box->echoMode(), QLineEdit::Password);
        // An empty password box stands for leaving the password alone, and the placeholder tells
        // the operator so.
        EXPECT_EQ(box->placeholderText(), "(unchanged)");
    }
    EXPECT_EQ(page.save_button()->text(), "Save changes");
    EXPECT_EQ(page.save_button()->objectName(), "primary");
    // The step has a validator that filters what is typed, while the brand is free text and has
    // none.
    EXPECT_NE(field<QLineEdit>("Rounding step")->validator(), nullptr);
    EXPECT_EQ(field<QLineEdit>("Brand")->validator(), nullptr);
}

TEST_F(SettingsPanelTest, OffersTheTwelveCurrenciesAndTwoLanguages) {
    QComboBox* currency = field<QComboBox>("Currency");
    ASSERT_EQ(currency->count(), 12);
    // Each pair is the text shown and the code stored with it. The page works with the code, so
    // the wording of an entry can change without touching saved settings. The count is asserted
    // first because the loop below reads twelve entries by index.
    const std::vector<std::pair<QString, QString>> expected = {
        {"Pakistani Rupee \u2014 Rs (PKR)", "PKR"},
        {"US Dollar \u2014 $ (USD)", "USD"},
        {"Euro \u2014 \u20ac (EUR)", "EUR"},
        {"British Pound \u2014 \u00a3 (GBP)", "GBP"},
        {"Indian Rupee \u2014 \u20b9 (INR)", "INR"},
        {"UAE Dirham \u2014 AED", "AED"},
        {"Saudi Riyal \u2014 SAR", "SAR"},
        {"Bangladeshi Taka \u2014 \u09f3 (BDT)", "BDT"},
        {"Nigerian Naira \u2014 \u20a6 (NGN)", "NGN"},
        {"Turkish Lira \u2014 \u20ba (TRY)", "TRY"},
        {"Indonesian Rupiah \u2014 Rp (IDR)", "IDR"},
        {"Philippine Peso \u2014 \u20b1 (PHP)", "PHP"},
    };
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(currency->itemText(i), expected[i].first);
        EXPECT_EQ(currency->itemData(i).toString(), expected[i].second);
    }
    QComboBox* voice = field<QComboBox>("Voice language");
    ASSERT_EQ(voice->count(), 2);
    EXPECT_EQ(voice->itemText(0), "English");
    EXPECT_EQ(voice->itemData(1).toString(), "ur");
    QComboBox* rounding = field<QComboBox>("Rounding mode");
    ASSERT_EQ(rounding->count(), 2);
    // Here the checked text is also the stored value: "nearest" and "up" are what the setting
    // holds.
    EXPECT_EQ(rounding->itemText(0), "nearest");
    EXPECT_EQ(rounding->itemText(1), "up");
}

TEST_F(SettingsPanelTest, ValuesRoundTrip) {
    page.set_values(VALID);
    // The whole map is compared, so this also shows that values() adds nothing of its own; a new
    // password is read through new_password() instead.
    EXPECT_EQ(page.values(), VALID);
}

struct FillCase {
    const char* key;
    const char* stored;
    const char* saved; // what values() gives back
};

class SettingsPanelFillTest : public ::testing::TestWithParam<FillCase> {};

// Stored text that the page cannot show must still leave a valid choice in the field, because
// saving writes back what values() gives, not what was read.
TEST_P(SettingsPanelFillTest, StoredTextsOutsideTheChoicesFallBack) {
    const FillCase& c = GetParam();
    SettingsPanel page;
    page.set_values(with(VALID, c.key, c.stored));
    EXPECT_EQ(page.values().at(c.key), c.saved);
}

// Currency codes are matched by exact case, so "usd" falls back to PKR. A tick box gives back "1"
// or "0" whatever was stored: "true" becomes "1", while "yes" counts as off for automatic approval
// and as on for the takings, which are on unless the text is "0". Free text comes back unchanged,
// blanks included.
INSTANTIATE_TEST_SUITE_P(
    Fields, SettingsPanelFillTest,
    ::testing::Values(FillCase{"currency", "XYZ", "PKR"}, FillCase{"currency", "", "PKR"},
                      FillCase{"currency", "usd", "PKR"}, FillCase{"voice_lang", "fr", "en"},
                      FillCase{"rounding_mode", "down", "nearest"},
                      FillCase{"rounding_mode", "", "nearest"},
                      FillCase{"auto_approve", "true", "1"}, FillCase{"auto_approve", "True", "1"},
                      FillCase{"auto_approve", "yes", "0"}, FillCase{"auto_approve", "", "0"},
                      FillCase{"request_sound", "1", "1"}, FillCase{"request_sound", "", "0"},
                      // On by default: only "0" is off.
                      FillCase{"web_show_takings", "0", "0"}, FillCase{"web_show_takings", "", "1"},
                      FillCase{"web_show_takings", "yes", "1"}, FillCase{"require_shift", "1", "1"},
                      FillCase{"require_shift", "", "0"},
                      FillCase{"payment_methods", "Card,JazzCash", "Card,JazzCash"},
                      FillCase{"brand", " spaced ", " spaced "}));

TEST_F(SettingsPanelTest, AMissingKeyReadsAsEmpty) {
    // Filled first, so that a field which merely kept its old content when its key is missing
    // would be noticed.
    page.set_values(VALID);
    page.set_values({});
    const controllers::SettingsValues values = page.values();
    EXPECT_EQ(values.at("brand"), "");
    EXPECT_EQ(values.at("currency"), "PKR");
    EXPECT_EQ(values.at("rounding_mode"), "nearest");
    EXPECT_EQ(values.at("auto_approve"), "0");
    EXPECT_EQ(values.at("request_sound"), "0");
    EXPECT_EQ(values.at("web_show_takings"), "1");
    EXPECT_EQ(values.at("require_shift"), "0");
    EXPECT_EQ(values.at("payment_methods"), "");
}

TEST_F(SettingsPanelTest, ConfirmedSaveEmitsSavedThenSaysSo) {
    QSignalSpy saved(&page, &SettingsPanel::saved);
    // Written into the same list as the boxes, which puts all three events in one order: the
    // question, the signal, then the confirmation. A counter alone could not show that the signal
    // comes before the operator is told the settings are saved.
    QObject::connect(&page, &SettingsPanel::saved, [this] { boxes.shown.emplace_back("(saved)"); });
    page.set_values(VALID);
    page.save_button()->click();
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(boxes.shown,
              (std::vector<std::string>{"Save settings: Save these settings?", "(saved)",
                                        "Settings saved: Your settings have been "
                                        "saved."}));
}

TEST_F(SettingsPanelTest, AnsweringNoEmitsNothingAndKeepsTheEdits) {
    QSignalSpy saved(&page, &SettingsPanel::saved);
    boxes.answer = false;
    page.set_values(VALID);
    // Typed after the stored values were filled in, so a page that loaded them again after the
    // refusal would lose both edits.
    page.password_input()->setText("typed");
    field<QLineEdit>("Brand")->setText("Edited");
    page.save_button()->click();
    EXPECT_EQ(saved.count(), 0);
    // One box only: the question was asked, and no confirmation followed it.
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(page.values().at("brand"), "Edited");
    EXPECT_EQ(page.new_password(), "typed");
}

TEST_F(SettingsPanelTest, AnInvalidEntryRefusesBeforeAskingAndKeepsTheEdits) {
    const struct {
        const char* label;
        const char* key;
        const char* typed;
        const char* rule;
    } cases[] = {
        {"Rounding step", "rounding_step", "0", STEP_RULE},
        {"Auto-approve cap (min)", "auto_approve_cap", "-5", CAP_RULE},
        {"Admin username", "admin_user", "", ADMIN_RULE},
        {"Admin username", "admin_user", "   ", ADMIN_RULE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The page and the notes are shared by all cases, so both are put back before each one.
        boxes.shown.clear();
        page.set_values(VALID);
        field<QLineEdit>(c.label)->clear();
        // Real key presses pass through the field's validator, which setText() would bypass. The
        // case therefore also shows that "0" and "-5" can be typed and are stopped only when
        // saving.
        QTest::keyClicks(field<QLineEdit>(c.label), c.typed);
        QSignalSpy saved(&page, &SettingsPanel::saved);
        page.save_button()->click();
        EXPECT_EQ(saved.count(), 0);
        // A single entry means that the question was never asked: the rules are checked first.
        EXPECT_EQ(boxes.shown,
                  std::vector<std::string>{std::string("Settings not saved: ") + c.rule});
        EXPECT_EQ(page.values().at(c.key), c.typed);
    }
}

struct PasswordCase {
    const char* password;
    const char* repeated;
    const char* refusal; // null: the save goes ahead
};

constexpr const char* SHORT_RULE = "The new admin password must be at least 8 characters long.";
constexpr const char* TWICE_RULE =
    "The two new admin passwords differ; type the same password in both boxes.";

class SettingsPasswordTest : public ::testing::TestWithParam<PasswordCase> {};

// Key presses carrying each character, also those beyond ASCII that keyClicks cannot send.
void type_into(QLineEdit* box, const char* utf8) {
    // Sends one press for each UTF-16 unit, which is a whole character for the accented letters
    // used here.
    for (const QChar character : QString::fromUtf8(utf8))
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(character), Qt::NoModifier);
}

// Typed into the real boxes and saved with the real button: a refusal is shown before the
// question, nothing is emitted and both boxes keep what was typed.
TEST_P(SettingsPasswordTest, TypedTwiceAndLongEnoughOrRefused) {
    const PasswordCase& c = GetParam();
    Boxes boxes;
    SettingsPanel page;
    page.set_prompts(boxes.prompts());
    page.set_values(VALID);
    QSignalSpy saved(&page, &SettingsPanel::saved);
    type_into(page.password_input(), c.password);
    type_into(page.password_repeat_input(), c.repeated);
    page.save_button()->click();
    if (c.refusal) {
        EXPECT_EQ(saved.count(), 0);
        EXPECT_EQ(boxes.shown,
                  std::vector<std::string>{std::string("Settings not saved: ") + c.refusal});
        // Both boxes are checked, because the operator should be able to correct a slip without
        // typing the two passwords again.
        EXPECT_EQ(page.new_password(), QString::fromUtf8(c.password));
        EXPECT_EQ(page.password_repeat_input()->text(), QString::fromUtf8(c.repeated));
    } else {
        EXPECT_EQ(saved.count(), 1);
        EXPECT_EQ(boxes.shown.back(), "Settings saved: Your settings have been saved.");
        // After a save the boxes are emptied, so the next save does not set the password again.
        EXPECT_EQ(page.password_repeat_input()->text(), "");
    }
    // The same pair goes straight to the rule as well, so the page and the rule cannot drift
    // apart.
    EXPECT_EQ(zentavo::controllers::password_refusal(c.password, c.repeated),
              c.refusal ? std::optional<std::string>(c.refusal) : std::nullopt);
}

// Two empty boxes mean no change and the save goes ahead, while one empty box counts as a
// difference. The difference is reported before the length: "short" and "other" are both too
// short, yet the text is about the two not matching. Seven characters are refused and eight pass,
// also when some take more than one byte.
INSTANTIATE_TEST_SUITE_P(
    Boxes, SettingsPasswordTest,
    ::testing::Values(PasswordCase{"", "", nullptr},
                      PasswordCase{"long enough", "long enough", nullptr},
                      PasswordCase{"12345678", "12345678", nullptr},
                      PasswordCase{"p\u00e4ss\u00e9\u00f6!!", "p\u00e4ss\u00e9\u00f6!!", nullptr},
                      PasswordCase{"1234567", "1234567", SHORT_RULE},
                      PasswordCase{"p\u00e4ss\u00e9\u00f6!", "p\u00e4ss\u00e9\u00f6!", SHORT_RULE},
                      PasswordCase{"long enough", "long enuogh", TWICE_RULE},
                      PasswordCase{"long enough", "", TWICE_RULE},
                      PasswordCase{"", "long enough", TWICE_RULE},
                      PasswordCase{"short", "other", TWICE_RULE}));

TEST(SettingsPanelBoxes, TheRealBoxesAskAndConfirmWithThePageAsParent) {
    // No prompts are set, so the page uses its own message boxes, which the other tests replace
    // whenever they save.
    SettingsPanel page;
    page.set_values(VALID);
    QSignalSpy saved(&page, &SettingsPanel::saved);
    std::vector<std::pair<QString, QString>> seen;
    std::vector<QWidget*> parents;
    // Each box is answered from a timer while its nested loop runs.
    std::function<void()> answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No box is open yet, so look again in 10 ms. Giving up here would leave the box without
        // an answer and the test blocked in its loop.
        if (!box) {
            QTimer::singleShot(10, answer);
            return;
        }
        seen.emplace_back(box->windowTitle(), box->text());
        parents.push_back(box->parentWidget());
        // Only the question has a Yes button; for the confirmation this is null and OK is pressed
        // instead.
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        (yes ? yes : box->button(QMessageBox::Ok))->click();
        // The timer is set again for the second box only. After two answers none is left pending
        // that could call this function once the test has returned.
        if (seen.size() < 2)
            QTimer::singleShot(10, answer);
    };
    QTimer::singleShot(10, answer);
    // Returns only when both boxes have been answered, since each runs its own loop inside the
    // click. The timer must therefore be started first.
    page.save_button()->click();
    EXPECT_EQ(saved.count(), 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(QString("Save settings"), QString("Save these settings?")));
    EXPECT_EQ(seen[1],
              std::make_pair(QString("Settings saved"), QString("Your settings have been saved.")));
    // With the page as parent, the boxes belong to its window and block it while they are open.
    EXPECT_EQ(parents, (std::vector<QWidget*>{&page, &page}));
}

} // namespace
