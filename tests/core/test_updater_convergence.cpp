/*
 * Checks how a copy of the program started from elsewhere hands over to the installed copy, and
 * how the installed copy then deletes strays. The Machine fixture builds both in a temporary
 * folder and supplies the registry, the process start and the log as callbacks on its own members,
 * so tests arrange those members, call a function and read what was recorded. Hand-over and
 * clean-up ask opposite questions: one acts when the running file isn't the installed one, the
 * other when it is. The last tests call the smaller functions directly.
 */
#include "core/install_convergence.h"
#include "support/temp_dir.h"

#include <QByteArray>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

using namespace zentavo::core;
using zentavo::testing::TempDir;

namespace {

namespace fs = std::filesystem;

constexpr const char* APPID = "{3E7A9D21-4F06-48C2-A1E5-90B4D2C7F3A8}";
constexpr const char* EXE = "ZentavoHQ-Server.exe";

void touch(const fs::path& path) {
    // Opening a stream doesn't create folders, so a missing parent would leave no file and no
    // error.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "MZ";
}

// A user's machine in a temporary folder: an install folder, a home with its Downloads, a fake
// uninstall entry, a recorded process start and a recorded update log.
class Machine : public ::testing::Test {
protected:
    Machine() {
        // The members below are already initialised when this body runs, so the paths can be used.
        // The machine starts out ready for a hand-over, with one stray in Downloads and one in its
        // Programs folder.
        touch(installed);
        touch(downloads / EXE);
        touch(downloads / "Programs" / EXE);
        uninstall["InstallLocation"] = install_folder.string();
        uninstall["DisplayVersion"] = "1.2.10";
    }

    InstallEnvironment environment(const fs::path& running) {
        // The values follow the member order of InstallEnvironment. The callbacks hold this
        // fixture and not copies of its data, so a change to the uninstall entry or to
        // start_succeeds still takes effect after the environment was built. The fixture has to
        // outlive what is returned here.
        return {true,
                [this](const std::string& appid, const std::string& name) {
                    EXPECT_EQ(appid, APPID);
                    const auto found = uninstall.find(name);
                    // A value that doesn't exist reads as empty text, the same as one that is
                    // there but empty.
                    return found == uninstall.end() ? std::string() : found->second;
                },
                running.string(),
                {"--flag", "two words"},
                [this](const std::string& program, const std::vector<std::string>& arguments) {
                    started.push_back(program);
                    started_arguments = arguments;
                    return start_succeeds;
                },
                home.string(),
                [this](const std::string& message) { log.push_back(message); }};
    }

    // The paths below build on one another in this order, so the folder comes first and the rest
    // can't be reordered freely.
    TempDir temp;
    fs::path install_folder = fs::path(temp.path().toStdString()) / "Program Files" / "ZentavoHQ";
    fs::path installed = install_folder / EXE;
    fs::path home = fs::path(temp.path().toStdString()) / "home";
    fs::path downloads = home / "Downloads";
    std::map<std::string, std::string> uninstall;
    std::vector<std::string> started;
    std::vector<std::string> started_arguments;
    bool start_succeeds = true;
    std::vector<std::string> log;
};

TEST_F(Machine, ACopyInDownloadsHandsOverToTheInstalledCopyOfTheSameVersion) {
    EXPECT_TRUE(ensure_canonical_install(APPID, EXE, "1.2.10", environment(downloads / EXE)));
    EXPECT_EQ(started, (std::vector<std::string>{installed.string()}));
    // The arguments travel as a list, so the one with a space stays a single argument.
    EXPECT_EQ(started_arguments, (std::vector<std::string>{"--flag", "two words"}));
    EXPECT_EQ(log, (std::vector<std::string>{"convergence: handed off to installed 1.2.10 at " +
                                             installed.string()}));
}

TEST_F(Machine, HandsOverWhenTheInstalledCopyIsNewerOrAVersionIsUnknown) {
    struct Case {
        const char* running;
        const char* installed;
        const char* logged;
    };
    // Versions compare number by number: 1.2.9 is older than 1.2.10, although as text it would
    // sort after it. An unknown version on either side favours the installed copy, and the log
    // shows a question mark for it.
    const Case cases[] = {
        {"1.2.9", "1.2.10", "1.2.10"}, {"", "1.2.10", "1.2.10"}, {"1.2.10", "", "?"}};
    for (const auto& c : cases) {
        started.clear();
        log.clear();
        uninstall["DisplayVersion"] = c.installed;
        EXPECT_TRUE(ensure_canonical_install(APPID, EXE, c.running, environment(downloads / EXE)));
        EXPECT_EQ(started.size(), 1u);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], std::string("convergence: handed off to installed ") + c.logged + " at " +
                              installed.string());
    }
}

