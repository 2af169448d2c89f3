/*
 * Checks the revenue queries and the audit log of Database against a real SQLite file. A fixture
 * opens a store on a new temporary path; the revenue tests fill it through pc() and ended(), then
 * compare sums, groups and session lists for a time window. Rows with nulls or without a PC go in
 * through a second, raw connection to the same file. PC ids start at 1 in each test, and some
 * expected labels depend on the order in which PCs are created.
 */
#include "hub/store/database.h"
#include "support/temp_dir.h"

#include <QByteArray>
#include <SQLiteCpp/Database.h>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zentavo::hub {
namespace {

// Pins the process's local time zone for one test.
class ScopedTimeZone {
public:
    // getenv points into the environment, so the old value is copied before qputenv replaces it.
    // tzset then makes the C library reread TZ for later local-time conversions.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        qputenv("TZ", QByteArray(zone));
        ::tzset();
    }
    // TZ belongs to the whole process, so a value left behind would move the day boundaries of
    // whatever runs next.
    ~ScopedTimeZone() {
        if (old_)
            qputenv("TZ", QByteArray::fromStdString(*old_));
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    // Null means TZ was not set at all, which is a different state from set but empty.
    std::optional<std::string> old_;
};

class RevenueTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string path = dir.file_std("zentavohq-hub.sqlite");
    // Members are built in this order and destroyed in reverse: path needs dir, db needs path, and
    // db closes before dir is destroyed.
    Database db{path};

    std::int64_t pc(const std::string& mac) { return db.resolve_or_create(mac, "hw", "h").id; }

    // One ended session on a PC of its own (every PC holds at most one open session).
    std::int64_t ended(std::int64_t pc_id, const std::string& mode, double started_at,
                       double ended_at, std::optional<double> used_minutes,
                       std::optional<std::int64_t> amount_pkr) {
        // The 60 planned minutes and the rate of 100 are filler; the reports are checked against
        // the used minutes and amount passed in.
        const auto session = db.create_session(pc_id, mode, started_at, 60, 100);
        if (used_minutes && amount_pkr) {
            db.end_session(session.id, ended_at, *used_minutes, *amount_pkr);
        } else {
            // The store's own end always writes both; older files may hold nulls.
            SQLite::Database raw(path, SQLite::OPEN_READWRITE);
            SQLite::Statement update(raw, "UPDATE sessions SET ended_at = ?, used_minutes = ?, "
                                          "amount_pkr = ? WHERE id = ?");
            update.bind(1, ended_at);
            // bind with an index alone binds NULL, so an absent value is stored as null and not as
            // 0.
            used_minutes ? update.bind(2, *used_minutes) : update.bind(2);
            amount_pkr ? update.bind(3, *amount_pkr) : update.bind(3);
            update.bind(4, session.id);
            update.exec();
        }
        return session.id;
    }
};

TEST_F(RevenueTest, WindowIsHalfOpenOnTheEndTime) {
    const auto a = pc("A");
    ended(a, "rate", 500.0, 1000.0, 10.0, 100);    // exactly at start: counted
    ended(a, "rate", 10.0, 1500.0, 100.0, 200);    // began long before start: counted whole
    ended(a, "rate", 1900.0, 2000.0, 5.0, 400);    // exactly at end: not counted
    ended(a, "rate", 100.0, 999.999, 5.0, 800);    // just before start: not counted
    // Has to come last: while this session is open, the PC cannot get another one.
    db.create_session(a, "rate", 1200.0, 60, 100); // open: never counted

    // Two sessions, 100 + 200 = 300 in revenue, 10 + 100 = 110 minutes and 300 / 2 = 150 on
    // average.
    EXPECT_EQ(db.revenue_summary(1000.0, 2000.0), (ReportSummary{2, 300, 110, 150}));
    const auto rows = db.list_sessions_in_range(1000.0, 2000.0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].ended_at, 1000.0);
    EXPECT_EQ(rows[1].started_at, 10.0);
    EXPECT_EQ(rows[1].minutes, 100);
    EXPECT_EQ(db.revenue_by_mode(1000.0, 2000.0), (std::vector<ModeRevenue>{{"rate", 2, 300}}));
}

TEST_F(RevenueTest, EmptyWindowGivesZerosAndEmptyLists) {
    ended(pc("A"), "rate", 0.0, 100.0, 10.0, 100);
    EXPECT_EQ(db.revenue_summary(200.0, 300.0), (ReportSummary{0, 0, 0, 0}));
    EXPECT_TRUE(db.revenue_by_day(200.0, 300.0).empty());
    EXPECT_TRUE(db.revenue_by_pc(200.0, 300.0).empty());
    EXPECT_TRUE(db.revenue_by_mode(200.0, 300.0).empty());
    EXPECT_TRUE(db.list_sessions_in_range(200.0, 300.0).empty());
}

