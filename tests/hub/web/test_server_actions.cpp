// The JSON API behind the token: the state list, the package list and every action's answer and
// error text, with a real engine and a real agent on loopback.
#include "core/formatting.h"
#include "hub/web/api.h"
#include "web_harness.h"

#include <gtest/gtest.h>

using namespace zentavo;
using namespace zentavo::testing;

namespace {

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// Gives each test a fresh hub, a logged-in cookie and one connected agent. The order of the
// members matters: they are initialised from top to bottom, each from those above it, and
// destroyed in reverse, so the agent goes before the hub it is connected to.
class WebActions : public ::testing::Test {
protected:
    WebHub hub;
    std::string cookie = hub.login();
    std::unique_ptr<TestAgent> agent = hub.connect("aa:bb:cc:00:00:01");
    std::int64_t pc = agent->pc_id();

    // A pc_id of 0 stands for the fixture's own PC, so 0 itself cannot be addressed this way;
    // act_on can send it as text.
    HttpReply act(const std::string& body, std::int64_t pc_id = 0) {
        return hub.post("/api/pc/" + std::to_string(pc_id ? pc_id : pc) + "/action", body, cookie);
    }
    // Takes the id as raw text, so that a path with something other than a number can be sent.
    HttpReply act_on(const std::string& id_text, const std::string& body) {
        return hub.post("/api/pc/" + id_text + "/action", body, cookie);
    }
    // The currency is set through a free function and not on the hub, so it would outlast the test
    // that changes it. Putting PKR back keeps the "Rs" other tests expect.
    void TearDown() override { core::set_currency("PKR"); }
};

} // namespace

TEST_F(WebActions, State_ListsEveryTileWithItsMembersInOrder) {
    const hub::PC offline = hub.store.resolve_or_create("aa:bb:cc:00:00:02", "hw", "host");
    // A number makes the PC registered. Its empty name stays "" in the answer, while the
    // unnumbered PC has null for both number and name and is labelled by its id, with a "#".
    hub.store.assign_pc_number(offline.id, 7, "");
    const HttpReply reply = hub.get("/api/state", cookie);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
    // The numbered PC comes first; an empty name falls back to the number.
    EXPECT_EQ(reply.body,
              "[{\"pc_id\":" + std::to_string(offline.id) +
                  ",\"number\":7,\"name\":\"\",\"label\":\"PC 7\",\"status\":\"offline\","
                  "\"remaining_seconds\":0,\"cost_pkr\":0,\"rate_pkr\":100,\"progress\":0.0,"
                  "\"currency\":\"Rs\",\"connected\":false,\"registered\":true,\"mode\":null,"
                  "\"connection_lost\":false,\"operator_locked\":false,"
                  "\"time_up\":false,\"error\":null,\"package_name\":null,\"prepaid_pkr\":null,"
                  "\"started_at\":null,\"request_minutes\":null,\"requested_at\":null},"
                  "{\"pc_id\":" +
                  std::to_string(pc) + ",\"number\":null,\"name\":null,\"label\":\"PC #" +
                  std::to_string(pc) +
                  "\",\"status\":\"idle\",\"remaining_seconds\":0,\"cost_pkr\":0,\"rate_pkr\":100,"
                  "\"progress\":0.0,\"currency\":\"Rs\",\"connected\":true,\"registered\":false,"
                  "\"mode\":null,\"connection_lost\":false,\"operator_locked\":false,"
                  "\"time_up\":false,\"error\":null,\"package_name\":null,\"prepaid_pkr\":null,"
                  "\"started_at\":null,\"request_minutes\":null,\"requested_at\":null}]");
}