TEST_F(Machine, ANewerRunningCopyStaysPutAndSaysWhy) {
    uninstall["DisplayVersion"] = "1.2.9";
    EXPECT_FALSE(ensure_canonical_install(APPID, EXE, "1.2.10", environment(downloads / EXE)));
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"convergence: staying put -- running 1.2.10 is newer "
                                             "than installed 1.2.9 at " +
                                             installed.string()}));
    // It is not the installed copy, so it cleans nothing up either.
    cleanup_stray_copies(APPID, EXE, {}, environment(downloads / EXE));
    EXPECT_TRUE(fs::exists(downloads / EXE));
    EXPECT_TRUE(fs::exists(downloads / "Programs" / EXE));
}

TEST_F(Machine, RunsOnQuietlyWhenNothingCanBeDetermined) {
    struct Case {
        const char* what;
        std::function<void(InstallEnvironment&)> arrange;
    };
    // Each case takes the machine that would hand over and changes one thing. The result must be
    // false without a log line, so the program simply runs on.
    const Case cases[] = {
        {"a development run", [](InstallEnvironment& e) { e.release_build = false; }},
        {"no uninstall entry", [this](InstallEnvironment&) { uninstall.clear(); }},
        {"an empty install location",
         [this](InstallEnvironment&) { uninstall["InstallLocation"] = ""; }},
        {"no program file in the install folder",
         [this](InstallEnvironment&) { fs::remove(installed); }},
        {"the running copy is the installed one",
         [this](InstallEnvironment& e) { e.running_executable = installed.string(); }},
        {"the installed one reached through another spelling",
         [this](InstallEnvironment& e) {
             // Going up and back down names the same file. If the paths were compared as plain
             // text, the installed copy would take itself for a stray and start itself again.
             e.running_executable = (install_folder / ".." / "ZentavoHQ" / EXE).string();
         }},
        {"the process cannot start", [this](InstallEnvironment&) { start_succeeds = false; }},
        {"the registry read fails",
         [](InstallEnvironment& e) {
             // An exception from the registry must not reach the caller, or the program couldn't
             // start because of it.
             e.read_uninstall_value = [](const std::string&, const std::string&) -> std::string {
                 throw std::runtime_error("access denied");
             };
         }},
    };
    for (const auto& c : cases) {
        // Earlier cases delete the installed file, empty the uninstall entry or forbid the start,
        // so all of it is put back before the next one.
        touch(installed);
        uninstall = {{"InstallLocation", install_folder.string()}, {"DisplayVersion", "1.2.10"}};
        start_succeeds = true;
        started.clear();
        log.clear();
        InstallEnvironment e = environment(downloads / EXE);
        // Has to come after the environment is built, since some cases change that copy and others
        // the fixture behind its callbacks.
        c.arrange(e);
        EXPECT_FALSE(ensure_canonical_install(APPID, EXE, "1.2.10", e)) << c.what;
        EXPECT_TRUE(log.empty()) << c.what;
        // The failed start is the one case that gets as far as starting a process; the attempt is
        // made once and not repeated.
        if (!start_succeeds)
            EXPECT_EQ(started.size(), 1u) << c.what;
        else
            EXPECT_TRUE(started.empty()) << c.what;
    }
}

TEST_F(Machine, TheInstalledCopyRemovesStrayCopiesFromDownloadsOnly) {
    const fs::path extra = home / "Desktop";
    touch(extra / EXE);
    // Three files that come close but must stay: another program name, the right name in a
    // subfolder that isn't searched, and the name with an extra ending. Matching is therefore on
    // the whole file name, and the search doesn't descend at will.
    touch(downloads / "ZentavoHQ-Server-Setup.exe");
    touch(downloads / "old" / EXE);
    touch(downloads / "zentavohq-server.exe.bak");

    // The install folder is passed as an extra folder on purpose, so the running file lies in a
    // place that is searched and must be spared all the same.
    cleanup_stray_copies(APPID, EXE, {extra.string(), install_folder.string()},
                         environment(installed));

    EXPECT_FALSE(fs::exists(downloads / EXE));
    EXPECT_FALSE(fs::exists(downloads / "Programs" / EXE));
    EXPECT_FALSE(fs::exists(extra / EXE));
    EXPECT_TRUE(fs::exists(installed)) << "the running file itself is never deleted";
    EXPECT_TRUE(fs::exists(downloads / "ZentavoHQ-Server-Setup.exe"));
    EXPECT_TRUE(fs::exists(downloads / "old" / EXE));
    EXPECT_TRUE(fs::exists(downloads / "zentavohq-server.exe.bak"));
}

