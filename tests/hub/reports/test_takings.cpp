// Where a period's bills went, on a small store of settled, discounted, written-off, prepaid,
// unpaid and part-paid sessions, each figure also summed from the rows by a query of its own.
#include "hub/reports/revenue_report.h"
#include "hub/reports/takings.h"
#include "hub/store/schema.h"
#include "hub/test_reports_support.h"

#include <QFile>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <ostream>

namespace zentavo::hub {

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stand
// in the namespace of Takings; inside the unnamed namespace below it would not be found.
void PrintTo(const Takings& takings, std::ostream* out) {
    *out << "billed " << takings.billed_pkr << ", discounts " << takings.discounts_pkr
         << ", written off " << takings.written_off_pkr << ", taken " << takings.taken_pkr << " (";
    for (const auto& [method, taken] : takings.taken_by_method)
        *out << method << " " << taken << " ";
    *out << "), owed " << takings.owed_pkr;
}

namespace {

using testing::ReportStore;
using testing::ScopedTimeZone;

constexpr double T0 = 1'700'000'000;
// Splits the period in two: a bill from before this moment counts as billed but is never owed.
constexpr double TILL_BEGAN = T0 + 1000;
constexpr double PERIOD_END = T0 + 10'000;

// Seven ended sessions with bills chosen by hand: 300, 120, 200, 90, 160, 80 and 75, which make
// 1025. The payments take 510 of it, 50 is discounted, 90 written off and 75 still owed; the 300
// from before the till has no payment at all. Changing a row here changes the figures that the
// tests spell out.
class TakingsTable : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored as decimal text, which the query for the money owed casts back to a number.
        db.set_setting(TILL_SINCE_SETTING, std::to_string(TILL_BEGAN));
        pc = store.add_pc("aa:01", 1, "");
        // Ended before the till began: settled outside it, billed but never owed.
        ended(T0 + 100, T0 + 500, 300);
        const std::int64_t exact = ended(T0 + 1500, T0 + 2000, 120);
        // A settlement or a write-off also leaves its session paid: nothing else here marks these
        // sessions, and the sum over unpaid ones finds only the last.
        pay(exact, T0 + 2100, "settle", "Cash", 120, 120);
        const std::int64_t discounted = ended(T0 + 2500, T0 + 3000, 200);
        pay(discounted, T0 + 3100, "settle", "Card", 200, 150, "regular");
        const std::int64_t written_off = ended(T0 + 3500, T0 + 4000, 90);
        pay(written_off, T0 + 4100, "write_off", "", 90, 0, "walked out");
        // Paid 100 at the start, 160 with its extension: 60 settled at the end.
        const std::int64_t extended = started(T0 + 4500, "prepaid", 100);
        pay(extended, T0 + 4500, "prepaid", "Cash", 100, 100);
        // The bill passed at the end is the whole 160, with the 100 paid at the start inside it.
        // The settlement that follows therefore bills only the other 60.
        db.end_session(extended, T0 + 6000, 25, 160);
        pay(extended, T0 + 6100, "settle", "Cash", 60, 60);
        // Paid in full at the start: the engine marks it paid at its end.
        const std::int64_t prepaid = started(T0 + 5000, "prepaid", 80);
        pay(prepaid, T0 + 5000, "prepaid", "Wallet", 80, 80);
        db.end_session(prepaid, T0 + 6500, 25, 80);
        db.mark_session_paid(prepaid);
        ended(T0 + 6600, T0 + 7000, 75); // not paid yet
    }

    std::int64_t started(double at, const std::string& mode,
                         std::optional<std::int64_t> prepaid = std::nullopt) {
        return db
            .create_session(pc, mode, at, 60, 100, std::nullopt, std::nullopt, std::nullopt,
                            prepaid)
            .id;
    }
    // The bill is stored as given and not worked out from the rate, so a session of 500 seconds
    // can cost 120. Only the minutes used follow from the two times.
    std::int64_t ended(double start, double end, std::int64_t bill) {
        const std::int64_t id = started(start, "rate");
        db.end_session(id, end, (end - start) / 60.0, bill);
        return id;
    }
    // Writes the payment row directly, without a till, so a test can choose any time and figures.
    // The billed figure is what was still due at that payment, not the session's whole bill.
    void pay(std::int64_t session_id, double at, const std::string& kind, const std::string& method,
             std::int64_t billed, std::int64_t amount, const std::string& reason = "") {
        db.add_payment({.session_id = session_id,
                        .at = at,
                        .kind = kind,
                        .method = method,
                        .billed_pkr = billed,
                        .amount_pkr = amount,
                        .reason = reason});
    }