TEST_F(WebActions, State_TellsTheSessionsTermsAndThePendingRequest) {
    // The half second shows that started_at is cut to whole seconds.
    hub.now = T0 + 0.5;
    // 90 is paid for an hour that costs 100 at this rate, so prepaid_pkr below can only be the
    // amount paid and not one worked out from minutes and rate.
    ASSERT_EQ(
        act(R"({"action":"start","mode":"prepaid","minutes":60,"rate_pkr":100,"prepaid_amount":90})")
            .status,
        200);
    hub.now = T0 + 300;
    agent->send(core::REQUEST_EXTEND, {{"minutes", 30}});
    // The request travels over a real socket, so the engine learns of it only while the event loop
    // runs. Reading the state without this wait could miss it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return hub.engine.pending_requests().contains(pc); }, WAIT_MS));
    const web::Json tile = web::Json::parse(hub.get("/api/state", cookie).body).at(0);
    EXPECT_EQ(tile["mode"], "prepaid");
    EXPECT_EQ(tile["package_name"], nullptr);
    EXPECT_EQ(tile["prepaid_pkr"], 90);
    EXPECT_EQ(tile["started_at"], std::int64_t(T0));
    EXPECT_EQ(tile["request_minutes"], 30);
    EXPECT_EQ(tile["requested_at"], std::int64_t(T0) + 300);
}

// A row no bill can be made of used to turn every state answer into a 500, so that no session
// on any PC could be seen or ended from a phone.
TEST_F(WebActions, State_AnUnpriceableRowShowsItsReasonAndTheRestGoOn) {
    // A healthy session on the fixture's PC, to show that the bad row beside it does not disturb
    // its tile.
    ASSERT_EQ(act(R"({"action":"start","minutes":60,"rate_pkr":120})").status, 200);
    const hub::PC away = hub.store.resolve_or_create("aa:bb:cc:00:00:03", "hw", "host");
    // Written straight to the store, because the start action refuses a negative rate and could
    // not create this row.
    hub.store.create_session(away.id, "rate", hub.now, 60, -500);
    hub.now += 30 * 60;

    const HttpReply reply = hub.get("/api/state", cookie);
    ASSERT_EQ(reply.status, 200);
    web::Json bad;
    web::Json good;
    // The conditional picks the variable to assign to, so the tiles are told apart by id and their
    // order does not matter.
    for (const web::Json& tile : web::Json::parse(reply.body))
        (tile["pc_id"] == away.id ? bad : good) = tile;
    EXPECT_EQ(bad["error"], "rate must be a whole number from 0 to 1000000, got -500");
    EXPECT_EQ(bad["cost_pkr"], 0);
    EXPECT_EQ(bad["mode"], "rate");
    // The session is open but its PC has no agent, which is what the tile reports as a lost
    // connection.
    EXPECT_EQ(bad["connection_lost"], true);
    EXPECT_EQ(good["error"], nullptr);
    // Half an hour at 120 per hour is 60.
    EXPECT_EQ(good["cost_pkr"], 60);
    EXPECT_EQ(good["connection_lost"], false);

    // The unpriceable session can still be ended. It settles at 0 with a note giving text for the
    // operator, and the row is closed, so the PC is not stuck with it.
    const web::Json settled = web::Json::parse(act(R"({"action":"end"})", away.id).body);
    EXPECT_EQ(settled["amount_pkr"], 0);
    EXPECT_TRUE(settled["note"].is_string()) << settled.dump();
    EXPECT_FALSE(hub.store.get_active_session(away.id));
}

TEST_F(WebActions, State_RunningSessionAndCurrencyChange) {
    ASSERT_EQ(act(R"({"action":"start","minutes":60,"rate_pkr":120})").status, 200);
    // 1200.7 s of 3600 s have passed. At 120 per hour that is 40.02, shown as 40, and the share
    // used is 0.33353, rounded to three places as 0.334.
    hub.now += 20 * 60 + 0.7;
    auto tiles = web::Json::parse(hub.get("/api/state", cookie).body);
    EXPECT_EQ(tiles[0]["status"], "active");
    EXPECT_EQ(tiles[0]["remaining_seconds"], 40 * 60 - 1); // 2399.3 s truncated
    EXPECT_EQ(tiles[0]["cost_pkr"], 40);
    EXPECT_EQ(tiles[0]["rate_pkr"], 120);
    EXPECT_EQ(tiles[0]["progress"], 0.334);
    // The running server picks up the new currency with the next state answer, without a restart.
    core::set_currency("USD");
    tiles = web::Json::parse(hub.get("/api/state", cookie).body);
    EXPECT_EQ(tiles[0]["currency"], "$");
}

