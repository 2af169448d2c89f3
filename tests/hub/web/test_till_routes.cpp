// The till over HTTP: a shift opened and closed from a phone, sessions ended with their payment
// or left owing and paid later, write-offs, and what is refused (and stores nothing); a second
// extension soon after another and a repeated tap. A real engine, store and agent on loopback.
#include "hub/controllers/repeat_extension.h"
#include "hub/store/audit_trail.h"
#include "hub/store/setting_defaults.h"
#include "hub/till/till.h"
#include "hub/web/till_api.h"
#include "web_harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zentavo;
using namespace zentavo::testing;
using nlohmann::json;

namespace {

// Runs the till's HTTP routes against a real hub with one connected agent, checking each answer
// and then the store behind it. Sessions are started and ended through the PC action route, while
// shifts, later payments, write-offs and drawer pay-outs go through the till route; both use the
// same login cookie. Time passes only when a test moves hub.now, so bills and the repeat-extension
// window come out exact. Refusals are followed by a look at payments, shifts or audit rows, since
// a right status alone would not show that nothing was stored.
class TillRoutes : public ::testing::Test {
protected:
    // The order of these members matters, as they are initialised from top to bottom: the login
    // and the agent need the hub, and pc needs the connected agent.
    WebHub hub;
    std::string cookie = hub.login();
    std::unique_ptr<TestAgent> agent = hub.connect("aa:bb:cc:00:00:01");
    std::int64_t pc = agent->pc_id();

    // Names only Card, yet the till offers Cash as well. It runs after the members are set up, so
    // the login and the agent's connection come before the setting.
    void SetUp() override { hub.store.set_setting(hub::PAYMENT_METHODS_SETTING, "Card"); }

    HttpReply till(const std::string& act, const std::string& body) {
        return hub.post("/api/till/" + act, body, cookie);
    }
    // Hands back the reply unchecked, so that the same helper serves both accepted and refused
    // actions.
    HttpReply act(const std::string& body) {
        return hub.post("/api/pc/" + std::to_string(pc) + "/action", body, cookie);
    }
    // For pages that must succeed. A wrong status is reported without stopping the test, and a
    // body that is not JSON then throws from the parse.
    json get(const std::string& path) {
        const HttpReply reply = hub.get(path, cookie);
        EXPECT_EQ(reply.status, 200) << path << " " << reply.body;
        return json::parse(reply.body);
    }
    // A rate session of an hour at Rs 100 started now and run for 30 minutes: it owes Rs 50.
    std::int64_t run_half_an_hour() {
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. The next line still needs the start to have worked, as it
        // dereferences the active session.
        EXPECT_EQ(act(R"({"action":"start","minutes":60,"rate_pkr":100})").status, 200);
        const std::int64_t session_id = hub.store.get_active_session(pc)->id;
        hub.now += 30 * 60;
        return session_id;
    }
    // Counts the stored payment rows of a session; a write-off is such a row too.
    std::size_t payments(std::int64_t session_id) const {
        return hub.store.session_payments(session_id).size();
    }
    std::vector<hub::AuditEvent> rows(const char* event) const {
        return hub.store.list_audit({.events = {event}}, -1);
    }
};

// Gives an empty string when the reply has no "error" key, so a check for a non-empty text also
// catches a missing one.
std::string error_of(const HttpReply& reply) {
    return json::parse(reply.body).value("error", "");
}

} // namespace

