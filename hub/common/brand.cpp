#include "hub/common/brand.h"

namespace zentavo::hub {

std::string brand_or_default(std::string_view brand) {
    if (brand.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return std::string(DEFAULT_BRAND);
    return std::string(brand);
}

} // namespace zentavo::hub
