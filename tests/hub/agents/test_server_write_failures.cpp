#include "hub/agent_client.h"
#include "hub/agents/agent_server.h"
#include "hub/store/database.h"
#include "support/temp_dir.h"
#include "support/write_faults.h"

#include <gtest/gtest.h>
#include <string>

namespace zentavo::hub {
namespace {

constexpr const char* KNOWN_MAC = "00:1A:2B:3C:4D:01";
constexpr const char* NEW_MAC = "00:1A:2B:3C:4D:02";

// The agent server on a data file that refuses every write.
class HelloOnRefusingFile : public ::testing::Test {
protected:
    HelloOnRefusingFile() {
        store.resolve_or_create(KNOWN_MAC, "0123456789abcdef", "GAMER-01");
        store.assign_pc_number(1, 4, "Corner");
        server.start();
    }

    testing::WriteFaultsPrepared faults_prepared;
    testing::TempDir dir;
    Database store{dir.file_std("hub.sqlite")};
    std::string secret = (store.ensure_defaults(), store.get_setting("zone_secret", ""));
    AgentServer server{store, secret, "127.0.0.1", 0};
};

// Only the status write, or the refresh of the host name too, fails for a PC that the registry
// already holds: its row is all that WELCOME needs.
TEST_F(HelloOnRefusingFile, AKnownPcIsStillWelcomed) {
    const struct {
        const char* name;
        const char* hostname;
    } cases[] = {{"same identity", "GAMER-01"}, {"new host name", "RENAMED"}};
    for (const auto& hello : cases) {
        testing::WriteFaults refusing(dir.path());
        core::Payload payload = testing::hello_payload(KNOWN_MAC, secret);
        payload["hostname"] = hello.hostname;
        testing::AgentClient agent(server.bound_port());
        const std::string line = agent.hello(payload);
        ASSERT_FALSE(line.empty()) << hello.name << ": no WELCOME";
        const core::Message welcome = core::decode(line);
        EXPECT_EQ(welcome.type, core::WELCOME) << hello.name;
        EXPECT_EQ(welcome.payload["pc_id"], 1) << hello.name;
        EXPECT_EQ(welcome.payload["pc_number"], 4) << hello.name;
        EXPECT_EQ(server.connections().count(1), 1u) << hello.name;
        EXPECT_TRUE(agent.is_open()) << hello.name;
        EXPECT_GT(refusing.refused(), 0) << hello.name;
        agent.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.connections().empty(); }, 3000))
            << hello.name << ": a refused offline write kept the PC online";
    }
    // What the file holds is what it held before.
    EXPECT_EQ(store.get_pc(1)->hostname, "GAMER-01");
    EXPECT_EQ(store.get_pc(1)->status, "offline");
}

TEST_F(HelloOnRefusingFile, ANewPcThatCannotBeStoredIsRefused) {
    testing::WriteFaults refusing(dir.path());
    testing::AgentClient agent(server.bound_port());
    agent.send(core::HELLO, testing::hello_payload(NEW_MAC, secret));
    EXPECT_TRUE(agent.wait_closed());
    EXPECT_EQ(agent.unread(), "");
    EXPECT_TRUE(server.connections().empty());
    EXPECT_EQ(store.get_pc_by_mac(NEW_MAC), std::nullopt);
}

} // namespace
} // namespace zentavo::hub