TEST_F(WebActions, Start_WithoutModeIsARateSessionAndReachesTheAgent) {
    const HttpReply reply = act(R"({"action":"start","minutes":60,"rate_pkr":100})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"ok":true})");
    const core::Message frame = agent->next_frame();
    EXPECT_EQ(frame.type, core::START_SESSION);
    // The agent gets the length in seconds (60 minutes are 3600) along with the terms. Comparing
    // the dump also rules out extra members in the frame.
    EXPECT_EQ(frame.payload.dump(),
              R"({"seconds":3600,"minutes":60,"mode":"rate","rate_pkr":100})");
    // An ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(hub.store.get_active_session(pc));
    EXPECT_EQ(hub.store.get_active_session(pc)->mode, "rate");
}

TEST_F(WebActions, Start_PackageAndPrepaid) {
    const hub::Package package = hub.store.create_package("Two hours", 120, 250);
    // No minutes are sent: for a package start the package id takes their place, while the rate is
    // still passed along.
    EXPECT_EQ(act(R"({"action":"start","mode":"package","package_id":)" +
                  std::to_string(package.id) + R"(,"rate_pkr":100})")
                  .status,
              200);
    EXPECT_EQ(hub.store.get_active_session(pc)->package_price, 250);
    // The clock has not moved since the start, yet the full package price is due. Ending the
    // session also frees the PC for the prepaid start that follows.
    EXPECT_EQ(web::Json::parse(act(R"({"action":"end"})").body)["amount_pkr"], 250);

    EXPECT_EQ(
        act(R"({"action":"start","mode":"prepaid","minutes":90,"rate_pkr":100,"prepaid_amount":150})")
            .status,
        200);
    EXPECT_EQ(hub.store.get_active_session(pc)->prepaid_amount, 150);
    EXPECT_EQ(hub.store.get_active_session(pc)->planned_minutes, 90);
}

