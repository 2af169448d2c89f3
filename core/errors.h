#pragma once

#include <stdexcept>

namespace zentavo::core {

// A value outside what an operation accepts; what() carries the system's exact text
// (for example "step must be positive, got 0"). Callers that answer users catch this type.
class ValueError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

} // namespace zentavo::core
