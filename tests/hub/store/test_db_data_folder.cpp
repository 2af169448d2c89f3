/*
 * Opens the store in folders that cannot be written and checks that the error begins with the
 * folder and the reason. One suite remounts a small disk read-only, with and without an existing
 * data file, and also expects run_hub to pass the reason on. The other takes the write permission
 * off a plain folder. Each skips itself where its way of blocking writes does not work, so the two
 * cover for each other across users.
 */
#include "hub/agents/runner.h"
#include "hub/store/database.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <string>

namespace zentavo::hub {
namespace {

struct FolderCase {
    const char* name;
    bool file_exists; // the data file was made while the folder was still writable
};

class ReadOnlyDataFolder : public ::testing::TestWithParam<FolderCase> {
protected:
    testing::TempDir dir;
    // Takes its mount point from dir, so it has to be declared after it.
    testing::SmallDisk disk{dir.file("data"), 1024 * 1024};

    std::string db_path() const { return (disk.path() + "/zentavohq-hub.sqlite").toStdString(); }
};

// A read-only mount, since root writes through any permission bits.
TEST_P(ReadOnlyDataFolder, OpeningSaysTheFolderIsReadOnlyAndNamesIt) {
    if (!disk.mounted())
        GTEST_SKIP() << disk.why_not().toStdString();
    if (GetParam().file_exists) {
        // The temporary store closes at the end of this statement, before the disk turns
        // read-only.
        Database(db_path()).ensure_defaults();
    }
    ASSERT_TRUE(disk.set_read_only(true));

    const std::string expected = "the data folder " + disk.path().toStdString() + " is read-only";
    try {
        Database db(db_path());
        FAIL() << "the store opened in a read-only folder";
    } catch (const std::exception& error) {
        // rfind with position 0 tests only the start of the text, so the message must begin with
        // the folder.
        EXPECT_EQ(std::string(error.what()).rfind(expected, 0), 0u) << error.what();
    }
    // The start-up names the file it could not open and keeps the reason.
    try {
        run_hub(db_path(), "127.0.0.1", 0, 0);
        FAIL() << "the hub started in a read-only folder";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
    }
    if (GetParam().file_exists) {
        // Made writable again to show that the refused opens left the existing file usable.
        ASSERT_TRUE(disk.set_read_only(false));
        EXPECT_EQ(Database(db_path()).get_setting("brand"), "ZentavoHQ");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyDataFolder,
                         ::testing::Values(FolderCase{"NewFile", false},
                                           FolderCase{"ExistingFile", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without root, permission bits do the job that the read-only mount does above.
TEST(DataFolderPermissions, OpeningSaysTheFolderIsNotWritable) {
    testing::TempDir dir;
    const QString folder = dir.file("locked");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Read and execute let the owner enter and list the folder but create nothing in it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const std::string path = (folder + "/zentavohq-hub.sqlite").toStdString();
    // Whether permission bits bind this user is found by trying. If the probe file can be made,
    // the open below would succeed and prove nothing.
    if (QFile probe(folder + "/probe"); probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        GTEST_SKIP() << "this user writes through permission bits (root)";
    }
    try {
        Database db(path);
        // Not FAIL, which would return at once and leave the folder locked.
        ADD_FAILURE() << "the store opened in a folder it cannot write";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what())
                      .rfind("the data folder " + folder.toStdString() +
                                 " is not writable (Permission denied)",
                             0),
                  0u)
            << error.what();
    }
    // Gives the write permission back so that the temporary folder can be cleaned up.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
} // namespace zentavo::hub
