// The till over a real store file and engine: its refusals, a shift across a restart, and which
// sessions count as unpaid (those that ended before the till began: test_db_schema).

#include "core/errors.h"
#include "hub/engine_harness.h"
#include "hub/till/till.h"

#include <functional>
#include <tuple>

namespace zentavo::hub {
namespace {

using testing::Hub;
using testing::T0;

// A PC with an ended rate session that owes its bill and an open prepaid session.
struct TillTest {
    TillTest() {
        owing = ended_rate_session();
        prepaid = hub.engine.start_session(
            agent->pc_id(), {.mode = "prepaid", .minutes = 30, .prepaid_amount = 50});
    }

    // A rate session of an hour at 120 on the agent's PC, ended and owing its bill.
    std::int64_t ended_rate_session() {
        const double start = hub.now;
        const Session session = hub.engine.start_session(
            agent->pc_id(), {.mode = "rate", .minutes = 60, .rate_pkr = 120});
        hub.now = start + 3600;
        hub.engine.end_session(agent->pc_id());
        return session.id;
    }

    // Everything a refusal must leave as it was.
    auto state() const {
        return std::make_tuple(hub.store.list_shifts(100), hub.store.session_payments(owing),
                               hub.store.session_payments(prepaid.id), hub.store.get_session(owing),
                               hub.store.get_active_session(agent->pc_id()),
                               hub.store.latest_audit_id());
    }

    Hub hub;
    std::unique_ptr<testing::TestAgent> agent = hub.connect("aa:01");
    Till till{hub.store, [this] { return hub.now; }};
    std::int64_t owing = 0;
    Session prepaid;
};

struct Refusal {
    const char* name;
    std::function<void(TillTest&)> before;
    std::function<void(TillTest&)> refused;
    std::function<std::string(const TillTest&)> text;
};

std::function<std::string(const TillTest&)> says(std::string text) {
    return [text = std::move(text)](const TillTest&) { return text; };
}

void nothing(TillTest&) {}

void open_shift(TillTest& t) {
    t.till.open("Ayesha", 1000);
}

void settle_in_full(TillTest& t) {
    t.till.settle(t.owing, PAYMENT_CASH, 120, "");
}

void require_shift(TillTest& t) {
    t.hub.store.set_setting("require_shift", "1");
}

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
     [](TillTest& t) { t.till.settle(t.owing, PAYMENT_CASH, 100, " "); },
     says("Give a reason when the amount taken differs from the bill.")},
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
         t.hub.engine.end_session(t.agent->pc_id());
         require_shift(t);
     },
     [](TillTest& t) {
         t.hub.engine.start_session(t.agent->pc_id(), {.mode = "rate", .minutes = 30});
     },
     says(SHIFT_REQUIRED_TEXT)},
    {"payment without a required shift", require_shift, settle_in_full, says(SHIFT_REQUIRED_TEXT)},
};

TEST(Till, Refusals_SayWhyAndChangeNothing) {
    for (const Refusal& refusal : REFUSALS) {
        SCOPED_TRACE(refusal.name);
        TillTest t; // a fresh file for each case
        refusal.before(t);
        const auto before = t.state();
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
    auto& [hub, agent, till, owing, prepaid] = t;
    till.settle(owing, "Wallet", 120, "");
    const std::vector<Payment> taken = hub.store.session_payments(owing);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].shift_id, std::nullopt);
    EXPECT_EQ(taken[0].billed_pkr, 120);
    EXPECT_TRUE(hub.store.get_session(owing)->paid);
    const AuditEvent settled = hub.store.list_audit(1)[0];
    EXPECT_EQ(settled.event, audit_event::session_settled);
    EXPECT_EQ(settled.actor, Actor::console());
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
    hub.engine.end_session(agent->pc_id()); // the prepaid session: it owed nothing at its end
    const std::int64_t later = t.ended_rate_session();
    const std::int64_t written_off = t.ended_rate_session();
    till.write_off(written_off, "Walked out");

    const std::vector<UnpaidSession> unpaid = till.unpaid();
    ASSERT_EQ(unpaid.size(), 2u);
    EXPECT_EQ(unpaid[0].session_id, owing);
    EXPECT_EQ(unpaid[1].session_id, later);
    EXPECT_EQ(unpaid[0].owed_pkr, 120);
    EXPECT_EQ(unpaid[0].pc_label, "PC #" + std::to_string(agent->pc_id()));
    EXPECT_TRUE(hub.store.get_session(prepaid.id)->paid);
}

TEST(TillStore, OpenShift_StaysOpenAfterARestart) {
    testing::TempDir dir;
    const std::string path = dir.file_std("zentavohq-hub.sqlite");
    Shift opened;
    {
        Database store(path);
        opened = Till(store, [] { return T0; }).open("Ayesha", 2500);
    }
    Database store(path);
    Till till(store, [] { return T0 + 60; });
    EXPECT_EQ(till.open_shift(), opened);
    EXPECT_THROW(till.open("Bilal", 0), core::ValueError);
    const ShiftSummary closed = till.close(2500, "after the power cut");
    EXPECT_EQ(closed.shift.closed_at, T0 + 60);
    EXPECT_EQ(closed.difference_pkr, 0);
    EXPECT_EQ(till.open_shift(), std::nullopt);
    const Shift next = till.open("Bilal", 0);
    const std::vector<Shift> newest_first = till.shifts();
    ASSERT_EQ(newest_first.size(), 2u);
    EXPECT_EQ(newest_first[0], next);
    EXPECT_EQ(newest_first[1].id, opened.id);
    EXPECT_EQ(newest_first[1].counted_cash_pkr, 2500);
}

struct MethodsCase {
    std::string setting;
    std::vector<std::string> methods;
};

TEST(TillMethods, ParsePaymentMethods_TrimsAndDropsEmptiesAndRepeats) {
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
