/*
 * Runs the built agent simulator as a child process and judges it by its exit code, its output and
 * the frames it sends. For ids and message texts it talks to a real hub process, whose ports are
 * read from the hub's output. For timing it talks to a recorder inside the test, which needs this
 * thread's event loop and so has its own way of running the simulator. In the simulator's output "
 * < " marks a received frame and " > " a sent one, and the helpers cut the lines at these marks.
 */
#include "core/protocol.h"
#include "support/temp_dir.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zentavo::testing {
namespace {

// The path is joined by literal concatenation, so the macro must expand to a string literal.
const QString SIMULATOR = ZENTAVO_BINARY_ROOT "/tools/zentavohq-agent-sim";

struct SimRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Blocks without running this thread's event loop, so whatever the simulator talks to must live in
// another process. simulate_against() is for a peer on this thread.
SimRun simulate(const QStringList& arguments) {
    QProcess process;
    process.start(SIMULATOR, arguments);
    SimRun run;
    // A simulator that hangs is killed after 15 s and waited for, so that what it printed until
    // then can still be read below.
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
        // In "SIM1-PC0001 < {...}" the mark is found at 11 and the JSON starts at 14. Lines
        // without the mark, such as those of sent frames, are skipped.
        const auto frame = line.find(" < ");
        if (frame == std::string::npos)
            continue;
        core::Message message = core::decode(line.substr(frame + 3));
        if (message.type == type)
            messages.push_back(message);
    }
    return messages;
}

// A set drops order and repeats: {1, 2, 3} tells which ids were given, not which PC got which.
std::set<int> welcomed_ids(const SimRun& run) {
    std::set<int> ids;
    for (const core::Message& welcome : received(run, core::WELCOME))
        ids.insert(welcome.payload["pc_id"].get<int>());
    return ids;
}

// The headless hub on loopback and free ports, in a folder of its own.
class Hub {
public:
    // Returns as soon as the hub reports its ports. If it exits or stays silent, the ports remain
    // empty, which the tests assert against before they go on.
    Hub() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZENTAVOHQ_HUB_HOST", "127.0.0.1");
        // Port 0 lets the system choose a free port, so a hub already running on the machine does
        // not get in the way.
        environment.insert("ZENTAVOHQ_HUB_TCP_PORT", "0");
        environment.insert("ZENTAVOHQ_HUB_UDP_PORT", "0");
        environment.insert("ZENTAVOHQ_ADMIN_PASSWORD", "not-used-here");
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(dir_.path());
        process_.start(ZENTAVO_BINARY_ROOT "/zentavohq-hub", {});
        // Depends on the exact wording of the hub's line; the two groups are the TCP and the UDP
        // port.
        const std::regex serving("agents on 127\\.0\\.0\\.1:(\\d+), discovery on UDP port (\\d+)");
        // Lines already buffered are taken first, because waiting for more would miss them. The 5
        // s limit each wait, not the whole start.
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
    // Declared before the process so that it is destroyed after it: the folder is removed once the
    // hub no longer runs in it.
    TempDir dir_;
    QProcess process_;
};

// A stand-in for the hub on a free loopback port that answers nothing and notes, on one clock,
// when each simulated PC's HELLO and first HEARTBEAT arrive.
class ArrivalRecorder {
public:
    ArrivalRecorder() {
        listener_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener_, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = listener_.nextPendingConnection()) {
                // Each connection has its own buffer and name, shared with its handler and living
                // as long as that does. The buffer must outlast a single read, as a frame may
                // arrive in pieces.
                auto buffer = std::make_shared<core::FrameBuffer>();
                auto hostname = std::make_shared<std::string>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [=, this] {
                    const QByteArray bytes = socket->readAll();
                    for (const core::Message& message :
                         buffer->feed(std::string_view(bytes.constData(), bytes.size()))) {
                        // A heartbeat has an empty payload, so the name from the HELLO on the same
                        // connection is kept to tell whose it is.
                        if (message.type == core::HELLO) {
                            *hostname = message.payload["hostname"].get<std::string>();
                            hello_ms_[*hostname] = clock_.elapsed();
                        } else if (message.type == core::HEARTBEAT) {
                            // try_emplace leaves an existing entry alone, so later heartbeats do
                            // not move the first one.
                            first_heartbeat_ms_.try_emplace(*hostname, clock_.elapsed());
                        }
                    }
                });
            }
        });
        clock_.start();
    }

    QString port() const { return QString::number(listener_.serverPort()); }

    // For each PC that heartbeat: the time from its HELLO to its first HEARTBEAT, in 0.5 s
    // buckets of the 3 s period.
    std::set<qint64> first_heartbeat_buckets() const {
        std::set<qint64> buckets;
        for (const auto& [hostname, heartbeat_ms] : first_heartbeat_ms_)
            buckets.insert(std::min<qint64>((heartbeat_ms - hello_ms_.at(hostname)) / 500, 5));
        return buckets;
    }
    std::size_t heartbeating_pcs() const { return first_heartbeat_ms_.size(); }

