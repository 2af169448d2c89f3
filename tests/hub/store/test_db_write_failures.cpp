/*
 * Checks what Database does when SQLite can't write its file, first with injected faults and then
 * on a small disk that is really full. A table of writes is run against a prepared store. Each one
 * must throw StoreWriteError, leave the committed data as it was and set write_failure(), which a
 * later successful write clears. A value refused by the schema is kept apart from this, since it
 * says nothing about the file. The disk tests add a restart while full and recovery once space is
 * freed.
 */
#include "hub/store/database.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/write_faults.h"

#include <QFile>
#include <SQLiteCpp/Exception.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zentavo::hub {
namespace {

// The store's own prefix followed by SQLite's message for SQLITE_FULL. The injected fault and the
// real full disk must both give this text.
const std::string FULL_TEXT = "the hub cannot write its data file: database or disk is full";

// One write of each kind the store makes, on a store that holds PC `pc`, its open session
// `session` and package `package`.
struct WriteCase {
    // Labels the failure messages, since one loop runs the whole table.
    const char* name;
    std::function<void(Database&, std::int64_t pc, std::int64_t session, std::int64_t package)>
        write;
};

// The entries share one store and rely on being refused. For example, retire_pc and create_session
// both use PC BB, and refresh_identity needs AA to keep its old identity so that there is a change
// to write. A new kind of store write belongs here too, with arguments that would succeed on a
// healthy file.
const std::vector<WriteCase> WRITES = {
    {"set_setting", [](Database& db, auto, auto, auto) { db.set_setting("brand", "Zone"); }},
    {"register_new_pc",
     [](Database& db, auto, auto, auto) { db.resolve_or_create("NEW", "hw", "host"); }},
    {"refresh_identity",
     [](Database& db, auto, auto, auto) { db.resolve_or_create("AA", "hw2", "renamed"); }},
    {"assign_pc_number",
     [](Database& db, auto pc, auto, auto) { db.assign_pc_number(pc, 4, "Front"); }},
    {"set_pc_status", [](Database& db, auto pc, auto, auto) { db.set_pc_status(pc, "locked"); }},
    {"set_pc_rate", [](Database& db, auto pc, auto, auto) { db.set_pc_rate(pc, 250); }},
    {"rename_pc", [](Database& db, auto pc, auto, auto) { db.rename_pc(pc, "Corner"); }},
    {"renumber_pc", [](Database& db, auto pc, auto, auto) { db.renumber_pc(pc, 8); }},
    {"retire_pc",
     [](Database& db, auto, auto, auto) { db.retire_pc(db.get_pc_by_mac("BB")->id, 800.0); }},
    {"create_group", [](Database& db, auto, auto, auto) { db.create_group("VIP", 200); }},
    {"create_session",
     [](Database& db, auto, auto, auto) {
         // Uses the PC without a session. On AA the one-open-session rule could refuse the row,
         // which is a different error from the one under test.
         const auto other = db.get_pc_by_mac("BB")->id;
         db.create_session(other, "rate", 500.0, 60, 100);
     }},
    {"end_session",
     [](Database& db, auto, auto session, auto) { db.end_session(session, 900.0, 10.0, 20); }},
    {"add_extension", [](Database& db, auto, auto session,
                         auto) { db.add_extension(session, 15, "customer", 600.0, 30); }},
    {"create_package",
     [](Database& db, auto, auto, auto) { db.create_package("Night", 300, 500); }},
    {"update_package",
     [](Database& db, auto, auto, auto package) { db.update_package(package, "Day", 60, 90); }},
    {"set_package_active",
     [](Database& db, auto, auto, auto package) { db.set_package_active(package, false); }},
    {"record_audit",
     [](Database& db, auto pc, auto, auto) { db.record_audit(700.0, pc, "lock", "console"); }},
};

// The order of the members matters. The fault hooks are prepared before the first database is
// opened, open() reads path and so must run after it is set, and the ids come from the opened
// store. These setup writes happen with no fault active.
class RefusedWrite : public ::testing::Test {
protected:
    testing::WriteFaultsPrepared faults_prepared;
    testing::TempDir dir;
    std::string path = dir.file_std("zentavohq-hub.sqlite");
    std::unique_ptr<Database> db = open();
    std::int64_t pc = db->resolve_or_create("AA", "hw", "host").id;
    std::int64_t other_pc = db->resolve_or_create("BB", "hw", "host").id;
    std::int64_t session = db->create_session(pc, "rate", 100.0, 60, 100).id;
    std::int64_t package = db->create_package("Hour", 60, 100).id;

