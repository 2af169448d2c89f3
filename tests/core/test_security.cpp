/*
 * Checks password hashing, its verification and two short digests. A stored password is one string
 * of four parts joined by '$': scheme, iteration count, salt and key, the last two in Base64.
 * Verifying needs nothing but that string and the password, and a malformed string gives false,
 * not an exception.
 */
#include "core/errors.h"
#include "core/security.h"

#include <gtest/gtest.h>
#include <string>

using namespace zentavo::core;

namespace {

// Gives the part at a zero-based index by stepping past that many separators: index 2 of "a$b$c$d"
// starts at 4 and is "c". The index must exist in the string. The last part has no separator
// behind it, and substr then stops at the end.
std::string field(const std::string& hash, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i)
        start = hash.find('$', start) + 1;
    return hash.substr(start, hash.find('$', start) - start);
}

} // namespace

TEST(HashPassword, MatchesKnownPbkdf2Vector) {
    // Reference value of PBKDF2-HMAC-SHA256("password", "salt", 1 iteration, 32 bytes).
    EXPECT_EQ(hash_password("password", std::string("salt"), 1),
              "pbkdf2_sha256$1$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=");
}

TEST(HashPassword, DefaultFormatHasFreshSaltAndBothVerify) {
    const std::string first = hash_password("s3cr\xc3\xa9t");
    const std::string second = hash_password("s3cr\xc3\xa9t");
    // The same password gives two different strings because each call draws its own salt.
    EXPECT_NE(first, second);
    EXPECT_EQ(field(first, 0), "pbkdf2_sha256");
    EXPECT_EQ(field(first, 1), "200000");
    // In Base64, 16 bytes take 24 characters and 32 bytes take 44, padding included.
    EXPECT_EQ(field(first, 2).size(), 24u);
    EXPECT_EQ(field(first, 3).size(), 44u);
    EXPECT_TRUE(verify_password("s3cr\xc3\xa9t", first));
    EXPECT_TRUE(verify_password("s3cr\xc3\xa9t", second));
    EXPECT_FALSE(verify_password("s3cret", first));
}

TEST(HashPassword, RefusesNonPositiveIterations) {
    EXPECT_THROW(hash_password("x", std::nullopt, 0), ValueError);
}

TEST(VerifyPassword, UsesTheStoredIterationCount) {
    for (int iterations : {1, 1000, 4096}) {
        // The count travels in the string, so stored passwords stay valid when the default
        // changes.
        const std::string stored = hash_password("admin", std::nullopt, iterations);
        EXPECT_EQ(field(stored, 1), std::to_string(iterations));
        EXPECT_TRUE(verify_password("admin", stored)) << stored;
        EXPECT_FALSE(verify_password("Admin", stored)) << stored;
    }
}

TEST(VerifyPassword, MalformedStoredStringsAreFalse) {
    const std::string good = hash_password("pw", std::string("0123456789abcdef"), 1000);
    const std::string salt = field(good, 2);
    const std::string key = field(good, 3);
    // Proves the starting string right, since each case below spoils one and would be false for no
    // reason otherwise. Cutting the salt to 22 or the key to 43 characters removes just the
    // padding.
    ASSERT_TRUE(verify_password("pw", good));
    const std::string cases[] = {
        "",
        "pbkdf2_sha256",
        "pbkdf2_sha256$1000$" + salt,
        good + "$extra",
        "pbkdf2_sha1$1000$" + salt + "$" + key,
        "PBKDF2_SHA256$1000$" + salt + "$" + key,
        "pbkdf2_sha256$0$" + salt + "$" + key,
        "pbkdf2_sha256$-1000$" + salt + "$" + key,
        "pbkdf2_sha256$1e3$" + salt + "$" + key,
        "pbkdf2_sha256$$" + salt + "$" + key,
        "pbkdf2_sha256$99999999999$" + salt + "$" + key,
        "pbkdf2_sha256$1000$" + salt.substr(0, 22) + "$" + key,
        "pbkdf2_sha256$1000$" + salt + "$" + key.substr(0, 43),
        "pbkdf2_sha256$1000$" + salt + "$*" + key.substr(1),
        // A key of another length never matches, even as a prefix of the right one.
        "pbkdf2_sha256$1000$" + salt + "$" + key.substr(0, 40) + "====",
    };
    for (const auto& stored : cases)
        EXPECT_FALSE(verify_password("pw", stored)) << stored;
}

TEST(Digests, Sha256HexAndZoneId) {
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The zone id equals the first eight digits of the digest above.
    EXPECT_EQ(zone_id("abc"), "ba7816bf");
}
