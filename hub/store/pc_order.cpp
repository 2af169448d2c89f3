/*
 * Decides which of two PCs is listed first, as a strict ordering that std::sort can use.
 * listed_before tries number, name and id in turn and leaves the names to compare_ignoring_case.
 */
#include "hub/store/pc_order.h"

#include <algorithm>

namespace zentavo::hub {

namespace {

bool has_name(const std::optional<std::string>& name) {
    return name && !name->empty();
}

unsigned char folded(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

} // namespace

int compare_ignoring_case(const std::string& a, const std::string& b) {
    const auto [at_a, at_b] = std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return folded(x) == folded(y); });
    // A name that begins the other sorts first: "vip" before "VIP 2".
    if (at_a == a.end())
        return at_b == b.end() ? 0 : -1;
    if (at_b == b.end())
        return 1;
    return folded(*at_a) < folded(*at_b) ? -1 : 1;
}

bool listed_before(const PcOrderKey& a, const PcOrderKey& b) {
    if (a.number.has_value() != b.number.has_value())
        return a.number.has_value();
    // Both or neither are set here, so unequal numbers mean both can be dereferenced.
    if (a.number != b.number)
        return *a.number < *b.number;
    if (has_name(a.name) != has_name(b.name))
        return has_name(a.name);
    if (has_name(a.name)) {
        if (const int by_name = compare_ignoring_case(*a.name, *b.name); by_name != 0)
            return by_name < 0;
    }
    return a.id < b.id;
}

} // namespace zentavo::hub