    // The figures summed straight from the rows, each by its own statement.
    std::int64_t sum(const char* sql, double start, double end) const {
        // Opens the database file a second time, read-only, so that the figure comes from the
        // stored rows and not through the code under test.
        SQLite::Database file(store.dir.file_std("zentavohq-hub.sqlite"), SQLite::OPEN_READONLY);
        SQLite::Statement query(file, sql);
        query.bind(1, start);
        query.bind(2, end);
        // Moves to the single row of the sum. A sum over no rows is NULL in SQL, which is why each
        // statement wraps it in ifnull to give 0.
        query.executeStep();
        return query.getColumn(0).getInt64();
    }
    // Two times decide what falls in the window: bills and debts go by the session's end,
    // everything else by the time of the payment. Both include the start and leave out the end. A
    // debt also needs an end strictly after the till began, and max(0, ...) keeps a session paid
    // beyond its bill from lowering what others owe.
    Takings summed_from_rows(double start, double end) const {
        Takings takings;
        takings.billed_pkr = sum("SELECT ifnull(sum(amount_pkr), 0) FROM sessions "
                                 "WHERE ended_at >= ?1 AND ended_at < ?2",
                                 start, end);
        // Restricted to settlements, because a part payment is also smaller than its bill and yet
        // gives nothing up.
        takings.discounts_pkr = sum("SELECT ifnull(sum(billed_pkr - amount_pkr), 0) FROM payments "
                                    "WHERE kind = 'settle' AND amount_pkr < billed_pkr "
                                    "AND at >= ?1 AND at < ?2",
                                    start, end);
        // Sums the billed column, since a write-off's own amount is 0.
        takings.written_off_pkr = sum("SELECT ifnull(sum(billed_pkr), 0) FROM payments "
                                      "WHERE kind = 'write_off' AND at >= ?1 AND at < ?2",
                                      start, end);
        takings.taken_pkr = sum("SELECT ifnull(sum(amount_pkr), 0) FROM payments WHERE kind IN "
                                "('prepaid', 'settle', 'part') AND at >= ?1 AND at < ?2",
                                start, end);
        SQLite::Database file(store.dir.file_std("zentavohq-hub.sqlite"), SQLite::OPEN_READONLY);
        // A method without payments in the window gives no row and so no entry in the map; a
        // report that listed it with 0 would not compare equal.
        SQLite::Statement methods(file,
                                  "SELECT method, sum(amount_pkr) FROM payments WHERE kind IN "
                                  "('prepaid', 'settle', 'part') AND at >= ?1 AND at < ?2 "
                                  "GROUP BY method");
        methods.bind(1, start);
        methods.bind(2, end);
        while (methods.executeStep())
            takings.taken_by_method[methods.getColumn(0).getString()] =
                methods.getColumn(1).getInt64();
        // Each unpaid session's bill less its prepaid money and its parts.
        takings.owed_pkr = sum(
            "SELECT ifnull(sum(max(0, s.amount_pkr - CASE WHEN s.mode = 'prepaid' THEN "
            "s.prepaid_amount ELSE 0 END - (SELECT ifnull(sum(p.amount_pkr), 0) FROM payments p "
            "WHERE p.session_id = s.id AND p.kind = 'part'))), 0) FROM sessions s "
            "WHERE s.paid = 0 AND s.ended_at >= ?1 AND s.ended_at < ?2 AND s.ended_at > "
            "(SELECT CAST(value AS REAL) FROM settings WHERE key = 'till_since')",
            start, end);
        return takings;
    }

    // What remains of the bills once every figure is taken off. Zero means that each bill is
    // accounted for, a positive gap is a bill with no payment and no debt behind it, and a
    // negative one is money taken ahead of its bill.
    static std::int64_t identity_gap(const Takings& takings) {
        return takings.billed_pkr - takings.discounts_pkr - takings.written_off_pkr -
               takings.owed_pkr - takings.taken_pkr;
    }

    ReportStore store;
    // Refers into the store, which therefore has to be declared before it.
    Database& db = store.db;
    std::int64_t pc = 0;
};

TEST_F(TakingsTable, EachFigureCountsWhatItSaysAndMatchesItsRows) {
    const Report report = build_report(db, T0, PERIOD_END);
    EXPECT_EQ(report.takings,
              (Takings{.billed_pkr = 1025,
                       .discounts_pkr = 50,
                       .written_off_pkr = 90,
                       .taken_pkr = 510,
                       .taken_by_method = {{"Card", 150}, {"Cash", 280}, {"Wallet", 80}},
                       .owed_pkr = 75}));
    EXPECT_EQ(report.takings.billed_pkr, report.summary.revenue_pkr);
    // The short window from T0 + 2050 holds the payment made at T0 + 2100 but not the end of its
    // session at T0 + 2000, so it shows 120 taken and nothing billed. A report that used one time
    // for both would fail there. The last window expects zeros and an empty map.
    const struct {
        const char* name;
        double start;
        double end;
    } windows[] = {
        {"the period", T0, PERIOD_END},
        {"since the till began", TILL_BEGAN, PERIOD_END},
        {"the settlements' hour without the sessions' ends", T0 + 2050, T0 + 2500},
        {"before the till", T0, TILL_BEGAN},
        {"nothing", PERIOD_END, PERIOD_END + 1000},
    };
    for (const auto& window : windows) {
        SCOPED_TRACE(window.name);
        EXPECT_EQ(build_report(db, window.start, window.end).takings,
                  summed_from_rows(window.start, window.end));
    }
}

