#pragma once

#include <stdexcept>

namespace zentavo::hub {

// A report file that could not be produced (path not writable, disk full, PDF library
// failure); what() names the path and the reason. The previous file at the path is untouched.
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace zentavo::hub
