// verify_token over arbitrary cookie values. An input starting with the byte 0x01 is instead
// taken as the token's body text and signed with the harness's key, so that the fuzzer also
// reaches the Base64 and JSON claims behind a good signature. No other key accepts a token, and
// a token made for any user name gives that name back.
#include "hub/web/auth.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <string>

namespace {

constexpr double NOW = 1'700'000'000.0;
const std::string KEY(64, 'k');

std::string signed_body(const std::string& body) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), KEY.data(), static_cast<int>(KEY.size()),
         reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest, &length);
    return body + "." +
           zentavo::web::urlsafe_b64encode(std::string(reinterpret_cast<char*>(digest), length));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    const bool sign = !input.empty() && input.front() == '\x01';
    const std::string token = sign ? signed_body(input.substr(1)) : input;

    const auto user = zentavo::web::verify_token(KEY, token, NOW);
    if (user && !sign && token.find('.') == std::string::npos)
        std::abort();
    // Another key never accepts what this one signed.
    if (zentavo::web::verify_token(std::string(64, 'x'), token, NOW))
        std::abort();
    // The input as a user name: a token made for it gives it back. Only text that JSON can
    // carry is a user name (logins come from a parsed JSON body), so the rest is skipped.
    std::string made;
    try {
        made = zentavo::web::make_token(KEY, input, NOW);
    } catch (const std::exception&) {
        return 0;
    }
    const auto back = zentavo::web::verify_token(KEY, made, NOW);
    if (!back || *back != input)
        std::abort();
    return 0;
}
