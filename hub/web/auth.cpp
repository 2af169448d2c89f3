/*
 * Checks the operator's password against the stored hash and issues and verifies the signed tokens
 * that stand for a login afterwards. login_key mixes the signing key with the password hash, and
 * make_token and verify_token must be given the same result, or the signatures differ. The
 * functions share no state: keys, clock and store all come in as arguments.
 */
#include "hub/web/auth.h"

#include "core/security.h"
#include "hub/store/database.h"

#include <QByteArray>
#include <cmath>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace zentavo::web {

namespace {

// The length is passed explicitly because raw digests may contain zero bytes, which would end a C
// string early.
QByteArray to_bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string hmac_sha256(const std::string& key, const std::string& data) {
    unsigned char digest[32];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length))
        throw std::runtime_error("HMAC-SHA256 failed");
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string signature(const std::string& key, const std::string& body) {
    return urlsafe_b64encode(hmac_sha256(key, body));
}

} // namespace

OperatorCredential read_operator_credential(const hub::Database& store) {
    return {store.get_setting("admin_user", "admin"), store.get_setting("admin_pass_hash", "")};
}

bool credential_accepts(const OperatorCredential& credential, const std::string& user,
                        const std::string& password) {
    // The name is compared first, so a wrong one skips the costly hash run.
    return user == credential.user && core::verify_password(password, credential.pass_hash);
}

bool verify_login(const hub::Database& store, const std::string& user,
                  const std::string& password) {
    return credential_accepts(read_operator_credential(store), user, password);
}

std::string login_key(const std::string& signing_key, const std::string& pass_hash) {
    return to_bytes(hmac_sha256(signing_key, "admin_pass_hash:" + pass_hash)).toHex().toStdString();
}

std::string new_signing_key() {
    unsigned char bytes[32];
    // Only a return of 1 means the buffer was filled; going on after a failure would make a key
    // from unset bytes.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no secure random bytes for the web signing key");
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex().toStdString();
}

std::string urlsafe_b64encode(const std::string& bytes) {
    return to_bytes(bytes).toBase64(QByteArray::Base64UrlEncoding).toStdString();
}

std::optional<std::string> urlsafe_b64decode(const std::string& text) {
    // Without the abort flag Qt skips illegal characters, and different texts would decode to the
    // same bytes.
    auto decoded = QByteArray::fromBase64Encoding(
        to_bytes(text), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded.toStdString();
}

std::string make_token(const std::string& key, const std::string& user, double now) {
    nlohmann::ordered_json claims;
    claims["user"] = user;
    claims["iat"] = static_cast<long long>(std::trunc(now));
    // The signature covers the encoded text, so verify_token can check it without rebuilding the
    // JSON.
    const std::string body = urlsafe_b64encode(claims.dump(-1, ' ', true));
    return body + "." + signature(key, body);
}

std::optional<std::string> verify_token(const std::string& key, const std::string& token,
                                        double now, double max_age) {
    // Exactly one dot is allowed. The Base64 alphabet has none, so the split is unambiguous and
    // "a.b.c" is refused.
    const auto dot = token.find('.');
    if (dot == std::string::npos || token.find('.', dot + 1) != std::string::npos)
        return std::nullopt;
    const std::string body = token.substr(0, dot);
    const std::string given = token.substr(dot + 1);
    const std::string expected = signature(key, body);
    // Sizes must match first, as CRYPTO_memcmp reads the same number of bytes from both. Its
    // running time does not show where they differ.
    if (given.size() != expected.size() ||
        CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0)
        return std::nullopt;

    const auto json_text = urlsafe_b64decode(body);
    if (!json_text)
        return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value, which is not an object and so ends in
    // none.
    const auto claims = nlohmann::json::parse(*json_text, nullptr, false);
    if (!claims.is_object() || !claims.contains("user") || !claims.contains("iat"))
        return std::nullopt;
    const auto& user = claims["user"];
    const auto& iat_value = claims["iat"];
    if (!user.is_string() || !iat_value.is_number())
        return std::nullopt;
    const double iat = iat_value.get<double>();
    // With iat 1000 and the default age, the token holds from 999 up to and including 44200.
    if (now - iat > max_age || now < iat - 1.0)
        return std::nullopt;
    return user.get<std::string>();
}

} // namespace zentavo::web
