// verify_password over arbitrary stored strings. Counts above a few thousand are skipped: each
// run would cost a real PBKDF2 and the fuzzer would measure nothing else. A string that verifies
// has the scheme's four fields (a twin of the harness's own hash, such as one with a padded count).
#include "core/security.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t MAX_FUZZED_COUNT_DIGITS = 4;

// The text between the first and the second "$", when it is all digits and too long to be quick.
bool slow_count(std::string_view stored) {
    const std::size_t first = stored.find('$');
    if (first == std::string_view::npos)
        return false;
    const std::size_t second = stored.find('$', first + 1);
    std::string_view count = stored.substr(
        first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    while (!count.empty() && count.front() == '0')
        count.remove_prefix(1);
    return count.size() > MAX_FUZZED_COUNT_DIGITS;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string known = zentavo::core::hash_password("pw", std::string(16, 's'), 3);
    const std::string_view stored(reinterpret_cast<const char*>(data), size);
    if (slow_count(stored))
        return 0;
    const bool accepted = zentavo::core::verify_password("pw", stored);
    if (accepted && (!stored.starts_with("pbkdf2_sha256$") ||
                     std::count(stored.begin(), stored.end(), '$') != 3))
        std::abort();
    (void)zentavo::core::verify_password(stored, known);
    return 0;
}
