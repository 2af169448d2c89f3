// What the session engine writes to the audit log for the session actions, and on whose behalf,
// over a real agent server on loopback.

#include "core/errors.h"
#include "hub/engine_harness.h"
#include "hub/viewmodel/actions.h"

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

namespace zentavo::hub {
namespace {

using testing::Hub;
using testing::T0;
using testing::TestAgent;

// One audit row as the test reads it: what, by whom, with which detail.
struct Row {
    // The event name as stored in the audit log, for example "session_ended".
    std::string event;
    Actor actor;
    // The parsed detail rather than its text, so key order and spacing in the stored JSON do not
    // affect a comparison.
    nlohmann::json detail;

    // Compares the whole detail object: a missing or an extra key fails a test just as a wrong
    // value does. JSON numbers compare by value, so 0 and 0.0 are equal.
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints rows readably when a comparison
// fails.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.event << " by " << origin_name(row.actor.origin) << " " << row.actor.user
               << " " << row.detail.dump();
}

class EngineAuditTest : public ::testing::Test {
protected:
    // Runs before each test on a fresh hub, so the ids and the log start anew. The id is read from
    // the agent once it is connected.
    void SetUp() override {
        agent = hub.connect("aa:01");
        pc_id = agent->pc_id();
    }

    // The rows written after the first `skip`, oldest first.
    std::vector<Row> rows(std::size_t skip = 0) const {
        // The store hands the newest row out first; reversing puts the rows in the order they were
        // written, which also makes `skip` count from the oldest.
        std::vector<AuditEvent> events = hub.store.list_audit(-1);
        std::reverse(events.begin(), events.end());
        std::vector<Row> read;
        for (std::size_t i = skip; i < events.size(); ++i) {
            // The PC is checked here because Row does not carry it. A test that logs rows for a
            // second PC cannot use this helper as it is.
            EXPECT_EQ(events[i].pc_id, pc_id) << events[i].event;
            // A row stored without a detail reads as an empty object, which is what the lock and
            // unlock rows are compared with.
            read.push_back({events[i].event, events[i].actor,
                            nlohmann::json::parse(events[i].detail.value_or("{}"))});
        }
        return read;
    }

