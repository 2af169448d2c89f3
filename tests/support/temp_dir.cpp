/*
 * Throws when no temporary folder could be made, so no test runs without one.
 */
#include "support/temp_dir.h"

#include <stdexcept>

namespace zentavo::testing {

TempDir::TempDir() {
    if (!dir_.isValid())
        throw std::runtime_error("could not create a temporary folder");
}

} // namespace zentavo::testing