TEST_F(TillRoutes, AShiftOpensAndClosesFromThePhoneUnderTheWebLogin) {
    json state = get("/api/till");
    EXPECT_TRUE(state["shift"].is_null());
    EXPECT_EQ(state["methods"], json::array({"Cash", "Card"}));

    const HttpReply opened = till("open", R"({"operator_name":"Sana","float_pkr":500})");
    ASSERT_EQ(opened.status, 200) << opened.body;
    state = get("/api/till");
    EXPECT_EQ(state["shift"]["operator_name"], "Sana");
    EXPECT_EQ(state["shift"]["float_pkr"], 500);
    // Nothing has been taken yet, so the drawer should hold just the float.
    EXPECT_EQ(state["shift"]["expected_cash_pkr"], 500);

    const std::int64_t session_id = run_half_an_hour();
    // With no amount given the payment covers the whole bill: 30 of 60 minutes at Rs 100 is Rs 50.
    ASSERT_EQ(act(R"({"action":"end","payment":{"method":"Cash"}})").status, 200);
    EXPECT_EQ(get("/api/till")["shift"]["cash_taken_pkr"], 50);

    const HttpReply closed = till("close", R"({"counted_cash_pkr":540,"note":"ten short"})");
    ASSERT_EQ(closed.status, 200) << closed.body;
    const json summary = json::parse(closed.body)["shift"];
    // Float 500 plus 50 in cash makes 550 expected. The difference is counted minus expected, 540
    // - 550 = -10, so a short drawer is negative.
    EXPECT_EQ(summary["expected_cash_pkr"], 550);
    EXPECT_EQ(summary["difference_pkr"], -10);
    EXPECT_EQ(summary["note"], "ten short");
    EXPECT_EQ(summary["taken_by_method"], (json{{"Cash", 50}}));
    EXPECT_TRUE(get("/api/till")["shift"].is_null());
    EXPECT_EQ(payments(session_id), 1u);

    // Exactly one row for each step, all under the web login; the payment that came with the end
    // is recorded as a settlement of its own.
    for (const char* event : {hub::audit_event::shift_opened, hub::audit_event::shift_closed,
                              hub::audit_event::session_settled}) {
        const std::vector<hub::AuditEvent> found = rows(event);
        ASSERT_EQ(found.size(), 1u) << event;
        EXPECT_EQ(found[0].actor, hub::Actor::web("admin")) << event;
    }
}

TEST_F(TillRoutes, ShiftRefusalsStoreNothing) {
    // An empty error means that the loop checks only the status.
    struct Case {
        const char* act;
        const char* body;
        int status;
        std::string error;
    };
    // Without a shift open.
    for (const Case& refused : {
             // A name of blanks counts as no name. Further down, a missing key is answered with
             // just the quoted key, while a null gets a message about its type.
             Case{"open", R"({"operator_name":"  ","float_pkr":0})", 400,
                  "Enter the operator's name to open a shift."},
             Case{"open", R"({"operator_name":"Sana","float_pkr":-1})", 400,
                  "The opening float cannot be negative."},
             Case{"open", R"({"operator_name":"Sana"})", 400, "'float_pkr'"},
             Case{"open", R"({"operator_name":"Sana","float_pkr":null})", 400,
                  "float_pkr must be a whole number, got null"},
             Case{"close", R"({"counted_cash_pkr":0})", 409, "No shift is open."},
         }) {
        const HttpReply reply = till(refused.act, refused.body);
        EXPECT_EQ(reply.status, refused.status) << refused.body;
        EXPECT_EQ(error_of(reply), refused.error) << refused.body;
    }
    EXPECT_TRUE(hub.store.list_shifts(10).empty());

    ASSERT_EQ(till("open", R"({"operator_name":"Sana","float_pkr":500})").status, 200);
    for (const Case& refused : {
             // The text is left empty here because only its beginning is fixed; it is checked
             // after the loop.
             Case{"open", R"({"operator_name":"Ali","float_pkr":0})", 409, ""},
             Case{"close", R"({"counted_cash_pkr":-5})", 400,
                  "The counted cash cannot be negative."},
             Case{"close", R"({"note":"x"})", 400, "'counted_cash_pkr'"},
         }) {
        const HttpReply reply = till(refused.act, refused.body);
        EXPECT_EQ(reply.status, refused.status) << refused.body;
        if (!refused.error.empty()) {
            EXPECT_EQ(error_of(reply), refused.error) << refused.body;
        }
    }
    // rfind with position 0 is a starts-with test: the message must begin with these words, and
    // whatever follows the name is left open.
    EXPECT_EQ(error_of(till("open", R"({"operator_name":"Ali","float_pkr":0})"))
                  .rfind("A shift is open already, opened by Sana", 0),
              0u);
    // Sana's shift is still the only one and still open, so neither the second open nor the bad
    // closes touched it.
    ASSERT_EQ(hub.store.list_shifts(10).size(), 1u);
    EXPECT_FALSE(hub.store.list_shifts(10)[0].closed_at);
    EXPECT_EQ(rows(hub::audit_event::shift_opened).size(), 1u);
    EXPECT_TRUE(rows(hub::audit_event::shift_closed).empty());
    // A known till action asked for with GET is 405, while an unknown one sent with POST is 404.
    EXPECT_EQ(hub.get("/api/till/open", cookie).status, 405);
    EXPECT_EQ(till("fly", "{}").status, 404);
}

