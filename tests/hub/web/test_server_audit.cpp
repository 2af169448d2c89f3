// What the web companion writes to the audit log: its logins, good and bad, and the web user
// behind every action, over real HTTP and a real agent on loopback.
#include "hub/store/audit_trail.h"
#include "web_harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zentavo;
using namespace zentavo::testing;

namespace {

// Drives logins and PC actions over HTTP and then reads the audit rows straight from the store, so
// the checks rest on what was kept and not on what the browser was told. One test mixes three
// refused logins with a good one; the other takes a single agent through a chain of actions. Both
// depend on list_audit giving the newest row first.
const hub::AuditFilter LOGINS = {
    .events = {hub::audit_event::web_login, hub::audit_event::web_login_failed}};

std::string row_text(const hub::AuditEvent& event) {
    return event.event + " " + event.detail.value_or("") + " " + event.actor.user;
}

TEST(WebAudit, LoginsAreRecordedWithTheNameAndAddressButNeverThePassword) {
    WebHub hub;
    hub.now = T0 + 5;
    EXPECT_EQ(hub.post("/api/login", R"({"user":"admin","password":"not it"})").status, 401);
    EXPECT_EQ(hub.post("/api/login", R"({"user":"Admin","password":"counter pass"})").status, 401);
    const std::string long_name(300, 'x');
    EXPECT_EQ(hub.post("/api/login", R"({"user":")" + long_name + R"(","password":"p"})").status,
              401);
    hub.now = T0 + 9;
    EXPECT_FALSE(hub.login().empty());

    // Newest first: the good login is rows[0], the 300-letter name rows[1], "Admin" rows[2] and
    // the first wrong password rows[3].
    std::vector<hub::AuditEvent> rows = hub.store.list_audit(LOGINS, -1);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].event, hub::audit_event::web_login);
    EXPECT_EQ(rows[0].ts, T0 + 9);
    EXPECT_EQ(rows[0].pc_id, std::nullopt);
    EXPECT_EQ(rows[0].actor, hub::Actor::web("admin"));
    EXPECT_EQ(nlohmann::json::parse(*rows[0].detail),
              (nlohmann::json{{"user", "admin"}, {"address", "127.0.0.1"}}));
    // A long name is cut, not dropped: 64 of the 300 letters stay, followed by an ellipsis.
    EXPECT_EQ(nlohmann::json::parse(*rows[1].detail)["user"], std::string(64, 'x') + "\u2026");
    // The name is kept as it was typed, capital letter included.
    EXPECT_EQ(nlohmann::json::parse(*rows[2].detail),
              (nlohmann::json{{"user", "Admin"}, {"address", "127.0.0.1"}}));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].event, hub::audit_event::web_login_failed);
        EXPECT_EQ(rows[i].actor, hub::Actor{hub::Origin::web}) << "a failed login is no one's";
    }
    for (const hub::AuditEvent& row : rows) {
        EXPECT_EQ(row_text(row).find(OPERATOR_PASSWORD), std::string::npos);
        EXPECT_EQ(row_text(row).find("not it"), std::string::npos);
    }
}

TEST(WebAudit, ActionsAreRecordedAsTheLoginsUser) {
    WebHub hub;
    const std::string cookie = hub.login();
    auto agent = hub.connect("aa:bb:cc:00:00:01");
    const std::string path = "/api/pc/" + std::to_string(agent->pc_id()) + "/action";
    for (const char* body :
         {R"({"action":"start","minutes":60,"rate_pkr":100})",
          R"({"action":"extend","minutes":30})", R"({"action":"lock"})", R"({"action":"unlock"})",
          R"({"action":"message","text":"hi"})", R"({"action":"end"})"})
        ASSERT_EQ(hub.post(path, body, cookie).status, 200) << body;
    // A refused action is not recorded.
    EXPECT_EQ(hub.post(path, R"({"action":"extend","minutes":30})", cookie).status, 409);

    // Filtering by PC leaves out the login's own row, which has no pc_id.
    std::vector<hub::AuditEvent> rows = hub.store.list_audit({.pc_id = agent->pc_id()}, -1);
    std::vector<std::string> events;
    // Walks backwards to get the order in which the actions were done. Six names for seven
    // requests also shows that the refused extend left no row.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        events.push_back(row->event);
        EXPECT_EQ(row->actor, hub::Actor::web("admin")) << row->event;
    }
    EXPECT_EQ(events, (std::vector<std::string>{"session_started", "session_extended", "pc_locked",
                                                "pc_unlocked", "message_sent", "session_ended"}));
}

} // namespace
