/*
 * Hashes and verifies passwords with PBKDF2-HMAC-SHA256 and makes hexadecimal SHA-256 digests and
 * short ids. hash_password joins the scheme, iteration count, salt and derived key with "$" into
 * one text. verify_password splits that text and repeats the derivation with the stored count and
 * salt, so hashes made with different counts can be checked side by side.
 */
#include "core/security.h"

#include "core/errors.h"

#include <QByteArray>
#include <charconv>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <stdexcept>
#include <vector>

namespace zentavo::core {

namespace {

// Applies to newly made salts only; verify_password takes a stored salt at whatever length it has.
constexpr std::size_t SALT_BYTES = 16;
// verify_password refuses a stored key of any other length, so changing this makes existing hashes
// fail.
constexpr std::size_t KEY_BYTES = 32;

std::string pbkdf2(std::string_view password, std::string_view salt, int iterations) {
    std::string key(KEY_BYTES, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(key.size()),
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        throw std::runtime_error("PBKDF2-HMAC-SHA256 failed");
    return key;
}

std::string base64(std::string_view bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

// Strict standard Base64: padded to a multiple of four, nothing outside the alphabet.
std::optional<std::string> from_base64(std::string_view text) {
    // Checked separately so that text with its padding left off is refused: "YQ==" passes, "YQ"
    // does not.
    if (text.size() % 4 != 0)
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded.toStdString();
}

// A positive decimal count that PBKDF2 can take; digits only.
std::optional<int> parse_iterations(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a minus sign and stops quietly at the first other character, hence the
    // tests of the front and the end. "600000" passes; "600000x" and a number too large for int do
    // not.
    if (text.empty() || text.front() == '-' || error != std::errc() ||
        end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

std::string hash_password(std::string_view password, const std::optional<std::string>& salt,
                          int iterations) {
    if (iterations <= 0)
        throw ValueError("iterations must be positive, got " + std::to_string(iterations));
    std::string salt_bytes;
    // A given salt is used as raw bytes and makes the result repeatable. Without one, each call
    // draws new random bytes, so the same password gives a different text each time.
    if (salt) {
        salt_bytes = *salt;
    } else {
        salt_bytes.resize(SALT_BYTES);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(salt_bytes.data()),
                       static_cast<int>(salt_bytes.size())) != 1)
            throw std::runtime_error("the secure random source failed");
    }
    // Neither decimal digits nor standard Base64 contain "$", so these fields cannot be split in
    // the wrong place.
    return std::string(PASSWORD_SCHEME) + "$" + std::to_string(iterations) + "$" +
           base64(salt_bytes) + "$" + base64(pbkdf2(password, salt_bytes, iterations));
}

bool verify_password(std::string_view password, std::string_view stored) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t end = stored.find('$', start);
        // For the last field `end` is npos and the length becomes huge; substr cuts it to what is
        // left. Empty fields are kept, so "a$$b" gives three.
        fields.push_back(stored.substr(start, end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (fields.size() != 4 || fields[0] != PASSWORD_SCHEME)
        return false;
    const auto iterations = parse_iterations(fields[1]);
    const auto salt = from_base64(fields[2]);
    const auto expected = from_base64(fields[3]);
    // The length test also guards the comparison below, which reads KEY_BYTES bytes from both
    // buffers.
    if (!iterations || !salt || !expected || expected->size() != KEY_BYTES)
        return false;
    const std::string derived = pbkdf2(password, *salt, *iterations);
    // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not
    // tell how much of the key matched.
    return CRYPTO_memcmp(derived.data(), expected->data(), KEY_BYTES) == 0;
}

std::string sha256_hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    for (const unsigned char byte : digest) {
        // The high four bits come first: the byte 0x3c gives "3c".
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0f]);
    }
    return hex;
}

std::string zone_id(std::string_view zone_secret) {
    // Eight hex digits are the first four bytes of the digest, so the same secret always gives the
    // same id.
    return sha256_hex(zone_secret).substr(0, 8);
}

} // namespace zentavo::core