TEST_F(TillRoutes, EndWithAPaymentTheTillRefusesEndsNothing) {
    const std::int64_t session_id = run_half_an_hour();
    // An unknown method, a negative amount, and a payment that is a string instead of an object.
    for (const char* body : {R"({"action":"end","payment":{"method":"Cheque"}})",
                             R"({"action":"end","payment":{"method":"Cash","amount_pkr":-5}})",
                             R"({"action":"end","payment":"cash"})"}) {
        const HttpReply reply = act(body);
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_FALSE(error_of(reply).empty()) << body;
    }
    EXPECT_EQ(error_of(act(R"({"action":"end","payment":{"method":"Cheque"}})")),
              "\"Cheque\" is not a payment method here: take Cash or Card.");
    // Payment and end stand or fall together: had the session ended first, a refused payment would
    // have left it owing.
    ASSERT_TRUE(hub.store.get_active_session(pc)) << "still running";
    EXPECT_EQ(payments(session_id), 0u);
}

TEST_F(TillRoutes, AnEndPaidInPartLeavesTheRestOwingAndARefusedOneKeepsItRunning) {
    const std::int64_t session_id = run_half_an_hour();
    // More than the bill needs a reason: the end goes with the refused payment.
    const HttpReply refused =
        act(R"({"action":"end","payment":{"method":"Cash","amount_pkr":70}})");
    // Rs 70 against a bill of Rs 50, with no reason given.
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(error_of(refused), "Give a reason when the amount taken differs from the bill.");
    ASSERT_TRUE(hub.store.get_active_session(pc)) << "still running";
    EXPECT_EQ(payments(session_id), 0u);

    // A reason without "discount" makes this a part payment: 40 of the 50 is taken and 10 stays
    // owing. The same amount with "discount" set closes the bill, as the test of later payments
    // shows.
    const HttpReply part =
        act(R"({"action":"end","payment":{"method":"Cash","amount_pkr":40,"reason":"later"}})");
    ASSERT_EQ(part.status, 200) << part.body;
    EXPECT_FALSE(hub.store.get_active_session(pc));
    ASSERT_EQ(payments(session_id), 1u);
    EXPECT_EQ(hub.store.session_payments(session_id)[0].kind, hub::payment_kind::part);
    json unpaid = get("/api/till/unpaid");
    ASSERT_EQ(unpaid.size(), 1u);
    EXPECT_EQ(unpaid[0]["owed_pkr"], 10);
    EXPECT_EQ(unpaid[0]["part_paid_pkr"], 40);

    // With no amount given, settling takes what is still owed, here the remaining Rs 10, and the
    // session then counts as paid.
    ASSERT_EQ(till("settle", R"({"session_id":)" + std::to_string(session_id) + "}").status, 200);
    EXPECT_TRUE(get("/api/till/unpaid").empty());
    EXPECT_TRUE(hub.store.get_session(session_id)->paid);
}

