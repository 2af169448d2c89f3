// The console program itself, started as an operator's service manager would start it on a
// machine with no display: a start that fails must say why on standard error and end at once.
#include "console_process.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

namespace zt = zentavo::testing;

// Long enough for a loaded machine; a console that waits on an unseen box never gets there.
constexpr int EXIT_DEADLINE_MS = 60000;

struct Outcome {
    std::optional<int> exit_code; // none when it was still running at the deadline
    std::string error_output;
};

Outcome run_console(const QString& data_dir, int agent_port) {
    QProcess console;
    console.setProcessEnvironment(zt::console_environment(data_dir, agent_port));
    console.start(zt::CONSOLE_PROGRAM, {});
    Outcome outcome;
    if (console.waitForFinished(EXIT_DEADLINE_MS) && console.exitStatus() == QProcess::NormalExit)
        outcome.exit_code = console.exitCode();
    else
        console.kill();
    console.waitForFinished();
    outcome.error_output = console.readAllStandardError().toStdString();
    return outcome;
}

void expect_failed_start(const Outcome& outcome, const std::string& reason) {
    ASSERT_TRUE(outcome.exit_code) << "still running after " << EXIT_DEADLINE_MS << " ms";
    EXPECT_EQ(*outcome.exit_code, 1);
    EXPECT_NE(outcome.error_output.find("ZentavoHQ Server could not start: " + reason),
              std::string::npos)
        << outcome.error_output;
}

TEST(StartFailure, ATakenAgentPortEndsTheConsoleWithTheReasonOnStandardError) {
    zt::TempDir dir;
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    expect_failed_start(run_console(dir.file("data"), taken.serverPort()),
                        "cannot listen for agents on 127.0.0.1:" +
                            std::to_string(taken.serverPort()));
}

// A read-only mount, since root writes through any permission bits: as the data folder itself,
// and above a data folder that does not exist yet.
TEST(StartFailure, AReadOnlyDataFolderIsNamedOnStandardError) {
    zt::TempDir dir;
    zt::SmallDisk disk(dir.file("data"), 256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why_not().toStdString();
    ASSERT_TRUE(disk.set_read_only(true));
    const std::string mount = disk.path().toStdString();
    const struct {
        const char* name;
        QString data_dir;
        std::string reason;
    } cases[] = {
        {"read-only", disk.path(),
         "cannot open the database " + mount + "/zentavohq-hub.sqlite: the data folder " + mount +
             " is read-only"},
        {"cannot be made", disk.path() + "/ZentavoHQ",
         "cannot open the database " + mount + "/ZentavoHQ/zentavohq-hub.sqlite: the data folder " +
             mount + "/ZentavoHQ cannot be made: the folder " + mount + " is read-only"},
    };
    for (const auto& folder : cases) {
        SCOPED_TRACE(folder.name);
        expect_failed_start(run_console(folder.data_dir, 0), folder.reason);
    }
}

} // namespace