TEST_F(WebActions, Errors_AnsweredAs400WithTheirTexts) {
    const std::unique_ptr<TestAgent> busy = hub.connect("aa:bb:cc:00:00:09");
    const std::int64_t other = busy->pc_id();
    ASSERT_EQ(act(R"({"action":"start","minutes":30,"rate_pkr":100})", other).status, 200);
    const struct {
        std::string id;
        std::string body;
        std::string error;
    } cases[] = {
        {"", R"({"action":"start","minutes":30})", "'rate_pkr'"},
        {"", R"({"action":"start","rate_pkr":100})", "'minutes'"},
        {"", R"({"action":"start","mode":"package","rate_pkr":100})", "'package_id'"},
        {"", R"({"action":"start","mode":"package","package_id":999,"rate_pkr":100})",
         "Package 999 is not available"},
        {"", R"({"action":"start","mode":"prepaid","minutes":30,"rate_pkr":100})",
         "'prepaid_amount'"},
        {"", R"({"action":"extend"})", "'minutes'"},
        {"", R"({"action":"start","minutes":"abc","rate_pkr":100})",
         R"(minutes must be a whole number, got "abc")"},
        {"", R"({"action":"start","minutes":"1.5","rate_pkr":100})",
         R"(minutes must be a whole number, got "1.5")"},
        // Exactly one of the three modes; nothing unknown is taken for a rate session.
        {"", R"({"action":"start","mode":"package ","package_id":1,"rate_pkr":100})",
         R"(mode must be "rate", "package" or "prepaid", got "package ")"},
        {"", R"({"action":"start","mode":null,"minutes":30,"rate_pkr":100})",
         R"(mode must be "rate", "package" or "prepaid", got null)"},
        {"", R"({"action":"start","mode":["rate"],"minutes":30,"rate_pkr":100})",
         R"(mode must be "rate", "package" or "prepaid", got ["rate"])"},
        {"", R"({"action":"start","mode":"prepaid\u0000","minutes":30,"rate_pkr":100})",
         R"(mode must be "rate", "package" or "prepaid", got "prepaid\u0000")"},
        // Booleans are never numbers, fractions are not whole, and 2^63 is quoted as sent.
        {"", R"({"action":"start","mode":"package","package_id":true,"rate_pkr":100})",
         "package_id must be a whole number, got true"},
        {"", R"({"action":"start","minutes":true,"rate_pkr":100})",
         "minutes must be a whole number, got true"},
        {"", R"({"action":"start","minutes":1.5,"rate_pkr":100})",
         "minutes must be a whole number, got 1.5"},
        {"", R"({"action":"start","minutes":9223372036854775808,"rate_pkr":100})",
         "minutes is out of range, got 9223372036854775808"},
        {"", R"({"action":"start","minutes":-9.3e18,"rate_pkr":100})",
         "minutes is out of range, got -9.3e+18"},
        {"", R"({"action":"start","minutes":0,"rate_pkr":100})",
         "minutes must be a whole number from 1 to 1440, got 0"},
        {"",
         R"({"action":"start","mode":"prepaid","minutes":30,"rate_pkr":100,"prepaid_amount":0})",
         "prepaid amount must be a whole number from 1 to 100000000, got 0"},
        {"", R"({"action":"message","text":")" + std::string(501, 'a') + R"("})",
         "a message may be at most 500 characters, got 501"},
        {"", R"({"action":"message","text":")" + repeated("\xc3\xa9", 31'000) + R"("})",
         "a message may be at most 500 characters, got 31000"},
        {"", R"({"action":"fly"})", "unknown action: fly"},
        {"", R"({})", "unknown action: "},
        {"", R"({"action":5})", "unknown action: 5"},
        {std::to_string(other), R"({"action":"start","minutes":30,"rate_pkr":100})",
         "PC " + std::to_string(other) + " already has an active session"},
        // Values that used to be stored and then broke every state answer and the session's end.
        {"", R"({"action":"start","minutes":10,"rate_pkr":-500})",
         "rate must be a whole number from 0 to 1000000, got -500"},
        {"", R"({"action":"start","minutes":1441,"rate_pkr":100})",
         "minutes must be a whole number from 1 to 1440, got 1441"},
        {"",
         R"({"action":"start","mode":"prepaid","minutes":30,"rate_pkr":100,"prepaid_amount":-1})",
         "prepaid amount must be a whole number from 1 to 100000000, got -1"},
        {"", R"({"action":"start","minutes":10,"rate_pkr":9007199254740993})",
         "rate must be a whole number from 0 to 1000000, got 9007199254740993"},
        {"abc", R"({"action":"lock"})", "invalid whole number: 'abc'"},
    };
    for (const auto& c : cases) {
        const HttpReply reply = c.id.empty() ? act(c.body) : act_on(c.id, c.body);
        EXPECT_EQ(reply.status, 400) << c.body;
        EXPECT_EQ(web::Json::parse(reply.body), web::Json({{"error", c.error}})) << c.body;
    }
    EXPECT_FALSE(hub.store.get_active_session(pc)) << "no refused start stored a session";
    EXPECT_TRUE(hub.store.list_audit({.pc_id = pc}, 1).empty()) << "nor any other row";
    EXPECT_EQ(act("{not json").status, 400);
}

TEST_F(WebActions, Errors_BadBodiesAndParametersAre400WithAReasonOfOurOwn) {
    // The first five bodies fail as a whole, the others through one member, whose value is quoted
    // back as JSON. No session is open, so the extend cases also show that bad minutes are
    // reported (400) before the missing session (409) is.
    const struct {
        std::string body;
        std::string error;
    } cases[] = {
        {"{not json", "the request body is not valid JSON"},
        {"", "the request body is not valid JSON"},
        {R"({"action":"extend","minutes":1e999})",
         "the request body holds a number too large to read"},
        {R"(["start"])", "the request body must be a JSON object"},
        {"42", "the request body must be a JSON object"},
        {R"({"action":"extend","minutes":null})", "minutes must be a whole number, got null"},
        {R"({"action":"extend","minutes":[1]})", "minutes must be a whole number, got [1]"},
        {R"({"action":"start","minutes":30,"rate_pkr":{}})",
         "rate_pkr must be a whole number, got {}"},
        {R"({"action":"message","text":"Hi","speak":"yes"})",
         R"(speak must be true or false, got "yes")"},
        {R"({"action":"message","text":"Hi","speak":2})", "speak must be true or false, got 2"},
        {R"({"action":"message","text":"Hi","speak":null})",
         "speak must be true or false, got null"},
    };
    for (const auto& c : cases) {
        const HttpReply reply = act(c.body);
        EXPECT_EQ(reply.status, 400) << c.body;
        EXPECT_EQ(web::Json::parse(reply.body), web::Json({{"error", c.error}})) << c.body;
    }
    // Waits a short while for a frame; "NONE" is the type returned when none arrives.
    EXPECT_EQ(agent->next_frame(300).type, "NONE") << "no refused action reached the agent";
    EXPECT_EQ(hub.get("/api/state", cookie).status, 200) << "the server keeps serving";
}

