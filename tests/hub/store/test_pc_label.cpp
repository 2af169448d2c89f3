#include "hub/store/pc_label.h"

#include <gtest/gtest.h>

namespace zentavo::hub {
namespace {

TEST(PcLabel, FollowsNameThenNumberThenHostNameThenRecordId) {
    struct Case {
        std::int64_t id;
        std::optional<std::int64_t> number;
        std::optional<std::string> name;
        std::string hostname;
        const char* label;
    };
    const Case cases[] = {
        {3, 4, "Corner", "gaming-03", "Corner"},
        {3, 4, "", "gaming-03", "PC 4"},
        {3, 4, std::nullopt, "", "PC 4"},
        {2, 0, std::nullopt, "", "PC 0"},
        {7, std::nullopt, std::nullopt, "gaming-07", "gaming-07"},
        {7, std::nullopt, "", "gaming-07", "gaming-07"},
        {7, std::nullopt, std::nullopt, "", "PC #7"},
        {7, std::nullopt, "", "", "PC #7"},
        {7, std::nullopt, "VIP", "", "VIP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(pc_label(c.id, c.number, c.name, c.hostname), c.label);
        PC pc;
        pc.id = c.id;
        pc.pc_number = c.number;
        pc.name = c.name;
        pc.hostname = c.hostname;
        EXPECT_EQ(pc_label(pc), c.label);
        EXPECT_EQ(pc_label(c.id, std::optional<PC>(pc)), c.label);
    }
}

TEST(PcLabel, APcTheRegistryNoLongerHoldsIsNamedByItsRecordId) {
    EXPECT_EQ(pc_label(7, std::optional<PC>()), "PC #7");
}

} // namespace
} // namespace zentavo::hub
