/*
 * Checks how Database reads and writes settings, and what ensure_defaults puts into the file when
 * a hub starts. That call fills in missing keys and keeps stored ones, except the zone secret,
 * which it writes anew. The admin password comes from the environment or is generated, and just
 * its hash is stored. Tests set the environment variables before the call, since it takes their
 * values while it runs.
 */
#include "core/constants.h"
#include "core/security.h"
#include "hub/store/admin_password.h"
#include "hub/store/database.h"
#include "hub/store/schema.h"
#include "hub/store/setting_defaults.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>

namespace zentavo::hub {
namespace {

using testing::ScopedEnv;

class SettingsTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string path = dir.file_std("zentavohq-hub.sqlite");
    Database db{path};
};

// Looks past the store through its own connection, so a duplicate row that get_setting would hide
// still shows. COUNT(*) yields one row even for an unknown key, so the result of executeStep needs
// no check.
std::int64_t count_rows(const std::string& path, const std::string& key) {
    SQLite::Database raw(path);
    SQLite::Statement query(raw, "SELECT COUNT(*) FROM settings WHERE key = ?");
    query.bind(1, key);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

TEST_F(SettingsTest, GetSettingReturnsStoredTextOrFallback) {
    // Without a fallback a missing key gives an empty optional; with one the call gives plain
    // text.
    EXPECT_EQ(db.get_setting("web_port"), std::nullopt);
    EXPECT_EQ(db.get_setting("web_port", "48080"), "48080");
    db.set_setting("brand", "");
    // An empty stored value is still a value: the fallback is not used.
    EXPECT_EQ(db.get_setting("brand"), std::optional<std::string>(""));
    EXPECT_EQ(db.get_setting("brand", "ZentavoHQ"), "");
}

TEST_F(SettingsTest, SetSettingReplacesTheOneRow) {
    db.set_setting("rounding_step", "10");
    db.set_setting("rounding_step", "25");
    EXPECT_EQ(db.get_setting("rounding_step"), "25");
    EXPECT_EQ(count_rows(path, "rounding_step"), 1);
}

TEST_F(SettingsTest, SettingTextIsStoredVerbatim) {
    // Holds both kinds of quote, a statement separator, an SQL comment mark, a newline and a
    // two-byte UTF-8 character. Text pasted into the SQL, or converted on the way, would not come
    // back the same.
    const std::string tricky = "O'Brien\"; DROP TABLE settings; --\n\xc3\xa9";
    db.set_setting("brand", tricky);
    EXPECT_EQ(db.get_setting("brand"), tricky);
}

TEST_F(SettingsTest, EnsureDefaultsFillsANewFile) {
    ScopedEnv password("ZENTAVOHQ_ADMIN_PASSWORD", "s3cret-from-env");
    // An empty result means that no password was generated, as the environment supplied one.
    EXPECT_EQ(db.ensure_defaults(), std::nullopt);
    for (const auto& [key, value] : SETTING_DEFAULTS)
        EXPECT_EQ(db.get_setting(std::string(key)), std::string(value)) << key;
    EXPECT_EQ(db.get_setting("zone_secret"), core::zone_secret());
    EXPECT_TRUE(core::verify_password("s3cret-from-env", db.get_setting("admin_pass_hash", "")));
    // The port gets no default row, so a caller's own fallback still decides it.
    EXPECT_EQ(db.get_setting("web_port"), std::nullopt);

    // A new file's till counts every session.
    EXPECT_EQ(db.get_setting(TILL_SINCE_SETTING), "0");

    SQLite::Database raw(path);
    // The defaults, the zone secret, the password hash and the till's start, and nothing else.
    EXPECT_EQ(raw.execAndGet("SELECT COUNT(*) FROM settings").getInt(),
              int(SETTING_DEFAULTS.size()) + 3);
}

TEST_F(SettingsTest, EnsureDefaultsNeverReplacesStoredValues) {
    ScopedEnv password("ZENTAVOHQ_ADMIN_PASSWORD", "first");
    // Stored before the first ensure_defaults call, so these rows must survive the filling of the
    // missing ones. The empty brand counts as present.
    db.set_setting("brand", "");
    db.set_setting("default_rate_pkr", "250");
    db.set_setting("auto_approve_cap", "30");
    db.ensure_defaults();
    const auto hash = db.get_setting("admin_pass_hash");

    ScopedEnv changed("ZENTAVOHQ_ADMIN_PASSWORD", "second");
    db.ensure_defaults();
    EXPECT_EQ(db.get_setting("brand"), "");
    EXPECT_EQ(db.get_setting("default_rate_pkr"), "250");
    EXPECT_EQ(db.get_setting("auto_approve_cap"), "30");
    EXPECT_EQ(db.get_setting("rounding_mode"), "nearest");
    // An existing credential stays, whatever the environment says now.
    EXPECT_EQ(db.get_setting("admin_pass_hash"), hash);
}

TEST_F(SettingsTest, ZoneSecretIsRewrittenAtEveryStart) {
    ScopedEnv password("ZENTAVOHQ_ADMIN_PASSWORD", "pw");
    db.set_setting("zone_secret", "stale value");
    {
        ScopedEnv secret("ZENTAVOHQ_ZONE_SECRET", "AbcdefGhijk12");
        // Two different values within one process show that the variable is read on each call and
        // not cached from the first.
        db.ensure_defaults();
        EXPECT_EQ(db.get_setting("zone_secret"), "AbcdefGhijk12");
    }
    {
        ScopedEnv secret("ZENTAVOHQ_ZONE_SECRET", "Zyxwvu9876543");
        Database reopened(path);
        reopened.ensure_defaults();
        EXPECT_EQ(reopened.get_setting("zone_secret"), "Zyxwvu9876543");
    }
}

TEST_F(SettingsTest, InvalidZoneSecretFailsTheStart) {
    ScopedEnv secret("ZENTAVOHQ_ZONE_SECRET", "too short");
    // A malformed secret stops the start with an exception and is not replaced by a default.
    EXPECT_THROW(db.ensure_defaults(), std::runtime_error);
}

TEST_F(SettingsTest, GeneratedPasswordIsHandedBackOnceAndNeverStoredInClear) {
    // A null value leaves the variable unset, which is the case where ensure_defaults generates a
    // password.
    ScopedEnv password("ZENTAVOHQ_ADMIN_PASSWORD", nullptr);
    const auto generated = db.ensure_defaults();
    ASSERT_TRUE(generated);
    EXPECT_EQ(generated->size(), 16u);
    EXPECT_TRUE(core::verify_password(*generated, db.get_setting("admin_pass_hash", "")));
    // Once a hash is stored, later calls return nothing, on this store or a new one. The caller
    // must show the password when it first gets it, because it can't be read back.
    EXPECT_EQ(db.ensure_defaults(), std::nullopt);
    EXPECT_EQ(Database(path).ensure_defaults(), std::nullopt);
    EXPECT_TRUE(core::verify_password(*generated, db.get_setting("admin_pass_hash", "")));

    db.close();
    // Neither the database nor its write-ahead log holds the clear text.
    for (const auto& name : QDir(dir.path()).entryList(QDir::Files)) {
        // Searches the raw bytes of the file, so a copy left in a log or an unused page would be
        // found as well as one in a live row.
        QFile file(dir.file(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(QByteArray::fromStdString(*generated)))
            << name.toStdString();
    }
}

TEST_F(SettingsTest, EmptyPasswordVariableCountsAsUnset) {
    ScopedEnv password("ZENTAVOHQ_ADMIN_PASSWORD", "");
    const auto generated = db.ensure_defaults();
    ASSERT_TRUE(generated);
    // Had the empty variable been taken as the password, an empty login would verify here.
    EXPECT_FALSE(core::verify_password("", db.get_setting("admin_pass_hash", "")));
}

TEST(AdminPassword, GeneratedPasswordsUseTheUnambiguousAlphabetAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto password = generate_admin_password();
        EXPECT_EQ(password.size(), 16u);
        // The alphabet leaves out I, O, l, 0 and 1, which are easily confused when a password is
        // copied by hand.
        EXPECT_EQ(
            password.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789"),
            std::string::npos)
            << password;
        seen.insert(password);
    }
    // With 57 symbols in 16 places, a repeat among 50 passwords would point to a broken random
    // source and not to chance.
    EXPECT_EQ(seen.size(), 50u);
}

} // namespace
} // namespace zentavo::hub
