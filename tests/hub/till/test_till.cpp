// The till over a real store file and engine: its refusals, settling in parts, money paid out,
// the drawer with no shift open, a shift across a restart, which sessions count as unpaid
// (those that ended before the till began: test_db_schema), and a full disk.

#include "core/errors.h"
#include "hub/engine_harness.h"
#include "hub/store/store_error.h"
#include "hub/till/till.h"
#include "support/write_faults.h"

#include <functional>
#include <map>
#include <tuple>

namespace zentavo::hub {
namespace {

using testing::Hub;
using testing::T0;

// A PC with an ended rate session that owes its bill and an open prepaid session.
struct TillTest {
    // The rate session must be over before the prepaid one starts, because both run on the agent's
    // one PC. After this the PC has an open prepaid session and `owing` names the ended one.
    TillTest() {
        owing = ended_rate_session();
        prepaid = hub.engine.start_session(
            agent->pc_id(), {.mode = "prepaid", .minutes = 30, .prepaid_amount = 50});
    }

    // A rate session of an hour at 120 on the agent's PC, ended and owing its bill.
    std::int64_t ended_rate_session() {
        // Moves the clock to exactly one hour after the start, so 60 minutes at 120 an hour bills
        // 120, the figure the cases below count on. Each call leaves the clock an hour further on,
        // which gives sessions made by repeated calls distinct end times in the order they were
        // made.
        const double start = hub.now;
        const Session session = hub.engine.start_session(
            agent->pc_id(), {.mode = "rate", .minutes = 60, .rate_pkr = 120});
        hub.now = start + 3600;
        hub.engine.end_session(agent->pc_id());
        return session.id;
    }

    // Everything a refusal must leave as it was.
    auto state() const {
        // The order matters to the full-disk test, which takes the newest audit id out with
        // `std::get<6>`. Shift 1 is the first shift opened in a fresh store, so its paid-outs are
        // compared too. Including the audit id means a refusal that wrote only an audit row would
        // still show as a change.
        return std::make_tuple(hub.store.list_shifts(100), hub.store.session_payments(owing),
                               hub.store.session_payments(prepaid.id), hub.store.get_session(owing),
                               hub.store.get_active_session(agent->pc_id()),
                               hub.store.shift_paid_outs(1), hub.store.latest_audit_id());
    }

