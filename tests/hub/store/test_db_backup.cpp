// Backups of the store's file, and an open that finds the file empty or unreadable: refused with
// the latest good backup named, never taken for a new install.
#include "hub/common/local_time.h"
#include "hub/store/backup.h"
#include "hub/store/damaged_database.h"
#include "hub/store/database.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <SQLiteCpp/Database.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace zentavo::hub {
namespace {

namespace fs = std::filesystem;

// 7 May 2031, 09:30:00 local time: a day no test run falls on.
const double MORNING = local_midnight(2031, 5, 7) + 9.5 * 3600;

// Gives each test its own folder and the path of a store file that does not exist until make_store
// or the test itself creates it.
class BackupTest : public ::testing::Test {
protected:
    // Must stay declared before database, whose initializer asks it for a path.
    testing::TempDir dir;
    fs::path database = fs::path(dir.file_std("zentavohq-hub.sqlite"));

    // A store with one PC and one setting of its own, closed.
    void make_store() {
        // Closed again before returning, so that tests can copy, truncate or replace the file with
        // no connection of this helper still holding it.
        Database store(database.string());
        store.set_setting("brand", "Backed Up Zone");
        store.resolve_or_create("aa:bb:cc:dd:ee:01", "hw-1", "PC-1");
        store.close();
    }
    // Sorted by name and without subfolders, so two listings compare equal unless a file was
    // added, removed or renamed.
    std::vector<std::string> files_in_folder() const {
        return names(QDir(dir.path()).entryList(QDir::Files, QDir::Name));
    }
    static std::vector<std::string> names(const QStringList& list) {
        std::vector<std::string> out;
        for (const QString& name : list)
            out.push_back(name.toStdString());
        return out;
    }
};

// The empty default makes a store that lacks the setting differ from any brand a test expects.
std::string brand_in(const fs::path& file) {
    Database store(file.string());
    return store.get_setting("brand", "");
}

TEST_F(BackupTest, ABackupIsNamedAfterItsLocalTimeAndHoldsTheRows) {
    make_store();
    const BackupFile made = make_backup(database, MORNING);
    EXPECT_EQ(made.path, backup_folder(database) / "zentavohq-hub-20310507-093000.sqlite");
    EXPECT_EQ(backup_time_text(made), "2031-05-07 09:30:00");
    EXPECT_EQ(list_backups(database), std::vector<BackupFile>{made});
    // Out of WAL mode and complete: nothing but the backup sits in its folder.
    EXPECT_EQ(
        names(
            QDir(QString::fromStdString(backup_folder(database).string())).entryList(QDir::Files)),
        std::vector<std::string>{"zentavohq-hub-20310507-093000.sqlite"});
    // Checked and listed before the copy is opened as a store, because an open store can put a
    // -wal file beside it and spoil the folder listing above.
    EXPECT_TRUE(passes_quick_check(made.path));
    Database copy(made.path.string());
    EXPECT_EQ(copy.get_setting("brand", ""), "Backed Up Zone");
    EXPECT_EQ(copy.list_pcs().size(), 1u);
}

TEST_F(BackupTest, PruningKeepsTheNewestAndLeavesOtherFilesAlone) {
    make_store();
    struct Case {
        std::int64_t keep;
        std::size_t left;
    };
    // Asking for 10 of five backups removes none, 3 leaves days 3 to 5, and 0 still leaves one:
    // the newest is never pruned.
    for (const Case c : {Case{10, 5}, Case{3, 3}, Case{0, 1}}) {
        SCOPED_TRACE(c.keep);
        // Clears what the previous case left, so that every case prunes exactly five backups. On a
        // folder that does not exist yet this does nothing.
        fs::remove_all(backup_folder(database));
        for (int day = 1; day <= 5; ++day)
            make_backup(database, local_midnight(2031, 5, day) + 60);
        std::ofstream(backup_folder(database) / "notes.txt") << "mine";
        prune_backups(database, c.keep);
        const std::vector<BackupFile> left = list_backups(database);
        ASSERT_EQ(left.size(), c.left);
        EXPECT_EQ(left.back().taken.day, 5) << "the newest stays";
        // The list runs from oldest to newest. With three left, the first is day 5 - 3 + 1 = 3.
        EXPECT_EQ(left.front().taken.day, int(5 - c.left + 1));
        EXPECT_TRUE(fs::exists(backup_folder(database) / "notes.txt"));
    }
}

TEST_F(BackupTest, ABackupTakenWhileWritesGoOnIsOneConsistentCommit) {
    make_store();
    {
        // The inner scope closes this connection before the writer thread opens its own.
        SQLite::Database setup(database.string(), SQLite::OPEN_READWRITE);
        setup.exec("CREATE TABLE ledger (amount INTEGER NOT NULL)");
    }
    // Each transaction adds +5 and -5: any snapshot of one commit sums to zero with an even count.
    std::atomic<bool> stop = false;
    std::atomic<int> commits = 0;
    std::thread writer([&] {
        // Waits up to 5000 ms for a lock held by the backup. Without the timeout a busy file would
        // throw inside the thread, and an uncaught exception there ends the whole test program.
        SQLite::Database db(database.string(), SQLite::OPEN_READWRITE, 5000);
        while (!stop) {
            // Takes the write lock at once, so any waiting happens here and not between the two
            // inserts.
            db.exec("BEGIN IMMEDIATE");
            db.exec("INSERT INTO ledger VALUES (5)");
            db.exec("INSERT INTO ledger VALUES (-5)");
            db.exec("COMMIT");
            // Raised only after COMMIT, so the count never runs ahead of what the file holds.
            ++commits;
        }
    });
    std::vector<int> rows_seen;
    for (int second = 0; second < 5; ++second) {
        // Waits for 200 commits before the first backup, 400 before the second and so on up to
        // 1000, so each backup is taken with new rows in the file. At two rows a commit, the first
        // holds at least 400.
        while (commits < 200 * (second + 1))
            std::this_thread::yield();
        // Backup names go down to the second, so each round needs a time of its own.
        const BackupFile made = make_backup(database, MORNING + second);
        SQLite::Database copy(made.path.string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(copy.execAndGet("PRAGMA quick_check").getString(), "ok");
        // A copy that caught half a transaction would sum to 5 and hold an odd number of rows.
        EXPECT_EQ(copy.execAndGet("SELECT COALESCE(SUM(amount), 0) FROM ledger").getInt(), 0);
        const int rows = copy.execAndGet("SELECT COUNT(*) FROM ledger").getInt();
        EXPECT_EQ(rows % 2, 0);
        rows_seen.push_back(rows);
    }
    stop = true;
    // The thread must be joined before it goes out of scope, or the program terminates. That is
    // why the loop above uses EXPECT and not ASSERT, which would return early past this line.
    writer.join();
    EXPECT_LT(rows_seen.front(), rows_seen.back()) << "the writes went on meanwhile";
}

// Files an open must refuse, each written over the store of make_store.
struct DamageCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get the
    // file as their argument.
    void (*damage)(const fs::path& file);
    // The end of the error text, which follows "The database", the path and a space.
    const char* finding;
};

const DamageCase DAMAGE_CASES[] = {
    {"truncated to zero bytes", [](const fs::path& file) { fs::resize_file(file, 0); },
     "is empty (0 bytes)."},
    {"garbage",
     [](const fs::path& file) {
         fs::remove(file);
         // Two pages' worth of one repeated byte carry no SQLite header, so SQLite rejects the
         // file as not being a database.
         std::ofstream(file, std::ios::binary) << std::string(8192, '\x5a');
     },
     "is damaged: file is not a database."},
};

TEST_F(BackupTest, AnEmptyOrUnreadableFileIsRefusedWithTheLatestGoodBackupAndNothingWritten) {
    for (const DamageCase& c : DAMAGE_CASES) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty folder, since the one before leaves a damaged store and
        // its backups behind.
        fs::remove_all(dir.path().toStdString());
        fs::create_directories(dir.path().toStdString());
        make_store();
        make_backup(database, MORNING);
        const BackupFile newer = make_backup(database, MORNING + 3600);
        // A newer backup that is itself damaged is passed over.
        std::ofstream(backup_folder(database) / "zentavohq-hub-20310507-120000.sqlite") << "junk";
        c.damage(database);
        // Size and listing are taken after the damage, so the comparisons below show only what the
        // refused open did.
        const auto size = fs::file_size(database);
        const std::vector<std::string> before = files_in_folder();
        try {
            Database store(database.string());
            FAIL() << "opened";
        } catch (const DamagedDatabaseError& error) {
            EXPECT_EQ(error.finding(), "The database " + database.string() + " " + c.finding);
            EXPECT_EQ(error.latest_good_backup(), newer);
            EXPECT_EQ(std::string(error.what()), error.finding() + " The latest good backup is " +
                                                     newer.path.string() +
                                                     ", of 2031-05-07 10:30:00.");
        }
        EXPECT_EQ(fs::file_size(database), size) << "the file is left as it was";
        EXPECT_EQ(files_in_folder(), before) << "no file was made beside it";
    }
}

