/*
 * Picks the zone secret from the environment or the build default and refuses to return one that
 * breaks the length or character rule.
 */
#include "core/constants.h"

#include "core/deployment.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace zentavo::core {

std::string zone_secret() {
    const char* from_environment = std::getenv("ZENTAVOHQ_ZONE_SECRET");
    // A variable set to empty text counts as unset, so the default applies.
    const std::string secret = (from_environment && *from_environment)
                                   ? std::string(from_environment)
                                   : std::string(deployment::DEFAULT_ZONE_SECRET);
    const bool ascii = std::all_of(secret.begin(), secret.end(), [](char c) {
        // Space (0x20) passes; control characters, DEL (0x7f) and the bytes of multibyte UTF-8
        // characters fail.
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
    if (secret.size() != ZONE_SECRET_LENGTH || !ascii)
        throw std::runtime_error("the zone secret (ZENTAVOHQ_ZONE_SECRET) must be exactly 13 "
                                 "printable ASCII characters");
    return secret;
}

} // namespace zentavo::core
