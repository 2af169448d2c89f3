// Three random days at a zone's counter through the real engine, till and agents: starts in every
// mode, extensions, locks, payments in full, for less and in part, write-offs, paid-outs, shifts,
// payments with no shift open. Whatever was done, the books add up: what was billed less what was
// given up and what is still owed is what was taken, each shift's close expects its float and its
// cash in less its cash out, and every figure the till shows is the sum of its rows.

#include "hub/engine_harness.h"
#include "hub/reports/revenue_report.h"
#include "hub/till/till.h"
#include "hub/viewmodel/actions.h"

#include <QDateTime>
#include <random>

namespace zentavo::viewmodel {
namespace {

using testing::Hub;
using testing::T0;

constexpr double MINUTE = 60.0;
constexpr int PCS = 4;
constexpr int STEPS = 400; // about three days at a few minutes a step

std::int64_t sum(SQLite::Database& db, const std::string& query) {
    return db.execAndGet(query).getInt64();
}

// " AND <column> >= start AND <column> < end" for a window of the report.
std::string within(const char* column, double start, double end) {
    return std::string(" AND ") + column + " >= " + std::to_string(start) + " AND " + column +
           " < " + std::to_string(end);
}

// One random day's worth of counter work on the hub, chosen by the seed.
class Counter {
public:
    explicit Counter(unsigned seed)
        : random_(seed) {
        hub_.store.set_setting("payment_methods", "Card, Wallet");
        for (int i = 0; i < PCS; ++i)
            agents_.push_back(hub_.connect("aa:0" + std::to_string(i)));
    }

    void run() {
        for (int step = 0; step < STEPS; ++step) {
            hub_.now += pick(1, 25) * MINUTE;
            try {
                act();
            } catch (const core::ValueError&) {
                // A refusal (an amount the drawer cannot pay out, a shift already open) is part
                // of a day; it must change nothing, which the sums below would show.
            }
        }
        // The day ends: every session ends, some left unpaid.
        for (const auto& agent : agents_)
            actions_.settle(agent->pc_id());
        if (till_.open_shift())
            till_.close(pick(0, 5000), "");
    }

    Hub& hub() { return hub_; }
    hub::Till& till() { return till_; }

private:
    std::int64_t pick(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
    }
    std::string method() {
        static const char* const methods[] = {hub::PAYMENT_CASH, hub::PAYMENT_CASH, "Card",
                                              "Wallet"};
        return methods[pick(0, 3)];
    }
    std::int64_t any_pc() { return agents_[std::size_t(pick(0, PCS - 1))]->pc_id(); }

    void act() {
        const std::int64_t pc = any_pc();
        const bool running = hub_.store.get_active_session(pc).has_value();
        switch (pick(0, 11)) {
        case 0:
            if (till_.open_shift())
                till_.close(pick(0, 6000), "");
            else
                till_.open("Operator", pick(0, 3) * 500);
            break;
        case 1:
        case 2:
            if (!running)
                start(pc);
            break;
        case 3:
            if (running)
                actions_.extend(pc, pick(1, 6) * 10);
            break;
        case 4:
            if (running)
                pick(0, 1) ? actions_.lock(pc) : actions_.unlock(pc);
            break;
        case 5:
        case 6:
            if (running)
                end(pc);
            break;
        case 7:
        case 8:
            pay_unpaid();
            break;
        case 9:
            if (!till_.unpaid().empty())
                till_.write_off(till_.unpaid().front().session_id, "Walked out");
            break;
        case 10:
            till_.pay_out(pick(1, 40) * 10, "Petty cash");
            break;
        default:
            break; // a quiet moment
        }
    }

    void start(std::int64_t pc) {
        switch (pick(0, 2)) {
        case 0:
            actions_.start_rate(pc, pick(1, 12) * 10, pick(1, 3) * 60);
            break;
        case 1:
            actions_.start_package(pc, package_.id, 100);
            break;
        default:
            actions_.start_prepaid(pc, pick(3, 12) * 10, 120, pick(1, 20) * 10, method());
            break;
        }
    }

    // Ends the PC's session: paid as billed, paid less with a reason, paid in part, or not yet.
    void end(std::int64_t pc) {
        const std::int64_t session_id = hub_.store.get_active_session(pc)->id;
        const std::optional<hub::Settlement> ended = actions_.settle(pc);
        if (ended && ended->to_collect_pkr > 0 && pick(0, 3) > 0)
            pay(session_id, ended->to_collect_pkr);
    }

    void pay_unpaid() {
        const std::vector<hub::UnpaidSession> unpaid = till_.unpaid();
        if (unpaid.empty())
            return;
        const hub::UnpaidSession& owing =
            unpaid[std::size_t(pick(0, std::int64_t(unpaid.size()) - 1))];
        pay(owing.session_id, owing.owed_pkr);
    }

    void pay(std::int64_t session_id, std::int64_t owed) {
        switch (pick(0, 3)) {
        case 0:
            till_.settle(session_id, method(), owed - std::min(owed, pick(1, 5) * 10),
                         "Regular customer", hub::Actor::console(), true);
            break;
        case 1:
            till_.settle(session_id, method(), std::max<std::int64_t>(1, owed / 2),
                         "Pays the rest tomorrow");
            break;
        default:
            till_.settle(session_id, method(), owed, "");
            break;
        }
    }

