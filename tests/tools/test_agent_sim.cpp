#include "core/protocol.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zentavo::testing {
namespace {

const QString SIMULATOR = ZENTAVO_BINARY_ROOT "/tools/zentavohq-agent-sim";

struct SimRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

SimRun simulate(const QStringList& arguments) {
    QProcess process;
    process.start(SIMULATOR, arguments);
    SimRun run;
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
    }
    run.exit_code = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// The received frames of a run, by type, as decoded messages.
std::vector<core::Message> received(const SimRun& run, const std::string& type) {
    std::vector<core::Message> messages;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto frame = line.find(" < ");
        if (frame == std::string::npos)
            continue;
        core::Message message = core::decode(line.substr(frame + 3));
        if (message.type == type)
            messages.push_back(message);
    }
    return messages;
}

std::set<int> welcomed_ids(const SimRun& run) {
    std::set<int> ids;
    for (const core::Message& welcome : received(run, core::WELCOME))
        ids.insert(welcome.payload["pc_id"].get<int>());
    return ids;
}

// The headless hub on loopback and free ports, in a folder of its own.
class Hub {
public:
    Hub() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZENTAVOHQ_HUB_HOST", "127.0.0.1");
        environment.insert("ZENTAVOHQ_HUB_TCP_PORT", "0");
        environment.insert("ZENTAVOHQ_HUB_UDP_PORT", "0");
        environment.insert("ZENTAVOHQ_ADMIN_PASSWORD", "not-used-here");
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(dir_.path());
        process_.start(ZENTAVO_BINARY_ROOT "/zentavohq-hub", {});
        const std::regex serving("agents on 127\\.0\\.0\\.1:(\\d+), discovery on UDP port (\\d+)");
        while (process_.canReadLine() || process_.waitForReadyRead(5000)) {
            std::smatch match;
            const std::string line = process_.readLine().toStdString();
            if (std::regex_search(line, match, serving)) {
                tcp_port = QString::fromStdString(match[1]);
                udp_port = QString::fromStdString(match[2]);
                return;
            }
        }
    }
    ~Hub() {
        process_.terminate();
        process_.waitForFinished(5000);
    }

    QString tcp_port;
    QString udp_port;

private:
    TempDir dir_;
    QProcess process_;
};

TEST(AgentSim, HelpExplainsTheOptions) {
    const SimRun run = simulate({"--help"});
    EXPECT_EQ(run.exit_code, 0);
    for (const char* option : {"--pcs", "--seed", "--host", "--port", "--discover",
                               "--request-extend", "--every", "--bypass-every", "--duration"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

TEST(AgentSim, BadOptionFailsWithAMessage) {
    for (const QStringList& arguments :
         {QStringList{"--pcs", "0"}, QStringList{"--pcs", "many"}, QStringList{"--port", "70000"},
          QStringList{"--request-extend", "30", "--every", "0"}, QStringList{"--frobnicate"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const SimRun run = simulate(arguments);
        EXPECT_NE(run.exit_code, 0);
        EXPECT_FALSE(run.err.empty());
    }
}

TEST(AgentSim, FindsTheHubByDiscoveryAndKeepsItsPcsAcrossRuns) {
    Hub hub;
    ASSERT_FALSE(hub.tcp_port.isEmpty());
    const QStringList discover = {"--discover", "127.0.0.1",  "--discovery-port",
                                  hub.udp_port, "--duration", "1",
                                  "--pcs",      "3"};

    const SimRun first = simulate(discover + QStringList{"--seed", "7"});
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(welcomed_ids(first), (std::set<int>{1, 2, 3})) << first.out;
    EXPECT_NE(first.err.find("all 3 PCs welcomed after "), std::string::npos) << first.err;

    EXPECT_EQ(welcomed_ids(simulate(discover + QStringList{"--seed", "7"})),
              (std::set<int>{1, 2, 3}))
        << "the same seed must give the same PCs";
    EXPECT_EQ(welcomed_ids(simulate(discover + QStringList{"--seed", "8"})),
              (std::set<int>{4, 5, 6}));
}

TEST(AgentSim, SpeaksTheAgentSideToAGivenHost) {
    Hub hub;
    ASSERT_FALSE(hub.tcp_port.isEmpty());
    const SimRun run = simulate({"--host", "127.0.0.1", "--port", hub.tcp_port, "--pcs", "2",
                                 "--echo-sent", "--request-extend", "15", "--every", "1",
                                 "--bypass-every", "1", "--duration", "3.5"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(received(run, core::WELCOME).size(), 2u);

    const std::regex hello("SIM1-PC0001 > \\{\"type\":\"HELLO\",\"payload\":\\{"
                           "\"protocol_version\":1,\"zone_secret\":\"\\*{13}\",\"mac\":\"([0-9A-F]"
                           "{2}:){5}[0-9A-F]{2}\",\"hardware_id\":\"[0-9a-f]{16}\",\"hostname\":"
                           "\"SIM1-PC0001\"\\}\\}");
    EXPECT_TRUE(std::regex_search(run.out, hello)) << run.out;
    for (const char* sent :
         {"SIM1-PC0002 > {\"type\":\"HEARTBEAT\",\"payload\":{}}",
          "SIM1-PC0001 > {\"type\":\"REQUEST_EXTEND\",\"payload\":{\"minutes\":15}}",
          "SIM1-PC0002 > {\"type\":\"BYPASS_USED\",\"payload\":{\"by\":"})
        EXPECT_NE(run.out.find(sent), std::string::npos) << sent;
}

} // namespace
} // namespace zentavo::testing
