// One console per data folder: two guards in this process, then the console program itself
// started beside a running console, and after one that crashed.
#include "console_process.h"
#include "hub/app/single_instance.h"
#include "hub/ui/shell/console.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace app = zentavo::app;

namespace {

namespace ui = zentavo::ui;
namespace zt = zentavo::testing;

using zt::console_environment;
using zt::CONSOLE_PROGRAM;
// Long enough for a loaded machine to start the console.
constexpr int START_DEADLINE_MS = 60000;

TEST(SingleInstance, OneGuardPerDataFolderAndTheSecondKnocksOnTheFirst) {
    zt::TempDir dir;
    QDir().mkpath(dir.file("data"));
    QDir().mkpath(dir.file("other"));
    app::SingleInstance first(dir.file("data"));
    ASSERT_TRUE(first.is_first());
    QSignalSpy knocks(&first, &app::SingleInstance::knocked);

    // The same folder however it is written finds the first guard; another folder does not.
    const struct {
        QString folder;
        bool finds_the_first;
    } cases[] = {
        {dir.file("data"), true},
        {dir.file("other/../data/"), true},
        {dir.file("other"), false},
    };
    int expected_knocks = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const app::SingleInstance later(c.folder);
        EXPECT_EQ(later.is_first(), !c.finds_the_first);
        if (c.finds_the_first)
            ++expected_knocks;
        EXPECT_TRUE(QTest::qWaitFor([&] { return knocks.count() == expected_knocks; }, 5000));
    }
    QTest::qWait(50);
    EXPECT_EQ(knocks.count(), expected_knocks) << "one knock per later copy";
}

TEST(SingleInstance, TheChannelIsFreeAgainOnceTheFirstCopyIsGone) {
    zt::TempDir dir;
    {
        const app::SingleInstance first(dir.path());
        ASSERT_TRUE(first.is_first());
    }
    const app::SingleInstance next(dir.path());
    EXPECT_TRUE(next.is_first());
}

// Whether a console holds the channel of that data folder (the knock also raises its window).
bool channel_answers(const QString& data_dir) {
    QLocalSocket socket;
    socket.connectToServer(app::single_instance_name(data_dir));
    return socket.waitForConnected(200);
}

// A console that runs on the data folder: the channel answers, and the process has not ended.
bool comes_up(QProcess& console, const QString& data_dir) {
    return QTest::qWaitFor(
        [&] { return console.state() == QProcess::Running && channel_answers(data_dir); },
        START_DEADLINE_MS);
}

TEST(SingleInstance, ASecondConsoleSaysTheFirstIsRunningAndBringsItsWindowToTheFront) {
    const zt::ScopedEnv password("ZENTAVOHQ_ADMIN_PASSWORD", "known-password");
    const zt::ScopedEnv no_release_service("ZENTAVOHQ_RELEASE_API", "http://127.0.0.1:9");
    zt::TempDir dir;
    const QString data_dir = dir.file("data");
    QDir().mkpath(data_dir);
    const auto running = ui::_boot({.db_path = (data_dir + "/zentavohq-hub.sqlite").toStdString(),
                                    .host = "127.0.0.1",
                                    .tcp_port = 0,
                                    .udp_port = 0,
                                    .tray = ui::HubMainWindow::Tray::present,
                                    .on_quit = [] {}});
    running->window->hide_to_tray();
    ASSERT_FALSE(running->window->isVisible());

    // The second copy asks for the first one's agent port: past the guard it would fail there.
    QProcess second;
    second.setProcessEnvironment(
        console_environment(data_dir, running->core->runtime.server->bound_port()));
    second.start(CONSOLE_PROGRAM, {});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, START_DEADLINE_MS));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QString said = second.readAllStandardError();
    // Windows' runtime ends the line with "\r\n".
    EXPECT_TRUE(said.contains("ZentavoHQ Server is already running")) << said.toStdString();
    EXPECT_FALSE(said.contains("could not start")) << said.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return running->window->isVisible(); }, 5000));
}

TEST(SingleInstance, AConsoleThatCrashedDoesNotKeepTheNextFromStarting) {
    zt::TempDir dir;
    const QString data_dir = dir.file("data");
    QProcess crashed;
    crashed.setProcessEnvironment(console_environment(data_dir, 0));
    crashed.start(CONSOLE_PROGRAM, {});
    ASSERT_TRUE(comes_up(crashed, data_dir));
    crashed.kill(); // no clean-up of any kind
    ASSERT_TRUE(crashed.waitForFinished(10000));
    const QString socket_file =
        QDir(QDir::tempPath()).filePath(app::single_instance_name(data_dir));
    if (!QFile::exists(socket_file))
        GTEST_SKIP() << "this system leaves no socket file behind a crashed copy";
    EXPECT_FALSE(channel_answers(data_dir));

    QProcess next;
    next.setProcessEnvironment(console_environment(data_dir, 0));
    next.start(CONSOLE_PROGRAM, {});
    EXPECT_TRUE(comes_up(next, data_dir)) << next.readAllStandardError().toStdString();
    next.terminate();
    if (!next.waitForFinished(10000))
        next.kill();
    next.waitForFinished();
}

} // namespace
