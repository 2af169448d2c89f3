#pragma once

#include <string>

namespace zentavo::core {

// Length of a detached Ed25519 signature in bytes.
inline constexpr std::size_t SIGNATURE_SIZE = 64;

// True when `signature` (the raw 64 bytes that `openssl pkeyutl -sign -rawin` writes) is a valid
// Ed25519 signature of the whole file at `path` under `public_key`: base64 of the raw 32-byte key,
// base64 of its DER SubjectPublicKeyInfo, or that in PEM form. Any failure, an empty or unreadable
// key included, gives false.
bool verify_file_signature(const std::string& path, const std::string& signature,
                           const std::string& public_key);

} // namespace zentavo::core
