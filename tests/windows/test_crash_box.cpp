// The crash guard's error box on Windows, on the real system calls: the box another process
// shows is found by its title, read and closed as an operator would.
#include "core/crashlog.h"
#include "core/platform.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace zentavo {
namespace {

namespace fs = std::filesystem;
using core::platform::utf8_from_path;
using testing::TempDir;

// The text of a control of a window, as Windows holds it.
std::wstring window_text(HWND window) {
    std::wstring text(std::size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

// The top-level window of process `pid` with this title, or null.
HWND window_of_process(DWORD pid, const std::wstring& title) {
    struct Search {
        DWORD pid;
        const std::wstring& title;
        HWND found = nullptr;
    } search{pid, title};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& wanted = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != wanted.pid || window_text(window) != wanted.title)
                return TRUE;
            wanted.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A failure that reaches the crash guard is written to the log, then shown in a box that holds
// the process until the operator closes it. Wine shows a box only with an X display (without
// one MessageBoxW returns at once): CTest runs this program under Xvfb there.
TEST(CrashBox, TheBoxShowsTheEndOfTheLoggedReportAndTheProcessEndsWhenItIsClosed) {
    TempDir temp;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LOCALAPPDATA", temp.path());
    child.setProcessEnvironment(environment);
    child.start(ZENTAVO_CRASH_CHILD, {"runtime"});
    ASSERT_TRUE(child.waitForStarted());

    const std::wstring title =
        QString::fromStdString(core::crash_box_title("Server")).toStdWString();
    HWND box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (box = window_of_process(DWORD(child.processId()), title)) != nullptr; },
        20000))
        << "no box titled \"ZentavoHQ Server could not start\"";
    const fs::path log = fs::path(temp.path().toStdU16String()) / "ZentavoHQ" / "Server-crash.log";
    QFile written(QString::fromStdWString(log.wstring()));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "the log is written before the box waits";
    const std::string report = written.readAll().toStdString();
    EXPECT_EQ(child.state(), QProcess::Running) << "the box holds the process until it is closed";

    // MessageBox gives its text control the identifier 0xFFFF and writes line breaks as "\r\n".
    const QString text =
        QString::fromStdWString(window_text(GetDlgItem(box, 0xFFFF))).replace("\r\n", "\n");
    EXPECT_TRUE(text.contains("std::runtime_error: boom from the child\n")) << text.toStdString();
    EXPECT_EQ(text.toStdString(), core::crash_box_text(report, utf8_from_path(log)));

    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(child.waitForFinished(20000)) << "closing the box did not end the process";
    EXPECT_TRUE(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
}

} // namespace
} // namespace zentavo