TEST_F(WebActions, UnknownPc_Is404ForEveryAction) {
    // The list ends with an action that does not exist. It gets 404 here and not the 400 of a
    // known PC, so the PC is looked up before the action.
    for (const std::string& body :
         {std::string(R"({"action":"start","minutes":30,"rate_pkr":100})"),
          std::string(R"({"action":"end"})"), std::string(R"({"action":"extend","minutes":5})"),
          std::string(R"({"action":"lock"})"), std::string(R"({"action":"unlock"})"),
          std::string(R"({"action":"message","text":"Hi"})"), std::string(R"({"action":"fly"})")}) {
        const HttpReply reply = act(body, 4242);
        EXPECT_EQ(reply.status, 404) << body;
        EXPECT_EQ(web::Json::parse(reply.body),
                  web::Json({{"error", "PC 4242 is not known to the hub"}}))
            << body;
    }
    // Asking for an unknown id must not create the PC.
    EXPECT_FALSE(hub.store.get_pc(4242));
}

TEST_F(WebActions, NumbersConvertToWholeNumbers) {
    const struct {
        std::string minutes;
        std::int64_t planned;
    } cases[] = {{"45", 45}, {"45.0", 45}, {"\" 45 \"", 45}, {"\"+45\"", 45}};
    for (const auto& c : cases) {
        ASSERT_EQ(act(R"({"action":"start","rate_pkr":100,"minutes":)" + c.minutes + "}").status,
                  200)
            << c.minutes;
        EXPECT_EQ(hub.store.get_active_session(pc)->planned_minutes, c.planned) << c.minutes;
        act(R"({"action":"end"})");
    }
}

TEST_F(WebActions, End_AnswersTheSettledAmountOrNull) {
    EXPECT_EQ(act(R"({"action":"end"})").body, R"({"ok":true,"amount_pkr":null})");
    EXPECT_EQ(agent->next_frame(300).type, "NONE") << "nothing is sent for an idle PC";
    act(R"({"action":"start","minutes":60,"rate_pkr":100})");
    agent->next_frame();
    hub.now += 30 * 60;
    EXPECT_EQ(
        act(R"({"action":"end"})").body,
        R"({"ok":true,"amount_pkr":50,"prepaid_pkr":0,"extensions_pkr":0,)"
        R"("locked_unbilled_minutes":0.0,"to_collect_pkr":50,"billed_minutes":30,"time_up":false,"note":null})");
    const core::Message frame = agent->next_frame();
    EXPECT_EQ(frame.type, core::END_SESSION);
    EXPECT_EQ(frame.payload["amount_pkr"], 50);
}