    // Also used to reopen the file after a test drops db, so both opens go through the same
    // start-up step, defaults included.
    std::unique_ptr<Database> open() {
        auto store = std::make_unique<Database>(path);
        store->ensure_defaults();
        return store;
    }
};

TEST_F(RefusedWrite, EveryWriteThrowsStoreWriteErrorWithSqlitesText) {
    const struct {
        int code;
        std::string text;
    } faults[] = {
        {SQLITE_FULL, FULL_TEXT},
        {SQLITE_IOERR_WRITE, "the hub cannot write its data file: disk I/O error"},
    };
    // Two fault codes times 17 writes make 34 refusals on the same store. This works because a
    // refused write leaves the store usable and its rows unchanged for the next one.
    for (const auto& fault : faults) {
        for (const WriteCase& write : WRITES) {
            // Created anew for each write, so refused() counts for this write alone and the fault
            // ends with the iteration.
            testing::WriteFaults refusing(dir.path(), fault.code);
            try {
                write.write(*db, pc, session, package);
                ADD_FAILURE() << write.name << " went through a refused write";
            } catch (const StoreWriteError& error) {
                EXPECT_EQ(error.what(), fault.text) << write.name;
                EXPECT_EQ(db->write_failure(), fault.text) << write.name;
            }
            // Proves that the write reached the file and was turned away there, rather than
            // failing earlier for another reason.
            EXPECT_GT(refusing.refused(), 0) << write.name;
        }
    }
}

TEST_F(RefusedWrite, LosesNothingCommittedAndStoresNothingHalfway) {
    // Committed before the faults begin, so these rows must still be there after the reopen, next
    // to no trace of the refused writes.
    db->add_extension(session, 10, "operator", 200.0, 20);
    db->record_audit(300.0, pc, "start", "rate");
    {
        testing::WriteFaults refusing(dir.path());
        for (const WriteCase& write : WRITES)
            EXPECT_THROW(write.write(*db, pc, session, package), StoreWriteError) << write.name;
    }
    // Drops the store so that the checks below read what the file holds and not anything kept in
    // memory.
    db.reset();

    const auto reopened = open();
    EXPECT_EQ(reopened->list_pcs().size(), 2u);
    // Each value is the one from before the refused writes: the hostname is not "renamed", there
    // is no number 4 or 8, and the rate is 100 and not 250.
    const PC first = *reopened->get_pc(pc);
    EXPECT_EQ(first.hostname, "host");
    EXPECT_EQ(first.status, "offline");
    EXPECT_EQ(first.pc_number, std::nullopt);
    EXPECT_EQ(first.default_rate_pkr, 100);
    EXPECT_EQ(reopened->get_setting("brand"), "ZentavoHQ");
    const auto open_session = reopened->get_active_session(pc);
    ASSERT_TRUE(open_session);
    EXPECT_EQ(open_session->id, session);
    EXPECT_EQ(reopened->get_active_session(other_pc), std::nullopt);
    // Still 10 minutes; the refused extension would have made it 25.
    EXPECT_EQ(reopened->total_extension_minutes(session), 10);
    EXPECT_EQ(reopened->list_packages(false),
              (std::vector<Package>{{package, "Hour", 60, 100, true}}));
    const auto audit = reopened->list_audit();
    // The "start" entry alone remains, as the refused "lock" entry must not appear.
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].event, "start");
}

TEST_F(RefusedWrite, TheFailureLastsUntilAWriteSucceeds) {
    EXPECT_EQ(db->write_failure(), std::nullopt);
    {
        testing::WriteFaults refusing(dir.path());
        EXPECT_THROW(db->set_pc_status(pc, "active"), StoreWriteError);
    }
    // The fault is already gone here, yet the failure is still reported: it records the outcome of
    // the last write and doesn't probe the disk.
    EXPECT_EQ(db->write_failure(), FULL_TEXT);
    // Reads, and a value the schema refuses, say nothing about whether the file takes writes.
    EXPECT_EQ(db->list_pcs().size(), 2u);
    EXPECT_THROW(db->create_session(pc, "rate", 200.0, 60, 100), SQLite::Exception);
    EXPECT_EQ(db->write_failure(), FULL_TEXT);

    // This is the same write that was refused above. Its success both stores the value and clears
    // the failure.
    db->set_pc_status(pc, "active");
    EXPECT_EQ(db->write_failure(), std::nullopt);
    EXPECT_EQ(db->get_pc(pc)->status, "active");
}

