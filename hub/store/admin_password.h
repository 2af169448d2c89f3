#pragma once

#include <string>

namespace zentavo::hub {

// The initial admin password of an installation and whether the hub made it up.
struct AdminPassword {
    std::string clear_text;
    bool generated = false;
};

// ZENTAVOHQ_ADMIN_PASSWORD when set and non-empty, else a fresh random password.
AdminPassword initial_admin_password();

// 16 characters from the secure random source, drawn from letters and digits without the
// look-alikes (0/O, 1/l/I), so the operator can copy it from a screen by hand.
std::string generate_admin_password();

} // namespace zentavo::hub
