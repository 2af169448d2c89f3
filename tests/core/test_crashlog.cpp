/*
 * Starts a separate child program that fails or exits as its arguments say, then judges it by its
 * exit status and by the log under LOCALAPPDATA, since a test can't outlive a crash in its own
 * process. Those tests go through run_child, failed and read_text. The last two call the log
 * writer and the box text functions directly in this process. A temporary folder per test keeps an
 * earlier test's log from being mistaken for a new one.
 */
#include "core/crashlog.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace zentavo::core;

namespace {

struct ChildResult {
    QProcess::ExitStatus exit_status;
    int exit_code;
};

// Runs the crash child with LOCALAPPDATA pointing at the given folder.
ChildResult run_child(const QString& local_app_data, const QStringList& arguments) {
    QProcess child;
    // Copies the whole environment and replaces one variable in the copy, so the child still finds
    // what it needs to start and this process keeps its own settings.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LOCALAPPDATA", local_app_data);
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(local_app_data);
    child.start(ZENTAVO_CRASH_CHILD, arguments);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so doesn't compile in
    // a function that returns a result.
    EXPECT_TRUE(child.waitForFinished(30000));
    return {child.exitStatus(), child.exitCode()};
}

// Either sign counts, because a process brought down by an error may be reported as crashed or as
// ended with a non-zero code.
bool failed(const ChildResult& result) {
    return result.exit_status == QProcess::CrashExit || result.exit_code != 0;
}

QString read_text(const QString& path) {
    QFile file(path);
    // A log that can't be opened reads as empty text, so a missing log shows up as a failed
    // comparison.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(CrashGuard, FailureWritesTheLogAndStillEndsTheProcess) {
    const zentavo::testing::TempDir dir;
    const QString log = dir.file("ZentavoHQ/Server-crash.log");
    std::filesystem::create_directories(dir.file_std("ZentavoHQ"));
    std::ofstream(log.toStdString()) << "an older crash that must disappear";

    EXPECT_TRUE(failed(run_child(dir.path(), {"runtime"})));
    const QString report = read_text(log);
    EXPECT_FALSE(report.contains("older crash"));
    EXPECT_TRUE(report.endsWith("std::runtime_error: boom from the child\n"))
        << report.toStdString();
#ifdef __GLIBC__
    // The chain is the stack at the throw, not where the guard sits.
    EXPECT_TRUE(report.startsWith("Call chain (most recent call last):\n")) << report.toStdString();
    // Dropping empty parts removes the one after the final line feed. That leaves the heading, at
    // least one call and the exception line, hence the minimum of three, with the innermost call
    // second to last.
    const QStringList lines = report.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[lines.size() - 2].contains("explode_deliberately")) << report.toStdString();
#endif
}

TEST(CrashGuard, ReportsProjectAndNonStandardExceptionTypes) {
    const zentavo::testing::TempDir dir;
    const QString log = dir.file("ZentavoHQ/Server-crash.log");

    EXPECT_TRUE(failed(run_child(dir.path(), {"value"})));
    EXPECT_TRUE(read_text(log).endsWith("zentavo::core::ValueError: r\u00e9sum\u00e9 refused\n"))
        << read_text(log).toStdString();

    // The type alone on the last line; Windows has no call chain to put above it.
    EXPECT_TRUE(failed(run_child(dir.path(), {"int"})));
    const QString report = read_text(log);
    // The line feed before the type makes sure that it stands alone on its line and isn't the tail
    // of a longer message.
    EXPECT_TRUE(report == "int\n" || report.endsWith("\nint\n")) << report.toStdString();
}

TEST(CrashGuard, ExitRequestsAndReturnsPassThroughWithoutALog) {
    const zentavo::testing::TempDir dir;
    const struct {
        QStringList arguments;
        int code;
    } cases[] = {{{"exit", "0"}, 0}, {{"exit", "3"}, 3}, {{"return", "5"}, 5}};
    for (const auto& c : cases) {
        const ChildResult result = run_child(dir.path(), c.arguments);
        EXPECT_EQ(result.exit_status, QProcess::NormalExit) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(result.exit_code, c.code) << c.arguments.join(' ').toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.file("ZentavoHQ/Server-crash.log")));
}

TEST(CrashGuard, UnwritableLogIsReportedInTheBox) {
    const zentavo::testing::TempDir dir;
    qputenv("LOCALAPPDATA", dir.path().toUtf8());
    const std::string written = write_crash_log("Server", "report\n");
    // Compared as paths: Windows joins with "\\", Qt's folder name has "/".
    EXPECT_EQ(std::filesystem::path(written),
              std::filesystem::path(dir.file_std("ZentavoHQ/Server-crash.log")));

    // A folder where the log file should be: the write fails.
    std::filesystem::create_directories(dir.file_std("ZentavoHQ/Agent-crash.log"));
    const std::string saved_to = write_crash_log("Agent", "report\n");
    // Unset again so that later tests in this process don't inherit the folder.
    qunsetenv("LOCALAPPDATA");
    EXPECT_EQ(saved_to, "(could not write log file)");
    EXPECT_EQ(crash_box_text("report\n", saved_to),
              "report\n\n\nSaved to: (could not write log file)");
}

TEST(CrashBox, TitleAndTextKeepTheEndOfALongReport) {
    EXPECT_EQ(crash_box_title("Server"), "ZentavoHQ Server could not start");

    const std::string ending = "std::runtime_error: the end\n";
    std::string report(1500, 'a');
    report += "\xc3\xa9" + ending; // a two-byte character inside the last 1200
    const std::string text = crash_box_text(report, "/logs/Server-crash.log");
    // The limit counts characters, not bytes: the ending has 28, so 1171 times 'a', one accented
    // letter and the ending make 1200 characters in 1201 bytes. A count by bytes would keep one
    // 'a' less.
    const std::string shown = std::string(1200 - 1 - ending.size(), 'a') + "\xc3\xa9" + ending;
    EXPECT_EQ(text, shown + "\n\nSaved to: /logs/Server-crash.log");

    EXPECT_EQ(crash_box_text("short", "p"), "short\n\nSaved to: p");
}
