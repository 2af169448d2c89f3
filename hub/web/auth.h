#pragma once

#include <optional>
#include <string>

namespace zentavo::hub {
class Database;
} // namespace zentavo::hub

// The web companion's login: the operator credential check and the signed, expiring session
// tokens that the browser carries in its cookie. Tokens are stateless; only the signing key,
// made anew at every start, is kept, so a restart invalidates every token at once; the key is
// bound to the stored password hash, so a password change invalidates them as well.
namespace zentavo::web {

// A token is accepted for this many seconds after its issue time.
inline constexpr double TOKEN_MAX_AGE_S = 43200.0;

// The operator credential as the settings hold it: admin_user (fallback "admin") and
// admin_pass_hash (empty when absent, which no password matches).
struct OperatorCredential {
    std::string user;
    std::string pass_hash;
};
OperatorCredential read_operator_credential(const hub::Database& store);

// True when the user name matches exactly (case-sensitive) and the password verifies against the
// hash. Touches nothing but its arguments, so it may run off the event-loop thread; it costs
// one PBKDF2 run (about 100 ms) whenever the user name matches.
bool credential_accepts(const OperatorCredential& credential, const std::string& user,
                        const std::string& password);

// Both of the above on the caller's thread.
bool verify_login(const hub::Database& store, const std::string& user, const std::string& password);

// The key that signs and checks login tokens while the operator's password hash is `pass_hash`:
// the signing key bound to a fingerprint of the hash (64 lowercase hex characters), so that a
// new password refuses every token issued under the old one while the token format stays the
// same.
std::string login_key(const std::string& signing_key, const std::string& pass_hash);

// A fresh signing key: 32 bytes from the secure random source as 64 lowercase hex characters.
// The HMAC key is the UTF-8 bytes of this text.
std::string new_signing_key();

// Base64 with "-" and "_" in place of "+" and "/", padding kept. Decoding refuses anything
// outside that alphabet or with wrong padding.
std::string urlsafe_b64encode(const std::string& bytes);
std::optional<std::string> urlsafe_b64decode(const std::string& text);

// Body "." signature: the body is the URL-safe Base64 of {"user":...,"iat":...} (iat = now
// truncated toward zero), the signature the URL-safe Base64 of HMAC-SHA256(key, body text).
std::string make_token(const std::string& key, const std::string& user, double now);

// The user name of a token that `key` signed and that is at most `max_age` seconds old (and not
// more than one second from the future); none for anything else.
std::optional<std::string> verify_token(const std::string& key, const std::string& token,
                                        double now, double max_age = TOKEN_MAX_AGE_S);

} // namespace zentavo::web
