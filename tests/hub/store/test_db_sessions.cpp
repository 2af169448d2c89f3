/*
 * Runs the session, extension and package calls of Database against a SQLite file in a temporary
 * directory. Tests write through the fixture's open store and compare the returned structs with
 * what later reads give. Where stored state matters more than a return value, they count rows over
 * a separate connection or open a second Database on the same path. Sessions hang off a PC row and
 * extensions off a session row, so a test creates the parents first. Times, minutes and amounts
 * are passed in by the test, which makes the expected values plain constants.
 */
#include "hub/store/database.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace zentavo::hub {
namespace {

// Members are initialised in declaration order: the path needs the directory, the store needs the
// path, and the PC needs the store. Destruction runs the other way, so the store goes before its
// directory. Reordering the members breaks both.
class SessionLedgerTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string path = dir.file_std("zentavohq-hub.sqlite");
    Database db{path};
    std::int64_t pc = db.resolve_or_create("AA", "hw", "host").id;

    // Counts over its own connection, so it sees what has been committed to the file and not what
    // the store under test believes. The table name is pasted into the SQL because a name can't be
    // bound as a parameter; pass literals.
    int count(const char* table) {
        SQLite::Database raw(path);
        return raw.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt();
    }
};

TEST_F(SessionLedgerTest, CreateStoresTheGivenValuesAndReadsThemBack) {
    // The start time has a fraction that a double holds exactly, so a store that cut times to
    // whole seconds would fail the comparison and rounding noise can't.
    const auto rate = db.create_session(pc, "rate", 1000.25, 60, 100);
    EXPECT_EQ(rate,
              (Session{1, pc, "rate", 1000.25, std::nullopt, 60, 100, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}));
    // The PC must be freed before the next create_session, because a PC with an open session
    // refuses another.
    db.end_session(rate.id, 2000.0, 16.6, 30);

    // No package with id 4 exists in this test, so the session takes a package id without a
    // matching package row.
    const auto package = db.create_session(pc, "package", 3000.0, 120, 100, 4, 120, 180);
    EXPECT_EQ(package.package_id, 4);
    EXPECT_EQ(package.package_minutes, 120);
    EXPECT_EQ(package.package_price, 180);
    EXPECT_EQ(package.prepaid_amount, std::nullopt);
    EXPECT_EQ(db.get_session(package.id), package);
    db.end_session(package.id, 4000.0, 10.0, 180);

    // The three empty arguments skip the package id, minutes and price to reach the prepaid
    // amount.
    const auto prepaid = db.create_session(pc, "prepaid", 5000.0, 30, 100, std::nullopt,
                                           std::nullopt, std::nullopt, 50);
    EXPECT_EQ(prepaid.prepaid_amount, 50);
    EXPECT_EQ(db.get_active_session(pc), prepaid);
}