    // Members are built in this order: the agent connects through the hub, and the till holds the
    // hub's store. The tests also unpack the struct by position with `auto& [hub, agent, till,
    // owing, prepaid]`, so adding or moving a member means changing each of those lines.
    Hub hub;
    std::unique_ptr<testing::TestAgent> agent = hub.connect("aa:01");
    // The clock reads `hub.now` afresh at each call, so a test moves the till's time by changing
    // that one number. It captures `this`, so the struct has to stay where it was built.
    Till till{hub.store, [this] { return hub.now; }};
    std::int64_t owing = 0;
    Session prepaid;
};

// One forbidden act. `before` sets the scene and may change the store; `refused` must throw and
// change nothing. `text` is a function because some messages hold a session id that is known only
// once the fixture has run.
struct Refusal {
    const char* name;
    std::function<void(TillTest&)> before;
    std::function<void(TillTest&)> refused;
    std::function<std::string(const TillTest&)> text;
};

// For messages that are the same in each run: the returned function ignores the fixture and gives
// back its stored text.
std::function<std::string(const TillTest&)> says(std::string text) {
    return [text = std::move(text)](const TillTest&) { return text; };
}

// The scene setter for cases that need no more than the fixture itself.
void nothing(TillTest&) {}

void open_shift(TillTest& t) {
    t.till.open("Ayesha", 1000);
}

// Takes exactly what is owed, so the empty reason is accepted. It serves both as a scene setter
// and as the refused act, where a second call finds the bill already paid.
void settle_in_full(TillTest& t) {
    t.till.settle(t.owing, PAYMENT_CASH, 120, "");
}

// Has to run after the fixture is built: the constructor starts its two sessions with no shift
// open, which this setting would refuse.
void require_shift(TillTest& t) {
    t.hub.store.set_setting("require_shift", "1");
}

// The table holds only functions, and nothing in it touches a store until the test calls them with
// a new fixture. A new refusal needs just a new row. Where two rules could both refuse an act, the
// scene has to satisfy the one that is not under test, as the pay-out rows do by opening a shift
// first.
const std::vector<Refusal> REFUSALS = {
    {"second open", open_shift, [](TillTest& t) { t.till.open("Bilal", 0); },
     says("A shift is open already, opened by Ayesha: close it before opening another.")},
    {"close without open", nothing, [](TillTest& t) { t.till.close(0, ""); },
     says("No shift is open.")},
    {"blank operator", nothing, [](TillTest& t) { t.till.open("  ", 0); },
     says("Enter the operator's name to open a shift.")},
    {"negative float", nothing, [](TillTest& t) { t.till.open("Ayesha", -1); },
     says("The opening float cannot be negative.")},
    {"negative count", open_shift, [](TillTest& t) { t.till.close(-5, ""); },
     says("The counted cash cannot be negative.")},
    {"settle twice", settle_in_full, settle_in_full,
     [](const TillTest& t) { return "Session " + std::to_string(t.owing) + " is paid already."; }},
    {"write off a settled session", settle_in_full,
     [](TillTest& t) { t.till.write_off(t.owing, "Walked out"); },
     [](const TillTest& t) { return "Session " + std::to_string(t.owing) + " is paid already."; }},
    {"discount without a reason", nothing,
     [](TillTest& t) { t.till.settle(t.owing, PAYMENT_CASH, 100, " ", Actor::console(), true); },
     says("Give a reason when the amount taken differs from the bill.")},
    {"more than owed without a reason", nothing,
     [](TillTest& t) { t.till.settle(t.owing, PAYMENT_CASH, 150, ""); },
     says("Give a reason when the amount taken differs from the bill.")},
    {"part payment of nothing", nothing,
     [](TillTest& t) { t.till.settle(t.owing, PAYMENT_CASH, 0, "later"); },
     says("Enter the amount taken, or mark the bill a discount.")},
    {"pay out with no shift open", nothing,
     [](TillTest& t) { t.till.pay_out(10, "Milk for the tea"); }, says(PAY_OUT_SHIFT_TEXT)},
    {"pay out nothing", open_shift, [](TillTest& t) { t.till.pay_out(0, "Milk for the tea"); },
     says("Enter the amount paid out: more than nothing.")},
    {"pay out a negative amount", open_shift,
     [](TillTest& t) { t.till.pay_out(-5, "Milk for the tea"); },
     says("Enter the amount paid out: more than nothing.")},
    {"pay out without a reason", open_shift, [](TillTest& t) { t.till.pay_out(10, "  "); },
     says("Give a reason for paying money out of the drawer.")},
    {"pay out of an unknown kind", open_shift,
     [](TillTest& t) { t.till.pay_out(10, "Milk", Actor::console(), "bribe"); },
     says("\"bribe\" is not a kind of paid-out: pay out a refund or petty cash.")},
    {"pay out more than the drawer holds",
     [](TillTest& t) {
         // The drawer holds the float of 1000, plus 120 in cash, less 100 paid out: 1020. Asking
         // for 1021 is thus one more than it can give, which tests the limit at its edge and shows
         // that earlier paid-outs are counted.
         open_shift(t);
         settle_in_full(t);
         t.till.pay_out(100, "Milk for the tea");
     },
     [](TillTest& t) { t.till.pay_out(1021, "Refund of a double charge"); },
     says("The drawer should hold Rs 1020: pay out no more than that.")},
    {"write-off without a reason", nothing, [](TillTest& t) { t.till.write_off(t.owing, ""); },
     says("Give a reason to write off a session's bill.")},
    {"unknown method", nothing, [](TillTest& t) { t.till.settle(t.owing, "Bitcoin", 120, ""); },
     says("\"Bitcoin\" is not a payment method here: take Cash, Card or Wallet.")},
    {"method in another case", nothing,
     [](TillTest& t) { t.till.settle(t.owing, "card", 120, ""); },
     says("\"card\" is not a payment method here: take Cash, Card or Wallet.")},
    {"negative amount", nothing, [](TillTest& t) { t.till.settle(t.owing, "Card", -1, "refund"); },
     says("The amount taken cannot be negative.")},
    {"settle an open session", nothing,
     [](TillTest& t) { t.till.settle(t.prepaid.id, PAYMENT_CASH, 0, ""); },
     [](const TillTest& t) {
         // The id is read when the message is compared, after the constructor has filled in
         // `prepaid`.
         return "Session " + std::to_string(t.prepaid.id) +
                " has not ended: end it before it is paid.";
     }},
    {"settle an unknown session", nothing,
     [](TillTest& t) { t.till.settle(999, PAYMENT_CASH, 0, ""); },
     says("Session 999 does not exist.")},
    {"prepaid taken twice", [](TillTest& t) { t.till.take_prepaid(t.prepaid.id, PAYMENT_CASH); },
     [](TillTest& t) { t.till.take_prepaid(t.prepaid.id, "Card"); },
     [](const TillTest& t) {
         return "The prepaid money of session " + std::to_string(t.prepaid.id) +
                " is taken already.";
     }},
    {"prepaid of a rate session", nothing,
     [](TillTest& t) { t.till.take_prepaid(t.owing, PAYMENT_CASH); },
     [](const TillTest& t) {
         return "Session " + std::to_string(t.owing) + " is not a prepaid session.";
     }},
    {"end without a required shift", require_shift,
     [](TillTest& t) { t.hub.engine.settle_session(t.agent->pc_id()); }, says(SHIFT_REQUIRED_TEXT)},
    {"start without a required shift",
     [](TillTest& t) {
         // The running session is ended first, and before the rule is switched on, so that the
         // refusal of the new start comes from the missing shift and not from a PC still in use.
         t.hub.engine.end_session(t.agent->pc_id());
         require_shift(t);
     },
     [](TillTest& t) {
         t.hub.engine.start_session(t.agent->pc_id(), {.mode = "rate", .minutes = 30});
     },
     says(SHIFT_REQUIRED_TEXT)},
    {"payment without a required shift", require_shift, settle_in_full, says(SHIFT_REQUIRED_TEXT)},
};

// Runs every row of the table through the same three steps: set the scene, try the act, then
// compare the message and the stored state.
TEST(Till, Refusals_SayWhyAndChangeNothing) {
    for (const Refusal& refusal : REFUSALS) {
        SCOPED_TRACE(refusal.name);
        TillTest t; // a fresh file for each case
        refusal.before(t);
        // Taken after the scene is set, so that only changes made by the refused act itself count
        // as a difference.
        const auto before = t.state();
        // Only a `ValueError` counts as a refusal; another kind of exception leaves the test and
        // fails it. `ADD_FAILURE` does not return, so an act that wrongly succeeds also has its
        // state compared, and the rows after it still run.
        try {
            refusal.refused(t);
            ADD_FAILURE() << "not refused";
        } catch (const core::ValueError& error) {
            EXPECT_EQ(error.what(), refusal.text(t));
        }
        EXPECT_EQ(t.state(), before);
    }
}

TEST(Till, Settle_ShiftIdIsNullWhenNoneIsOpenAndNoneRequired) {
    TillTest t;
    // Binds by reference and in declaration order, so `till` and `hub` here are the fixture's own
    // members, not copies.
    auto& [hub, agent, till, owing, prepaid] = t;
    till.settle(owing, "Wallet", 120, "");
    const std::vector<Payment> taken = hub.store.session_payments(owing);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].shift_id, std::nullopt);
    EXPECT_EQ(taken[0].billed_pkr, 120);
    EXPECT_TRUE(hub.store.get_session(owing)->paid);
    // With a limit of 1 the list holds the newest row only, which must be the one this settlement
    // wrote.
    const AuditEvent settled = hub.store.list_audit(1)[0];
    EXPECT_EQ(settled.event, audit_event::session_settled);
    EXPECT_EQ(settled.actor, Actor::console());
    // The detail is compared as parsed JSON, so the order of keys and the spacing do not matter.
    // `shift_id` must be present and null: a missing key would fail the comparison.
    EXPECT_EQ(nlohmann::json::parse(*settled.detail), nlohmann::json({{"session_id", owing},
                                                                      {"shift_id", nullptr},
                                                                      {"method", "Wallet"},
                                                                      {"billed_pkr", 120},
                                                                      {"amount_pkr", 120},
                                                                      {"reason", ""}}));
}

