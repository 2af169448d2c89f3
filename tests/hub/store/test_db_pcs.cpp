/*
 * Exercises the PC registry and the PC groups of the store against a fresh database file per test.
 * A PC is registered the first time its MAC is resolved, copying the default rate of that moment;
 * later calls find the same row, and numbering, renaming, grouping and retiring then work on its
 * id. Refusals come as core::ValueError, and many tests check both the text and that the rows
 * stayed as they were. Since ids start at 1 in a new file, several tests name PCs by the order
 * they were added.
 */
#include "core/billing.h"
#include "core/errors.h"
#include "core/identity.h"
#include "hub/store/database.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::hub {
namespace {

// Holds an open store for the whole test. A test that opens a second store on the file closes this
// one first.
class PcRegistryTest : public ::testing::Test {
protected:
    // Declared before db, which opens its file in this folder.
    testing::TempDir dir;
    Database db{dir.file_std("zentavohq-hub.sqlite")};

    // Derives the other fields from the MAC, so a repeated call with the same MAC resolves to the
    // same PC with nothing changed.
    PC add(const std::string& mac) { return db.resolve_or_create(mac, "hw-" + mac, "host-" + mac); }

    // Sets a number past the store's check, as an older release could.
    void give_number_unchecked(std::int64_t pc_id, std::int64_t number) {
        // A second connection to the file that db has open. It goes around the store's methods,
        // whose check would refuse a number already taken.
        SQLite::Database raw(dir.file_std("zentavohq-hub.sqlite"), SQLite::OPEN_READWRITE);
        SQLite::Statement update(raw, "UPDATE pcs SET pc_number = ?, registered = 1 WHERE id = ?");
        update.bind(1, number);
        update.bind(2, pc_id);
        update.exec();
    }