TEST_F(TillRoutes, MoneyPaidOutOfTheDrawerComesOffTheExpectedCash) {
    EXPECT_EQ(till("pay_out", R"({"amount_pkr":100,"reason":"Milk"})").status, 409)
        << "no shift, no drawer";
    ASSERT_EQ(till("open", R"({"operator_name":"Sana","float_pkr":500})").status, 200);
    // In turn: no reason, a zero amount, more than the 500 in the drawer, and an unknown kind.
    for (const char* body : {R"({"amount_pkr":100})", R"({"amount_pkr":0,"reason":"Milk"})",
                             R"({"amount_pkr":600,"reason":"More than the drawer holds"})",
                             R"({"amount_pkr":100,"reason":"Milk","kind":"bribe"})"}) {
        const HttpReply reply = till("pay_out", body);
        EXPECT_EQ(reply.status, 400) << body << " " << reply.body;
    }
    EXPECT_EQ(get("/api/till")["shift"]["paid_out_pkr"], 0);

    const HttpReply paid = till("pay_out", R"({"amount_pkr":100,"reason":"Milk"})");
    ASSERT_EQ(paid.status, 200) << paid.body;
    const json shift = get("/api/till")["shift"];
    EXPECT_EQ(shift["paid_out_pkr"], 100);
    // 500 float - 100 paid out = 400. The single audit row below shows that the refused pay-outs
    // wrote none.
    EXPECT_EQ(shift["expected_cash_pkr"], 400);
    ASSERT_EQ(rows(hub::audit_event::paid_out).size(), 1u);
    EXPECT_EQ(rows(hub::audit_event::paid_out)[0].actor, hub::Actor::web("admin"));
}

TEST_F(TillRoutes, AnEndWithoutPaymentIsPaidLaterOrWrittenOff) {
    const std::int64_t first = run_half_an_hour();
    const HttpReply ended = act(R"({"action":"end"})");
    ASSERT_EQ(ended.status, 200);
    // An end that took no money leaves the "paid" key out altogether.
    EXPECT_FALSE(json::parse(ended.body).contains("paid"));
    // Starts at the moment the first session ended, as the clock has not moved since, and ends
    // half an hour later. That gives the unpaid list a clear order, with the earlier end first.
    const std::int64_t second = run_half_an_hour();
    ASSERT_EQ(act(R"({"action":"end"})").status, 200);

    const json unpaid = get("/api/till/unpaid");
    ASSERT_EQ(unpaid.size(), 2u);
    EXPECT_EQ(unpaid[0]["session_id"], first);
    EXPECT_EQ(unpaid[0]["pc_id"], pc);
    // The label falls back to the id because this PC was given no number; compare "PC 24" in the
    // extension test.
    EXPECT_EQ(unpaid[0]["pc_label"], "PC #" + std::to_string(pc));
    EXPECT_EQ(unpaid[0]["owed_pkr"], 50);
    EXPECT_EQ(unpaid[0]["part_paid_pkr"], 0);
    EXPECT_EQ(unpaid[0]["ended_at"], static_cast<std::int64_t>(T0) + 30 * 60);

    const std::string first_id = std::to_string(first);
    struct Case {
        std::string act;
        std::string body;
        int status;
    };
    // These all aim at the first session, at no session or at one that does not exist. An unknown
    // session is 404; a bad amount, method or reason is 400.
    for (const Case& refused : {
             Case{"settle", R"({"session_id":)" + first_id + R"(,"amount_pkr":70})", 400},
             Case{"settle", R"({"session_id":)" + first_id + R"(,"method":"Cheque"})", 400},
             Case{"settle", R"({"method":"Cash"})", 400},
             Case{"settle", R"({"session_id":999999})", 404},
             Case{"write_off", R"({"session_id":)" + first_id + R"(,"reason":" "})", 400},
             Case{"write_off", R"({"session_id":999999,"reason":"gone"})", 404},
         }) {
        const HttpReply reply = till(refused.act, refused.body);
        EXPECT_EQ(reply.status, refused.status) << refused.body << " " << reply.body;
    }
    EXPECT_EQ(payments(first), 0u);

    // With "discount" set, 40 settles the bill of 50 in full. The row keeps the 40 that was taken,
    // and nothing stays owing.
    const HttpReply paid =
        till("settle", R"({"session_id":)" + first_id +
                           R"(,"amount_pkr":40,"reason":"regular","discount":true})");
    ASSERT_EQ(paid.status, 200) << paid.body;
    // A paid session can be neither paid again nor written off.
    EXPECT_EQ(till("settle", R"({"session_id":)" + first_id + "}").status, 409);
    EXPECT_EQ(error_of(till("write_off", R"({"session_id":)" + first_id + R"(,"reason":"x"})")),
              "Session " + first_id + " is paid already.");
    ASSERT_EQ(till("write_off",
                   R"({"session_id":)" + std::to_string(second) + R"(,"reason":"left early"})")
                  .status,
              200);
    EXPECT_TRUE(get("/api/till/unpaid").empty());
    ASSERT_EQ(hub.store.session_payments(first).size(), 1u);
    EXPECT_EQ(hub.store.session_payments(first)[0].amount_pkr, 40);
    EXPECT_EQ(hub.store.session_payments(first)[0].reason, "regular");
    // A write-off is stored as a payment row of its own kind, which takes the session off the
    // unpaid list.
    EXPECT_EQ(hub.store.session_payments(second)[0].kind, hub::payment_kind::write_off);
    EXPECT_EQ(rows(hub::audit_event::session_written_off)[0].actor, hub::Actor::web("admin"));
}