TEST_F(WebActions, End_AnswersTheSettlementBreakdown) {
    const struct {
        std::string start;
        std::int64_t extend_minutes;
        double minutes_used;
        web::Json settlement;
    } cases[] = {
        // Paid 100 at the start; the 30 extra minutes at 120/hr are what is left to collect.
        {R"({"action":"start","mode":"prepaid","minutes":60,"rate_pkr":120,"prepaid_amount":100})",
         30,
         10,
         {{"ok", true},
          {"amount_pkr", 160},
          {"prepaid_pkr", 100},
          {"extensions_pkr", 60},
          {"locked_unbilled_minutes", 0.0},
          {"to_collect_pkr", 60},
          {"billed_minutes", 10},
          {"time_up", false},
          {"note", nullptr}}},
        // A rate session ended 10 minutes after its hour bills the hour and says the time was up.
        {R"({"action":"start","minutes":60,"rate_pkr":100})",
         0,
         70,
         {{"ok", true},
          {"amount_pkr", 100},
          {"prepaid_pkr", 0},
          {"extensions_pkr", 0},
          {"locked_unbilled_minutes", 10.0},
          {"to_collect_pkr", 100},
          {"billed_minutes", 60},
          {"time_up", true},
          {"note", nullptr}}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(act(c.start).status, 200) << c.start;
        if (c.extend_minutes) {
            const HttpReply extended =
                act(R"({"action":"extend","minutes":)" + std::to_string(c.extend_minutes) + "}");
            ASSERT_EQ(extended.status, 200) << extended.body;
        }
        hub.now += c.minutes_used * 60;
        const HttpReply reply = act(R"({"action":"end"})");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(web::Json::parse(reply.body), c.settlement) << c.start;
    }
}

TEST_F(WebActions, CommandsToAPcWhoseAgentIsAwayAre409) {
    const std::string refused = "PC " + std::to_string(pc) + " is not connected";
    ASSERT_EQ(act(R"({"action":"start","minutes":60,"rate_pkr":100})").status, 200);
    agent.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.server.connections().empty(); }, WAIT_MS));
    for (const std::string& body : {std::string(R"({"action":"unlock"})"),
                                    std::string(R"({"action":"extend","minutes":15})")}) {
        const HttpReply reply = act(body);
        EXPECT_EQ(reply.status, 409) << body;
        EXPECT_EQ(web::Json::parse(reply.body), web::Json({{"error", refused}})) << body;
    }
    EXPECT_EQ(hub.store.total_extension_minutes(hub.store.get_active_session(pc)->id), 0);
    // A lock during the session waits for the agent, and so does the end that follows it.
    EXPECT_EQ(act(R"({"action":"lock"})").status, 200);
    EXPECT_EQ(hub.store.owed_deliveries(pc).size(), 1u);
    // The customer is gone, but the bill can still be settled; its tile is then offline.
    EXPECT_EQ(act(R"({"action":"end"})").status, 200);
    EXPECT_EQ(hub.store.owed_deliveries(pc).size(), 2u);
    const HttpReply lock = act(R"({"action":"lock"})");
    EXPECT_EQ(lock.status, 409) << "nothing to lock without a session or an agent";
    EXPECT_EQ(web::Json::parse(lock.body), web::Json({{"error", refused}}));
    const HttpReply start = act(R"({"action":"start","minutes":60,"rate_pkr":100})");
    EXPECT_EQ(start.status, 409);
    EXPECT_EQ(web::Json::parse(start.body),
              web::Json({{"error", "PC " + std::to_string(pc) + " is offline"}}));
}