TEST(Till, Unpaid_ListsEndedSessionsOwingMoneyOldestFirst) {
    TillTest t;
    auto& [hub, agent, till, owing, prepaid] = t;
    // Also frees the PC for the two rate sessions that follow.
    hub.engine.end_session(agent->pc_id()); // the prepaid session: it owed nothing at its end
    // The three rate sessions end an hour or more apart, so oldest first has just one right
    // answer: `owing`, then `later`. The third is written off and must drop out of the list.
    const std::int64_t later = t.ended_rate_session();
    const std::int64_t written_off = t.ended_rate_session();
    till.write_off(written_off, "Walked out");

    const std::vector<UnpaidSession> unpaid = till.unpaid();
    ASSERT_EQ(unpaid.size(), 2u);
    EXPECT_EQ(unpaid[0].session_id, owing);
    EXPECT_EQ(unpaid[1].session_id, later);
    EXPECT_EQ(unpaid[0].owed_pkr, 120);
    EXPECT_EQ(unpaid[0].pc_label, "PC #" + std::to_string(agent->pc_id()));
    // A prepaid session that owes nothing at its end counts as paid with no step at the till,
    // which is why it is missing from the list above.
    EXPECT_TRUE(hub.store.get_session(prepaid.id)->paid);
}

TEST(TillStore, OpenShift_StaysOpenAfterARestart) {
    testing::TempDir dir;
    const std::string path = dir.file_std("zentavohq-hub.sqlite");
    Shift opened;
    {
        // The block ends the first store's life before the second opens the same path. Only the
        // copy in `opened` survives, so what the second till reports must have come from the disk.
        Database store(path);
        opened = Till(store, [] { return T0; }).open("Ayesha", 2500);
    }
    Database store(path);
    // A clock one minute later tells the closing time apart from the opening time, `T0`.
    Till till(store, [] { return T0 + 60; });
    EXPECT_EQ(till.open_shift(), opened);
    // The shift found on disk blocks a second opening just as one opened by this till would.
    EXPECT_THROW(till.open("Bilal", 0), core::ValueError);
    // No cash was taken, so counting the float of 2500 gives a difference of 0.
    const ShiftSummary closed = till.close(2500, "after the power cut");
    EXPECT_EQ(closed.shift.closed_at, T0 + 60);
    EXPECT_EQ(closed.difference_pkr, 0);
    EXPECT_EQ(till.open_shift(), std::nullopt);
    const Shift next = till.open("Bilal", 0);
    const std::vector<Shift> newest_first = till.shifts();
    ASSERT_EQ(newest_first.size(), 2u);
    EXPECT_EQ(newest_first[0], next);
    // Only the id is compared, since closing has given the stored shift a closing time and a count
    // that `opened` does not have.
    EXPECT_EQ(newest_first[1].id, opened.id);
    EXPECT_EQ(newest_first[1].counted_cash_pkr, 2500);
}

