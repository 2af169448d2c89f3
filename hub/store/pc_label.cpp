/*
 * Works out a PC's label in one function that tries each source in turn; the other overloads
 * unpack a record and call it.
 */
#include "hub/store/pc_label.h"

namespace zentavo::hub {

std::string pc_label(std::int64_t pc_id, const std::optional<std::int64_t>& pc_number,
                     const std::optional<std::string>& name, const std::string& hostname) {
    // An empty stored name counts as none.
    if (name && !name->empty())
        return *name;
    if (pc_number)
        return "PC " + std::to_string(*pc_number);
    if (!hostname.empty())
        return hostname;
    return "PC #" + std::to_string(pc_id);
}

std::string pc_label(const PC& pc) {
    return pc_label(pc.id, pc.pc_number, pc.name, pc.hostname);
}

std::string pc_label(std::int64_t pc_id, const std::optional<PC>& pc) {
    // Without a record only the id is left: 7 gives "PC #7".
    return pc ? pc_label(*pc) : pc_label(pc_id, std::nullopt, std::nullopt);
}

} // namespace zentavo::hub
