// What only Windows does, on the real system calls: the data and log folders under the
// system's folders, the uninstall entry in the registry, the elevated start of an installer,
// the hand-over to the installed copy, the clean-up of stray copies, the console's stop
// requests and report files in the ANSI code page. The registry entries are written for a test
// application id of this run's own and removed afterwards.
#include "core/assets.h"
#include "core/install_convergence.h"
#include "core/platform.h"
#include "hub/app/data_folder.h"
#include "hub/reports/revenue_report.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace zentavo {
namespace {

namespace fs = std::filesystem;
using core::platform::path_from_utf8;
using core::platform::utf8_from_path;
using testing::ScopedEnv;
using testing::TempDir;

fs::path folder_of(const TempDir& temp) {
    return fs::path(temp.path().toStdU16String());
}

fs::path environment_folder(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value ? fs::path(value) : fs::path();
}

// Whether this is Wine rather than Windows itself: Wine's ntdll says its version.
bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Sets one environment variable to a wide text for the life of a test (qputenv would take the
// text in the narrow code page), and removes it afterwards.
class ScopedWideEnv {
public:
    ScopedWideEnv(const wchar_t* name, const std::wstring& value)
        : name_(name) {
        const wchar_t* old = _wgetenv(name);
        if (old)
            old_ = old;
        _wputenv_s(name, value.c_str());
    }
    ~ScopedWideEnv() { _wputenv_s(name_, old_ ? old_->c_str() : L""); }
    ScopedWideEnv(const ScopedWideEnv&) = delete;
    ScopedWideEnv& operator=(const ScopedWideEnv&) = delete;

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

// An application id no installer uses, different in every run.
std::string test_appid() {
    return "{ZentavoHQ-Windows-Test-" + std::to_string(GetCurrentProcessId()) + "}";
}

std::wstring uninstall_key(const std::string& appid) {
    return L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
           std::wstring(appid.begin(), appid.end()) + L"_is1";
}

// An uninstall entry as Inno Setup writes it, in one hive and registry view; removed with it.
class UninstallEntry {
public:
    UninstallEntry(HKEY hive, REGSAM view, const std::string& appid,
                   const std::map<std::wstring, std::wstring>& values)
        : hive_(hive)
        , view_(view)
        , key_path_(uninstall_key(appid)) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(hive_, key_path_.c_str(), 0, nullptr, 0, KEY_WRITE | view_,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        for (const auto& [name, value] : values)
            RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    ~UninstallEntry() { RegDeleteKeyExW(hive_, key_path_.c_str(), view_, 0); }
    UninstallEntry(const UninstallEntry&) = delete;
    UninstallEntry& operator=(const UninstallEntry&) = delete;

private:
    HKEY hive_;
    REGSAM view_;
    std::wstring key_path_;
};

void write_file(const fs::path& path, const std::string& content = "MZ") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The lines that zentavo_record_arguments wrote, once the file is there.
std::vector<std::string> recorded_arguments(const fs::path& record) {
    if (!QTest::qWaitFor([&] { return fs::exists(record); }, 10000))
        return {"(nothing recorded)"};
    std::ifstream in(record, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(WindowsFolders, DataUnderProgramDataAndLogsUnderLocalAppData) {
    const ScopedEnv no_override("ZENTAVOHQ_DATA_DIR", nullptr);
    const fs::path program_data = environment_folder(L"PROGRAMDATA");
    const fs::path local_app_data = environment_folder(L"LOCALAPPDATA");
    ASSERT_TRUE(program_data.is_absolute()) << "Windows sets PROGRAMDATA";
    ASSERT_TRUE(local_app_data.is_absolute()) << "Windows sets LOCALAPPDATA";

    const fs::path data = app::console_data_dir();
    EXPECT_EQ(data, program_data / "ZentavoHQ");
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(app::console_db_path(), program_data / "ZentavoHQ" / "zentavohq-hub.sqlite");

    EXPECT_EQ(core::log_dir(), local_app_data / "ZentavoHQ");
    EXPECT_TRUE(fs::is_directory(core::log_dir()));
    EXPECT_EQ(fs::path(path_from_utf8(core::update_log_path())),
              local_app_data / "ZentavoHQ" / "updater.log");
}

TEST(WindowsFolders, NonAsciiDataAndLogFoldersAreKeptExactly) {
    TempDir temp;
    const fs::path base = folder_of(temp) / L"Donn\u00e9es \u0417\u043e\u043d\u0430";
    const ScopedEnv no_override("ZENTAVOHQ_DATA_DIR", nullptr);
    const ScopedWideEnv program_data(L"PROGRAMDATA", base.wstring());
    const ScopedWideEnv local_app_data(L"LOCALAPPDATA", (base / L"\u00e9quipe").wstring());
    EXPECT_EQ(app::console_data_dir(), base / "ZentavoHQ");
    EXPECT_TRUE(fs::is_directory(base / "ZentavoHQ"));
    EXPECT_EQ(core::log_dir(), base / L"\u00e9quipe" / "ZentavoHQ");
    EXPECT_TRUE(fs::is_directory(base / L"\u00e9quipe" / "ZentavoHQ"));
}

TEST(UninstallRegistry, ReadsTheHivesInOrderAndSkipsEmptyValues) {
    struct Case {
        const char* name;
        std::map<std::wstring, std::wstring> machine; // HKLM, 64-bit view; empty: no entry
        std::map<std::wstring, std::wstring> user;    // HKCU; empty: no entry
        std::string expected_version;
    };
    const std::vector<Case> cases = {
        {"per user only", {}, {{L"DisplayVersion", L"1.2.9"}}, "1.2.9"},
        {"machine wins", {{L"DisplayVersion", L"1.3.0"}}, {{L"DisplayVersion", L"1.2.9"}}, "1.3.0"},
        {"empty machine value",
         {{L"DisplayVersion", L""}},
         {{L"DisplayVersion", L"1.2.9"}},
         "1.2.9"},
        {"value missing", {{L"InstallLocation", L"C:\\x"}}, {}, ""},
        {"no entry", {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string appid = test_appid();
        std::optional<UninstallEntry> machine, user;
        if (!c.machine.empty())
            machine.emplace(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, appid, c.machine);
        if (!c.user.empty())
            user.emplace(HKEY_CURRENT_USER, 0, appid, c.user);
        EXPECT_EQ(core::installed_version(appid), c.expected_version);
        EXPECT_EQ(core::_read_uninstall_value(appid, "DisplayVersion"), c.expected_version);
    }
}

TEST(UninstallRegistry, InstalledProgramNeedsTheFileInTheInstallFolder) {
    TempDir temp;
    const fs::path install = folder_of(temp) / L"Program Files" / L"ZentavoHQ \u00c9t\u00e9";
    const std::string appid = test_appid();
    const UninstallEntry entry(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, appid,
                               {{L"InstallLocation", install.wstring()}});
    EXPECT_EQ(core::installed_exe_path(appid, "ZentavoHQ-Server.exe"), "")
        << "the folder has no program file yet";
    write_file(install / "ZentavoHQ-Server.exe");
    EXPECT_EQ(path_from_utf8(core::installed_exe_path(appid, "ZentavoHQ-Server.exe")),
              install / "ZentavoHQ-Server.exe");
}

class ProgramStart : public ::testing::Test {
protected:
    // A copy of the recording program at `path`, which records into `record`.
    void place_recorder(const fs::path& path) {
        fs::create_directories(path.parent_path());
        fs::copy_file(ZENTAVO_RECORD_ARGUMENTS, path, fs::copy_options::overwrite_existing);
    }

    TempDir temp;
    fs::path record = folder_of(temp) / "arguments.txt";
    ScopedEnv record_to{"ZENTAVO_RECORD_TO", QByteArray::fromStdString(utf8_from_path(record))};
};

TEST_F(ProgramStart, InstallerIsStartedElevatedWithTheSilentArguments) {
    const fs::path installer =
        folder_of(temp) / L"Temp \u00e9" / "ZentavoHQ-Server-Setup-9.9.9.exe";
    EXPECT_FALSE(core::apply_update(utf8_from_path(installer))) << "no file there yet";
    place_recorder(installer);
    ASSERT_TRUE(core::apply_update(utf8_from_path(installer)));
    EXPECT_EQ(
        recorded_arguments(record),
        (std::vector<std::string>{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/NOCANCEL"}));
}

TEST_F(ProgramStart, StrayCopyHandsOverToTheInstalledCopyWithItsArguments) {
    const fs::path install = folder_of(temp) / "Program Files" / "ZentavoHQ Server";
    const std::string exe_name = "zentavo_record_arguments.exe";
    place_recorder(install / exe_name);
    const std::string appid = test_appid();
    const UninstallEntry entry(
        HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, appid,
        {{L"InstallLocation", install.wstring()}, {L"DisplayVersion", L"1.2.10"}});

    core::InstallEnvironment environment = core::system_install_environment();
    environment.release_build = true;
    environment.running_executable = utf8_from_path(folder_of(temp) / "Downloads" / exe_name);
    environment.arguments = {"--minimized", "two words", "quote\"d", "trailing\\"};
    std::vector<std::string> log;
    environment.log = [&](const std::string& line) { log.push_back(line); };

    ASSERT_TRUE(core::ensure_canonical_install(appid, exe_name, "1.2.10", environment));
    EXPECT_EQ(recorded_arguments(record), environment.arguments);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "convergence: handed off to installed 1.2.10 at " +
                          utf8_from_path(install / exe_name));
}

TEST(StrayCopies, InstalledCopyRemovesCopiesFromDownloadsOnly) {
    TempDir temp;
    const fs::path home = folder_of(temp) / "home";
    const fs::path running = path_from_utf8(core::platform::running_executable());
    const std::string exe_name = utf8_from_path(running.filename());
    // Windows compares paths without regard to letter case: the entry names the folder in
    // capitals and still is the running program's.
    std::wstring install_folder = running.parent_path().wstring();
    CharUpperW(install_folder.data());
    const std::string appid = test_appid();
    const UninstallEntry entry(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, appid,
                               {{L"InstallLocation", install_folder}});

    const std::vector<fs::path> strays = {home / "Downloads" / exe_name,
                                          home / "Downloads" / "Programs" / exe_name};
    const std::vector<fs::path> kept = {home / "Downloads" / "Other" / exe_name,
                                        home / "Downloads" / "ZentavoHQ-Server-Setup-1.2.10.exe",
                                        home / "Desktop" / exe_name};
    for (const auto& path : strays)
        write_file(path);
    for (const auto& path : kept)
        write_file(path);

    core::InstallEnvironment environment = core::system_install_environment();
    environment.release_build = true;
    environment.home = utf8_from_path(home);
    core::cleanup_stray_copies(appid, exe_name, {}, environment);
    for (const auto& path : strays)
        EXPECT_FALSE(fs::exists(path)) << path.string();
    for (const auto& path : kept)
        EXPECT_TRUE(fs::exists(path)) << path.string();
    EXPECT_TRUE(fs::exists(running));
}

// Report files are opened by the user's spreadsheet, which on Windows reads the ANSI code page:
// what the code page has is written in it, the rest becomes "?".
TEST(ReportFiles, CsvLabelsAreWrittenInTheAnsiCodePage) {
    const struct {
        UINT code_page;
        std::string line;
    } cases[] = {
        {1252, "\r\nCaf\xe9 \x80 ? ????,1,5,2\r\n"},
        {CP_UTF8, "\r\nCaf\u00e9 \u20ac \u20b9 \u0645\u0631\u06a9\u0632,1,5,2\r\n"},
    };
    const auto known = std::find_if(std::begin(cases), std::end(cases),
                                    [](const auto& c) { return c.code_page == GetACP(); });
    if (known == std::end(cases))
        GTEST_SKIP() << "no expected bytes for the code page " << GetACP();
    hub::Report report;
    report.by_pc.push_back({1, "Caf\u00e9 \u20ac \u20b9 \u0645\u0631\u06a9\u0632", 1, 5, 2});
    TempDir temp;
    const std::string path = utf8_from_path(folder_of(temp) / "summary.csv");
    hub::write_report_csv(path, report);
    QFile file(temp.file("summary.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_NE(file.readAll().toStdString().find(known->line), std::string::npos);
}

// A Ctrl+Break handler that counts the events it saw and takes them.
std::atomic<int> breaks_seen_below = 0;
BOOL WINAPI count_below(DWORD) {
    ++breaks_seen_below;
    return TRUE;
}

TEST(StopRequests, ConsoleBreakReachesTheCallbackUntilLetGo) {
    // A program started without a console (as CTest starts it) gets one of its own, so that
    // the console's events have somewhere to come from.
    if (under_wine())
        GTEST_SKIP() << "Wine's GenerateConsoleCtrlEvent fails for a program without a terminal "
                        "(as CTest starts it), so the handler cannot be reached there";
    AllocConsole();
    // The system asks the handlers last-registered first, until one takes the event: one
    // registered before the StopRequests sees only what the StopRequests no longer takes.
    ASSERT_TRUE(SetConsoleCtrlHandler(count_below, TRUE));
    std::atomic<int> requests = 0;
    {
        std::atomic<const char*> named = nullptr;
        const core::platform::StopRequests stop([&](const char* request) {
            named = request;
            ++requests;
        });
        ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0));
        EXPECT_TRUE(QTest::qWaitFor([&] { return requests == 1; }, 5000));
        EXPECT_STREQ(named.load(), "Ctrl+Break");
    }
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return breaks_seen_below == 1; }, 5000));
    SetConsoleCtrlHandler(count_below, FALSE);
    EXPECT_EQ(requests, 1) << "the event after the StopRequests was let go reached it";
    EXPECT_EQ(breaks_seen_below, 1) << "the StopRequests let an event through while it lived";
}

} // namespace
} // namespace zentavo