    std::vector<std::int64_t> listed_ids() {
        std::vector<std::int64_t> ids;
        for (const auto& pc : db.list_pcs())
            ids.push_back(pc.id);
        return ids;
    }
};

TEST_F(PcRegistryTest, NewMacRegistersAnUnnumberedOfflinePc) {
    // Set before the PC appears, because the rate is copied into its row at registration.
    db.set_setting("default_rate_pkr", "150");
    const auto pc = db.resolve_or_create("00:1A:2B:3C:4D:5E", "0123456789abcdef", "GAMER-01");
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
    // Resolving the same identity twice must not make a second PC.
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

// A hello from a known MAC refreshes what the machine reports about itself. Number, name, rate,
// status and registration were set by the hub and must survive it.
TEST_F(PcRegistryTest, KnownMacUpdatesHostnameAndHardwareIdOnly) {
    const auto first = add("00:1A:2B:3C:4D:5E");
    db.assign_pc_number(first.id, 5, "Front");
    db.set_pc_rate(first.id, 180);
    db.set_pc_status(first.id, "active");
    add("11:11:11:11:11:11");

    const auto again = db.resolve_or_create("00:1A:2B:3C:4D:5E", "new-hw", "RENAMED");
    EXPECT_EQ(again, (PC{first.id, "00:1A:2B:3C:4D:5E", "new-hw", "RENAMED", 5, "Front", 180, true,
                         "active", ""}));
    EXPECT_EQ(db.list_pcs().size(), 2u);
}

TEST_F(PcRegistryTest, RegistrationCopiesTheRateOfThatMoment) {
    db.set_setting("default_rate_pkr", "120");
    const auto early = add("AA");
    db.set_setting("default_rate_pkr", "200");
    const auto late = add("BB");
    EXPECT_EQ(db.get_pc(early.id)->default_rate_pkr, 120);
    EXPECT_EQ(late.default_rate_pkr, 200);
    // Resolving a known MAC leaves its rate alone, although the default is 200 by now.
    EXPECT_EQ(add("AA").default_rate_pkr, 120);
}

TEST_F(PcRegistryTest, RateSettingThatIsNotAWholeNumberRefusesUnknownMacs) {
    const auto known = add("AA");
    // Blank text, fractions, exponents, trailing letters and doubled signs are all refused, and so
    // is a number too large for 64 bits.
    for (const char* bad :
         {"", " ", "abc", "12.5", "1e3", "100x", "--5", "+-5", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        db.set_setting("default_rate_pkr", bad);
        // The refusal must come before any row is written, or the MAC would stay behind half
        // registered.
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
    // Each case needs a new MAC, since a known one would keep the rate it was first given.
    int n = 0;
    for (const auto& c : cases) {
        db.set_setting("default_rate_pkr", c.text);
        EXPECT_EQ(add("MAC-" + std::to_string(n++)).default_rate_pkr, c.rate) << c.text;
    }
}

TEST_F(PcRegistryTest, ListOrdersNumberedByNumberThenIdThenUnnumbered) {
    for (const char* mac : {"A", "B", "C", "D"})
        add(mac);
    db.assign_pc_number(1, 3, "");
    db.assign_pc_number(3, 1, "");
    // A file written before numbers were checked may hold a number twice.
    give_number_unchecked(4, 3);
    // Id 3 has number 1, ids 1 and 4 share number 3 and fall back to id order, and id 2 has no
    // number.
    EXPECT_EQ(listed_ids(), (std::vector<std::int64_t>{3, 1, 4, 2}));

    // Number 0 is a number and sorts first.
    const auto zero = add("E");
    db.assign_pc_number(zero.id, 0, "Zero");
    EXPECT_EQ(listed_ids(), (std::vector<std::int64_t>{5, 3, 1, 4, 2}));
    const auto first = db.list_pcs().front();
    EXPECT_EQ(first.pc_number, 0);
    EXPECT_TRUE(first.registered);
}

// The one order of the registry, the wall and the web state: names break ties of number and
// order the unnumbered, whatever the order the PCs were registered in.
TEST_F(PcRegistryTest, ListOrdersByNumberThenNameWithTheUnnumberedLast) {
    struct Pc {
        const char* mac;
        std::optional<std::int64_t> number;
        const char* name;
    };
    // F and B share number 1 and sort by name. Among the unnumbered, alpha comes before Zeta only
    // if case is ignored, and E without a name comes last.
    const Pc zone[] = {{"A", 3, ""},
                       {"B", 1, "bar"},
                       {"C", std::nullopt, "Zeta"},
                       {"D", std::nullopt, "alpha"},
                       {"E", std::nullopt, ""},
                       {"F", 1, "Arcade"},
                       {"G", 2, ""}};
    for (const Pc& pc : zone) {
        const auto id = add(pc.mac).id;
        // Number 1 is given twice here, which assign_pc_number would refuse.
        if (pc.number)
            give_number_unchecked(id, *pc.number);
        // Tests the first character, so a PC with an empty name is never renamed.
        if (*pc.name)
            db.rename_pc(id, pc.name);
    }
    std::vector<std::string> macs;
    for (const PC& pc : db.list_pcs())
        macs.push_back(pc.mac);
    EXPECT_EQ(macs, (std::vector<std::string>{"F", "B", "G", "A", "D", "C", "E"}));
}

TEST_F(PcRegistryTest, AssignNumberStoresNameAsGivenAndRefusesATakenNumber) {
    const auto a = add("A");
    const auto b = add("B");
    db.assign_pc_number(a.id, 5, "Corner");
    try {
        db.assign_pc_number(b.id, 5, "");
        ADD_FAILURE() << "a taken number was accepted";
    } catch (const core::ValueError& refusal) {
        EXPECT_STREQ(refusal.what(), "Number 5 is already taken by Corner. Give this PC another "
                                     "number, or renumber Corner first.");
    }
    // The refused call must not have stored anything, the empty name included.
    EXPECT_EQ(db.get_pc(b.id), b);

    // Its own number is no obstacle; a number given up is free again.
    db.assign_pc_number(a.id, 5, "Corner");
    // Moving to 7 frees number 5, which the other PC then takes.
    db.assign_pc_number(a.id, 7, "Window");
    EXPECT_EQ(db.get_pc(a.id)->pc_number, 7);
    EXPECT_EQ(db.get_pc(a.id)->name, "Window");
    db.assign_pc_number(b.id, 5, "");
    EXPECT_EQ(db.get_pc(b.id)->pc_number, 5);
    // An empty name is stored as an empty string and is not the same as the missing name of a new
    // PC.
    EXPECT_EQ(db.get_pc(b.id)->name, std::optional<std::string>(""));
}

TEST_F(PcRegistryTest, RenumberAndRenameChangeOnlyTheirColumn) {
    const auto a = add("A");
    const auto b = add("B");
    db.assign_pc_number(a.id, 1, "Bar 1");
    db.assign_pc_number(b.id, 2, "");
    db.set_pc_rate(a.id, 150);

    db.renumber_pc(a.id, 9);
    db.rename_pc(a.id, "Window");
    // Serves twice: its fields are checked now, and the whole row is compared again after the
    // refused renumbering.
    PC expected = *db.get_pc(a.id);
    EXPECT_EQ(expected.pc_number, 9);
    EXPECT_EQ(expected.name, "Window");
    EXPECT_EQ(expected.default_rate_pkr, 150);
    EXPECT_TRUE(expected.registered);

    // A number held by an unnamed PC is refused with that PC's number as its name.
    EXPECT_THROW(
        {
            try {
                db.renumber_pc(a.id, 2);
            } catch (const core::ValueError& refusal) {
                // This PC was given number 2 and an empty name, so the message falls back to its
                // number.
                EXPECT_NE(std::string(refusal.what()).find("already taken by PC 2."),
                          std::string::npos)
                    << refusal.what();
                // Thrown on so that the surrounding EXPECT_THROW still sees the exception and its
                // type.
                throw;
            }
        },
        core::ValueError);
    EXPECT_EQ(db.get_pc(a.id), expected);
}

TEST_F(PcRegistryTest, RetiringNeedsNoOpenSessionAndKeepsTheSessions) {
    const auto pc = add("A");
    db.assign_pc_number(pc.id, 4, "Station 4");
    const auto session = db.create_session(pc.id, "rate", 1000.0, 60, 100);
    try {
        db.retire_pc(pc.id, 2000.0);
        ADD_FAILURE() << "a PC with an open session was retired";
    } catch (const core::ValueError& refusal) {
        EXPECT_STREQ(refusal.what(),
                     "Station 4 has a session running. End and settle it before retiring the PC.");
    }
    // The refused retirement must leave the PC in service.
    EXPECT_EQ(db.get_pc(pc.id)->retired_at, std::nullopt);

    // The session ran from 1000 to 1600 seconds, which are the 10 minutes given here. Once it has
    // ended, nothing stands in the way of retiring the PC.
    db.end_session(session.id, 1600.0, 10.0, 20);
    db.retire_pc(pc.id, 2000.0);
    db.retire_pc(pc.id, 3000.0); // already retired: left as it was
    EXPECT_EQ(db.get_pc(pc.id)->retired_at, 2000.0);
    // Retiring keeps the row: the PC is still listed, and its past revenue still appears under its
    // name.
    EXPECT_EQ(db.list_pcs().size(), 1u);
    ASSERT_EQ(db.revenue_by_pc(0.0, 5000.0).size(), 1u);
    EXPECT_EQ(db.revenue_by_pc(0.0, 5000.0)[0].label, "Station 4");
    // Its number and rate are no longer in service.
    EXPECT_EQ(db.number_holder(4), std::nullopt);
    EXPECT_TRUE(db.pcs_with_rate(100).empty());
    const auto replacement = add("B");
    db.assign_pc_number(replacement.id, 4, "Station 4");
    // A retired PC does not hold on to its number, so a replacement can take both number and name.
    EXPECT_EQ(db.number_holder(4)->id, replacement.id);
}

TEST_F(PcRegistryTest, ARetiredPcThatSaysHelloAgainComesBackAsNew) {
    db.set_setting("default_rate_pkr", "120");
    const auto group = db.create_group("VIP", 200);
    const auto pc = add("A");
    db.assign_pc_number(pc.id, 4, "Station 4");
    db.set_pc_group(pc.id, group.id);
    db.set_pc_rate(pc.id, 200);
    db.retire_pc(pc.id, 2000.0);
    // Changed after the retirement, so that the rate of the returning PC tells whether it was
    // copied anew (130) or kept (200).
    db.set_setting("default_rate_pkr", "130");

    const auto back = db.resolve_or_create("A", "hw-new", "GAMER-04");
    // Id, MAC and status carry over. Number, name, group and the retirement time are cleared, and
    // registered is false again, as for a PC never seen before.
    EXPECT_EQ(back, (PC{pc.id, "A", "hw-new", "GAMER-04", std::nullopt, std::nullopt, 130, false,
                        pc.status, "", std::nullopt, std::nullopt}));
    EXPECT_EQ(db.get_pc(pc.id), back);
}

TEST_F(PcRegistryTest, PcsWithRateListsThePcsInServiceAtThatRate) {
    const auto a = add("A");
    const auto b = add("B");
    const auto c = add("C");
    db.set_pc_rate(b.id, 150);
    db.retire_pc(c.id, 10.0);
    std::vector<std::int64_t> ids;
    for (const PC& pc : db.pcs_with_rate(100))
        ids.push_back(pc.id);
    // B is left out for its rate of 150 and C because it is retired, although its rate is still
    // 100.
    EXPECT_EQ(ids, std::vector<std::int64_t>{a.id});
}

// Adds nothing to the fixture; it only gives the group tests a suite name of their own.
class PcGroupsTest : public PcRegistryTest {};

TEST_F(PcGroupsTest, GroupsNeedAUniqueNameAndAFairRate) {
    const Group vip = db.create_group("VIP", 200);
    const Group corner = db.create_group("Console corner", std::nullopt);
    const Group standard = db.create_group("standard", 100);
    // Sorted by name without regard to case; in plain byte order "standard" would come after
    // "VIP".
    EXPECT_EQ(db.list_groups(), (std::vector<Group>{corner, standard, vip}));
    EXPECT_EQ(db.get_group(vip.id), vip);

    struct Refused {
        const char* name;
        std::optional<std::int64_t> rate;
        const char* reason;
    };
    // A name of blanks counts as empty, and "vip" clashes with "VIP" because names are compared
    // without case. The last entry has a free name, so only its rate can be the reason.
    const Refused refused[] = {
        {"", 100, "A group needs a name, such as \"VIP\" or \"Console corner\"."},
        {"   ", 100, "A group needs a name, such as \"VIP\" or \"Console corner\"."},
        {"vip", 100, "There is a group named \"vip\" already; choose another name."},
        {"Night", -5, "rate must be a whole number from 0 to 1000000, got -5"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            db.create_group(c.name, c.rate);
            ADD_FAILURE() << "accepted";
        } catch (const core::ValueError& refusal) {
            EXPECT_STREQ(refusal.what(), c.reason);
        }
    }
    // None of the refused groups left a row.
    EXPECT_EQ(db.list_groups().size(), 3u);

    // A rename may change a group's own case, not take another group's name.
    db.rename_group(standard.id, "Standard");
    // The clash rule spares only the group being renamed: "standard" may become "Standard", but
    // "VIP" belongs to another.
    EXPECT_THROW(db.rename_group(standard.id, "VIP"), core::ValueError);
    EXPECT_EQ(db.get_group(standard.id)->name, "Standard");
    db.set_group_rate(corner.id, 80);
    db.set_group_rate(vip.id, std::nullopt);
    EXPECT_EQ(db.get_group(corner.id)->rate_pkr, 80);
    EXPECT_EQ(db.get_group(vip.id)->rate_pkr, std::nullopt);
    // One above the highest rate allowed. No rate at all was accepted just before.
    EXPECT_THROW(db.set_group_rate(vip.id, core::MAX_RATE_PKR + 1), core::ValueError);
}

TEST_F(PcGroupsTest, PcsJoinAndLeaveGroupsAndARemovedGroupLetsItsPcsGo) {
    const Group vip = db.create_group("VIP", 200);
    const auto a = add("A");
    const auto b = add("B");
    db.set_pc_group(a.id, vip.id);
    db.set_pc_group(b.id, vip.id);
    // An unknown group is refused, and the PC stays in the group it had.
    EXPECT_THROW(db.set_pc_group(a.id, 999), core::ValueError);
    EXPECT_EQ(db.get_pc(a.id)->group_id, vip.id);
    db.set_pc_group(b.id, std::nullopt);
    EXPECT_EQ(db.get_pc(b.id)->group_id, std::nullopt);

    // A is still a member here, so the removal itself has to clear its group, or the row would
    // point to a group that no longer exists.
    db.remove_group(vip.id);
    EXPECT_TRUE(db.list_groups().empty());
    EXPECT_EQ(db.get_pc(a.id)->group_id, std::nullopt);
    // The name is free again.
    EXPECT_EQ(db.create_group("VIP", 250).name, "VIP");
}

TEST_F(PcGroupsTest, GroupsAndRetirementOutliveAReopen) {
    const Group vip = db.create_group("VIP", 200);
    const auto a = add("A");
    db.set_pc_group(a.id, vip.id);
    db.retire_pc(add("B").id, 42.5);
    // Closed first so that the second store reads what is in the file and not what this one may
    // hold in memory.
    db.close();
    Database again(dir.file_std("zentavohq-hub.sqlite"));
    EXPECT_EQ(again.list_groups(), std::vector<Group>{vip});
    EXPECT_EQ(again.get_pc(a.id)->group_id, vip.id);
    EXPECT_EQ(again.get_pc_by_mac("B")->retired_at, 42.5);
}

// An id that matches no row is passed over in silence: nothing is thrown, and no PC is created for
// it.
TEST_F(PcRegistryTest, UpdatesOfMissingIdsChangeNothing) {
    const auto pc = add("A");
    db.assign_pc_number(99, 1, "Ghost");
    db.set_pc_status(99, "active");
    db.set_pc_rate(99, 10);
    EXPECT_EQ(db.list_pcs(), std::vector<PC>{pc});
}

} // namespace
} // namespace zentavo::hub