TEST_F(RefusedWrite, AConstraintViolationIsNoWriteFailure) {
    // The StoreWriteError handler has to stand before the general one, because handlers are tried
    // in order and a wrongly classified error could otherwise end up in the SQLite branch.
    try {
        db->create_session(pc, "rate", 200.0, 60, 100);
        FAIL() << "a second open session was accepted";
    } catch (const StoreWriteError& error) {
        FAIL() << "a refused value counted as a refused file: " << error.what();
    } catch (const SQLite::Exception& error) {
        EXPECT_NE(std::string(error.what()).find("UNIQUE constraint failed"), std::string::npos);
    }
    EXPECT_EQ(db->write_failure(), std::nullopt);
}

// A real disk that fills up: a tmpfs of 512 KiB holding a store made by an earlier run, and
// ballast that is freed later, the way an operator frees space.
class FullDisk : public ::testing::Test {
protected:
    static constexpr long long DISK_BYTES = 512 * 1024;
    static constexpr qint64 BALLAST_BYTES = 48 * 1024;

    void SetUp() override {
        // The skip returns from SetUp and keeps the test body from running where the small disk
        // can't be mounted. The store is created before the ballast so that its schema and
        // defaults have room.
        if (!disk.mounted())
            GTEST_SKIP() << disk.why_not().toStdString();
        Database(db_path()).ensure_defaults(); // a hub that ran here before
        // The local variable hides the member function of the same name, hence this->. The file
        // closes at the end of SetUp, so the ballast is written out before the test body starts.
        QFile ballast(this->ballast());
        ASSERT_TRUE(ballast.open(QIODevice::WriteOnly));
        ASSERT_EQ(ballast.write(QByteArray(BALLAST_BYTES, 'x')), BALLAST_BYTES);
    }

    QString ballast() const { return disk.path() + "/ballast"; }
    std::string db_path() const { return (disk.path() + "/zentavohq-hub.sqlite").toStdString(); }
    static std::string detail(int row) {
        // About 155 characters per row fill the disk in few writes, and the row number makes each
        // text distinct, so a lost or swapped row can be told from its neighbours.
        return "row " + std::to_string(row) + std::string(150, '.');
    }

    // Audit rows from `first` on until the disk refuses one; returns the row that was refused.
    static int fill(Database& db, int first) {
        // The loop has no bound of its own and ends when a write is refused. Starting from 0, the
        // returned number is also the count of stored rows: if row 7 is refused, rows 0 to 6 are
        // in.
        for (int row = first;; ++row) {
            try {
                db.record_audit(row, std::nullopt, "fill", detail(row));
            } catch (const StoreWriteError& error) {
                EXPECT_EQ(error.what(), FULL_TEXT);
                return row;
            }
        }
    }

    testing::TempDir dir;
    // The mount point lies inside dir, so disk is declared after it and is destroyed first.
    testing::SmallDisk disk{dir.file("disk"), DISK_BYTES};
};

TEST_F(FullDisk, KeepsEveryRowStartsOnTheFullDiskAndWritesAgainOnceSpaceIsFreed) {
    int stored = 0;
    {
        Database db(db_path());
        stored = fill(db, 0);
        ASSERT_GT(stored, 0);
        EXPECT_EQ(db.write_failure(), FULL_TEXT);
    }
    // The hub stops and starts again while the disk is still full.
    Database db(db_path());
    // Must not throw although the disk is still full: a start on a file that already has its
    // defaults has to get by without free space.
    db.ensure_defaults();
    EXPECT_EQ(db.list_audit(stored + 10).size(), static_cast<std::size_t>(stored));

    // The WAL must not swallow what is freed: freeing 48 KiB lets the hub write on for many
    // more rows, not just the handful of pages the WAL would take back.
    ASSERT_TRUE(QFile::remove(ballast()));
    // Starts at the row that was refused, so the numbering has no gap. The details of 100 rows
    // come to roughly 15 KB, well under the 48 KiB just freed.
    for (int row = stored; row < stored + 100; ++row)
        db.record_audit(row, std::nullopt, "fill", detail(row));
    EXPECT_EQ(db.write_failure(), std::nullopt);
    stored += 100;

    // The limit is ten above the expected count, so surplus rows would show up instead of being
    // cut off.
    const auto rows = db.list_audit(stored + 10);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(stored));
    for (std::size_t newest = 0; newest < rows.size(); ++newest) {
        // The list runs from newest to oldest. With 150 rows stored, index 0 is row 149 and index
        // 149 is row 0.
        const int row = stored - 1 - static_cast<int>(newest);
        ASSERT_EQ(rows[newest].detail, detail(row)) << "row " << row;
    }
}

} // namespace
} // namespace zentavo::hub
