#include "core/constants.h"
#include "core/version.h"
#include "hub/agent_client.h"
#include "hub/app/service_process.h"
#include "hub/common/local_time.h"
#include "hub/store/backup.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zentavo::testing {
namespace {

// The members depend on their order: the folder path is made from the temporary folder, and
// prepare_web_port then creates a store there before any test starts the service.
class ServiceTest : public ::testing::Test {
protected:
    TempDir dir;
    QString data_dir = dir.file("zone");
    int web_port = prepare_web_port(data_dir);
};

// The count of standard error's lines that hold `text`.
long lines_holding(const ServiceProcess& hub, const std::string& text) {
    // Only stamped lines are searched, so a refusal printed without a time is not counted.
    const std::vector<std::string> texts = hub.err_texts();
    return std::count_if(texts.begin(), texts.end(), [&text](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

TEST_F(ServiceTest, TellsWhereItServesThenAnAgentJoinsAPhoneStartsASessionAndTheLogSaysSo) {
    ServiceProcess hub(service_arguments(data_dir));
    ASSERT_TRUE(hub.wait_until_serving()) << hub.err();
    const std::vector<std::string> out = hub.out_lines();
    // Four lines: the data folder, the agent and discovery ports, the web address and the new
    // password. The assertion also guards the indexing below.
    ASSERT_EQ(out.size(), 4u) << hub.err();
    EXPECT_EQ(out[0], std::string("ZentavoHQ hub service ") + core::VERSION + ": data in " +
                          data_dir.toStdString());
    EXPECT_EQ(out[1], "Agents on 127.0.0.1:" + std::to_string(hub.tcp_port) +
                          ", discovery on UDP port " + std::to_string(hub.udp_port));
    EXPECT_EQ(hub.web_port, web_port) << "the store's web_port setting";
    const std::optional<std::string> password = hub.printed_password();
    ASSERT_TRUE(password) << out[3];
    EXPECT_GE(password->size(), 12u);

    AgentClient agent(hub.tcp_port);
    ASSERT_EQ(
        core::decode(agent.hello(hello_payload("00:1A:2B:3C:4D:5E", core::zone_secret()))).type,
        core::WELCOME);
    // The refused login comes first on purpose: it leaves the one "Failed web login" line counted
    // further down.
    EXPECT_EQ(hub.login("not the password"), "");
    const std::string cookie = hub.login(*password);
    ASSERT_FALSE(cookie.empty());
    // The agent has its WELCOME, but the web state may show it later, so the state is asked for
    // again until it does. Starting the session only then means PC 1 is connected.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return hub.state(cookie).body.find(R"("connected":true)") != std::string::npos; },
        SERVICE_WAIT_MS));
    const HttpReply started = hub.request(http_request(
        "POST", "/api/pc/1/action", R"({"action":"start","minutes":60,"rate_pkr":120})", cookie));
    EXPECT_EQ(started.status, 200) << started.body;

    // The log words the request for a reader: 60 minutes becomes "1 h", and the PC is named
    // GAMER-5E after the last two characters of the agent's MAC.
    EXPECT_TRUE(
        hub.wait_for_err("GAMER-5E: rate session started by web user admin, 1 h at Rs 120/h"))
        << hub.err();
    // The search is case-sensitive, so "Failed web login" with its small w is not counted here,
    // and each of the two logins gives exactly one line.
    EXPECT_EQ(lines_holding(hub, "Web login as \u201c"
                                 "admin\u201d from 127.0.0.1"),
              1);
    EXPECT_EQ(lines_holding(hub, "Failed web login as \u201c"
                                 "admin\u201d from 127.0.0.1"),
              1);
    // The release service is not there: said once, a few seconds after the start.
    EXPECT_TRUE(hub.wait_for_err("update check failed: "));
    // Leaves time for a repeated line to arrive; counting at once could miss it.
    QTest::qWait(200);
    EXPECT_EQ(lines_holding(hub, "update check failed: "), 1) << hub.err();
    EXPECT_EQ(lines_holding(hub, "session started"), 1) << "each row once";
    EXPECT_TRUE(hub.unstamped_err_lines().empty()) << hub.err();
    EXPECT_EQ(hub.out_lines(), out) << "standard output says it all once, at the start";
}

TEST_F(ServiceTest, APasswordGivenByTheEnvironmentIsNeverPrinted) {
    // The harness removes this variable from the inherited environment and applies the test's
    // values afterwards, so this one reaches the service.
    ServiceProcess hub(service_arguments(data_dir),
                       {{"ZENTAVOHQ_ADMIN_PASSWORD", "counter pass 42"}});
    ASSERT_TRUE(hub.wait_until_serving()) << hub.err();
    // One line fewer than on a start that makes its own password.
    EXPECT_EQ(hub.out_lines().size(), 3u);
    EXPECT_FALSE(hub.printed_password());
    EXPECT_EQ(hub.out().find("counter pass 42"), std::string::npos);
    EXPECT_EQ(hub.err().find("counter pass 42"), std::string::npos);
    // Shows that the password was really taken up, so its absence from the output does not come
    // from its being ignored.
    EXPECT_FALSE(hub.login("counter pass 42").empty());
}

TEST_F(ServiceTest, ASecondCopyOnTheSameFolderRefusesBeforeTakingAPortWhileTheFirstAnswers) {
    ServiceProcess first(service_arguments(data_dir));
    ASSERT_TRUE(first.wait_until_serving()) << first.err();
    const std::string cookie = first.login(*first.printed_password());
    AgentClient agent(first.tcp_port);
    ASSERT_EQ(
        core::decode(agent.hello(hello_payload("00:1A:2B:3C:4D:5E", core::zone_secret()))).type,
        core::WELCOME);

    // The same folder however it is written.
    for (const QString& folder : {data_dir, data_dir + "/", dir.file("zone/../zone")}) {
        SCOPED_TRACE(folder.toStdString());
        ServiceProcess second(service_arguments(folder));
        ASSERT_TRUE(second.wait_for_exit());
        EXPECT_EQ(second.process.exitCode(), 1);
        EXPECT_EQ(second.unstamped_err_lines(),
                  (std::vector<std::string>{"zentavohq-hub: ZentavoHQ Server is already running "
                                            "on the data folder " +
                                            folder.toStdString()}));
        EXPECT_TRUE(second.out_lines().empty());
        // Asked after each refused copy, with the cookie from before: the first hub still answers
        // and its agent's connection has not been dropped.
        EXPECT_EQ(first.state(cookie).status, 200);
        EXPECT_TRUE(agent.is_open());
    }
    // No window of the running copy can come to the front: its log says each one turned away.
    EXPECT_TRUE(QTest::qWaitFor(
        [&first] {
            // One line for each of the three spellings tried above. The log may lag behind the
            // second copy's exit, so the count is waited for.
            return lines_holding(first, "another copy tried to start on this data folder and was "
                                        "turned away") == 3;
        },
        SERVICE_WAIT_MS))
        << first.err();
}

TEST(ServiceCommandLine, RefusesWhatItCannotRunWithOneLineAndExitOne) {
    TempDir dir;
    // Only a path, not created here, so its absence after each case shows that the arguments were
    // refused before any folder was made.
    const QString folder = dir.file("never-made");
    struct Case {
        QStringList arguments;
        const char* refusal;
    };
    const Case cases[] = {
        {{"--data-dir", folder}, "zentavohq-hub: --data-dir needs --service"},
        {{"--service", "--data-dir", ""}, "zentavohq-hub: --data-dir needs a folder"},
        {{"--service", "--data-dir", folder, "extra"}, "zentavohq-hub: unexpected argument: extra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        ServiceProcess hub(c.arguments);
        ASSERT_TRUE(hub.wait_for_exit());
        EXPECT_EQ(hub.process.exitCode(), 1);
        EXPECT_EQ(hub.unstamped_err_lines(), (std::vector<std::string>{c.refusal}));
        EXPECT_TRUE(hub.out_lines().empty());
        EXPECT_FALSE(QDir(folder).exists()) << "nothing was made";
    }
}

TEST(ServiceStart, AFailureToStartIsOneLineAndExitOne) {
    TempDir dir;
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    // A plain file stands where the second case wants its data folder, so no database can be
    // opened inside it.
    QFile in_the_way(dir.file("a-file"));
    ASSERT_TRUE(in_the_way.open(QIODevice::WriteOnly));
    in_the_way.close();
    struct Case {
        QString data_dir;
        std::vector<std::pair<QString, QString>> environment;
        std::string start_of_line;
    };
    // Each case breaks one thing: the agent port is in use, the data folder is a file, or the
    // discovery port ends in the letter O instead of a zero.
    const Case cases[] = {
        {dir.file("zone"),
         {{"ZENTAVOHQ_HUB_TCP_PORT", QString::number(taken.serverPort())}},
         "zentavohq-hub: cannot listen for agents on 127.0.0.1:"},
        {dir.file("a-file"), {}, "zentavohq-hub: cannot open the database "},
        {dir.file("zone"),
         {{"ZENTAVOHQ_HUB_UDP_PORT", "4801O"}},
         "zentavohq-hub: ZENTAVOHQ_HUB_UDP_PORT must be a port number, got \"4801O\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start_of_line);
        ServiceProcess hub(service_arguments(c.data_dir), c.environment);
        ASSERT_TRUE(hub.wait_for_exit());
        EXPECT_EQ(hub.process.exitCode(), 1);
        const std::vector<std::string> lines = hub.unstamped_err_lines();
        // Exactly one line is required before lines[0] is read. Only its start is compared,
        // because the rest can vary, as with the port number that the system picked for the taken
        // socket.
        ASSERT_EQ(lines.size(), 1u) << hub.err();
        EXPECT_EQ(lines[0].rfind(c.start_of_line, 0), 0u) << lines[0];
        EXPECT_TRUE(hub.out_lines().empty());
    }
}

TEST(ServiceRestore, AnEmptiedDatabaseStopsTheStartNamingTheBackupAndTheFlagRestoresIt) {
    TempDir dir;
    const QString data_dir = dir.file("zone");
    prepare_web_port(data_dir);
    const std::filesystem::path database = app::as_path(data_dir) / app::DB_FILE;
    {
        hub::Database store(app::path_text(database));
        store.set_setting("brand", "Restored Zone");
    }
    const hub::BackupFile backup =
        hub::make_backup(database, hub::local_midnight(2031, 5, 7) + 8 * 3600);
    std::filesystem::resize_file(database, 0);
    {
        ServiceProcess refused(service_arguments(data_dir));
        ASSERT_TRUE(refused.wait_for_exit());
        EXPECT_EQ(refused.process.exitCode(), 1);
        EXPECT_EQ(refused.unstamped_err_lines(),
                  std::vector<std::string>{
                      "zentavohq-hub: The database " + app::path_text(database) +
                      " is empty (0 bytes). The latest good backup is " +
                      app::path_text(backup.path) +
                      ", of 2031-05-07 08:00:00. Nothing was changed; start with "
                      "--restore-latest-backup to restore that backup (the damaged file is kept "
                      "beside it)."});
        EXPECT_EQ(std::filesystem::file_size(database), 0u);
    }
    {
        ServiceProcess restored(service_arguments(data_dir) << "--restore-latest-backup");
        ASSERT_TRUE(restored.wait_until_serving()) << restored.err();
        const std::vector<std::string> lines = restored.out_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].rfind("Restored the backup of 2031-05-07 08:00:00 (" +
                                     app::path_text(backup.path) +
                                     "); the damaged file is kept as " + app::path_text(database) +
                                     ".damaged-",
                                 0),
                  0u)
            << lines[0];
        ASSERT_TRUE(restored.wait_for_err("backup made: ")) << restored.err();
    }
    hub::Database store(app::path_text(database));
    EXPECT_EQ(store.get_setting("brand", ""), "Restored Zone");
}

} // namespace
} // namespace zentavo::testing
