#include "core/security.h"
#include "hub/agent_client.h"
#include "hub/agents/runner.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpServer>
#include <QUdpSocket>
#include <algorithm>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentavo::hub {
namespace {

using testing::AgentClient;
using testing::hello_payload;
using testing::settle;

// HUB_HERE as a loopback agent would hear it from the responder on that port.
core::Message ask_for_hub(int udp_port, int wait_ms = 3000) {
    QUdpSocket socket;
    EXPECT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
    const std::string discover = core::encode(core::DISCOVER);
    socket.writeDatagram(discover.data(), static_cast<qint64>(discover.size()),
                         QHostAddress::LocalHost, static_cast<quint16>(udp_port));
    if (!QTest::qWaitFor([&] { return socket.hasPendingDatagrams(); }, wait_ms))
        return {};
    return core::decode(socket.receiveDatagram().data().toStdString());
}

std::string expected_zone_id(const std::string& secret) {
    return QCryptographicHash::hash(QByteArray::fromStdString(secret), QCryptographicHash::Sha256)
        .toHex()
        .left(8)
        .toStdString();
}

std::string failure_of(const std::function<void()>& start) {
    try {
        start();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no failure";
}

TEST(RunHub, StartsStoreServerAndDiscoveryAndShutsThemDown) {
    qunsetenv("ZENTAVOHQ_ADMIN_PASSWORD");
    testing::TempDir dir;
    const std::string db_path = dir.file_std("hub.sqlite");
    HubRuntime hub = run_hub(db_path, "127.0.0.1", 0, 0);

    const std::string secret = hub.store->get_setting("zone_secret", "");
    EXPECT_EQ(secret.size(), 13u);
    EXPECT_EQ(hub.store->get_setting("brand", ""), "ZentavoHQ");
    ASSERT_TRUE(hub.initial_admin_password);
    EXPECT_TRUE(core::verify_password(*hub.initial_admin_password,
                                      hub.store->get_setting("admin_pass_hash", "")));

    const core::Message here = ask_for_hub(hub.discovery->bound_port());
    EXPECT_EQ(here.type, core::HUB_HERE);
    EXPECT_EQ(here.payload["tcp_port"], hub.server->bound_port());
    EXPECT_NE(hub.server->bound_port(), core::TCP_PORT);
    EXPECT_EQ(here.payload["zone_id"], expected_zone_id(secret));

    AgentClient agent(hub.server->bound_port());
    EXPECT_EQ(core::decode(agent.hello(hello_payload("00:1A:2B:3C:4D:5E", secret))).type,
              core::WELCOME);
    const int udp_port = hub.discovery->bound_port();
    hub.shutdown();
    EXPECT_TRUE(agent.wait_closed());
    EXPECT_EQ(ask_for_hub(udp_port, 300).type, "");
    EXPECT_THROW(hub.store->get_pc(1), std::logic_error);

    HubRuntime again = run_hub(db_path, "127.0.0.1", 0, 0);
    EXPECT_FALSE(again.initial_admin_password) << "the password is generated only once";
    EXPECT_EQ(again.store->get_pc(1)->status, "offline");
}

TEST(RunHub, FailureNamesTheStepAndTheReason) {
    testing::TempDir dir;
    QTcpServer taken_tcp;
    ASSERT_TRUE(taken_tcp.listen(QHostAddress::LocalHost, 0));
    QUdpSocket taken_udp;
    ASSERT_TRUE(taken_udp.bind(QHostAddress::LocalHost, 0));

    EXPECT_EQ(failure_of([&] {
                  run_hub(dir.file_std("missing/hub.sqlite"), "127.0.0.1", 0, 0);
              }).rfind("cannot open the database ", 0),
              0u);
    EXPECT_EQ(failure_of([&] {
                  run_hub(dir.file_std("a.sqlite"), "127.0.0.1", taken_tcp.serverPort(), 0);
              }).rfind("cannot listen for agents on 127.0.0.1:", 0),
              0u);
    EXPECT_EQ(failure_of([&] {
                  run_hub(dir.file_std("b.sqlite"), "127.0.0.1", 0, taken_udp.localPort());
              }).rfind("cannot answer discovery on 127.0.0.1:", 0),
              0u);
}

// The headless executable in a working folder of its own, on loopback and free ports.
class HeadlessHub {
public:
    explicit HeadlessHub(const QString& folder, int tcp_port = 0) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("ZENTAVOHQ_ADMIN_PASSWORD");
        environment.insert("ZENTAVOHQ_HUB_HOST", "127.0.0.1");
        environment.insert("ZENTAVOHQ_HUB_TCP_PORT", QString::number(tcp_port));
        environment.insert("ZENTAVOHQ_HUB_UDP_PORT", "0");
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder);
        process.start(ZENTAVO_BINARY_ROOT "/zentavohq-hub", {});
    }
    ~HeadlessHub() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    // Reads standard output up to the line that names the ports; false when it never came.
    bool wait_until_serving() {
        const std::regex serving("agents on 127\\.0\\.0\\.1:(\\d+), discovery on UDP port (\\d+)");
        while (process.waitForReadyRead(5000) || process.canReadLine()) {
            while (process.canReadLine()) {
                const std::string line = process.readLine().toStdString();
                output += line;
                std::smatch match;
                if (std::regex_search(line, match, serving)) {
                    tcp_port = std::stoi(match[1]);
                    udp_port = std::stoi(match[2]);
                    return true;
                }
            }
        }
        return false;
    }
#ifndef _WIN32
    // Delivers the signal and waits for the exit; false when it did not end.
    bool stop_with(int signal_number) {
        ::kill(static_cast<pid_t>(process.processId()), signal_number);
        return process.waitForFinished(5000);
    }
#endif

