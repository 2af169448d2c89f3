/*
 * Pins down the signed login token and the URL-safe Base64 it is written in. A token is an encoded
 * JSON body, a dot and an encoded signature; the tests fix its exact text, then change the time,
 * the characters, the key or the claims and expect a refusal. The time is an argument of both
 * making and verifying, so lifetimes are tested without waiting.
 */
#include "hub/web/auth.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <regex>

using namespace zentavo::web;

namespace {

const std::string KEY = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// A whole number of seconds: making a token drops the fraction, so ages in the tests can be
// counted from T itself.
constexpr double T = 1700000000.0;

} // namespace

TEST(Tokens, MakeToken_MatchesTheKnownBytes) {
    // Worked out independently: URL-safe Base64 of the compact JSON, HMAC over that text.
    EXPECT_EQ(make_token(KEY, "admin", T), "eyJ1c2VyIjoiYWRtaW4iLCJpYXQiOjE3MDAwMDAwMDB9."
                                           "eH8X__OTtHSmveRTcSJUidq6lSM2zgsVD9G2t9kG7Bw=");
}

TEST(Tokens, MakeToken_TruncatesTimeAndEscapesNonAscii) {
    // The fraction is cut, not rounded, so 0.99 s later still gives the second T. The two bytes
    // are one UTF-8 letter, which verifying must give back unchanged.
    const std::string token = make_token(KEY, "caf\xc3\xa9", T + 0.99);
    EXPECT_EQ(token.substr(0, token.find('.')),
              "eyJ1c2VyIjoiY2FmXHUwMGU5IiwiaWF0IjoxNzAwMDAwMDAwfQ==");
    // An HMAC-SHA256 is 32 bytes, and Base64 turns each started group of 3 into 4 characters: 11
    // groups make 44, the padding included.
    EXPECT_EQ(token.size() - token.find('.') - 1, 44u);
    EXPECT_EQ(verify_token(KEY, token, T), "caf\xc3\xa9");
}

TEST(Tokens, VerifyToken_LifetimeBounds) {
    const std::string token = make_token(KEY, "admin", T);
    // Both ends are inclusive: an age of 43200 s passes and 43200.5 s does not, while a clock up
    // to 1 s behind the token's time is tolerated and 1.5 s is not.
    const struct {
        double now;
        bool valid;
    } cases[] = {
        {T, true},       {T + 43200.0, true}, {T + 43200.5, false}, {T + 43201.0, false},
        {T - 1.0, true}, {T - 2.0, false},    {T - 1.5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verify_token(KEY, token, c.now).has_value(), c.valid)
            << "now = T + " << c.now - T;
    // The last argument replaces the default lifetime, with the same inclusive end.
    EXPECT_FALSE(verify_token(KEY, token, T + 61.0, 60.0));
    EXPECT_TRUE(verify_token(KEY, token, T + 60.0, 60.0));
}

TEST(Tokens, VerifyToken_RefusesAnyTampering) {
    const std::string token = make_token(KEY, "admin", T);
    EXPECT_EQ(verify_token(KEY, token, T), "admin");

    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] == '.')
            continue;
        std::string changed = token;
        // An 'A' becomes 'B', so the changed character differs from the original at every
        // position.
        changed[i] = token[i] == 'A' ? 'B' : 'A';
        EXPECT_FALSE(verify_token(KEY, changed, T)) << "changed character " << i;
    }
    // Without its final '=' the signature still spells the same 32 bytes, yet the token is
    // refused: one signature has one accepted spelling.
    const std::string unpadded = token.substr(0, token.size() - 1);
    const std::string other_key(64, 'f');
    const std::string refused[] = {
        token + ".x", "." + token, token + ".", unpadded, "", ".", "abc", token.substr(0, 10),
    };
    for (const auto& t : refused)
        EXPECT_FALSE(verify_token(KEY, t, T)) << t;
    EXPECT_FALSE(verify_token(other_key, token, T));
}

TEST(Tokens, VerifyToken_RefusesSignedBodiesWithoutTheRightClaims) {
    // Correctly signed bodies with the wrong claims: only the claim checks can refuse them.
    const auto signed_token = [](const std::string& json) {
        // The signature covers the encoded text, not the JSON, so encoding has to come first.
        const std::string body = urlsafe_b64encode(json);
        unsigned char digest[32];
        unsigned int length = 0;
        HMAC(EVP_sha256(), KEY.data(), static_cast<int>(KEY.size()),
             reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest, &length);
        return body + "." +
               urlsafe_b64encode(std::string(reinterpret_cast<const char*>(digest), length));
    };
    // The control: sound claims signed by this helper pass, so the refusals below are not caused
    // by the signing.
    EXPECT_EQ(verify_token(KEY, signed_token(R"({"user":"admin","iat":1700000000})"), T), "admin");
    const std::string refused[] = {
        R"({"user":"admin"})",
        R"({"iat":1700000000})",
        R"({"user":5,"iat":1700000000})",
        R"({"user":"admin","iat":"1700000000"})",
        R"(["admin",1700000000])",
        "not json",
    };
    for (const auto& json : refused)
        EXPECT_FALSE(verify_token(KEY, signed_token(json), T)) << json;
}

TEST(Tokens, NewSigningKey_IsFreshLowercaseHex) {
    const std::string a = new_signing_key();
    const std::string b = new_signing_key();
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{64}"))) << a;
    EXPECT_NE(a, b);
    EXPECT_FALSE(verify_token(b, make_token(a, "admin", T), T));
}

TEST(Tokens, UrlsafeBase64_RoundTripAndStrictDecode) {
    // The explicit length keeps the zero byte, which would otherwise end the text. The first three
    // bytes encode to both characters that set the URL-safe alphabet apart.
    const std::string bytes("\xfb\xff\xfe\x00\x01", 5);
    EXPECT_EQ(urlsafe_b64encode(bytes), "-__-AAE=");
    EXPECT_EQ(urlsafe_b64decode("-__-AAE="), bytes);
    // The same bytes in the standard alphabet, then a character that belongs to neither.
    EXPECT_FALSE(urlsafe_b64decode("+//+AAE="));
    EXPECT_FALSE(urlsafe_b64decode("a$b="));
}