TEST_F(TillRoutes, ASessionStillRunningIsNotPaidFromTheTill) {
    const std::int64_t session_id = run_half_an_hour();
    const HttpReply reply = till("settle", R"({"session_id":)" + std::to_string(session_id) + "}");
    // The session exists, so this is a conflict with its state (409) and not an unknown session
    // (404).
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(error_of(reply), "Session " + std::to_string(session_id) +
                                   " has not ended: end it before it is paid.");
}

TEST_F(TillRoutes, WithAShiftRequiredThePhoneOpensOneToWork) {
    hub.store.set_setting("require_shift", "1");
    const HttpReply refused = act(R"({"action":"start","minutes":60,"rate_pkr":100})");
    // Only the refusal and its text are fixed here, not the exact status.
    EXPECT_NE(refused.status, 200);
    EXPECT_EQ(error_of(refused), hub::SHIFT_REQUIRED_TEXT);
    EXPECT_TRUE(get("/api/till")["shift_required"]);

    ASSERT_EQ(till("open", R"({"operator_name":"Sana","float_pkr":0})").status, 200);
    run_half_an_hour();
    // Ends without payment, so Rs 50 stays owing. The shift can still be closed, and a count of 0
    // matches a float of 0 with no cash taken.
    ASSERT_EQ(act(R"({"action":"end"})").status, 200);
    ASSERT_EQ(till("close", R"({"counted_cash_pkr":0})").status, 200);
    const std::int64_t owing = get("/api/till/unpaid")[0]["session_id"];
    // Taking money needs an open shift of its own, even for a session that ran and ended during an
    // earlier one.
    const HttpReply no_shift = till("settle", R"({"session_id":)" + std::to_string(owing) + "}");
    EXPECT_EQ(no_shift.status, 409);
    EXPECT_EQ(error_of(no_shift), hub::SHIFT_REQUIRED_TEXT);
    EXPECT_EQ(payments(owing), 0u);
}

TEST_F(TillRoutes, ASecondExtensionSoonAfterAnotherIsAskedAboutFirst) {
    // Gives the PC the number that the messages below name.
    hub.store.assign_pc_number(pc, 24, "");
    ASSERT_EQ(act(R"({"action":"start","minutes":60,"rate_pkr":100})").status, 200);
    const std::int64_t session_id = hub.store.get_active_session(pc)->id;
    ASSERT_EQ(act(R"({"action":"extend","minutes":15})").status, 200);
    hub.now += 20;
    const HttpReply second = act(R"({"action":"extend","minutes":15})");
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(error_of(second), "PC 24 was extended 20 s ago by admin");
    // Tells the page that this 409 is a question: the same request sent with "confirm" goes
    // through.
    EXPECT_EQ(json::parse(second.body)["confirm_needed"], true);
    // Still 15 and not 30: nothing is added until the question is answered.
    EXPECT_EQ(hub.store.total_extension_minutes(session_id), 15);

    ASSERT_EQ(act(R"({"action":"extend","minutes":15,"confirm":true})").status, 200);
    EXPECT_EQ(hub.store.total_extension_minutes(session_id), 30);
    // Lands exactly REPEAT_EXTENSION_SECONDS after the confirmed extension, so the end of the
    // window already counts as passed.
    hub.now += controllers::REPEAT_EXTENSION_SECONDS;
    EXPECT_EQ(act(R"({"action":"extend","minutes":15})").status, 200) << "the window has passed";
    EXPECT_EQ(hub.store.total_extension_minutes(session_id), 45);

    hub.now += 5;
    // Called on the engine directly, an extension only 5 s after the last one goes through without
    // a question.
    ASSERT_TRUE(hub.engine.extend_session(pc, 10, hub::Actor::console()));
    // The question names the latest extension, whoever made it. The clock has not moved since the
    // console's, hence 0 s.
    EXPECT_EQ(error_of(act(R"({"action":"extend","minutes":15})")),
              "PC 24 was extended 0 s ago by the console");

    // A new session starts with no extension behind it.
    ASSERT_EQ(act(R"({"action":"end"})").status, 200);
    ASSERT_EQ(act(R"({"action":"start","minutes":60,"rate_pkr":100})").status, 200);
    // Accepted although the clock still stands where the last extension was made: the window looks
    // only at the running session.
    EXPECT_EQ(act(R"({"action":"extend","minutes":15})").status, 200);
}