    QProcess process;
    std::string output;
    int tcp_port = 0;
    int udp_port = 0;
};

// POSIX signals; on Windows the console's stop requests are tested in tests/windows/.
#ifndef _WIN32
TEST(Headless, ServesAgentsUntilSignalledThenExitsCleanly) {
    testing::TempDir dir;
    const std::string secret = core::zone_secret();
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number == SIGTERM ? "SIGTERM" : "SIGINT");
        const bool first_start = signal_number == SIGTERM;
        HeadlessHub hub(dir.path());
        ASSERT_TRUE(hub.wait_until_serving()) << hub.output;
        EXPECT_EQ(hub.output.find("Initial admin password") != std::string::npos, first_start);

        EXPECT_EQ(ask_for_hub(hub.udp_port).payload["tcp_port"], hub.tcp_port);
        AgentClient agent(hub.tcp_port);
        EXPECT_EQ(core::decode(agent.hello(hello_payload("00:1A:2B:3C:4D:5E", secret))).type,
                  core::WELCOME);
        agent.send(core::REQUEST_EXTEND, {{"minutes", 30}}); // no engine: dropped
        agent.send(core::BYPASS_USED, {{"by", "admin"}});
        settle(200);
        EXPECT_TRUE(agent.is_open());
        EXPECT_TRUE(agent.unread().isEmpty());

        ASSERT_TRUE(hub.stop_with(signal_number));
        EXPECT_EQ(hub.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(hub.process.exitCode(), 0) << hub.process.readAllStandardError().toStdString();
        EXPECT_TRUE(agent.wait_closed());
    }
    Database store(dir.file_std("zentavohq-hub.sqlite"));
    ASSERT_EQ(store.list_pcs().size(), 1u);
    EXPECT_EQ(store.list_pcs()[0].status, "offline");
    EXPECT_TRUE(store.list_audit().empty()) << "the headless hub has no engine to record bypasses";
}
#endif

TEST(Headless, StartFailureIsOneLineOnStandardError) {
    testing::TempDir dir;
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(QDir(dir.path()).mkpath("unopenable/zentavohq-hub.sqlite"));

    struct Case {
        const char* name;
        QString folder;
        int tcp_port;
        std::string start_of_error;
    };
    std::vector<Case> cases = {{"port taken", dir.path(), taken.serverPort(),
                                "zentavohq-hub: cannot listen for agents on 127.0.0.1:"},
                               {"database unopenable", dir.file("unopenable"), 0,
                                "zentavohq-hub: cannot open the database zentavohq-hub.sqlite: "}};
    // A read-only mount where the test may mount one: root writes through permission bits.
    testing::SmallDisk read_only(dir.file("read-only"), 256 * 1024);
    if (read_only.set_read_only(true))
        cases.push_back({"read-only folder", read_only.path(), 0,
                         "zentavohq-hub: cannot open the database zentavohq-hub.sqlite: the data "
                         "folder " +
                             read_only.path().toStdString() + " is read-only ("});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessHub hub(c.folder, c.tcp_port);
        ASSERT_TRUE(hub.process.waitForFinished(5000));
        EXPECT_NE(hub.process.exitCode(), 0);
        const std::string error = hub.process.readAllStandardError().toStdString();
        EXPECT_EQ(error.rfind(c.start_of_error, 0), 0u) << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    }
}

} // namespace
} // namespace zentavo::hub
