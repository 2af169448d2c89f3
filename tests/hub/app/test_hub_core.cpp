/*
 * Boots the hub's core inside the test process, on loopback with ports the system picks, and
 * checks it from the outside. An agent connects over a real socket, a tick takes a reading of the
 * PCs, and that reading is handed to the event log, which prints only changes. Server, engine and
 * agent share the test's event loop, so they make progress only while a wait runs it. Further
 * tests cover the separate start of the web companion and a boot that fails.
 */
#include "core/constants.h"
#include "core/protocol.h"
#include "hub/agent_client.h"
#include "hub/app/event_log.h"
#include "hub/app/hub_core.h"
#include "hub/app/hub_tick.h"
#include "support/temp_dir.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace zentavo::app {
namespace {

using testing::AgentClient;
using testing::hello_payload;

constexpr const char* MAC = "00:1A:2B:3C:4D:5E";

// A loopback port nothing listens on just now.
int free_port() {
    // The probe stops listening when it goes out of scope, which frees the port for the caller;
    // until the caller binds it, another program could take it.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

// The tick's next reading, taken now.
TickReading tick_now(HubTick& tick) {
    // The spy has to be connected before tick() runs, or the signal would be missed. On no signal
    // the check fails and an empty reading is returned, so that first() is not called on an empty
    // list.
    QSignalSpy ticked(&tick, &HubTick::ticked);
    tick.tick();
    EXPECT_EQ(ticked.size(), 1);
    return ticked.isEmpty() ? TickReading{} : ticked.first().first().value<TickReading>();
}

// Drops the date and the time by cutting after the second space: in "2030-01-02 03:04:05 PC: agent
// connected" the spaces are at 10 and 19, so the text starts at 20.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::istringstream in(text); std::getline(in, line);)
        lines.push_back(line.substr(line.find(' ', line.find(' ') + 1) + 1)); // after the time
    return lines;
}

struct BootedCore : ::testing::Test {
    // Declared before the core so that it is destroyed after it: the database is closed by the
    // time its folder goes.
    testing::TempDir dir;
    std::unique_ptr<HubCore> core = boot_core(
        {.db_path = dir.file_std("hub.sqlite"), .host = "127.0.0.1", .tcp_port = 0, .udp_port = 0});
};

TEST_F(BootedCore, AgentsReachTheEngineAndEveryTickSeesThemComeAndGo) {
    EXPECT_EQ(core->server_address,
              QStringLiteral("127.0.0.1:%1").arg(core->runtime.server->bound_port()));
    HubTick tick(*core);
    std::ostringstream said;
    EventLog log(*core->runtime.store, said);

    {
        // The agent lives only in this block; its destructor closes the socket, which is the
        // disconnect that the second half of the test looks for.
        AgentClient agent(core->runtime.server->bound_port());
        const std::string secret = core->runtime.store->get_setting("zone_secret", "");
        ASSERT_EQ(core::decode(agent.hello(hello_payload(MAC, secret))).type, core::WELCOME);
        const TickReading online = tick_now(tick);
        ASSERT_TRUE(online.tiles_read);
        ASSERT_EQ(online.tiles.size(), 1u);
        EXPECT_TRUE(online.tiles[0].connected);
        EXPECT_EQ(online.summary.online, 1);
        EXPECT_FALSE(online.write_failure);
        log.note_connections(online.tiles);
        log.note_connections(online.tiles); // no change, no line

        // The engine answers the agent: a session started for it reaches the agent's socket.
        core->engine->start_session(online.tiles[0].pc_id,
                                    {.mode = core::MODE_RATE, .minutes = 30, .rate_pkr = 120});
        EXPECT_EQ(core::decode(agent.next_line()).type, core::START_SESSION);
    }
    // The server learns of the closed socket through the event loop. Without this wait the next
    // tick could still count the agent as online.
    ASSERT_TRUE(QTest::qWaitFor([&] { return core->runtime.server->connections().empty(); }, 3000));
    const TickReading away = tick_now(tick);
    EXPECT_EQ(away.summary.online, 0);
    log.note_connections(away.tiles);

    // The store is new and one agent has joined, so its PC has id 1.
    const std::string host = core->runtime.store->get_pc(1)->hostname;
    EXPECT_EQ(lines_of(said.str()), (std::vector<std::string>{host + ": agent connected",
                                                              host + ": agent disconnected"}));
}

TEST_F(BootedCore, TheWebCompanionComesLastAndNamesTheBoundHost) {
    EXPECT_FALSE(core->web) << "the companion waits for start_web";
    const int port = free_port();
    // The setting must be stored before start_web, which takes its port from there.
    core->runtime.store->set_setting("web_port", std::to_string(port));
    std::ostringstream said;
    start_web(*core, said);
    ASSERT_TRUE(core->web);
    EXPECT_EQ(core->web->port, port);
    EXPECT_EQ(core->web->url, "http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(said.str(), "") << "nothing to say on the preferred port";
}

TEST(BootCore, AFailedStepIsNamedAndNothingKeepsRunning) {
    testing::TempDir dir;
    // Keeps listening until the test ends, so the port stays taken during the first boot; the
    // second boot asks for port 0 and does not meet it.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    try {
        boot_core({.db_path = dir.file_std("hub.sqlite"),
                   .host = "127.0.0.1",
                   .tcp_port = taken.serverPort(),
                   .udp_port = 0});
        ADD_FAILURE() << "the start went on with the agent port taken";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("cannot listen for agents on 127.0.0.1:", 0), 0u)
            << error.what();
    }
    // The store was closed with the failed start: a new one opens the same file at once.
    EXPECT_NO_THROW(boot_core({.db_path = dir.file_std("hub.sqlite"),
                               .host = "127.0.0.1",
                               .tcp_port = 0,
                               .udp_port = 0}));
}

} // namespace
} // namespace zentavo::app