    // Declared before the agent, so it is destroyed after it: members go in reverse order.
    Hub hub;
    std::unique_ptr<TestAgent> agent;
    std::int64_t pc_id = 0;
};

TEST_F(EngineAuditTest, EveryChangeIsRecordedWithWhoAskedForIt) {
    const viewmodel::SessionActions console(hub.engine);
    // Both objects drive the same engine and differ in the actor they pass along, which is what
    // the rows must tell apart.
    const viewmodel::SessionActions web = console.acting_as(Actor::web("admin"));
    hub.store.set_setting("auto_approve", "1");
    // With a cap of 15 the 60 and 45 minute requests below wait for an operator, while the 10
    // minute one is granted without one.
    hub.store.set_setting("auto_approve_cap", "15");

    console.start_rate(pc_id, 60, 100);
    // Read while the session is open, since the lookup finds active sessions only; the id is
    // needed for the rows after the end.
    const std::int64_t session = hub.store.get_active_session(pc_id)->id;
    hub.now = T0 + 600;
    web.extend(pc_id, 30);
    web.lock(pc_id);
    console.unlock(pc_id);
    EXPECT_TRUE(console.message(pc_id, "Ten minutes left", true));
    hub.engine.handle_agent_message(pc_id,
                                    {.type = core::REQUEST_EXTEND, .payload = {{"minutes", 60}}});
    // Answered before the next request arrives, because a newer request replaces the one pending
    // for the PC.
    console.approve_request(pc_id);
    hub.engine.handle_agent_message(pc_id,
                                    {.type = core::REQUEST_EXTEND, .payload = {{"minutes", 10}}});
    hub.settle();
    hub.engine.handle_agent_message(pc_id,
                                    {.type = core::REQUEST_EXTEND, .payload = {{"minutes", 45}}});
    hub.engine.deny_request(pc_id, Actor::web("admin"));
    // 72 minutes and 24 seconds after the start, which the last row gives as 72.4 used minutes.
    hub.now = T0 + 72 * 60 + 24;
    // 160 minutes were granted (60 + 30 + 60 + 10), but a rate session is billed as played: 72.4
    // minutes at 100 an hour is 120.67, charged as 120. The 20 above the first hour's 100 is the
    // extensions' share.
    ASSERT_EQ(web.end(pc_id), 120);

    const Actor by_web = Actor::web("admin");
    EXPECT_EQ(
        rows(),
        (std::vector<Row>{
            {"session_started",
             Actor::console(),
             {{"session_id", session}, {"mode", "rate"}, {"minutes", 60}, {"rate_pkr", 100}}},
            {"session_extended",
             by_web,
             {{"session_id", session},
              {"minutes", 30},
              {"cost_pkr", 0},
              {"billed_as_played", true},
              {"rate_pkr", 100}}},
            {"pc_locked", by_web, nlohmann::json::object()},
            {"pc_unlocked", Actor::console(), nlohmann::json::object()},
            {"message_sent", Actor::console(), {{"text", "Ten minutes left"}, {"spoken", true}}},
            {"session_extended",
             Actor::console(),
             {{"session_id", session},
              {"minutes", 60},
              {"cost_pkr", 0},
              {"billed_as_played", true},
              {"rate_pkr", 100},
              {"requested", true}}},
            {"session_extended",
             Actor::auto_approve(),
             {{"session_id", session},
              {"minutes", 10},
              {"cost_pkr", 0},
              {"billed_as_played", true},
              {"rate_pkr", 100},
              {"requested", true}}},
            {"request_denied", by_web, {{"session_id", session}, {"minutes", 45}}},
            {"session_ended",
             by_web,
             {{"session_id", session},
              {"mode", "rate"},
              {"used_minutes", 72.4},
              {"amount_pkr", 120},
              {"to_collect_pkr", 120},
              {"extensions_pkr", 20},
              {"locked_unbilled_minutes", 0.0}}},
        }));
    // The auto-approved extension is the customer's, the others the operator's.
    EXPECT_EQ(hub.extension_sources(session),
              (std::vector<std::string>{"admin", "admin", "customer"}));
}

TEST_F(EngineAuditTest, PackageAndPrepaidStartsRecordTheirTerms) {
    const Package happy = hub.store.create_package("Happy Hour", 120, 250);
    // No minutes are given: the 120 in the row come from the package. No actor is given either,
    // and the row then names the console.
    hub.engine.start_session(pc_id, {.mode = "package", .rate_pkr = 100, .package_id = happy.id});
    const std::int64_t first = hub.store.get_active_session(pc_id)->id;
    // The PC must be free before the second start, which would otherwise be refused.
    hub.engine.end_session(pc_id);
    hub.engine.start_session(
        pc_id, {.mode = "prepaid", .minutes = 45, .rate_pkr = 100, .prepaid_amount = 80},
        Actor::web("desk"));
    const std::int64_t second = hub.store.get_active_session(pc_id)->id;

    const std::vector<Row> read = rows();
    // Start, end, start. The assertion stops the test before a shorter list is indexed out of
    // bounds; the end's row at index 1 is not compared here.
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], (Row{"session_started",
                            Actor::console(),
                            {{"session_id", first},
                             {"mode", "package"},
                             {"minutes", 120},
                             {"rate_pkr", 100},
                             {"package_id", happy.id},
                             {"package_name", "Happy Hour"},
                             {"package_price", 250}}}));
    // The prepaid row has its amount and no package keys, and names the actor passed to the start.
    EXPECT_EQ(read[2], (Row{"session_started",
                            Actor::web("desk"),
                            {{"session_id", second},
                             {"mode", "prepaid"},
                             {"minutes", 45},
                             {"rate_pkr", 100},
                             {"prepaid_amount", 80}}}));
}

