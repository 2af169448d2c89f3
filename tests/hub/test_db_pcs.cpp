#include "core/errors.h"
#include "core/identity.h"
#include "hub/db.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zentavo::hub {
namespace {

class PcRegistryTest : public ::testing::Test {
protected:
    // Must stay declared before db: members are built in order and destroyed in reverse, so the
    // folder exists before the store opens and outlives it.
    testing::TempDir dir;
    Database db{dir.file_std("zentavohq-hub.sqlite")};

    // The hardware id and hostname are derived from the MAC, so a second call with the same MAC
    // presents the same PC and returns its existing row.
    PC add(const std::string& mac) { return db.resolve_or_create(mac, "hw-" + mac, "host-" + mac); }

    std::vector<std::int64_t> listed_ids() {
        std::vector<std::int64_t> ids;
        for (const auto& pc : db.list_pcs())
            ids.push_back(pc.id);
        return ids;
    }
};

TEST_F(PcRegistryTest, NewMacRegistersAnUnnumberedOfflinePc) {
    db.set_setting("default_rate_pkr", "150");
    const auto pc = db.resolve_or_create("00:1A:2B:3C:4D:5E", "0123456789abcdef", "GAMER-01");
    // A new PC has no number and no name and is not registered yet; its rate is the setting's 150,
    // not the fallback of 100.
    EXPECT_EQ(pc, (PC{1, "00:1A:2B:3C:4D:5E", "0123456789abcdef", "GAMER-01", std::nullopt,
                      std::nullopt, 150, false, "offline", ""}));
    EXPECT_EQ(db.get_pc(pc.id), pc);
    EXPECT_EQ(db.get_pc_by_mac("00:1A:2B:3C:4D:5E"), pc);
}

TEST_F(PcRegistryTest, IdentityRecordRegistersByItsMac) {
    const core::Identity identity("00:1A:2B:3C:4D:5E", "0123456789abcdef", "GAMER-01");
    const auto pc = db.resolve_or_create(identity);
    EXPECT_EQ(pc.mac, identity.mac());
    EXPECT_EQ(pc.hardware_id, identity.hardware_id());
    EXPECT_EQ(pc.hostname, identity.hostname());
    EXPECT_EQ(db.resolve_or_create(identity).id, pc.id);
}

TEST_F(PcRegistryTest, RateFallsBackToOneHundredWithoutSetting) {
    EXPECT_EQ(add("AA").default_rate_pkr, 100);
}

TEST_F(PcRegistryTest, LookupsOfMissingRowsReturnNone) {
    add("00:1A:2B:3C:4D:5E");
    EXPECT_EQ(db.get_pc(99), std::nullopt);
    // The MAC is matched exactly, case included.
    EXPECT_EQ(db.get_pc_by_mac("00:1a:2b:3c:4d:5e"), std::nullopt);
}

TEST_F(PcRegistryTest, KnownMacUpdatesHostnameAndHardwareIdOnly) {
    const auto first = add("00:1A:2B:3C:4D:5E");
    db.assign_pc_number(first.id, 5, "Front");
    db.set_pc_rate(first.id, 180);
    db.set_pc_status(first.id, "active");
    // With another PC in the store, the count of 2 below shows that resolving the known MAC added
    // no third row.
    add("11:11:11:11:11:11");

    const auto again = db.resolve_or_create("00:1A:2B:3C:4D:5E", "new-hw", "RENAMED");
    EXPECT_EQ(again, (PC{first.id, "00:1A:2B:3C:4D:5E", "new-hw", "RENAMED", 5, "Front", 180, true,
                         "active", ""}));
    EXPECT_EQ(db.list_pcs().size(), 2u);
}

// The rate is copied into the row when the PC is first seen. Raising the setting from 120 to 200
// therefore touches only PCs added afterwards, and resolving AA again does not refresh its 120.
TEST_F(PcRegistryTest, RegistrationCopiesTheRateOfThatMoment) {
    db.set_setting("default_rate_pkr", "120");
    const auto early = add("AA");
    db.set_setting("default_rate_pkr", "200");
    const auto late = add("BB");
    EXPECT_EQ(db.get_pc(early.id)->default_rate_pkr, 120);
    EXPECT_EQ(late.default_rate_pkr, 200);
    EXPECT_EQ(add("AA").default_rate_pkr, 120);
}

TEST_F(PcRegistryTest, RateSettingThatIsNotAWholeNumberRefusesUnknownMacs) {
    const auto known = add("AA");
    // The fallback of 100 is for a missing setting; one that is present but malformed throws
    // instead. The last value has 20 digits and does not fit in 64 bits.
    for (const char* bad :
         {"", " ", "abc", "12.5", "1e3", "100x", "--5", "+-5", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        db.set_setting("default_rate_pkr", bad);
        // The refusal must come without a stored row, or the next hello from BB would find a PC
        // whose rate was never decided.
        EXPECT_THROW(add("BB"), core::ValueError);
        EXPECT_EQ(db.get_pc_by_mac("BB"), std::nullopt);
        // PCs already registered still resolve.
        EXPECT_EQ(add("AA").id, known.id);
    }
    EXPECT_EQ(db.list_pcs().size(), 1u);
}

TEST_F(PcRegistryTest, RateSettingAcceptsSignsAndSurroundingBlanks) {
    struct Case {
        const char* text;
        std::int64_t rate;
    };
    const Case cases[] = {{"120", 120}, {" 80 ", 80}, {"+90", 90}, {"0", 0}, {"-5", -5}};
    int n = 0;
    for (const auto& c : cases) {
        db.set_setting("default_rate_pkr", c.text);
        // Every case needs a MAC of its own, because a known PC would keep the rate it was
        // registered with.
        EXPECT_EQ(add("MAC-" + std::to_string(n++)).default_rate_pkr, c.rate) << c.text;
    }
}

TEST_F(PcRegistryTest, ListOrdersNumberedByNumberThenIdThenUnnumbered) {
    for (const char* mac : {"A", "B", "C", "D"})
        add(mac);
    db.assign_pc_number(1, 3, "");
    db.assign_pc_number(3, 1, "");
    db.assign_pc_number(4, 3, "");
    EXPECT_EQ(listed_ids(), (std::vector<std::int64_t>{3, 1, 4, 2}));

    // Number 0 is a number and sorts first.
    const auto zero = add("E");
    db.assign_pc_number(zero.id, 0, "Zero");
    EXPECT_EQ(listed_ids(), (std::vector<std::int64_t>{5, 3, 1, 4, 2}));
    const auto first = db.list_pcs().front();
    EXPECT_EQ(first.pc_number, 0);
    EXPECT_TRUE(first.registered);
}

TEST_F(PcRegistryTest, AssignNumberStoresNameAsGivenAndAllowsDuplicates) {
    const auto a = add("A");
    const auto b = add("B");
    db.assign_pc_number(a.id, 5, "Corner");
    db.assign_pc_number(b.id, 5, "");
    EXPECT_EQ(db.get_pc(a.id)->pc_number, 5);
    EXPECT_EQ(db.get_pc(b.id)->pc_number, 5);
    EXPECT_EQ(db.get_pc(b.id)->name, std::optional<std::string>(""));

    db.assign_pc_number(a.id, 7, "Window");
    EXPECT_EQ(db.get_pc(a.id)->pc_number, 7);
    EXPECT_EQ(db.get_pc(a.id)->name, "Window");
}

// An update of an id that does not exist is silently ignored: it neither throws nor creates a row,
// so the list still equals the one PC as it was registered.
TEST_F(PcRegistryTest, UpdatesOfMissingIdsChangeNothing) {
    const auto pc = add("A");
    db.assign_pc_number(99, 1, "Ghost");
    db.set_pc_status(99, "active");
    db.set_pc_rate(99, 10);
    EXPECT_EQ(db.list_pcs(), std::vector<PC>{pc});
}

} // namespace
} // namespace zentavo::hub