// One step at the till for the session that owes 120: an amount taken, or a write-off.
struct SettleStep {
    // Not used when `write_off` is set: the till then clears whatever is still owed.
    std::int64_t amount_pkr;
    const char* reason = "";
    // Tells the two meanings of a smaller amount apart. Without it 50 of 120 is a part payment and
    // leaves 70 owed; with it the bill is settled and the shortfall is given away.
    bool discount = false;
    bool write_off = false;
};

// The steps to take and the figures that must follow. `kinds` and `billed_pkr` have one entry for
// each step, and the three sums are those of the shift, with the opening float left out of
// `cash_pkr`.
struct SettleCase {
    const char* name;
    std::vector<SettleStep> steps;
    std::vector<std::string> kinds;         // of the payments stored, in order
    std::vector<std::int64_t> billed_pkr;   // what each payment found owed
    std::optional<std::int64_t> still_owed; // none: settled
    std::int64_t cash_pkr;
    std::int64_t discounts_pkr;
    std::int64_t write_offs_pkr;
};

// Each payment is billed what the ones before it left. In "part then a discount", 50 of 120 leaves
// 70; taking 60 with the discount flag settles it, so cash is 50 + 60 = 110 and the discount 70 -
// 60 = 10. Taking 150 for 120 puts all 150 in the cash figure and leaves the discount at 0, not at
// -30.
const std::vector<SettleCase> SETTLE_CASES = {
    {"exact", {{120}}, {"settle"}, {120}, std::nullopt, 120, 0, 0},
    {"part then the rest",
     {{50, "pays the rest tomorrow"}, {70}},
     {"part", "settle"},
     {120, 70},
     std::nullopt,
     120,
     0,
     0},
    {"two parts", {{50}, {30}}, {"part", "part"}, {120, 70}, 40, 80, 0, 0},
    {"part then a discount",
     {{50}, {60, "regular", true}},
     {"part", "settle"},
     {120, 70},
     std::nullopt,
     110,
     10,
     0},
    {"part then a write-off",
     {{50}, {0, "walked out", false, true}},
     {"part", "write_off"},
     {120, 70},
     std::nullopt,
     50,
     0,
     70},
    {"more than owed", {{150, "kept the change"}}, {"settle"}, {120}, std::nullopt, 150, 0, 0},
    {"all of it as a discount",
     {{0, "birthday", true}},
     {"settle"},
     {120},
     std::nullopt,
     0,
     120,
     0},
};

