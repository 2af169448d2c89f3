// A day at the till through the session actions, the real engine, store and agent server: two
// shifts, sessions in every mode, and what each shift's close adds up to.

#include "core/errors.h"
#include "hub/engine_harness.h"
#include "hub/reports/revenue_report.h"
#include "hub/till/till.h"
#include "hub/viewmodel/actions.h"

#include <algorithm>

namespace zentavo::viewmodel {
namespace {

using testing::Hub;
using testing::T0;

constexpr double MINUTE = 60.0;

std::vector<std::string> event_names(const std::vector<hub::AuditEvent>& events) {
    std::vector<std::string> names;
    for (const hub::AuditEvent& event : events)
        names.push_back(event.event);
    return names;
}

TEST(TillDay, TwoShifts_AddUpToTheUnitAndLeaveTheRevenueReportAsItWas) {
    Hub hub;
    hub::Till till(hub.store, [&hub] { return hub.now; });
    const SessionActions actions(hub.engine);
    auto a = hub.connect("aa:01");
    auto b = hub.connect("aa:02");
    auto c = hub.connect("aa:03");
    const hub::Package evening = hub.store.create_package("Evening", 120, 200);

    // Shift 1, from T0.
    const hub::Shift first = till.open("Ayesha", 5000);
    // A rate session of an hour at 120, paid in cash as billed.
    actions.start_rate(a->pc_id(), 60, 120);
    const std::int64_t hour = hub.store.get_active_session(a->pc_id())->id;
    hub.now = T0 + 60 * MINUTE;
    EXPECT_EQ(actions.settle_with_payment(a->pc_id(), hub::PAYMENT_CASH)->to_collect_pkr, 120);
    // A prepaid session, its 150 taken by card at the start; it ends owing nothing.
    actions.start_prepaid(b->pc_id(), 90, 100, 150, "Card");
    const std::int64_t prepaid = hub.store.get_active_session(b->pc_id())->id;
    hub.now = T0 + 150 * MINUTE;
    EXPECT_EQ(actions.settle(b->pc_id())->to_collect_pkr, 0);
    EXPECT_TRUE(hub.store.get_session(prepaid)->paid);
    // A package of 200, settled for 180 with the reason for the discount.
    actions.start_package(c->pc_id(), evening.id, 100);
    hub.now = T0 + 250 * MINUTE;
    actions.settle_with_payment(c->pc_id(), hub::PAYMENT_CASH, 180, "Regular customer", true);
    // A rate session ended without payment: it stays unpaid into the next shift.
    actions.start_rate(a->pc_id(), 30, 120);
    const std::int64_t unpaid = hub.store.get_active_session(a->pc_id())->id;
    hub.now = T0 + 280 * MINUTE;
    EXPECT_EQ(actions.settle(a->pc_id())->to_collect_pkr, 60);
    // A customer who walked out: written off.
    actions.start_rate(b->pc_id(), 45, 120);
    const std::int64_t walked = hub.store.get_active_session(b->pc_id())->id;
    hub.now = T0 + 325 * MINUTE;
    actions.settle(b->pc_id());
    till.write_off(walked, "Walked out");

    hub.now = T0 + 330 * MINUTE;
    const hub::ShiftSummary one = till.close(5290, "Ten short");
    EXPECT_EQ(one.shift.id, first.id);
    EXPECT_EQ(one.cash_taken_pkr, 120 + 180);
    EXPECT_EQ(one.expected_cash_pkr, 5300);
    EXPECT_EQ(one.difference_pkr, -10);
    EXPECT_EQ(one.taken_by_method,
              (std::map<std::string, std::int64_t>{{"Cash", 300}, {"Card", 150}}));
    EXPECT_EQ(one.discounts_pkr, 20);
    EXPECT_EQ(one.write_offs_pkr, 90);
    ASSERT_EQ(one.unpaid.size(), 1u);
    EXPECT_EQ(one.unpaid[0].session_id, unpaid);
    EXPECT_EQ(one.unpaid[0].owed_pkr, 60);
    ASSERT_EQ(one.payments.size(), 4u);
    EXPECT_EQ(one.payments[0].session_id, hour);
    EXPECT_EQ(one.payments[1].kind, hub::payment_kind::prepaid);
    EXPECT_EQ(one.payments[2].reason, "Regular customer");
    EXPECT_EQ(one.payments[3].kind, hub::payment_kind::write_off);
    // Every manual action between open and close, oldest first; the hub's own rows are not.
    const std::vector<std::string> expected_actions = {
        "shift_opened",    "session_started", "session_ended",       "session_settled",
        "session_started", "prepaid_taken",   "session_ended",       "session_started",
        "session_ended",   "session_settled", "session_started",     "session_ended",
        "session_started", "session_ended",   "session_written_off", "shift_closed"};
    EXPECT_EQ(event_names(one.manual_actions), expected_actions);

    // Shift 2: the unpaid session settled by wallet, and a prepaid session whose extension is
    // collected at its end.
    hub.now = T0 + 340 * MINUTE;
    const hub::Shift second = till.open("Bilal", 3000);
    EXPECT_EQ(till.unpaid().size(), 1u);
    till.settle(unpaid, "Wallet", 60, "");
    EXPECT_TRUE(till.unpaid().empty());
    actions.start_prepaid(c->pc_id(), 60, 120, 100);
    hub.now = T0 + 350 * MINUTE;
    actions.extend(c->pc_id(), 30);
    hub.now = T0 + 430 * MINUTE;
    EXPECT_EQ(actions.settle_with_payment(c->pc_id(), hub::PAYMENT_CASH)->to_collect_pkr, 60);
    hub.now = T0 + 440 * MINUTE;
    const hub::ShiftSummary two = till.close(3160, "");
    EXPECT_EQ(two.shift.id, second.id);
    EXPECT_EQ(two.expected_cash_pkr, 3000 + 100 + 60);
    EXPECT_EQ(two.difference_pkr, 0);
    EXPECT_EQ(two.taken_by_method,
              (std::map<std::string, std::int64_t>{{"Cash", 160}, {"Wallet", 60}}));
    EXPECT_EQ(two.discounts_pkr, 0);
    EXPECT_EQ(two.write_offs_pkr, 0);
    EXPECT_TRUE(two.unpaid.empty());
    // Printed again later, a closed shift sums up as it did at its close, but for the session
    // settled since.
    hub::ShiftSummary again = till.summary(first.id);
    EXPECT_TRUE(again.unpaid.empty());
    again.unpaid = one.unpaid;
    EXPECT_EQ(again, one);

    // The revenue report counts every bill, paid, discounted or written off, as before.
    const hub::Report day = hub::build_report(hub.store, T0, T0 + 24 * 3600);
    EXPECT_EQ(day.summary, (hub::ReportSummary{.sessions = 6,
                                               .revenue_pkr = 120 + 150 + 200 + 60 + 90 + 160,
                                               .minutes = 60 + 90 + 100 + 30 + 45 + 90,
                                               .avg_pkr = 780 / 6}));
    std::vector<std::int64_t> bills;
    for (const hub::SessionRow& row : day.sessions)
        bills.push_back(row.amount_pkr);
    EXPECT_EQ(bills, (std::vector<std::int64_t>{120, 150, 200, 60, 90, 160}));
}

TEST(TillDay, APaymentRefusedAtTheStartOrEndChangesNothing) {
    Hub hub;
    hub::Till till(hub.store, [&hub] { return hub.now; });
    const SessionActions actions(hub.engine);
    auto agent = hub.connect("aa:01");

    EXPECT_THROW(actions.start_prepaid(agent->pc_id(), 60, 100, 100, "Cheque"), core::ValueError);
    EXPECT_EQ(hub.store.get_active_session(agent->pc_id()), std::nullopt);

    actions.start_rate(agent->pc_id(), 60, 120);
    hub.now = T0 + 60 * MINUTE;
    EXPECT_THROW(actions.settle_with_payment(agent->pc_id(), "Cheque"), core::ValueError);
    EXPECT_THROW(actions.settle_with_payment(agent->pc_id(), hub::PAYMENT_CASH, -10),
                 core::ValueError);
    ASSERT_TRUE(hub.store.get_active_session(agent->pc_id()));

    // The bill is known only once priced at the end: more than it without a reason is refused
    // then, and the end goes with it.
    const auto audit_rows = hub.store.list_audit(-1).size();
    EXPECT_THROW(actions.settle_with_payment(agent->pc_id(), hub::PAYMENT_CASH, 150),
                 core::ValueError);
    EXPECT_TRUE(hub.store.get_active_session(agent->pc_id()));
    EXPECT_TRUE(till.unpaid().empty());
    EXPECT_EQ(hub.store.list_audit(-1).size(), audit_rows);
    EXPECT_EQ(agent->next_frame(200).type, core::START_SESSION);
    EXPECT_EQ(agent->next_frame(200).type, "NONE") << "END_SESSION sent for an end taken back";

    actions.settle_with_payment(agent->pc_id(), hub::PAYMENT_CASH, 100, "Regular customer", true);
    EXPECT_EQ(hub.store.get_active_session(agent->pc_id()), std::nullopt);
    EXPECT_EQ(agent->next_frame().type, core::END_SESSION);
    EXPECT_TRUE(till.unpaid().empty());
}

} // namespace
} // namespace zentavo::viewmodel