TEST_F(Machine, CleanUpDoesNothingOutsideTheInstalledReleaseBuild) {
    InstallEnvironment development = environment(installed);
    development.release_build = false;
    cleanup_stray_copies(APPID, EXE, {}, development);
    // There is no program file at this location, so the running file no longer counts as the
    // installed one. Each of the two calls breaks one condition, and the strays survive both.
    uninstall["InstallLocation"] = (home / "elsewhere").string();
    cleanup_stray_copies(APPID, EXE, {}, environment(installed));
    EXPECT_TRUE(fs::exists(downloads / EXE));
    EXPECT_TRUE(fs::exists(downloads / "Programs" / EXE));
}

TEST(ShouldRunSelfOverInstalled, OnlyWhenBothAreKnownAndRunningIsNewer) {
    // True means that the running copy stays. Equal or unknown versions give false, which lets the
    // installed copy take over.
    EXPECT_TRUE(_should_run_self_over_installed("1.2.10", "1.2.9"));
    EXPECT_FALSE(_should_run_self_over_installed("1.2.10", "1.2.10"));
    EXPECT_FALSE(_should_run_self_over_installed("1.2.9", "1.2.10"));
    EXPECT_FALSE(_should_run_self_over_installed("", "1.2.9"));
    EXPECT_FALSE(_should_run_self_over_installed("1.2.10", ""));
}

TEST(InstalledExePath, NeedsTheProgramFileInTheInstallFolder) {
    TempDir temp;
    std::string folder = temp.path().toStdString();
    // Answers any name but the install location with the version text, so one reader serves both
    // functions below.
    const UninstallReader read = [&folder](const std::string&, const std::string& name) {
        return name == "InstallLocation" ? folder : std::string("9.9.9");
    };
    // A registered folder isn't enough: the result is empty until the program file exists in it.
    EXPECT_EQ(installed_exe_path(APPID, EXE, read), "");
    touch(fs::path(folder) / EXE);
    EXPECT_EQ(fs::path(installed_exe_path(APPID, EXE, read)), fs::path(folder) / EXE);
    EXPECT_EQ(installed_version(APPID, read), "9.9.9");
}

TEST(UpdateLog, AppendsLinesAndIgnoresFailures) {
    TempDir temp;
    const std::string path = temp.file_std("updater.log");
    append_log_line(path, "convergence: one");
    append_log_line(path, "convergence: zwei \xc3\xa9");
    // Binary mode shows the bytes as written, so a line ending changed to two characters would
    // fail here.
    std::ifstream file(path, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "convergence: one\nconvergence: zwei \xc3\xa9\n");
    EXPECT_NO_THROW(append_log_line(temp.file_std("missing/folder/updater.log"), "x"));
}

TEST(UpdateLog, LivesInTheLogFolder) {
    TempDir temp;
    // Set before the call, which takes its folder from this variable.
    qputenv("LOCALAPPDATA", temp.path().toUtf8());
    EXPECT_EQ(fs::path(update_log_path()),
              fs::path(temp.path().toStdString()) / "ZentavoHQ" / "updater.log");
    qunsetenv("LOCALAPPDATA");
}

TEST(ApplyUpdate, NeverStartsAnythingOffWindowsOrForAMissingFile) {
    TempDir temp;
    // Two separate reasons for false: the first file doesn't exist, the second does but can't be
    // run as an installer off Windows.
    EXPECT_FALSE(apply_update(temp.file_std("missing-setup.exe")));
    touch(temp.file_std("Server-Setup.exe"));
    EXPECT_FALSE(apply_update(temp.file_std("Server-Setup.exe")));
    EXPECT_FALSE(ensure_canonical_install(APPID, EXE, "1.2.10"));
}

} // namespace