// The customer's request for more time is answered from the phone as at the console, in the web
// login's name; with none waiting, or a start on an offline PC, the answer says why.
TEST_F(WebActions, RequestsAndOfflineStarts_AnsweredWithTheirOutcome) {
    // A second PC without an agent, for the two starts that must be refused. The session on the
    // fixture's PC stays open meanwhile.
    const hub::PC away = hub.offline_pc("aa:bb:cc:00:00:07");
    const std::string none = "PC " + std::to_string(pc) + " has no pending request";
    const struct {
        const char* what;
        std::int64_t asked; // minutes the customer asks for first; 0: no request
        bool on_offline_pc;
        std::string body;
        int status;
        std::string error; // empty: {"ok":true}
        std::int64_t granted;
        const char* audited; // the PC's latest audit event, in the web login's name
    } cases[] = {
        {"approve", 20, false, R"({"action":"approve_request"})", 200, "", 20, "session_extended"},
        {"deny", 25, false, R"({"action":"deny_request"})", 200, "", 0, "request_denied"},
        {"approve, none pending", 0, false, R"({"action":"approve_request"})", 409, none, 0,
         nullptr},
        {"deny, none pending", 0, false, R"({"action":"deny_request"})", 409, none, 0, nullptr},
        {"start on an offline PC", 0, true, R"({"action":"start","minutes":60,"rate_pkr":100})",
         409, "PC " + std::to_string(away.id) + " is offline", 0, nullptr},
        {"start, offline and without its rate", 0, true, R"({"action":"start","minutes":60})", 409,
         "PC " + std::to_string(away.id) + " is offline", 0, nullptr},
    };
    // Each round opens its own session on the fixture's PC and ends it again, so no request or
    // extension carries over. The last case leaves out the rate and still gets 409, so the offline
    // check comes before the check for missing members.
    for (const auto& c : cases) {
        ASSERT_EQ(act(R"({"action":"start","minutes":60,"rate_pkr":120})").status, 200) << c.what;
        const std::int64_t session = hub.store.get_active_session(pc)->id;
        if (c.asked) {
            agent->send(core::REQUEST_EXTEND, {{"minutes", c.asked}});
            ASSERT_TRUE(QTest::qWaitFor([&] { return hub.engine.pending_requests().contains(pc); },
                                        WAIT_MS))
                << c.what;
        }
        // Counted after the session has started and the request has arrived, so that whatever
        // those steps record is not taken for a trace of the action under test.
        const std::size_t audited_before = hub.store.list_audit({}, -1).size();
        const HttpReply reply = act(c.body, c.on_offline_pc ? away.id : pc);
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_EQ(web::Json::parse(reply.body),
                  c.error.empty() ? web::Json({{"ok", true}}) : web::Json({{"error", c.error}}))
            << c.what;
        // Approving and denying both use up the request, so it cannot be answered twice.
        EXPECT_FALSE(hub.engine.pending_requests().contains(pc)) << c.what;
        // Approval grants exactly the minutes asked for (20), while the denied request for 25 adds
        // none.
        EXPECT_EQ(hub.store.total_extension_minutes(session), c.granted) << c.what;
        EXPECT_FALSE(hub.store.get_active_session(away.id)) << c.what;
        // A limit of 1 returns the newest row for this PC, which has to be the one the action just
        // wrote.
        const std::vector<hub::AuditEvent> rows = hub.store.list_audit({.pc_id = pc}, 1);
        if (c.audited) {
            EXPECT_EQ(rows.at(0).event, c.audited) << c.what;
            EXPECT_EQ(rows.at(0).actor, hub::Actor::web("admin")) << c.what;
        } else {
            EXPECT_EQ(hub.store.list_audit({}, -1).size(), audited_before)
                << c.what << ": a refusal records nothing";
        }
        ASSERT_EQ(act(R"({"action":"end"})").status, 200) << c.what;
    }
}

// The engine still holds a request of a session that was closed behind its back: approving it
// is refused for the PC's state, with the engine's reason, and grants nothing.
TEST_F(WebActions, ApprovingARequestWhoseSessionEndedIs409) {
    // The sessions are created and ended in the store directly, so the engine is not told and
    // keeps the request of the first one.
    const hub::Session first = hub.store.create_session(pc, "rate", hub.now, 60, 100);
    agent->send(core::REQUEST_EXTEND, {{"minutes", 20}});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return hub.engine.pending_requests().contains(pc); }, WAIT_MS));
    hub.store.end_session(first.id, hub.now, 0, 0);
    // A new session is open when the approval comes. Without it the refusal could simply mean that
    // the PC is idle; with it the test shows that the 20 minutes do not go to a session that never
    // asked for them.
    const hub::Session second = hub.store.create_session(pc, "rate", hub.now, 60, 100);

    const HttpReply reply = act(R"({"action":"approve_request"})");
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(web::Json::parse(reply.body),
              web::Json({{"error", "PC " + std::to_string(pc) +
                                       " has no pending request: its session ended"}}));
    EXPECT_EQ(hub.store.total_extension_minutes(second.id), 0);
    // The outdated request is dropped along with the refusal, so it does not keep showing on the
    // tile.
    EXPECT_FALSE(hub.engine.pending_requests().contains(pc));
}