TEST(TillSettle, EachWayOfPayingLeavesTheBalanceAndTheShiftsFigures) {
    for (const SettleCase& c : SETTLE_CASES) {
        SCOPED_TRACE(c.name);
        TillTest t;
        auto& [hub, agent, till, owing, prepaid] = t;
        // Opened before the first step, so that the payments belong to this shift and appear in
        // its summary.
        const Shift shift = till.open("Ayesha", 1000);
        for (const SettleStep& step : c.steps) {
            // Gives the steps distinct times a minute apart, so their stored order is not left to
            // a tie.
            hub.now += 60;
            if (step.write_off)
                till.write_off(owing, step.reason);
            else
                till.settle(owing, PAYMENT_CASH, step.amount_pkr, step.reason, Actor::console(),
                            step.discount);
        }
        // Collected into plain lists so that one comparison checks the number of payments, their
        // order and their values.
        std::vector<std::string> kinds;
        std::vector<std::int64_t> billed;
        for (const Payment& payment : hub.store.session_payments(owing)) {
            kinds.push_back(payment.kind);
            billed.push_back(payment.billed_pkr);
        }
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(billed, c.billed_pkr);
        // The newest audit row must match the last payment's kind: a part, a settlement or,
        // failing both, a write-off.
        EXPECT_EQ(hub.store.list_audit(1)[0].event,
                  c.kinds.back() == payment_kind::part     ? audit_event::part_paid
                  : c.kinds.back() == payment_kind::settle ? audit_event::session_settled
                                                           : audit_event::session_written_off);

        const std::vector<UnpaidSession> unpaid = till.unpaid();
        // `!c.still_owed` asks whether the optional is empty, not whether the amount is zero: no
        // value means the session is settled.
        EXPECT_EQ(hub.store.get_session(owing)->paid, !c.still_owed);
        if (c.still_owed) {
            ASSERT_EQ(unpaid.size(), 1u);
            EXPECT_EQ(unpaid[0].owed_pkr, *c.still_owed);
            // What was paid and what is owed must add up to the bill: with 40 still owed, 120 - 40
            // = 80 was paid, the 50 and the 30.
            EXPECT_EQ(unpaid[0].part_paid_pkr, 120 - *c.still_owed);
        } else {
            EXPECT_TRUE(unpaid.empty());
        }

        // Read while the shift is still open, so the figures do not depend on a close.
        const ShiftSummary summary = till.summary(shift.id);
        EXPECT_EQ(summary.cash_taken_pkr, c.cash_pkr);
        // Only the float and the cash taken count here. Discounts and write-offs are money that
        // never came in, so they are reported beside the expected cash and not subtracted from it.
        EXPECT_EQ(summary.expected_cash_pkr, 1000 + c.cash_pkr);
        EXPECT_EQ(summary.discounts_pkr, c.discounts_pkr);
        EXPECT_EQ(summary.write_offs_pkr, c.write_offs_pkr);

        // Comes after the checks on the summary, since it adds to the shift's cash. The empty
        // reason is accepted because the amount equals the balance, 40 in the "two parts" case,
        // and not the original bill of 120.
        if (c.still_owed) {
            till.settle(owing, PAYMENT_CASH, *c.still_owed, "");
            EXPECT_TRUE(hub.store.get_session(owing)->paid) << "the rest settles it";
        }
    }
}