TEST_F(RevenueTest, AverageIsRoundedDownAndNullsAreSkipped) {
    ended(pc("A"), "rate", 0.0, 10.0, 1.0, 100);
    ended(pc("B"), "rate", 0.0, 20.0, 1.0, 100);
    ended(pc("C"), "rate", 0.0, 30.0, 1.0, 50);
    EXPECT_EQ(db.revenue_summary(0.0, 100.0), (ReportSummary{3, 250, 3, 83}));

    // A row without minutes or amount still counts as a session.
    ended(pc("D"), "rate", 0.0, 40.0, std::nullopt, std::nullopt);
    // The null row raises the divisor but adds no money: 250 / 4 = 62.5, given as 62.
    EXPECT_EQ(db.revenue_summary(0.0, 100.0), (ReportSummary{4, 250, 3, 62}));
    const auto rows = db.list_sessions_in_range(0.0, 100.0);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].minutes, 0);
    EXPECT_EQ(rows[3].amount_pkr, 0);

    // Only nulls: sums are 0.
    EXPECT_EQ(db.revenue_summary(35.0, 100.0), (ReportSummary{1, 0, 0, 0}));
    EXPECT_EQ(db.revenue_by_pc(35.0, 100.0).at(0).minutes, 0);
}

// The sum is rounded once, not each session: 59.75 + 0.75 = 60.5 gives 60, while rounding first
// would give 60 + 1 = 61. Exact halves go to the even neighbour, so 30.5 gives 30 but 31.5 gives
// 32.
TEST_F(RevenueTest, MinuteSumsRoundHalfToEven) {
    struct Case {
        std::vector<double> used;
        std::int64_t minutes;
    };
    const Case cases[] = {
        {{10.25, 10.25}, 20}, {{30.5}, 30},  {{31.5}, 32},  {{0.5}, 0},          {{1.5}, 2},
        {{2.5}, 2},           {{2.4999}, 2}, {{2.5001}, 3}, {{59.75, 0.75}, 60}, {{0.2, 0.3}, 0},
    };
    // Each case gets its own PC and stretch of time. Sessions end on whole numbers and windows run
    // from half to half: the first case ends at 1 and 2 within 0.5 to 2.5, the second at 3 within
    // 2.5 to 3.5.
    double window = 0.0;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        const double start = window + 0.5;
        const auto id = pc("PC-" + std::to_string(n++));
        for (double used : c.used) {
            window += 1.0;
            ended(id, "rate", 0.0, window, used, 10);
        }
        EXPECT_EQ(db.revenue_summary(start, window + 0.5).minutes, c.minutes);
        EXPECT_EQ(db.revenue_by_pc(start, window + 0.5).at(0).minutes, c.minutes);
    }
    // Per session the same rule: 30.5 alone lists as 30.
    const auto rows = db.list_sessions_in_range(2.5, 3.5);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].minutes, 30);
}

