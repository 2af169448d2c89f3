// The day's takings on the phone and what the page may show the login, over real HTTP against a
// real store file and a real agent on loopback.
#include "hub/common/local_time.h"
#include "hub/web/api.h"
#include "web_harness.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

using namespace zentavo;
using namespace zentavo::testing;

namespace {

// Times in these tests are in seconds, so a moment of the day is written as midnight plus a number
// of hours.
constexpr double HOUR = 3600.0;

// The members are initialised before the constructor body runs, so the hub is already serving when
// the body moves its clock and logs in. Each test then adds its sessions and payments straight to
// the store and reads the totals back over HTTP.
class WebToday : public ::testing::Test {
protected:
    // A session of an offline PC that ended at `ended` for `amount`.
    std::int64_t ended_session(const std::string& mac, double started, double ended,
                               std::int64_t amount) {
        const hub::PC pc = hub.offline_pc(mac);
        const hub::Session session = hub.store.create_session(pc.id, "rate", started, 60, 100);
        // The length goes in as minutes and the bill as given, so the two need not agree: a
        // session from an hour before midnight to a minute after it lasts 61 minutes, yet a test
        // can bill it at a round 70.
        hub.store.end_session(session.id, ended, (ended - started) / 60.0, amount);
        return session.id;
    }
    void settle(std::int64_t session_id, double at, const std::string& method, std::int64_t billed,
                std::int64_t amount) {
        // A payment below the bill carries a reason and a full one leaves it empty: 150 billed and
        // 120 paid is a discount of 30 for "regular".
        hub.store.add_payment({.session_id = session_id,
                               .at = at,
                               .kind = "settle",
                               .method = method,
                               .billed_pkr = billed,
                               .amount_pkr = amount,
                               .reason = amount == billed ? "" : "regular"});
    }

    // The day starts at local midnight, whatever the machine's zone; the test starts at 15:00.
    WebToday() {
        // The clock must be moved before the login, because the hub reads its time from here and
        // the cookie is dated by it.
        hub.now = midnight + 15 * HOUR;
        cookie = hub.login();
    }