TEST_F(TillRoutes, ARepeatedTapIsAnsweredOnceWithTheFirstAnswer) {
    ASSERT_EQ(act(R"({"action":"start","minutes":60,"rate_pkr":100})").status, 200);
    const std::int64_t session_id = hub.store.get_active_session(pc)->id;
    // The request_id marks both sends as one tap.
    const std::string extend = R"({"action":"extend","minutes":15,"request_id":"tap-1"})";
    const HttpReply first = act(extend);
    ASSERT_EQ(first.status, 200);
    hub.now += 5;
    // Without the id this would be a second extension after 5 s and would get the 409 question.
    // Instead the first answer comes back word for word and the total stays at 15.
    const HttpReply again = act(extend);
    EXPECT_EQ(again.status, 200) << "not the repeat-extension question: " << again.body;
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(hub.store.total_extension_minutes(session_id), 15);
    // A new id is a new tap, so the repeat question applies again.
    EXPECT_EQ(act(R"({"action":"extend","minutes":15,"request_id":"tap-2"})").status, 409);

    hub.now += 30 * 60;
    const std::string end = R"({"action":"end","payment":{"method":"Cash"},"request_id":"tap-3"})";
    const HttpReply ended = act(end);
    ASSERT_EQ(ended.status, 200);
    // The session is over by now, so only the remembered answer can make this match. One payment
    // and one session_ended row show that the end was not run twice.
    EXPECT_EQ(act(end).body, ended.body);
    EXPECT_EQ(payments(session_id), 1u);
    EXPECT_EQ(rows(hub::audit_event::session_ended).size(), 1u);
}

TEST_F(TillRoutes, TheExtendOfferIsPricedAsTheExtensionWillBe) {
    const std::string offer = "/api/pc/" + std::to_string(pc) + "/extend_offer";
    // No session is running yet, so there is nothing to extend: 409, as against 404 for a PC that
    // does not exist.
    EXPECT_EQ(hub.get(offer, cookie).status, 409);
    EXPECT_EQ(hub.get("/api/pc/999999/extend_offer", cookie).status, 404);
    hub.store.set_setting("rounding_step", "20");
    ASSERT_EQ(act(R"({"action":"start","minutes":60,"rate_pkr":100})").status, 200);
    // Fetched before the extension is made, so that the price offered can be held against the
    // price then charged.
    const json choices = get(offer)["choices"];
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0]["minutes"], 15);
    EXPECT_EQ(choices[1]["minutes"], 30);
    EXPECT_EQ(choices[2]["minutes"], 60);
    ASSERT_EQ(act(R"({"action":"extend","minutes":15})").status, 200);
    const std::int64_t session_id = hub.store.get_active_session(pc)->id;
    EXPECT_EQ(choices[0]["price_pkr"], hub.store.total_extension_cost(session_id));
    // 15 minutes at Rs 100 an hour is Rs 25, and 20 is nearer to it than 40. An offer that skipped
    // the rounding step would show 25.
    EXPECT_EQ(choices[0]["price_pkr"], 20) << "Rs 25 to the nearest 20";
}