private:
    QTcpServer listener_;
    QElapsedTimer clock_;
    std::map<std::string, qint64> hello_ms_;
    std::map<std::string, qint64> first_heartbeat_ms_;
};

// Runs the simulator while this thread's event loop serves the recorder.
void simulate_against(const ArrivalRecorder& recorder, const QStringList& arguments) {
    QProcess process;
    process.start(SIMULATOR,
                  QStringList{"--host", "127.0.0.1", "--port", recorder.port()} + arguments);
    // Waiting this way keeps the event loop turning; with waitForFinished() the recorder would
    // accept no connection until the simulator had gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Real agents start at different times and heartbeat on their own clocks, so their heartbeats
// reach the hub spread over the period; the lockstep option keeps every PC in one instant. The
// PCs connect together, so a shared instant shows as one bucket of the period for all of them.
TEST(AgentSim, HeartbeatsSpreadOverThePeriodUnlessInLockstep) {
    constexpr int PCS = 30;
    const struct {
        QStringList arguments;
        bool spread;
    } cases[] = {{{}, true}, {{"--lockstep"}, false}};
    for (const auto& [arguments, spread] : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        ArrivalRecorder recorder;
        // 4.5 s leave room for a full 3 s period after the PCs have connected.
        simulate_against(
            recorder, arguments + QStringList{"--pcs", QString::number(PCS), "--duration", "4.5"});
        ASSERT_EQ(recorder.heartbeating_pcs(), static_cast<std::size_t>(PCS));
        const std::set<qint64> buckets = recorder.first_heartbeat_buckets();
        // Spread evenly, 30 PCs would put five in each of the six buckets, so four filled buckets
        // leave room for chance. In lockstep two are allowed, because one instant can straddle an
        // edge: 1490 ms and 1510 ms fall in buckets 2 and 3.
        if (spread)
            EXPECT_GE(buckets.size(), 4u) << "the first heartbeats came together";
        else
            EXPECT_LE(buckets.size(), 2u) << "the first heartbeats did not come together";
    }
}

TEST(AgentSim, HelpExplainsTheOptions) {
    const SimRun run = simulate({"--help"});
    EXPECT_EQ(run.exit_code, 0);
    // Checks that each option is named on standard output, not how it is explained.
    for (const char* option :
         {"--pcs", "--seed", "--first-pc", "--host", "--port", "--discover", "--request-extend",
          "--every", "--bypass-every", "--duration", "--lockstep"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

TEST(AgentSim, BadOptionFailsWithAMessage) {
    // The cases are a count of zero, a count that is no number, a port above 65535, an interval of
    // zero, a first PC of zero and an unknown option. The message must come on standard error.
    for (const QStringList& arguments :
         {QStringList{"--pcs", "0"}, QStringList{"--pcs", "many"}, QStringList{"--port", "70000"},
          QStringList{"--request-extend", "30", "--every", "0"}, QStringList{"--first-pc", "0"},
          QStringList{"--frobnicate"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const SimRun run = simulate(arguments);
        EXPECT_NE(run.exit_code, 0);
        EXPECT_FALSE(run.err.empty());
    }
}

TEST(AgentSim, FindsTheHubByDiscoveryAndKeepsItsPcsAcrossRuns) {
    Hub hub;
    ASSERT_FALSE(hub.tcp_port.isEmpty());
    // Only the UDP port is passed, so a welcome proves that the simulator learned the TCP port by
    // discovery.
    const QStringList discover = {"--discover", "127.0.0.1",  "--discovery-port",
                                  hub.udp_port, "--duration", "1",
                                  "--pcs",      "3"};

    const SimRun first = simulate(discover + QStringList{"--seed", "7"});
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(welcomed_ids(first), (std::set<int>{1, 2, 3})) << first.out;
    EXPECT_NE(first.err.find("all 3 PCs welcomed after "), std::string::npos) << first.err;

    // Had the hub taken these for new PCs, they would have got 4 to 6. That seed 8 gets those ids
    // next shows that the repeat used up none.
    EXPECT_EQ(welcomed_ids(simulate(discover + QStringList{"--seed", "7"})),
              (std::set<int>{1, 2, 3}))
        << "the same seed must give the same PCs";
    EXPECT_EQ(welcomed_ids(simulate(discover + QStringList{"--seed", "8"})),
              (std::set<int>{4, 5, 6}));
}

// The id the hub welcomed each simulated PC with, by host name.
std::map<std::string, int> welcomed_by_host(const SimRun& run) {
    std::map<std::string, int> ids;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto frame = line.find(" < ");
        if (frame == std::string::npos)
            continue;
        const core::Message message = core::decode(line.substr(frame + 3));
        if (message.type == core::WELCOME)
            ids[line.substr(0, frame)] = message.payload["pc_id"].get<int>();
    }
    return ids;
}

// Several simulator processes share the work of one large zone: a range of PCs from --first-pc
// is those same PCs of a run that starts at 1. The hub numbers new PCs in the order their HELLOs
// arrive, which the simulator does not fix (on Windows the later PCs often come first).
TEST(AgentSim, FirstPcSelectsARangeOfTheSameZone) {
    Hub hub;
    ASSERT_FALSE(hub.tcp_port.isEmpty());
    const QStringList to_hub = {"--host", "127.0.0.1", "--port", hub.tcp_port, "--duration", "1"};
    // Not const, because the lookups by name below use operator[]. A missing name would give 0
    // there and fail the comparison.
    std::map<std::string, int> first =
        welcomed_by_host(simulate(to_hub + QStringList{"--pcs", "4"}));
    ASSERT_EQ(first.size(), 4u);
    // Three PCs from number 3 are 3, 4 and 5. Two of them are known from the first run, so just
    // one is new and must get id 5, whatever order they arrive in.
    const SimRun range = simulate(to_hub + QStringList{"--pcs", "3", "--first-pc", "3"});
    const std::map<std::string, int> again = welcomed_by_host(range);
    EXPECT_EQ(again, (std::map<std::string, int>{{"SIM1-PC0003", first["SIM1-PC0003"]},
                                                 {"SIM1-PC0004", first["SIM1-PC0004"]},
                                                 {"SIM1-PC0005", 5}}))
        << range.out;
}

TEST(AgentSim, SpeaksTheAgentSideToAGivenHost) {
    Hub hub;
    ASSERT_FALSE(hub.tcp_port.isEmpty());
    // The checks below read sent frames, so the simulator is told to echo them. 3.5 s are enough
    // for the first heartbeat of a 3 s period and for several of the one-second requests.
    const SimRun run = simulate({"--host", "127.0.0.1", "--port", hub.tcp_port, "--pcs", "2",
                                 "--echo-sent", "--request-extend", "15", "--every", "1",
                                 "--bypass-every", "1", "--duration", "3.5"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(received(run, core::WELCOME).size(), 2u);

    // The secret must appear as exactly 13 asterisks, so its text stays out of the output. The MAC
    // has upper-case and the hardware id lower-case hex digits.
    const std::regex hello("SIM1-PC0001 > \\{\"type\":\"HELLO\",\"payload\":\\{"
                           "\"protocol_version\":1,\"zone_secret\":\"\\*{13}\",\"mac\":\"([0-9A-F]"
                           "{2}:){5}[0-9A-F]{2}\",\"hardware_id\":\"[0-9a-f]{16}\",\"hostname\":"
                           "\"SIM1-PC0001\"\\}\\}");
    EXPECT_TRUE(std::regex_search(run.out, hello)) << run.out;
    // The bypass frame is matched only up to the start of its "by" value; the other two are
    // matched whole.
    for (const char* sent :
         {"SIM1-PC0002 > {\"type\":\"HEARTBEAT\",\"payload\":{}}",
          "SIM1-PC0001 > {\"type\":\"REQUEST_EXTEND\",\"payload\":{\"minutes\":15}}",
          "SIM1-PC0002 > {\"type\":\"BYPASS_USED\",\"payload\":{\"by\":"})
        EXPECT_NE(run.out.find(sent), std::string::npos) << sent;
}

} // namespace
} // namespace zentavo::testing
