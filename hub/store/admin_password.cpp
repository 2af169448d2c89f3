#include "hub/store/admin_password.h"

#include "hub/store/setting_defaults.h"

#include <cstdlib>
#include <openssl/rand.h>
#include <stdexcept>
#include <string_view>

namespace zentavo::hub {
namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
constexpr std::size_t PASSWORD_LENGTH = 16;

} // namespace

std::string generate_admin_password() {
    // Bytes at or above the largest multiple of the alphabet size are thrown away so that every
    // character is equally likely.
    const unsigned limit = 256 - 256 % ALPHABET.size();
    std::string password;
    while (password.size() < PASSWORD_LENGTH) {
        unsigned char bytes[32];
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            throw std::runtime_error("the secure random source failed");
        for (unsigned char byte : bytes) {
            if (byte < limit && password.size() < PASSWORD_LENGTH)
                password.push_back(ALPHABET[byte % ALPHABET.size()]);
        }
    }
    return password;
}

AdminPassword initial_admin_password() {
    const char* configured = std::getenv(ADMIN_PASSWORD_ENV);
    if (configured && *configured)
        return {configured, false};
    return {generate_admin_password(), true};
}

} // namespace zentavo::hub