TEST_F(WebActions, Extend_WithoutAnOpenSessionIs409) {
    const HttpReply idle = act(R"({"action":"extend","minutes":15})");
    EXPECT_EQ(idle.status, 409);
    EXPECT_EQ(
        web::Json::parse(idle.body),
        web::Json({{"error", "PC " + std::to_string(pc) + " has no open session to extend"}}));
    // The refusal comes before anything is sent, so the agent hears nothing of it.
    EXPECT_EQ(agent->next_frame(300).type, "NONE");

    act(R"({"action":"start","minutes":60,"rate_pkr":100})");
    // Takes the start frame off the queue, so that the next one read is the extension.
    agent->next_frame();
    // The minutes come as a string here and are converted as a number would be.
    EXPECT_EQ(act(R"({"action":"extend","minutes":"15"})").body, R"({"ok":true})");
    EXPECT_EQ(agent->next_frame().type, core::EXTEND);
    EXPECT_EQ(hub.store.total_extension_minutes(hub.store.get_active_session(pc)->id), 15);
}

TEST_F(WebActions, LockUnlock_AnswerOk) {
    // No session is open: locking and unlocking need a connected agent but not a running session.
    EXPECT_EQ(act(R"({"action":"lock"})").body, R"({"ok":true})");
    EXPECT_EQ(agent->next_frame().type, core::LOCK);
    EXPECT_EQ(act(R"({"action":"unlock"})").body, R"({"ok":true})");
    EXPECT_EQ(agent->next_frame().type, core::UNLOCK);
}

TEST_F(WebActions, Message_SpeakTakesYesOrNo) {
    // The value is pasted in as JSON text. Booleans, the numbers 0 and 1 (1.0 included) and the
    // same words or digits as strings are accepted, with case and surrounding spaces ignored.
    // Other values, such as 2, "yes" or null, are refused with 400.
    const struct {
        std::string speak;
        bool spoken;
    } cases[] = {
        {"true", true},      {"false", false},    {"1", true},           {"0", false},
        {"1.0", true},       {R"("true")", true}, {R"("false")", false}, {R"(" FALSE ")", false},
        {R"("True")", true}, {R"("1")", true},    {R"("0")", false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(act(R"({"action":"message","text":"Hi","speak":)" + c.speak + "}").status, 200)
            << c.speak;
        const core::Message frame = agent->next_frame();
        EXPECT_EQ(frame.type, core::MESSAGE);
        EXPECT_EQ(frame.payload["speak"], c.spoken) << c.speak;
        EXPECT_EQ(frame.payload["text"], "Hi");
    }
    // Both members are optional. Without them an empty, silent message is still delivered, and the
    // agent receives both members filled in.
    ASSERT_EQ(act(R"({"action":"message"})").status, 200);
    const core::Message bare = agent->next_frame();
    EXPECT_EQ(bare.payload.dump(), R"({"text":"","speak":false})");
}

TEST_F(WebActions, Message_ToAPcWithoutItsAgentIs409) {
    // This PC exists in the store but has never connected. The second half of the test covers one
    // whose agent was there and left, and both get the same status.
    const hub::PC offline = hub.store.resolve_or_create("aa:bb:cc:00:00:05", "hw", "host");
    const HttpReply never = act(R"({"action":"message","text":"Hi"})", offline.id);
    EXPECT_EQ(never.status, 409);
    EXPECT_EQ(web::Json::parse(never.body),
              web::Json({{"error", "PC " + std::to_string(offline.id) +
                                       " is not connected; the message was not delivered"}}));

    agent.reset(); // the agent that was connected goes away
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.server.connections().empty(); }, WAIT_MS));
    EXPECT_EQ(act(R"({"action":"message","text":"Hi"})").status, 409);
}

TEST_F(WebActions, Packages_ListsTheActiveOnesBehindTheToken) {
    const hub::Package kept = hub.store.create_package("Night", 300, 500);
    const hub::Package retired = hub.store.create_package("Old", 60, 90);
    // A retired package stays in the store but no longer appears in the list offered for a start.
    hub.store.set_package_active(retired.id, false);
    EXPECT_EQ(hub.get("/api/packages").status, 401);
    const HttpReply reply = hub.get("/api/packages", cookie);
    EXPECT_EQ(reply.status, 200);
    // Compared as text, which fixes the four members and their order and shows that the retired
    // package is absent.
    EXPECT_EQ(reply.body, "[{\"id\":" + std::to_string(kept.id) +
                              ",\"name\":\"Night\",\"minutes\":300,\"price_pkr\":500}]");
}