    WebHub hub;
    double midnight = hub::local_midnight(2023, 11, 14);
    std::string cookie;
};

// A session belongs to the day it ended, with its whole bill. The one that ended a minute before
// midnight (500) is left out and the one that began yesterday counts in full, so three sessions
// bill 70 + 100 + 150 = 320.
TEST_F(WebToday, CountsTheSessionsThatEndedTodayAndTheMoneyStillRunning) {
    ended_session("aa:00:00:00:00:01", midnight - 2 * HOUR, midnight - 60, 500); // yesterday
    ended_session("aa:00:00:00:00:02", midnight - HOUR, midnight + 60, 70);      // began yesterday
    ended_session("aa:00:00:00:00:03", midnight + 9 * HOUR, midnight + 10 * HOUR, 100);
    ended_session("aa:00:00:00:00:04", midnight + 13 * HOUR, midnight + 14 * HOUR, 150);
    const std::unique_ptr<TestAgent> agent = hub.connect("aa:00:00:00:00:05");
    ASSERT_EQ(hub.post("/api/pc/" + std::to_string(agent->pc_id()) + "/action",
                       R"({"action":"start","minutes":120,"rate_pkr":120})", cookie)
                  .status,
              200);
    // Half an hour of the session started at 15:00 has now run, and at 120 an hour that makes the
    // 60 in progress. It is kept apart from the billed sum until the session ends.
    hub.now = midnight + 15.5 * HOUR;

    const HttpReply reply = hub.get("/api/today", cookie);
    ASSERT_EQ(reply.status, 200);
    // This body is compared as text, so the order of the keys and the spacing count here; the
    // later checks compare parsed JSON.
    EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
    // Nothing was paid yet: the day billed 320, took nothing and is owed all of it.
    EXPECT_EQ(reply.body, R"({"day":"2023-11-14","takings_pkr":0,"sessions":3,)"
                          R"("in_progress_pkr":60,"currency":"Rs","billed_pkr":320,)"
                          R"("discounts_pkr":0,"written_off_pkr":0,"taken_by_method":{},)"
                          R"("owed_pkr":320})");

    // Once the day turns, the day before is no longer today.
    hub.now = midnight + 24 * HOUR + 60;
    // The first cookie dates from 15:00, nine hours and a minute ago; a new one keeps its age out
    // of the question.
    cookie = hub.login();
    // The running session is still in progress and shows 240, the price of its 120 booked minutes,
    // although more than nine hours have passed. The three sessions that ended yesterday are gone
    // from the count, the bill and the debt.
    EXPECT_EQ(web::Json::parse(hub.get("/api/today", cookie).body),
              web::Json::parse(R"({"day":"2023-11-15","takings_pkr":0,"sessions":0,)"
                               R"("in_progress_pkr":240,"currency":"Rs","billed_pkr":0,)"
                               R"("discounts_pkr":0,"written_off_pkr":0,"taken_by_method":{},)"
                               R"("owed_pkr":0})"));
}

// Takings go by the time of payment, 90 + 100 + 120 = 310, and bills by the end of the session,
// 100 + 150 + 40 + 70 = 360. Without yesterday's 90, the 220 taken, 30 discounted, 40 written off
// and 70 owed add up to the 360 billed.
TEST_F(WebToday, TakingsAreTheMoneyTakenTodayBesideWhatWasBilledGivenUpAndOwed) {
    // Yesterday's session settled this morning: its money is today's, its bill yesterday's.
    const std::int64_t late =
        ended_session("aa:00:00:00:00:01", midnight - 2 * HOUR, midnight - 60, 90);
    settle(late, midnight + 9 * HOUR, "Cash", 90, 90);
    const std::int64_t exact =
        ended_session("aa:00:00:00:00:02", midnight + HOUR, midnight + 2 * HOUR, 100);
    settle(exact, midnight + 2 * HOUR, "Cash", 100, 100);
    const std::int64_t less =
        ended_session("aa:00:00:00:00:03", midnight + 3 * HOUR, midnight + 4 * HOUR, 150);
    settle(less, midnight + 4 * HOUR, "Card", 150, 120);
    const std::int64_t lost =
        ended_session("aa:00:00:00:00:04", midnight + 5 * HOUR, midnight + 6 * HOUR, 40);
    // A write-off names no amount and no method: its 40 leaves the debt without adding to the
    // takings or to either method.
    hub.store.add_payment({.session_id = lost,
                           .at = midnight + 6 * HOUR,
                           .kind = "write_off",
                           .billed_pkr = 40,
                           .reason = "walked out"});
    // This session has no payment at all, so its 70 is the whole of what is owed.
    ended_session("aa:00:00:00:00:05", midnight + 7 * HOUR, midnight + 8 * HOUR, 70);

    EXPECT_EQ(web::Json::parse(hub.get("/api/today", cookie).body),
              web::Json::parse(R"({"day":"2023-11-14","takings_pkr":310,"sessions":4,)"
                               R"("in_progress_pkr":0,"currency":"Rs","billed_pkr":360,)"
                               R"("discounts_pkr":30,"written_off_pkr":40,)"
                               R"("taken_by_method":{"Card":120,"Cash":190},"owed_pkr":70})"));
}

// The missing row comes after "0" on purpose of the check: if the deletion went unnoticed, the
// page would still be hidden and the last case would fail. One login serves all three cases, so a
// change must show at the next request.
TEST_F(WebToday, TheSettingDecidesAndMeSaysWhichWay) {
    const struct {
        const char* stored; // null: no row, as in a store from before the setting
        bool shown;
    } cases[] = {{"1", true}, {"0", false}, {nullptr, true}};
    for (const auto& c : cases) {
        // The row is deleted through a second connection to the same file, which closes at the end
        // of the statement. Opening without the create flag makes a wrong path throw instead of
        // leaving a new empty file.
        if (c.stored)
            hub.store.set_setting("web_show_takings", c.stored);
        else
            SQLite::Database(hub.dir.file_std("zentavohq-hub.sqlite"), SQLite::OPEN_READWRITE)
                .exec("DELETE FROM settings WHERE key = 'web_show_takings'");
        const HttpReply me = hub.get("/api/me", cookie);
        EXPECT_EQ(me.status, 200);
        EXPECT_EQ(me.body, std::string(R"({"user":"admin","show_takings":)") +
                               (c.shown ? "true" : "false") + "}")
            << c.stored;
        const HttpReply today = hub.get("/api/today", cookie);
        // The login itself is good, so hidden takings answer 403 and not the 401 of a missing
        // login.
        EXPECT_EQ(today.status, c.shown ? 200 : 403) << c.stored;
        if (!c.shown) {
            EXPECT_EQ(today.body, R"({"error":"takings are not shown on the phone"})");
        }
    }
}

TEST_F(WebToday, BothNeedALoginAndTakeOnlyGet) {
    for (const char* path : {"/api/today", "/api/me"}) {
        EXPECT_EQ(hub.get(path).status, 401) << path;
        // The POST carries a valid cookie, so that the refusal is about the method and not about
        // the login.
        const HttpReply posted = hub.post(path, "{}", cookie);
        EXPECT_EQ(posted.status, 405) << path;
        EXPECT_EQ(posted.header("allow"), "GET, HEAD") << path;
    }
}

} // namespace