TEST(TillPayOut, ExpectedCashIsTheFloatAndTheCashInLessTheCashOut) {
    TillTest t;
    auto& [hub, agent, till, owing, prepaid] = t;
    // Frees the PC, so that a second rate session can run there and be paid by card.
    hub.engine.end_session(agent->pc_id());
    const std::int64_t by_card = t.ended_rate_session();
    const Shift shift = till.open("Ayesha", 1000);
    till.settle(owing, PAYMENT_CASH, 120, "");
    till.settle(by_card, "Card", 120, "");
    hub.now += 60;
    // Passed with spaces at both ends and no kind, to show that the stored reason is trimmed and
    // that petty cash is the default kind.
    const PaidOut petty = till.pay_out(200, " Milk for the tea ");
    const PaidOut refund =
        till.pay_out(20, "Charged twice", Actor::web("amna"), paid_out_kind::refund);
    EXPECT_EQ(petty.shift_id, shift.id);
    EXPECT_EQ(petty.reason, "Milk for the tea");
    EXPECT_EQ(petty.kind, paid_out_kind::petty_cash);

    const AuditEvent row = hub.store.list_audit(1)[0];
    EXPECT_EQ(row.event, audit_event::paid_out);
    EXPECT_EQ(row.actor, Actor::web("amna"));
    EXPECT_EQ(nlohmann::json::parse(*row.detail), nlohmann::json({{"paid_out_id", refund.id},
                                                                  {"shift_id", shift.id},
                                                                  {"kind", "refund"},
                                                                  {"amount_pkr", 20},
                                                                  {"reason", "Charged twice"}}));

    // The count matches 1000 + 120 - 220 = 900. The card payment of 120 is listed by method but
    // adds nothing to the drawer, so counting it would give a shortage of 120.
    const ShiftSummary closed = till.close(900, "");
    EXPECT_EQ(closed.cash_taken_pkr, 120);
    EXPECT_EQ(closed.paid_out_pkr, 220);
    EXPECT_EQ(closed.expected_cash_pkr, 1000 + 120 - 220);
    EXPECT_EQ(closed.difference_pkr, 0);
    // Both paid-outs were made at the same clock time, yet they must come back in the order they
    // were made.
    EXPECT_EQ(closed.paid_outs, (std::vector<PaidOut>{petty, refund}));
    EXPECT_EQ(closed.taken_by_method,
              (std::map<std::string, std::int64_t>{{"Card", 120}, {"Cash", 120}}));
}

TEST(TillNoShift, CashTakenWithNoShiftOpenIsShownApartAtTheNextCloseNotAsASurplus) {
    TillTest t;
    auto& [hub, agent, till, owing, prepaid] = t;
    hub.engine.end_session(agent->pc_id());
    const std::int64_t by_card = t.ended_rate_session();
    // A first shift is opened and closed so that the payments below fall between two shifts, after
    // an earlier close.
    till.open("Ayesha", 1000);
    hub.now += 60;
    till.close(1000, "");
    hub.now += 60;
    till.settle(owing, PAYMENT_CASH, 120, "");
    till.settle(by_card, "Card", 120, "");
    // Starting from time 0 the store gives every payment that has no shift. The till must list the
    // same ones, since none was taken before the first close.
    EXPECT_EQ(till.no_shift_payments(), hub.store.shiftless_payments(0.0));
    ASSERT_EQ(till.no_shift_payments().size(), 2u);

    hub.now += 60;
    const Shift next = till.open("Bilal", 1000);
    EXPECT_EQ(till.no_shift_payments().size(), 2u) << "shown while the next shift is open";
    hub.now += 60;
    // The drawer holds the float of 1000 and the 120 taken between shifts. The expected cash stays
    // 1000, the 120 is reported by itself, and 1120 - 1000 - 120 leaves a difference of 0. Without
    // the separate figure it would look like a surplus of 120.
    const ShiftSummary closed = till.close(1120, "");
    EXPECT_EQ(closed.expected_cash_pkr, 1000);
    EXPECT_EQ(closed.no_shift_cash_pkr, 120);
    EXPECT_EQ(closed.difference_pkr, 0);
    // The card payment is listed too, although only the cash one counts towards
    // `no_shift_cash_pkr`.
    EXPECT_EQ(closed.no_shift_payments.size(), 2u);
    EXPECT_TRUE(closed.taken_by_method.empty()) << "not the shift's own payments";
    EXPECT_EQ(nlohmann::json::parse(*hub.store.list_audit(1)[0].detail)["no_shift_cash_pkr"], 120);
    // The close has accounted for these payments, so they are no longer waiting for one.
    EXPECT_TRUE(till.no_shift_payments().empty());
    EXPECT_EQ(till.summary(next.id), closed) << "read back the same later";

    hub.now += 60;
    // A third shift checks that the close before it has used up the 120: counting just the float
    // must balance.
    till.open("Chand", 1000);
    hub.now += 60;
    const ShiftSummary third = till.close(1000, "");
    EXPECT_EQ(third.no_shift_cash_pkr, 0) << "counted at one close only";
    EXPECT_EQ(third.difference_pkr, 0);
}

