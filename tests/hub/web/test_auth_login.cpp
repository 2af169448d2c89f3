#include "core/security.h"
#include "hub/store/database.h"
#include "hub/web/auth.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace zentavo;

namespace {

// A store file whose credential is set directly; 1000 iterations keep the tests quick, and a
// hash verifies with its own stored count.
class LoginTest : public ::testing::Test {
protected:
    // Must stay declared before the store: the directory has to exist when the database file is
    // opened, and members are destroyed in reverse, so the store goes first.
    zentavo::testing::TempDir dir;
    hub::Database store{dir.file_std("hub.sqlite")};

    void set_credential(const std::string& user, const std::string& password) {
        store.set_setting("admin_user", user);
        store.set_setting("admin_pass_hash", core::hash_password(password, std::nullopt, 1000));
    }
};

} // namespace

TEST_F(LoginTest, VerifyLogin_UserExactAndPasswordRight) {
    set_credential("admin", "s3cret pass");
    // After the accepted pair, each row departs from it in one respect, so a wrong verdict points
    // at a single comparison.
    const struct {
        const char* user;
        const char* password;
        bool accepted;
    } cases[] = {
        {"admin", "s3cret pass", true},  {"Admin", "s3cret pass", false},
        {"ADMIN", "s3cret pass", false}, {"admin ", "s3cret pass", false},
        {"admin", "s3cret pas", false},  {"admin", "", false},
        {"", "s3cret pass", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(web::verify_login(store, c.user, c.password), c.accepted)
            << "'" << c.user << "' / '" << c.password << "'";
}

TEST_F(LoginTest, VerifyLogin_FollowsAChangedUserName) {
    set_credential("operator", "pw");
    EXPECT_TRUE(web::verify_login(store, "operator", "pw"));
    // The "admin" fallback is for a store without a name; once one is stored, the right password
    // does not help it.
    EXPECT_FALSE(web::verify_login(store, "admin", "pw"));
}

TEST_F(LoginTest, VerifyLogin_NoHashStoredNeverSucceeds) {
    // A fresh file has neither key: the user falls back to "admin", the hash to empty text.
    EXPECT_EQ(web::read_operator_credential(store).user, "admin");
    EXPECT_EQ(web::read_operator_credential(store).pass_hash, "");
    EXPECT_FALSE(web::verify_login(store, "admin", ""));
    EXPECT_FALSE(web::verify_login(store, "admin", "admin"));
    // Now the key exists but holds empty text, which must refuse just like a missing key.
    store.set_setting("admin_pass_hash", "");
    EXPECT_FALSE(web::verify_login(store, "admin", ""));
}

TEST_F(LoginTest, CredentialAccepts_WorksOnACopyWithoutTheStore) {
    set_credential("admin", "pw");
    const web::OperatorCredential copy = web::read_operator_credential(store);
    // With the stored hash gone, acceptance can come from the copy alone.
    store.set_setting("admin_pass_hash", "");
    EXPECT_TRUE(web::credential_accepts(copy, "admin", "pw"));
    EXPECT_FALSE(web::credential_accepts(copy, "admin", "other"));
}
