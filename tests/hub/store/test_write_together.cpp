#include "hub/store/database.h"
#include "support/temp_dir.h"
#include "support/write_faults.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace zentavo::hub {
namespace {

class WriteTogether : public ::testing::Test {
protected:
    testing::WriteFaultsPrepared faults_prepared;
    testing::TempDir dir;
    Database db{dir.file_std("zentavohq-hub.sqlite")};
    std::int64_t pc = db.resolve_or_create("AA", "hw", "host").id;

    std::size_t packages() const { return db.list_packages(false).size(); }
};

TEST_F(WriteTogether, StoresEveryWriteOrNoneWhenTheWritesThrow) {
    db.write_together([&] {
        db.create_package("Hour", 60, 100);
        db.record_audit(10.0, std::nullopt, "package_added", "{}");
    });
    EXPECT_EQ(packages(), 1u);
    EXPECT_THROW(db.write_together([&] {
        db.create_package("Night", 300, 500);
        db.record_audit(20.0, std::nullopt, "package_added", "{}");
        throw std::runtime_error("refused after the writes");
    }),
                 std::runtime_error);
    EXPECT_EQ(packages(), 1u);
    EXPECT_EQ(db.list_audit(-1).size(), 1u);
}

TEST_F(WriteTogether, ANestedCallIsUndoneAloneWhileTheOuterGoesOn) {
    db.write_together([&] {
        db.create_package("Hour", 60, 100);
        try {
            db.write_together([&] {
                db.create_package("Night", 300, 500);
                throw std::runtime_error("inner refused");
            });
        } catch (const std::runtime_error&) {
        }
        db.write_together([&] { db.create_package("Day", 120, 180); });
    });
    std::vector<std::string> names;
    for (const Package& package : db.list_packages(false))
        names.push_back(package.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Day", "Hour"}));
}

TEST_F(WriteTogether, UndoneExtensionsLeaveTheOpenSessionsSumsAsStored) {
    const Session session = db.create_session(pc, "rate", 100.0, 60, 100);
    db.add_extension(session.id, 15, "admin", 110.0, 25);
    EXPECT_THROW(db.write_together([&] {
        db.add_extension(session.id, 30, "admin", 120.0, 50);
        throw std::runtime_error("its row was refused");
    }),
                 std::runtime_error);
    EXPECT_EQ(db.total_extension_minutes(session.id), 15);
    EXPECT_EQ(db.total_extension_cost(session.id), 25);
    EXPECT_THROW(db.write_together([&] {
        const Session other =
            db.create_session(db.resolve_or_create("BB", "hw", "host").id, "rate", 130.0, 60, 100);
        db.add_extension(other.id, 30, "admin", 140.0, 50);
        throw std::runtime_error("its row was refused");
    }),
                 std::runtime_error);
    EXPECT_EQ(db.list_active_sessions().size(), 1u);
}

TEST_F(WriteTogether, AFullDiskThrowsStoreWriteErrorUntilTheDiskHasRoomAgain) {
    {
        testing::WriteFaults full(dir.path());
        EXPECT_THROW(db.write_together([&] {
            db.create_package("Night", 300, 500);
            db.record_audit(20.0, std::nullopt, "package_added", "{}");
        }),
                     StoreWriteError);
        EXPECT_TRUE(db.write_failure());
    }
    EXPECT_EQ(packages(), 0u);
    EXPECT_TRUE(db.list_audit(-1).empty());
    db.write_together([&] {
        db.create_package("Night", 300, 500);
        db.record_audit(20.0, std::nullopt, "package_added", "{}");
    });
    EXPECT_EQ(packages(), 1u);
    EXPECT_EQ(db.list_audit(-1).size(), 1u);
    EXPECT_FALSE(db.write_failure());
}

} // namespace
} // namespace zentavo::hub