TEST_F(TakingsTable, BilledLessWhatWasGivenUpAndStillOwedIsWhatWasTaken) {
    // From the till's start every session's whole life is inside; before it, bills were settled
    // outside the till and the figures cannot meet.
    EXPECT_EQ(identity_gap(build_report(db, TILL_BEGAN, PERIOD_END).takings), 0);
    // The gap is exactly the 300 billed before the till began: no payment covers it, and it is not
    // counted as owed.
    EXPECT_EQ(identity_gap(build_report(db, T0, PERIOD_END).takings), 300);
    // A prepaid session still running has its money taken and nothing billed yet.
    const std::int64_t running = started(T0 + 9000, "prepaid", 40);
    pay(running, T0 + 9000, "prepaid", "Cash", 40, 40);
    EXPECT_EQ(identity_gap(build_report(db, TILL_BEGAN, PERIOD_END).takings), -40);
}

TEST_F(TakingsTable, PartPaymentsAreTakenAndLeaveTheRestOwed) {
    // Leaves 70 of 120 owed, which with the fixture's 75 makes 145.
    const std::int64_t part_paid = ended(T0 + 7100, T0 + 7500, 120);
    pay(part_paid, T0 + 7600, "part", "Cash", 120, 50, "pays the rest tomorrow");
    ASSERT_FALSE(db.get_session(part_paid)->paid) << "a part payment closed its session";
    // A part, then the rest settled for less: only the settlement's shortfall is a discount.
    const std::int64_t discounted = ended(T0 + 7600, T0 + 8000, 200);
    pay(discounted, T0 + 8100, "part", "Wallet", 200, 80, "the rest later");
    // The 80 already paid leaves 120 due, and taking 100 for it adds 20 to the discounts, 70 in
    // all. Had the settlement been compared with the full bill of 200, the discount would come out
    // as 100.
    pay(discounted, T0 + 8200, "settle", "Card", 120, 100, "regular");

    const Takings takings = build_report(db, T0, PERIOD_END).takings;
    EXPECT_EQ(takings, (Takings{.billed_pkr = 1345,
                                .discounts_pkr = 70,
                                .written_off_pkr = 90,
                                .taken_pkr = 740,
                                .taken_by_method = {{"Card", 250}, {"Cash", 330}, {"Wallet", 160}},
                                .owed_pkr = 145}));
    EXPECT_EQ(takings, summed_from_rows(T0, PERIOD_END));
    EXPECT_EQ(identity_gap(build_report(db, TILL_BEGAN, PERIOD_END).takings), 0);
}

TEST_F(TakingsTable, TheCsvAddsTheTakingsAfterTheColumnsItHad) {
    ScopedTimeZone zone("UTC");
    const Report report = build_report(db, T0, PERIOD_END);
    const std::string path = store.dir.file_std("summary.csv");
    write_report_csv(path, report);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Splitting on the line feed leaves the carriage return at the end of each row, hence the \r
    // in the expected texts. The size check below guards the reads of rows 3 and 4.
    const QList<QByteArray> rows = file.readAll().split('\n');
    ASSERT_GT(rows.size(), 4);
    EXPECT_EQ(rows[3], "Total revenue,Sessions,Minutes,Avg/session,Discounts,Written off,Taken,"
                       "Still owed\r");
    const ReportSummary& summary = report.summary;
    EXPECT_EQ(rows[4].toStdString(), std::to_string(summary.revenue_pkr) + "," +
                                         std::to_string(summary.sessions) + "," +
                                         std::to_string(summary.minutes) + "," +
                                         std::to_string(summary.avg_pkr) + ",50,90,510,75\r");
    EXPECT_EQ(summary.revenue_pkr, 1025);
    // Counts every session that ended in the period, whether paid, unpaid or from before the till.
    EXPECT_EQ(summary.sessions, 7);
    // The file ends with a line break, so the last of these seven pieces is empty. The first is
    // the blank row that sets the section apart; joined again, they give the file's end with its
    // line breaks.
    const QByteArray tail = rows.mid(rows.size() - 7).join('\n');
    EXPECT_EQ(tail, "\r\nTaken by method\r\nmethod,taken\r\nCard,150\r\nCash,280\r\nWallet,80\r\n");
}

} // namespace
} // namespace zentavo::hub
