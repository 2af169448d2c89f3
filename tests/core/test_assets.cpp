/*
 * Checks where assets are looked for and which folder takes the logs, using real temporary folders
 * and environment variables set through scoped objects. The asset tests cover the source tree and
 * two installed layouts. The log tests walk the choices in order, then block the first one.
 */
#include "core/assets.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace zentavo::core;
namespace fs = std::filesystem;
using zentavo::testing::ScopedEnv;

namespace {

fs::path path_of(const zentavo::testing::TempDir& dir) {
    return dir.path().toStdString();
}

} // namespace

TEST(AssetBase, DevelopmentBuildUsesTheTopOfTheSourceTree) {
    EXPECT_EQ(asset_base(), fs::path(ZENTAVO_SOURCE_ROOT));
    EXPECT_TRUE(fs::is_directory(asset_base() / "core"));
    EXPECT_EQ(asset_path("hub", "web", "static"),
              fs::path(ZENTAVO_SOURCE_ROOT) / "hub" / "web" / "static");
    // Without parts the result is the base itself; even a trailing separator would make the two
    // paths unequal.
    EXPECT_EQ(asset_path(), asset_base());
    EXPECT_EQ(icon_path(), fs::path(ZENTAVO_SOURCE_ROOT) / "assets" / "icons" / "zentavohq.ico");
}

TEST(AssetBase, InstalledLayoutsAreFoundFromTheExecutableFolder) {
    const zentavo::testing::TempDir dir;
    const fs::path root = path_of(dir);

    // Beside the executable, as the Windows installer lays it out.
    fs::create_directories(root / "windows" / "assets" / "icons");
    EXPECT_EQ(asset_base_for(root / "windows"), root / "windows");

    // <prefix>/bin with <prefix>/share/zentavohq.
    fs::create_directories(root / "prefix" / "bin");
    fs::create_directories(root / "prefix" / "share" / "zentavohq" / "assets");
    // Path equality compares element by element without resolving links or "..", so the expected
    // side is made canonical to match the resolved result.
    EXPECT_EQ(asset_base_for(root / "prefix" / "bin"),
              fs::canonical(root / "prefix" / "share" / "zentavohq"));

    // A folder without assets is a development build.
    EXPECT_EQ(asset_base_for(root), fs::path(ZENTAVO_SOURCE_ROOT));
}

TEST(LogDir, FallsBackFromLocalAppDataToProgramDataToTemp) {
    const zentavo::testing::TempDir local, program, temp;
    const ScopedEnv tmpdir("TMPDIR", temp.path().toUtf8().constData());
    const ScopedEnv tmp("TMP", temp.path().toUtf8().constData()); // Windows' temporary folder

    {
        const ScopedEnv a("LOCALAPPDATA", local.path().toUtf8().constData());
        const ScopedEnv b("PROGRAMDATA", program.path().toUtf8().constData());
        EXPECT_EQ(log_dir(), path_of(local) / "ZentavoHQ");
        EXPECT_TRUE(fs::is_directory(path_of(local) / "ZentavoHQ"));
    }
    // A null and an empty LOCALAPPDATA must both lead on to PROGRAMDATA.
    for (const char* absent : {static_cast<const char*>(nullptr), ""}) {
        const ScopedEnv a("LOCALAPPDATA", absent);
        const ScopedEnv b("PROGRAMDATA", program.path().toUtf8().constData());
        EXPECT_EQ(log_dir(), path_of(program) / "ZentavoHQ");
    }
    {
        const ScopedEnv a("LOCALAPPDATA", "");
        const ScopedEnv b("PROGRAMDATA", nullptr);
        // With neither variable usable, the temporary folder still gets a ZentavoHQ subfolder.
        EXPECT_EQ(log_dir(), path_of(temp) / "ZentavoHQ");
    }
}

TEST(LogDir, UncreatableFolderFallsBackToTheTemporaryFolderItself) {
    const zentavo::testing::TempDir local, temp;
    const ScopedEnv tmpdir("TMPDIR", temp.path().toUtf8().constData());
    const ScopedEnv tmp("TMP", temp.path().toUtf8().constData()); // Windows' temporary folder
    // A file where the base folder should be: nothing can be created beneath it.
    const fs::path blocker = path_of(local) / "not-a-folder";
    // The unnamed stream closes at the end of this statement, so the file is there before log_dir
    // runs.
    std::ofstream(blocker) << "x";
    const ScopedEnv a("LOCALAPPDATA", (local.path() + "/not-a-folder").toUtf8());
    // The result is the temporary folder without a ZentavoHQ subfolder, unlike when both variables
    // are empty or absent.
    EXPECT_EQ(log_dir(), path_of(temp));
}