TEST_F(RevenueTest, DaysFollowTheLocalCalendar) {
    // 23:30 on 5 March 2025 and 00:30 on 6 March 2025 in Karachi (UTC+5).
    const double late = 1741199400.0;
    const double after_midnight = 1741203000.0;
    // A session belongs to the day it ends on. In UTC these ends are 18:30, 19:30 and 19:31 on 5
    // March, so one set of rows splits differently by zone.
    ended(pc("A"), "rate", late - 3600, late, 60.0, 100);
    ended(pc("B"), "rate", after_midnight - 600, after_midnight, 10.0, 20);
    ended(pc("C"), "rate", after_midnight - 600, after_midnight + 60, 10.0, 30);

    struct Case {
        const char* zone;
        std::vector<DayRevenue> days;
    };
    const Case cases[] = {
        {"Asia/Karachi", {{"2025-03-05", 1, 100}, {"2025-03-06", 2, 50}}},
        {"UTC", {{"2025-03-05", 3, 150}}},
        // UTC+5:30: the first session ends on the stroke of local midnight.
        {"Asia/Kolkata", {{"2025-03-06", 3, 150}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        // db is already open when the zone changes, so the grouping has to use the zone in force
        // at query time.
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(db.revenue_by_day(late - 86400, after_midnight + 86400), c.days);
    }
}

TEST_F(RevenueTest, GroupsByPcAndModeWithHighestRevenueFirst) {
    const auto a = pc("A");
    const auto b = pc("B");
    const auto c = pc("C");
    // Three sources of a label: A has a number but no name, B has a name, and C has neither and
    // falls back to its id.
    db.assign_pc_number(a, 4, "");
    db.assign_pc_number(b, 0, "Bar seat");
    ended(a, "rate", 0.0, 10.0, 30.0, 50);
    ended(a, "package", 0.0, 11.0, 60.5, 150);
    ended(b, "prepaid", 0.0, 12.0, 20.0, 40);
    ended(c, "rate", 0.0, 13.0, 45.0, 300);

    // A adds up to 50 + 150 = 200 and 30 + 60.5 = 90.5 minutes, rounded to 90. C comes first on
    // amount although A has more sessions.
    EXPECT_EQ(db.revenue_by_pc(0.0, 100.0),
              (std::vector<PcRevenue>{
                  {c, "PC #3", 1, 300, 45}, {a, "PC 4", 2, 200, 90}, {b, "Bar seat", 1, 40, 20}}));
    EXPECT_EQ(
        db.revenue_by_mode(0.0, 100.0),
        (std::vector<ModeRevenue>{{"rate", 2, 350}, {"package", 1, 150}, {"prepaid", 1, 40}}));

    // Labels come from the PC as it is now, not as it was during the session.
    db.assign_pc_number(c, 9, "");
    EXPECT_EQ(db.list_sessions_in_range(0.0, 100.0).back().pc_label, "PC 9");
}

TEST_F(RevenueTest, SessionsWithoutAPcRowKeepAnIdLabel) {
    ended(pc("A"), "rate", 0.0, 10.0, 10.0, 20);
    {
        // Written by a connection without foreign keys, as an old file might hold it.
        SQLite::Database raw(path, SQLite::OPEN_READWRITE);
        raw.exec("INSERT INTO sessions (pc_id, mode, started_at, ended_at, planned_minutes, "
                 "rate_pkr, used_minutes, amount_pkr) VALUES (42, 'rate', 0, 20, 60, 100, 5, 90)");
    }
    // The session must survive the missing pcs row; dropping it would lose its 90 from the report.
    const auto by_pc = db.revenue_by_pc(0.0, 100.0);
    ASSERT_EQ(by_pc.size(), 2u);
    EXPECT_EQ(by_pc[0], (PcRevenue{42, "PC #42", 1, 90, 5}));
    const auto rows = db.list_sessions_in_range(0.0, 100.0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].pc_label, "PC #1");
    EXPECT_EQ(rows[1], (SessionRow{2, "PC #42", "rate", 0.0, 20.0, 5, 90}));
}

TEST_F(RevenueTest, SessionListIsOrderedByEndTime) {
    // The ends are stored as 30, 10, 20, so insertion order cannot pass for the expected order.
    ended(pc("A"), "rate", 0.0, 30.0, 1.0, 10);
    ended(pc("B"), "rate", 0.0, 10.0, 1.0, 10);
    ended(pc("C"), "rate", 0.0, 20.0, 1.0, 10);
    std::vector<double> ends;
    for (const auto& row : db.list_sessions_in_range(0.0, 100.0))
        ends.push_back(row.ended_at);
    EXPECT_EQ(ends, (std::vector<double>{10.0, 20.0, 30.0}));
}

class AuditTest : public RevenueTest {};

TEST_F(AuditTest, RecordsAndListsNewestFirstWithinTheLimit) {
    db.record_audit(10.5, 3, "bypass_used", "tech");
    db.record_audit(11.0, std::nullopt, "bypass_used");
    const auto events = db.list_audit();
    EXPECT_EQ(events, (std::vector<AuditEvent>{{2, 11.0, std::nullopt, "bypass_used", ""},
                                               {1, 10.5, 3, "bypass_used", "tech"}}));

    // These rows take ids 3 to 112. The default limit of 100 keeps the newest, from 112 down to
    // 13.
    for (int i = 0; i < 110; ++i)
        db.record_audit(100.0 + i, 1, "bypass_used", std::to_string(i));
    const auto newest = db.list_audit();
    ASSERT_EQ(newest.size(), 100u);
    EXPECT_EQ(newest.front().id, 112);
    EXPECT_EQ(newest.back().id, 13);
    for (std::size_t i = 1; i < newest.size(); ++i)
        EXPECT_LT(newest[i].id, newest[i - 1].id);
    const auto five = db.list_audit(5);
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(five.front().detail, "109");
    // A limit of 0 means no rows, not unlimited; one above the row count returns everything.
    EXPECT_TRUE(db.list_audit(0).empty());
    EXPECT_EQ(db.list_audit(1000).size(), 112u);
}

} // namespace
} // namespace zentavo::hub
