#pragma once

#include <optional>
#include <string>
#include <string_view>

// The operator credential hash "pbkdf2_sha256$<iterations>$<salt>$<key>" (standard Base64 with
// padding, 16-byte salt, 32-byte PBKDF2-HMAC-SHA256 key) and the digests the protocol needs.
namespace zentavo::core {

inline constexpr int PASSWORD_ITERATIONS = 200000;
inline constexpr const char* PASSWORD_SCHEME = "pbkdf2_sha256";

// Hashes the password's UTF-8 bytes. Without a salt, 16 fresh bytes come from the system's
// secure random source. Throws ValueError when iterations is not positive. About 100 ms at the
// default count: keep it off the event-loop thread.
std::string hash_password(std::string_view password,
                          const std::optional<std::string>& salt = std::nullopt,
                          int iterations = PASSWORD_ITERATIONS);

// True when the password matches the stored hash string, compared in constant time. Every
// malformed stored string is a plain false. As slow as hash_password at the stored count.
bool verify_password(std::string_view password, std::string_view stored);

// Lowercase hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view data);

// The zone id announced in discovery: the first 8 hex digits of the secret's SHA-256.
std::string zone_id(std::string_view zone_secret);

} // namespace zentavo::core