// With no backup to offer, the error names the folder that was searched, and the empty file is
// still not filled as a new store.
TEST_F(BackupTest, AnEmptyFileWithoutBackupsSaysNoneWasFound) {
    std::ofstream(database).close();
    try {
        Database store(database.string());
        FAIL() << "opened";
    } catch (const DamagedDatabaseError& error) {
        EXPECT_FALSE(error.latest_good_backup());
        EXPECT_EQ(std::string(error.what()), "The database " + database.string() +
                                                 " is empty (0 bytes). No good backup was found "
                                                 "in " +
                                                 backup_folder(database).string() + ".");
    }
    EXPECT_EQ(fs::file_size(database), 0u);
}

TEST_F(BackupTest, RestoringPutsTheBackupInPlaceAndKeepsTheDamagedFileWithItsWal) {
    make_store();
    const BackupFile made = make_backup(database, MORNING);
    {
        Database store(database.string());
        store.set_setting("brand", "After The Backup");
        // Copied while the store is open, because closing the last connection normally folds the
        // WAL into the main file and deletes it.
        fs::copy_file(database.string() + "-wal", dir.file_std("wal-copy"));
    }
    fs::resize_file(database, 0);
    // Sets up a damaged main file with its WAL still beside it, holding the later brand.
    fs::copy_file(dir.file_std("wal-copy"), database.string() + "-wal");

    const auto aside = restore_backup(database, made, MORNING + 60);
    ASSERT_TRUE(aside);
    // The suffix is the time passed to restore_backup, one minute after 09:30:00.
    EXPECT_EQ(aside->filename(), "zentavohq-hub.sqlite.damaged-20310507-093100");
    EXPECT_EQ(fs::file_size(*aside), 0u);
    EXPECT_TRUE(fs::exists(aside->string() + "-wal"));
    EXPECT_FALSE(fs::exists(database.string() + "-wal")) << "no stale WAL is replayed";
    // The later brand existed only in the WAL, so reading the backed up one shows that none of it
    // reached the restored file.
    EXPECT_EQ(brand_in(database), "Backed Up Zone");
}

} // namespace
} // namespace zentavo::hub