// One act that stores money. `prepare` runs while writes still work; only `act` runs with the disk
// filling up.
struct TillAct {
    const char* name;
    std::function<void(TillTest&)> prepare;
    std::function<void(TillTest&)> act;
};

// Leaves 70 of the 120 owed. It is used as an act and, in two other rows, as the scene for the act
// that follows.
void part_payment(TillTest& t) {
    t.till.settle(t.owing, PAYMENT_CASH, 50, "pays the rest tomorrow");
}

const std::vector<TillAct> TILL_ACTS = {
    {"part payment", open_shift, part_payment},
    {"the rest after a part",
     [](TillTest& t) {
         open_shift(t);
         part_payment(t);
     },
     [](TillTest& t) { t.till.settle(t.owing, PAYMENT_CASH, 70, ""); }},
    {"write-off after a part", part_payment,
     [](TillTest& t) { t.till.write_off(t.owing, "walked out"); }},
    {"pay out", open_shift, [](TillTest& t) { t.till.pay_out(100, "Milk for the tea"); }},
    {"close", open_shift, [](TillTest& t) { t.till.close(1000, ""); }},
};

// The order of the members matters: the write faults are prepared before `TillTest` opens its
// store.
struct FaultyTill {
    testing::WriteFaultsPrepared prepared;
    TillTest t;
};

// The disk fills after every number of the act's writes in turn: the money record is stored
// with its audit row, or the act throws and leaves both as they were.
TEST(TillStore, AFullDiskStoresTheMoneyAndItsAuditRowTogetherOrNeither) {
    for (const TillAct& act : TILL_ACTS) {
        SCOPED_TRACE(act.name);
        int refusals = 0;
        bool stored = false;
        // Lets 0 writes through, then 1, then 2, until the act succeeds, so the disk fills once at
        // each write the act makes. The limit of 100 keeps an act that never succeeds from looping
        // for ever; the check on `stored` then fails.
        for (int let_through = 0; !stored && let_through < 100; ++let_through) {
            SCOPED_TRACE("disk full after " + std::to_string(let_through) + " writes");
            // A new store for each try, since the act must start from the same scene whatever
            // happened in the try before.
            FaultyTill faulty;
            TillTest& t = faulty.t;
            act.prepare(t);
            const auto before = t.state();
            bool refused = false;
            {
                // The faults last only for this block. The scene is set before it and the state is
                // read after it, so neither runs into the full disk.
                testing::WriteFaults full(t.hub.dir.path(), SQLITE_FULL, let_through);
                try {
                    act.act(t);
                } catch (const StoreWriteError&) {
                    refused = true;
                }
            }
            if (refused) {
                ++refusals;
                // Covers the payment, the session's paid mark, the shifts and the newest audit id
                // at once, so half of a stored act shows whichever half it is.
                EXPECT_EQ(t.state(), before);
            } else {
                stored = true;
                EXPECT_NE(t.state(), before);
                // A changed state alone could be money without its audit row; a higher audit id
                // shows that the row was stored as well.
                EXPECT_GT(t.hub.store.latest_audit_id(), std::get<6>(before));
            }
        }
        EXPECT_TRUE(stored);
        // At least one try must have been refused. If the act succeeded with no write let through,
        // the faults never reached it and the comparisons above proved nothing.
        EXPECT_GT(refusals, 0);
    }
}

struct MethodsCase {
    std::string setting;
    std::vector<std::string> methods;
};

TEST(TillMethods, ParsePaymentMethods_TrimsAndDropsEmptiesAndRepeats) {
    // Cash comes first whether or not the setting names it, so an empty setting still gives one
    // method. Pieces are split at commas and trimmed: "Card" and "Card " become the same method
    // and are kept once, while the space inside "Bank transfer" stays.
    const std::vector<MethodsCase> cases = {
        {"Card, Wallet", {"Cash", "Card", "Wallet"}},
        {"", {"Cash"}},
        {" , ,", {"Cash"}},
        {"Cash, Card,Card ,  EasyPaisa  ", {"Cash", "Card", "EasyPaisa"}},
        {"Bank transfer", {"Cash", "Bank transfer"}},
    };
    for (const MethodsCase& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(parse_payment_methods(c.setting), c.methods);
    }
}

} // namespace
} // namespace zentavo::hub