    std::mt19937 random_;
    Hub hub_;
    hub::Till till_{hub_.store, [this] { return hub_.now; }};
    SessionActions actions_{hub_.engine};
    hub::Package package_ = hub_.store.create_package("Hour", 60, 100);
    std::vector<std::unique_ptr<testing::TestAgent>> agents_;
};

class RandomDays : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomDays, TheBooksAddUp) {
    Counter counter(GetParam());
    counter.run();
    SQLite::Database db(counter.hub().dir.file_std("zentavohq-hub.sqlite"));

    const std::int64_t billed = sum(db, "SELECT ifnull(sum(amount_pkr), 0) FROM sessions");
    const std::int64_t taken =
        sum(db, "SELECT ifnull(sum(amount_pkr), 0) FROM payments WHERE kind != 'write_off'");
    const std::int64_t written_off =
        sum(db, "SELECT ifnull(sum(billed_pkr), 0) FROM payments WHERE kind = 'write_off'");
    const std::int64_t discounts =
        sum(db, "SELECT ifnull(sum(billed_pkr - amount_pkr), 0) FROM payments "
                "WHERE kind = 'settle' AND amount_pkr < billed_pkr");
    std::int64_t owed = 0;
    for (const hub::UnpaidSession& unpaid : counter.till().unpaid())
        owed += unpaid.owed_pkr;
    EXPECT_GT(billed, 0);
    EXPECT_GT(discounts, 0);
    EXPECT_GT(written_off, 0);
    EXPECT_EQ(billed - discounts - written_off - owed, taken)
        << "billed " << billed << ", discounts " << discounts << ", written off " << written_off
        << ", owed " << owed << ", taken " << taken;

    for (const hub::Shift& shift : counter.till().shifts(-1)) {
        SCOPED_TRACE("shift " + std::to_string(shift.id));
        const std::string of_shift = " WHERE shift_id = " + std::to_string(shift.id);
        const std::int64_t cash_in =
            sum(db, "SELECT ifnull(sum(amount_pkr), 0) FROM payments" + of_shift +
                        " AND kind != 'write_off' AND method = 'Cash'");
        const std::int64_t cash_out =
            sum(db, "SELECT ifnull(sum(amount_pkr), 0) FROM paid_outs" + of_shift);
        const hub::ShiftSummary summary = counter.till().summary(shift.id);
        EXPECT_EQ(summary.expected_cash_pkr, shift.opening_float_pkr + cash_in - cash_out);
        EXPECT_EQ(summary.cash_taken_pkr, cash_in);
        EXPECT_EQ(summary.paid_out_pkr, cash_out);
        if (shift.counted_cash_pkr) {
            // Cash taken while no shift was open lies in the drawer too, counted apart.
            EXPECT_EQ(summary.difference_pkr, *shift.counted_cash_pkr - summary.expected_cash_pkr -
                                                  summary.no_shift_cash_pkr);
        }
    }
    const std::int64_t no_shift_cash =
        sum(db, "SELECT ifnull(sum(amount_pkr), 0) FROM payments WHERE shift_id IS NULL "
                "AND kind != 'write_off' AND method = 'Cash'");
    EXPECT_GT(no_shift_cash, 0) << "the day had no payment without a shift to check";

    // Each day's report is the sum of its rows.
    const QDate first = QDateTime::fromSecsSinceEpoch(qint64(T0)).date();
    for (int day = 0; day < 4; ++day) {
        const auto [start, end] = hub::day_range(first.addDays(day));
        SCOPED_TRACE("day " + std::to_string(day));
        const hub::Report report = hub::build_report(counter.hub().store, start, end);
        const std::string paid_in_day = within("at", start, end);
        EXPECT_EQ(report.summary.revenue_pkr,
                  sum(db, "SELECT ifnull(sum(amount_pkr), 0) FROM sessions WHERE 1" +
                              within("ended_at", start, end)));
        EXPECT_EQ(report.takings.billed_pkr, report.summary.revenue_pkr);
        EXPECT_EQ(report.takings.taken_pkr,
                  sum(db, "SELECT ifnull(sum(amount_pkr), 0) FROM payments "
                          "WHERE kind != 'write_off'" +
                              paid_in_day));
        EXPECT_EQ(report.takings.written_off_pkr,
                  sum(db, "SELECT ifnull(sum(billed_pkr), 0) FROM payments "
                          "WHERE kind = 'write_off'" +
                              paid_in_day));
        EXPECT_EQ(report.takings.discounts_pkr,
                  sum(db, "SELECT ifnull(sum(billed_pkr - amount_pkr), 0) FROM payments "
                          "WHERE kind = 'settle' AND amount_pkr < billed_pkr" +
                              paid_in_day));
        std::int64_t by_method = 0;
        for (const auto& [method, amount] : report.takings.taken_by_method) {
            EXPECT_EQ(amount, sum(db, "SELECT ifnull(sum(amount_pkr), 0) FROM payments "
                                      "WHERE kind != 'write_off' AND method = '" +
                                          method + "'" + paid_in_day));
            by_method += amount;
        }
        EXPECT_EQ(by_method, report.takings.taken_pkr);
        // What the day's sessions still owe: their bills less everything paid or given up.
        EXPECT_EQ(report.takings.owed_pkr,
                  sum(db, "SELECT ifnull(sum(s.amount_pkr - (SELECT ifnull(sum(CASE WHEN "
                          "p.kind = 'write_off' THEN p.billed_pkr WHEN p.kind = 'settle' THEN "
                          "p.billed_pkr ELSE p.amount_pkr END), 0) FROM payments p WHERE "
                          "p.session_id = s.id)), 0) FROM sessions s WHERE 1" +
                              within("s.ended_at", start, end)));
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomDays, ::testing::Range(1u, 7u));

} // namespace
} // namespace zentavo::viewmodel
