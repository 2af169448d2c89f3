// Actions from a browser while the data file refuses writes: a clear 503 with the store's
// reason, nothing stored halfway and no command to the agent for a change that was not kept.
#include "support/write_faults.h"
#include "web_harness.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace zentavo;
using namespace zentavo::testing;

namespace {

// Compared as part of the exact JSON body, so it must hold no character that JSON would escape.
const std::string FULL_TEXT = "the hub cannot write its data file: database or disk is full";

const char* const START = R"({"action":"start","minutes":60,"rate_pkr":100})";
const char* const LOCK = R"({"action":"lock"})";

struct ActionCase {
    const char* name;
    const char* body;
    std::vector<const char*> before; // actions done while the file still took writes
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// ActionCase; failures then show the case's name.
void PrintTo(const ActionCase& action, std::ostream* out) {
    *out << action.name;
}

// Members are built in the order declared, and each relies on earlier ones: the cookie and agent
// need the hub, and pc needs the agent. They are destroyed in reverse, so the agent goes before
// the hub.
class WebOnRefusingFile : public ::testing::TestWithParam<ActionCase> {
protected:
    WriteFaultsPrepared faults_prepared;
    WebHub hub;
    std::string cookie = hub.login();
    std::unique_ptr<TestAgent> agent = hub.connect("aa:bb:cc:00:00:01");
    std::int64_t pc = agent->pc_id();

    HttpReply act(const std::string& body) {
        return hub.post("/api/pc/" + std::to_string(pc) + "/action", body, cookie);
    }
};

TEST_P(WebOnRefusingFile, AnswersServiceUnavailableWithTheReasonAndSendsNothing) {
    for (const char* earlier : GetParam().before) {
        ASSERT_EQ(act(earlier).status, 200) << earlier;
        // Takes the frame of each earlier action off the connection; left unread, it would be
        // mistaken for a command sent during the failure.
        ASSERT_NE(agent->next_frame().type, "NONE") << earlier;
    }
    const auto session_before = hub.store.get_active_session(pc);
    // In the Start case there is no session yet, so there is no id to ask for and the total stands
    // at 0.
    const auto extension_minutes_before =
        session_before ? hub.store.total_extension_minutes(session_before->id) : 0;
    const std::string status_before = hub.store.get_pc(pc)->status;
    {
        // Writes are refused until this block ends, so the earlier actions are stored normally and
        // the last request can succeed.
        WriteFaults refusing(hub.dir.path());
        const HttpReply reply = act(GetParam().body);
        EXPECT_EQ(reply.status, 503) << reply.body;
        EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
        EXPECT_EQ(reply.body, R"({"error":")" + FULL_TEXT + "\"}");
        EXPECT_FALSE(reply.closed);
        EXPECT_TRUE(nothing_sent_before_marker(hub, *agent));
    }
    // Compares whole optionals: for Start both must be empty, for the others the session must be
    // unchanged.
    EXPECT_EQ(hub.store.get_active_session(pc), session_before);
    if (session_before) {
        EXPECT_EQ(hub.store.total_extension_minutes(session_before->id), extension_minutes_before);
    }
    EXPECT_EQ(hub.store.get_pc(pc)->status, status_before);

    // Once the file takes writes again, the same action goes through.
    EXPECT_EQ(act(GetParam().body).status, 200);
}

// Each case lists the steps that make its action valid, such as start and lock before unlock, so a
// refusal can only come from the file.
INSTANTIATE_TEST_SUITE_P(
    Actions, WebOnRefusingFile,
    ::testing::Values(ActionCase{"Start", START, {}},
                      ActionCase{"Extend", R"({"action":"extend","minutes":15})", {START}},
                      ActionCase{"End", R"({"action":"end"})", {START}},
                      ActionCase{"Lock", LOCK, {START}},
                      ActionCase{"Unlock", R"({"action":"unlock"})", {START, LOCK}}),
    [](const auto& info) { return std::string(info.param.name); });

// A login is kept only with its audit row: on a refusing file the browser gets the store's
// reason and no session, and a wrong password is still just refused.
TEST(WebLoginOnRefusingFile, HandsOutNoSessionWithoutItsRow) {
    WriteFaultsPrepared faults_prepared;
    WebHub hub;
    const std::size_t rows = hub.store.list_audit(-1).size();
    {
        WriteFaults refusing(hub.dir.path());
        const HttpReply accepted =
            hub.post("/api/login",
                     R"({"user":"admin","password":")" + std::string(OPERATOR_PASSWORD) + "\"}");
        EXPECT_EQ(accepted.status, 503) << accepted.body;
        EXPECT_EQ(accepted.body, R"({"error":")" + FULL_TEXT + "\"}");
        EXPECT_EQ(accepted.header("set-cookie"), "");
        const HttpReply wrong =
            hub.post("/api/login", R"({"user":"admin","password":"not-the-password"})");
        EXPECT_EQ(wrong.status, 401) << wrong.body;
    }
    EXPECT_EQ(hub.store.list_audit(-1).size(), rows);
    EXPECT_NE(hub.login(), "");
}

} // namespace