TEST_F(SessionLedgerTest, OnlyOneOpenSessionPerPc) {
    const auto open = db.create_session(pc, "rate", 100.0, 60, 100);
    // A try block instead of EXPECT_THROW, because the message matters: it must name the
    // uniqueness rule on sessions.pc_id, not some other refusal. Since a PC may also hold ended
    // sessions, as the end of this test shows, the rule covers open rows and not the whole table.
    try {
        db.create_session(pc, "rate", 200.0, 30, 100);
        FAIL() << "a second open session was accepted";
    } catch (const SQLite::Exception& error) {
        EXPECT_NE(std::string(error.what()).find("UNIQUE constraint failed: sessions.pc_id"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(count("sessions"), 1);

    // Other PCs are not affected, and ending frees the PC for the next session.
    const auto other = db.resolve_or_create("BB", "hw", "host").id;
    db.create_session(other, "rate", 150.0, 60, 100);
    db.end_session(open.id, 300.0, 3.3, 10);
    EXPECT_EQ(db.get_active_session(pc), std::nullopt);
    const auto next = db.create_session(pc, "rate", 400.0, 60, 100);
    EXPECT_EQ(db.get_active_session(pc), next);
}

TEST_F(SessionLedgerTest, MissingParentRowsAreRefusedAndStoreNothing) {
    // Id 99 belongs to no PC here, and below to no session. The refusal has to reach the caller as
    // an exception, and the counts show that no orphan row stayed behind.
    EXPECT_THROW(db.create_session(99, "rate", 100.0, 60, 100), SQLite::Exception);
    EXPECT_EQ(count("sessions"), 0);
    EXPECT_THROW(db.add_extension(99, 15, "admin", 100.0, 20), SQLite::Exception);
    EXPECT_EQ(count("extensions"), 0);
    // The statements are usable again after a failure.
    const auto session = db.create_session(pc, "rate", 100.0, 60, 100);
    EXPECT_EQ(db.add_extension(session.id, 15, "admin", 200.0, 20).session_id, session.id);
}

TEST_F(SessionLedgerTest, EndingWritesTheEndFieldsEvenTwice) {
    const auto session = db.create_session(pc, "rate", 100.0, 60, 100);
    // The store keeps the caller's figures and doesn't work them out. They do fit together: 3700.5
    // - 100 is 3600.5 seconds, or about 60.0083 minutes.
    const auto ended = db.end_session(session.id, 3700.5, 60.0083, 100);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->ended_at, 3700.5);
    EXPECT_EQ(ended->used_minutes, 60.0083);
    EXPECT_EQ(ended->amount_pkr, 100);
    EXPECT_FALSE(ended->paid);

    // Ending an ended session overwrites the end time, minutes and amount instead of being
    // ignored, while the start time stays. A caller that must keep the first result has to check
    // before calling.
    const auto again = db.end_session(session.id, 4000.0, 65.0, 110);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ended_at, 4000.0);
    EXPECT_EQ(again->used_minutes, 65.0);
    EXPECT_EQ(again->amount_pkr, 110);
    EXPECT_EQ(again->started_at, 100.0);

    // An unknown id gives an empty result, not an exception, and creates no row.
    EXPECT_EQ(db.end_session(99, 1.0, 1.0, 1), std::nullopt);
    EXPECT_EQ(count("sessions"), 1);
}

TEST_F(SessionLedgerTest, ActiveSessionIgnoresEndedOnes) {
    EXPECT_EQ(db.get_active_session(pc), std::nullopt);
    const auto session = db.create_session(pc, "rate", 100.0, 60, 100);
    db.end_session(session.id, 200.0, 1.6, 10);
    EXPECT_EQ(db.get_active_session(pc), std::nullopt);
    // An ended session drops out of the active lookup but can still be read by id.
    EXPECT_EQ(db.get_session(session.id)->id, session.id);
    EXPECT_EQ(db.get_session(99), std::nullopt);
}

TEST_F(SessionLedgerTest, ExtensionsAreReadBackAndSummedPerSession) {
    const auto session = db.create_session(pc, "rate", 100.0, 60, 100);
    const auto other_pc = db.resolve_or_create("BB", "hw", "host").id;
    const auto other = db.create_session(other_pc, "rate", 100.0, 60, 100);
    // A session without extensions sums to zero, so callers need no special case for an empty sum.
    EXPECT_EQ(db.total_extension_minutes(session.id), 0);
    EXPECT_EQ(db.total_extension_cost(session.id), 0);

    const auto first = db.add_extension(session.id, 15, "customer", 500.5, 30);
    EXPECT_EQ(first, (Extension{1, session.id, 15, "customer", 500.5, 30}));
    db.add_extension(session.id, 30, "admin", 900.0, 50);
    db.add_extension(other.id, 60, "admin", 900.0, 100);
    // 15 + 30 = 45 minutes and 30 + 50 = 80 in cost; the other session's 60 and 100 must not leak
    // in.
    EXPECT_EQ(db.total_extension_minutes(session.id), 45);
    EXPECT_EQ(db.total_extension_cost(session.id), 80);
    EXPECT_EQ(db.total_extension_minutes(other.id), 60);
    // An unknown session also sums to zero, so a zero doesn't prove that the session exists.
    EXPECT_EQ(db.total_extension_minutes(99), 0);

    // The store does not check that the session is still open.
    db.end_session(session.id, 1000.0, 15.0, 20);
    db.add_extension(session.id, 5, "admin", 1100.0, 10);
    EXPECT_EQ(db.total_extension_minutes(session.id), 50);
}

TEST_F(SessionLedgerTest, ExtensionSumsAreTheSameAfterReopening) {
    const auto open = db.create_session(pc, "rate", 100.0, 60, 100);
    const auto other_pc = db.resolve_or_create("BB", "hw", "host").id;
    const auto ended = db.create_session(other_pc, "prepaid", 100.0, 60, 100);
    const auto bare_pc = db.resolve_or_create("CC", "hw", "host").id;
    const auto bare = db.create_session(bare_pc, "rate", 100.0, 60, 100);
    db.add_extension(open.id, 10, "admin", 200.0, 20);
    db.add_extension(ended.id, 20, "customer", 200.0, 40);
    db.add_extension(open.id, 5, "customer", 300.0, 10);
    db.end_session(ended.id, 400.0, 80.0, 140);

    // The second store starts from the file alone, while the first one made the writes itself.
    // Running the same checks on both catches totals that are right in the writing process but
    // wrong after a restart. The cases are two extensions (10 + 5 = 15), one on an ended session,
    // and none.
    Database reopened(path);
    for (Database* store : {&db, &reopened}) {
        EXPECT_EQ(store->total_extension_minutes(open.id), 15);
        EXPECT_EQ(store->total_extension_cost(open.id), 30);
        EXPECT_EQ(store->total_extension_minutes(ended.id), 20);
        EXPECT_EQ(store->total_extension_cost(ended.id), 40);
        EXPECT_EQ(store->total_extension_minutes(bare.id), 0);
    }
    // An extension added after reopening must build on the stored sums: 15 + 30 = 45 minutes and
    // 30 + 60 = 90 in cost.
    reopened.add_extension(open.id, 30, "admin", 500.0, 60);
    EXPECT_EQ(reopened.total_extension_minutes(open.id), 45);
    EXPECT_EQ(reopened.total_extension_cost(open.id), 90);
}

TEST_F(SessionLedgerTest, ListActiveSessions_IsEveryPcsOpenSessionByPcId) {
    EXPECT_TRUE(db.list_active_sessions().empty());

    // Sessions opened in another order than the PCs' ids, with ended history around them.
    const auto second = db.resolve_or_create("BB", "hw", "host").id;
    const auto third = db.resolve_or_create("CC", "hw", "host").id;
    const auto idle = db.resolve_or_create("DD", "hw", "host").id;
    const auto ended = db.create_session(third, "rate", 50.0, 60, 100);
    db.end_session(ended.id, 60.0, 0.2, 0);
    // The sessions open on the third PC, then the first, then the second, so a list in session
    // order would differ from the expected order by PC id.
    const auto on_third = db.create_session(third, "prepaid", 100.0, 30, 100, std::nullopt,
                                            std::nullopt, std::nullopt, 50);
    const auto on_first = db.create_session(pc, "rate", 200.0, 60, 120);
    const auto on_second = db.create_session(second, "package", 300.0, 120, 100, 4, 120, 180);
    const auto gone = db.create_session(idle, "rate", 400.0, 60, 100);
    db.end_session(gone.id, 500.0, 1.6, 10);

    Database reopened(path);
    for (const Database* store : {&db, &reopened}) {
        const std::vector<Session> open = store->list_active_sessions();
        EXPECT_EQ(open, (std::vector<Session>{on_first, on_second, on_third}));
        // Cross-checks the list against the single lookup for each PC. The idle PC has ended
        // history only, so both sides must be empty for it.
        for (const std::int64_t id : {pc, second, third, idle}) {
            const auto one = store->get_active_session(id);
            const auto listed = std::find_if(open.begin(), open.end(),
                                             [&](const Session& s) { return s.pc_id == id; });
            EXPECT_EQ(one, listed == open.end() ? std::nullopt : std::optional<Session>(*listed))
                << "PC " << id;
        }
    }

    // Ending one drops it from the next list; the statement is reusable after each read.
    db.end_session(on_second.id, 600.0, 5.0, 180);
    EXPECT_EQ(db.list_active_sessions(), (std::vector<Session>{on_first, on_third}));
}

// Adds nothing to the fixture; the derived type gives the package tests their own suite name.
class PackageCatalogueTest : public SessionLedgerTest {};

TEST_F(PackageCatalogueTest, CreateReturnsAnActivePackageWithIncreasingIds) {
    const auto a = db.create_package("1 hour", 60, 90);
    const auto b = db.create_package("3 hours", 180, 250);
    EXPECT_EQ(a, (Package{1, "1 hour", 60, 90, true}));
    EXPECT_GT(b.id, a.id);
    EXPECT_EQ(db.get_package(b.id), b);
    EXPECT_EQ(db.list_packages(), (std::vector<Package>{a, b}));
}

TEST_F(PackageCatalogueTest, RetiredPackageLeavesTheOfferButStays) {
    const auto a = db.create_package("1 hour", 60, 90);
    const auto b = db.create_package("Night", 480, 500);
    db.set_package_active(a.id, false);
    // By default the list holds active packages; passing false brings in the retired ones too. The
    // size assertion guards the front() call that follows it, and the retired package still comes
    // first there.
    EXPECT_EQ(db.list_packages(), std::vector<Package>{b});
    ASSERT_EQ(db.list_packages(false).size(), 2u);
    EXPECT_FALSE(db.list_packages(false).front().active);
    EXPECT_EQ(db.get_package(a.id), (Package{a.id, "1 hour", 60, 90, false}));

    db.set_package_active(a.id, true);
    EXPECT_EQ(db.list_packages().size(), 2u);
    EXPECT_EQ(db.get_package(99), std::nullopt);
    EXPECT_EQ(count("packages"), 2);
}

TEST_F(PackageCatalogueTest, EditingAPackageLeavesActiveFlagAndSessionCopies) {
    const auto package = db.create_package("1 hour", 60, 90);
    // The session gets its own copy of the minutes and price. After the edit to 75 and 120 it must
    // still read 60 and 90, so a catalogue change doesn't alter a sale already made.
    const auto session = db.create_session(pc, "package", 100.0, package.minutes, 100, package.id,
                                           package.minutes, package.price_pkr);
    db.set_package_active(package.id, false);
    db.update_package(package.id, "Long hour", 75, 120);
    EXPECT_EQ(db.get_package(package.id), (Package{package.id, "Long hour", 75, 120, false}));
    const auto stored = db.get_session(session.id);
    EXPECT_EQ(stored->package_minutes, 60);
    EXPECT_EQ(stored->package_price, 90);

    // Updates to an unknown id do nothing: they don't throw, and they don't insert a row.
    db.update_package(99, "Ghost", 1, 1);
    db.set_package_active(99, false);
    EXPECT_EQ(count("packages"), 1);
}

} // namespace
} // namespace zentavo::hub
