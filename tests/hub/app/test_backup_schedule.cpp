// The hub's backups on its own clock: one on the first check of each day, one after each shift
// close, made on a worker thread, the oldest beyond backup_keep deleted, a failure reported.
#include "hub/app/backup_schedule.h"
#include "hub/common/local_time.h"
#include "hub/store/backup.h"
#include "hub/store/database.h"
#include "hub/till/till.h"
#include "support/temp_dir.h"

#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zentavo::app {
namespace {

namespace fs = std::filesystem;

class BackupScheduleTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    fs::path database = fs::path(dir.file_std("zentavohq-hub.sqlite"));
    double clock = hub::local_midnight(2031, 5, 7) + 10 * 3600; // 10:00, a day no run falls on
    hub::Database store{database.string()};
    hub::Till till{store, [this] { return clock; }};
    BackupSchedule schedule{store, database, [this] { return clock; }};

    // Checks, then waits for the backup it may have started.
    void check_and_wait() {
        schedule.check();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !schedule.is_busy(); }, 10000));
    }
    std::vector<std::string> backup_names() const {
        std::vector<std::string> names;
        for (const hub::BackupFile& backup : hub::list_backups(database))
            names.push_back(backup.path.filename().string());
        return names;
    }
};

TEST_F(BackupScheduleTest, TheFirstCheckOfADayMakesItsBackupAndLaterChecksThatDayDoNot) {
    check_and_wait();
    clock += 3 * 3600;
    check_and_wait();
    EXPECT_EQ(backup_names(), std::vector<std::string>{"zentavohq-hub-20310507-100000.sqlite"});

    clock = hub::local_midnight(2031, 5, 8) + 5;
    check_and_wait();
    EXPECT_EQ(backup_names(), (std::vector<std::string>{"zentavohq-hub-20310507-100000.sqlite",
                                                        "zentavohq-hub-20310508-000005.sqlite"}));
}

TEST_F(BackupScheduleTest, AStartOnADayThatHasItsBackupMakesNoOther) {
    check_and_wait();
    clock += 60;
    BackupSchedule restarted(store, database, [this] { return clock; });
    restarted.check();
    EXPECT_FALSE(restarted.is_busy());
    EXPECT_EQ(backup_names().size(), 1u);
}

TEST_F(BackupScheduleTest, EachShiftCloseMakesABackupThatHoldsTheClosedShift) {
    check_and_wait();
    till.open("Ayesha", 500);
    clock += 60;
    check_and_wait();
    EXPECT_EQ(backup_names().size(), 1u) << "opening a shift is no reason";

    clock += 8 * 3600;
    till.close(500, "");
    QSignalSpy made(&schedule, &BackupSchedule::backup_made);
    check_and_wait();
    ASSERT_EQ(made.count(), 1);
    const std::string expected =
        (hub::backup_folder(database) / "zentavohq-hub-20310507-180100.sqlite").string();
    EXPECT_EQ(made.at(0).at(0).toString().toStdString(), expected);
    hub::Database copy(expected);
    const auto shifts = copy.list_shifts(5);
    ASSERT_EQ(shifts.size(), 1u);
    EXPECT_TRUE(shifts[0].closed_at);
}

TEST_F(BackupScheduleTest, OnlyTheNewestOfTheKeptNumberStay) {
    store.set_setting(hub::BACKUP_KEEP_SETTING, "2");
    for (int day = 7; day <= 10; ++day) {
        clock = hub::local_midnight(2031, 5, day) + 3600;
        check_and_wait();
    }
    EXPECT_EQ(backup_names(), (std::vector<std::string>{"zentavohq-hub-20310509-010000.sqlite",
                                                        "zentavohq-hub-20310510-010000.sqlite"}));
}

TEST_F(BackupScheduleTest, AFailedBackupSaysWhyAndLeavesTheStoreAsItWas) {
    // A file where the backup folder should be: the backup cannot be made.
    std::ofstream(hub::backup_folder(database)) << "in the way";
    store.set_setting("brand", "Kept");
    QSignalSpy failed(&schedule, &BackupSchedule::backup_failed);
    check_and_wait();
    ASSERT_EQ(failed.count(), 1);
    ASSERT_TRUE(schedule.failure());
    EXPECT_EQ(schedule.failure()->rfind("the backup failed: cannot make the backup folder ", 0), 0u)
        << *schedule.failure();
    EXPECT_EQ(failed.at(0).at(0).toString().toStdString(), *schedule.failure());
    EXPECT_EQ(store.get_setting("brand", ""), "Kept");

    // Once a backup is made again, the failure is over.
    fs::remove(hub::backup_folder(database));
    clock = hub::local_midnight(2031, 5, 8) + 60;
    check_and_wait();
    EXPECT_FALSE(schedule.failure());
    EXPECT_EQ(backup_names().size(), 1u);
}

} // namespace
} // namespace zentavo::app