TEST_F(EngineAuditTest, ARefusedOrEmptyOperationRecordsNothing) {
    // The session has to be running, so that the second start and the overlong extension are
    // refused for their own reasons.
    hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    // Counted after the start's own row, so any later growth comes from the operations below.
    const std::size_t before = hub.store.list_audit(-1).size();
    const PC away = hub.offline_pc("aa:02");
    // Each operation is kept as a callable and run inside the loop, where its name tells which one
    // failed to throw.
    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"a second start",
         [&] { hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 5}); }},
        {"a start on an offline PC",
         [&] { hub.engine.start_session(away.id, {.mode = "rate", .minutes = 5}); }},
        {"an extension past the bounds", [&] { hub.engine.extend_session(pc_id, 5000); }},
        {"a lock of an offline PC", [&] { hub.engine.lock(away.id); }},
        {"approving no request", [&] { hub.engine.approve_request(pc_id); }},
    };
    for (const auto& [name, operation] : refused)
        EXPECT_THROW(operation(), core::ValueError) << name;
    // These calls report that there was nothing to do through their result instead of throwing,
    // and must leave the log alone too.
    EXPECT_FALSE(hub.engine.send_message(away.id, "hello"));
    EXPECT_FALSE(hub.engine.extend_session(away.id, 10));
    EXPECT_EQ(hub.engine.end_session(away.id), std::nullopt);
    // Denying when nothing is pending returns quietly.
    hub.engine.deny_request(pc_id);
    EXPECT_EQ(hub.store.list_audit(-1).size(), before);
}

TEST_F(EngineAuditTest, AStoreThatRefusesTheRowTakesTheChangeBackAndSendsNothing) {
    const Session session =
        hub.engine.start_session(pc_id, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    // Takes the start's frame off the agent's queue, so that the later check for silence sees only
    // what the refused operations might send.
    ASSERT_EQ(agent->next_frame().type, core::START_SESSION);
    const std::size_t rows = hub.store.list_audit(-1).size();
    // A second connection to the hub's own database file. SQLiteCpp opens read-only by default, so
    // writing must be asked for to create the trigger.
    SQLite::Database raw(hub.dir.file_std("zentavohq-hub.sqlite"), SQLite::OPEN_READWRITE);
    // From now on the file refuses every new audit row, and nothing else.
    raw.exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    hub.now += 600;
    // The database's own error reaches the caller, not a ValueError: the act was valid, and its
    // audit row could not be written.
    EXPECT_THROW(hub.engine.extend_session(pc_id, 30), SQLite::Exception);
    EXPECT_THROW(hub.engine.end_session(pc_id), SQLite::Exception);
    EXPECT_THROW(hub.engine.lock(pc_id), SQLite::Exception);
    raw.exec("DROP TRIGGER refuse_audit");

    // Compares the whole session, so a changed field shows up as well as an end that stuck.
    EXPECT_EQ(hub.store.get_active_session(pc_id), session);
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 0);
    // Still active: neither the refused end nor the refused lock left its mark on the PC.
    EXPECT_EQ(hub.store.get_pc(pc_id)->status, core::STATUS_ACTIVE);
    EXPECT_EQ(hub.store.list_audit(-1).size(), rows);
    EXPECT_TRUE(testing::nothing_sent_before_marker(hub, *agent));
    // Once the file takes the rows again, the same acts go through.
    EXPECT_TRUE(hub.engine.extend_session(pc_id, 30));
    EXPECT_EQ(agent->next_frame().type, core::EXTEND);
    // 30 and not 60: the refused extension of the same length was not kept.
    EXPECT_EQ(hub.store.total_extension_minutes(session.id), 30);
}

} // namespace
} // namespace zentavo::hub
