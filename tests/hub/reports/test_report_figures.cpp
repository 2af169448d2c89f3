/*
 * Ended sessions go into a store, bars by day, hour, PC, group and mode are built from it, and
 * they are compared with sums worked out by hand. The larger fixture holds one month whose counted
 * sessions add up to 1000, so each breakdown can be checked against the same total and against the
 * report's own tables. The other tests build a small store each, or pass bars straight to the
 * labelling and folding helpers. The time zone has to be set before a local time or range is
 * computed, because midnights and hour slots depend on it.
 */
#include "hub/common/local_time.h"
#include "hub/reports/report_figures.h"
#include "hub/reports/revenue_report.h"
#include "hub/test_reports_support.h"

#include <QDate>
#include <gtest/gtest.h>
#include <numeric>
#include <tuple>

namespace zentavo::hub {
namespace {

using testing::ReportStore;
using testing::ScopedTimeZone;

// Epoch seconds of a local wall-clock time on a day without a clock change.
double local(int month, int day, int hour, int minute = 0) {
    // local(3, 3, 9, 15) is the midnight of 3 March plus 9 * 3600 + 15 * 60 = 33,300 seconds.
    return local_midnight(2025, month, day) + hour * 3600.0 + minute * 60.0;
}

// The start value is a 64-bit zero because std::accumulate keeps its running sum in the type of
// that argument; a plain 0 would narrow each step to int.
std::int64_t revenue_of(const std::vector<FigureBar>& bars) {
    return std::accumulate(
        bars.begin(), bars.end(), std::int64_t{0},
        [](std::int64_t sum, const FigureBar& bar) { return sum + bar.revenue_pkr; });
}

std::int64_t sessions_of(const std::vector<FigureBar>& bars) {
    return std::accumulate(
        bars.begin(), bars.end(), std::int64_t{0},
        [](std::int64_t sum, const FigureBar& bar) { return sum + bar.sessions; });
}

// March 2025 in Berlin: four PCs in two groups and none, three modes, a session across
// midnight, one on the last evening after the clocks went forward, a PC retired after its
// session, and sessions just outside the month and still open, which count nowhere.
class MonthFigures : public ::testing::Test {
protected:
    // The zone member is already in force when this body runs, so the local() calls below give
    // Berlin times.
    MonthFigures() {
        const std::int64_t vip = store.db.create_group("VIP", std::nullopt).id;
        const std::int64_t corner = store.db.create_group("Console corner", std::nullopt).id;
        alpha = store.add_pc("aa", 1, "Alpha");
        beta = store.add_pc("bb", 2);
        const std::int64_t gamma = store.add_pc("cc", 3);
        const std::int64_t delta = store.add_pc("dd", 4, "Delta");
        store.db.set_pc_group(alpha, vip);
        store.db.set_pc_group(beta, vip);
        store.db.set_pc_group(delta, corner);

        // The six sessions that end inside March bring 100 + 250 + 300 + 150 + 80 + 120 = 1000.
        // The two that end outside it carry 999 each, so counting either by mistake shows at once
        // in a total.
        const struct {
            std::int64_t pc;
            const char* mode;
            double started;
            double ended;
            std::int64_t amount;
        } sessions[] = {
            {alpha, "rate", local(3, 3, 9, 15), local(3, 3, 10, 15), 100},
            {alpha, "package", local(3, 3, 10, 20), local(3, 3, 10, 45), 250},
            {beta, "prepaid", local(3, 3, 19, 5), local(3, 3, 21, 5), 300},
            {gamma, "rate", local(3, 5, 23, 30), local(3, 6, 0, 30), 150},
            {delta, "rate", local(3, 10, 17), local(3, 10, 18), 80},
            {alpha, "rate", local(3, 31, 23), local(3, 31, 23, 59), 120},
            {alpha, "rate", local(2, 28, 23), local(2, 28, 23, 50), 999},
            {gamma, "rate", local(3, 31, 23, 30), local(4, 1, 0, 30), 999},
        };
        for (const auto& s : sessions)
            store.add_ended_session(s.pc, s.mode, s.started, s.ended, 60, s.amount);
        // This session has no end, so it belongs to no day or hour and must add nothing to the
        // bars.
        store.db.create_session(beta, "rate", local(3, 20, 12), 60, 100);
        // Delta leaves service the day after its only session, yet its 80 must still show under
        // its own name and group.
        store.db.retire_pc(delta, local(3, 11, 9));
        std::tie(start, end) = month_range(2025, 3);
    }

    // Declared first so that the zone is set before the store is created and outlives it; members
    // are built in this order and destroyed in reverse.
    ScopedTimeZone zone{"Europe/Berlin"};
    ReportStore store;
    std::int64_t alpha = 0;
    std::int64_t beta = 0;
    double start = 0;
    double end = 0;
};

TEST_F(MonthFigures, EachSessionCountsOnceInTheDayHourPcGroupAndModeItEndedIn) {
    const ReportFigures figures = build_report_figures(store.db, start, end);

    // Days without sessions have a bar too, so the index is the day of the month less one:
    // by_day[2] is 3 March, with 100 + 250 + 300 = 650 from three sessions.
    ASSERT_EQ(figures.by_day.size(), 31u);
    EXPECT_EQ(figures.by_day.front().label, "2025-03-01");
    EXPECT_EQ(figures.by_day.back(), (FigureBar{"2025-03-31", 1, 120}));
    EXPECT_EQ(figures.by_day[2], (FigureBar{"2025-03-03", 3, 650}));
    EXPECT_EQ(figures.by_day[4], (FigureBar{"2025-03-05", 0, 0}));
    EXPECT_EQ(figures.by_day[5], (FigureBar{"2025-03-06", 1, 150})); // across midnight
    EXPECT_EQ(figures.by_day[9], (FigureBar{"2025-03-10", 1, 80}));

    ASSERT_EQ(figures.by_hour.size(), 24u);
    // The hour is that of the end, not the start: the sessions ending at 10:15 and 10:45 share
    // slot 10 with 100 + 250 = 350, though the first began at 09:15.
    const std::vector<FigureBar> hours_with_sessions = {
        {"00", 1, 150}, {"10", 2, 350}, {"18", 1, 80}, {"21", 1, 300}, {"23", 1, 120}};
    std::vector<FigureBar> nonzero;
    for (const FigureBar& hour : figures.by_hour) {
        if (hour.sessions > 0)
            nonzero.push_back(hour);
    }
    EXPECT_EQ(nonzero, hours_with_sessions);
    EXPECT_EQ(figures.by_hour[7].label, "07");

    // Bars run from the highest revenue down. Alpha has 100 + 250 + 120 = 470, and the PCs added
    // without a name are labelled by their number.
    EXPECT_EQ(figures.by_pc,
              (std::vector<FigureBar>{
                  {"Alpha", 3, 470}, {"PC 2", 1, 300}, {"PC 3", 1, 150}, {"Delta", 1, 80}}));
    // VIP joins Alpha's 470 and PC 2's 300. The bar for PCs without a group takes its place by
    // revenue, 150 before 80, and is not pushed to the end.
    EXPECT_EQ(figures.by_group,
              (std::vector<FigureBar>{
                  {"VIP", 4, 770}, {NO_GROUP_LABEL, 1, 150}, {"Console corner", 1, 80}}));
    // The four rate sessions give 100 + 150 + 80 + 120 = 450.
    EXPECT_EQ(figures.by_mode,
              (std::vector<FigureBar>{{"rate", 4, 450}, {"prepaid", 1, 300}, {"package", 1, 250}}));
}

TEST_F(MonthFigures, EveryListAgreesWithTheReportsTotalsAndTables) {
    const Report report = build_report(store.db, start, end);
    // The total is fixed first, since the comparisons below would also hold between lists that
    // were all empty and a total of zero.
    ASSERT_EQ(report.summary.revenue_pkr, 1000);
    const ReportFigures& figures = report.figures;
    // The loop goes over pointers, so the lists are checked in place and not copied.
    for (const auto* bars :
         {&figures.by_day, &figures.by_hour, &figures.by_pc, &figures.by_group, &figures.by_mode}) {
        EXPECT_EQ(revenue_of(*bars), report.summary.revenue_pkr);
        EXPECT_EQ(sessions_of(*bars), report.summary.sessions);
    }
    std::vector<FigureBar> report_days;
    for (const DayRevenue& day : report.by_day)
        report_days.push_back({day.day, day.sessions, day.revenue_pkr});
    // The report's day table holds only days with sessions while the figures hold all 31, so the
    // zero days are dropped before the two are compared.
    std::vector<FigureBar> figure_days;
    for (const FigureBar& day : figures.by_day) {
        if (day.sessions > 0)
            figure_days.push_back(day);
    }
    EXPECT_EQ(figure_days, report_days);
    std::vector<FigureBar> report_pcs;
    for (const PcRevenue& pc : report.by_pc)
        report_pcs.push_back({pc.label, pc.sessions, pc.revenue_pkr});
    // Vector equality also compares the order, so the chart and the table must sort and label the
    // PCs alike.
    EXPECT_EQ(figures.by_pc, report_pcs);
    std::vector<FigureBar> report_modes;
    for (const ModeRevenue& mode : report.by_mode)
        report_modes.push_back({mode.mode, mode.sessions, mode.revenue_pkr});
    EXPECT_EQ(figures.by_mode, report_modes);
}

TEST(ReportFigures, AnEmptyPeriodHasItsDaysAndHoursAtZeroAndNoOtherBars) {
    ScopedTimeZone zone("Europe/Berlin");
    ReportStore store;
    // One numbered PC without a session: it is in service for the whole day but gets no bar of its
    // own.
    store.add_pc("aa", 1);
    const auto [start, end] = day_range(QDate(2025, 3, 5));
    const ReportFigures figures = build_report_figures(store.db, start, end);
    EXPECT_EQ(figures.by_day, (std::vector<FigureBar>{{"2025-03-05", 0, 0}}));
    ASSERT_EQ(figures.by_hour.size(), 24u);
    EXPECT_EQ(revenue_of(figures.by_hour) + sessions_of(figures.by_hour), 0);
    EXPECT_TRUE(figures.by_pc.empty() && figures.by_group.empty() && figures.by_mode.empty());
    // One PC, no hours used, 24 hours in service.
    EXPECT_EQ(figures.utilisation, (Utilisation{1, 0.0, 24.0}));
    EXPECT_EQ(figures.utilisation.share(), 0.0);
}

// The hour is the local one of the session's end, in zones a half and three quarters of an hour
// off UTC and on the nights the clocks change.
TEST(ReportFigures, TheHourIsTheLocalHourOfTheEnd) {
    // Two traps are covered. On 30 March 03:30 is only 2.5 hours after midnight, and on 26 October
    // the second 02:30 is 3.5 hours after it, so dividing the elapsed time by 3600 would pick
    // slots 2 and 3 where 3 and 2 are right. In Kolkata 10:20 and 10:40 lie in different UTC
    // hours, 04:50 and 05:10, but share one local hour.
    const struct {
        const char* zone;
        QDate day;
        double ended;
        int hour;
    } cases[] = {
        {"Europe/Berlin", {2025, 3, 30}, 1743294600, 1},  // 01:30 CET, before the skipped hour
        {"Europe/Berlin", {2025, 3, 30}, 1743298200, 3},  // 03:30 CEST, just after it
        {"Europe/Berlin", {2025, 10, 26}, 1761438600, 2}, // 02:30 CEST, first time round
        {"Europe/Berlin", {2025, 10, 26}, 1761442200, 2}, // 02:30 CET, the repeated hour
        {"Asia/Kolkata", {2025, 3, 5}, 1741150200, 10},   // 10:20 IST
        {"Asia/Kolkata", {2025, 3, 5}, 1741151400, 10},   // 10:40 IST
        {"Asia/Kolkata", {2025, 3, 5}, 1741198800, 23},   // 23:50 IST
        {"Asia/Kathmandu", {2025, 3, 5}, 1741151100, 10}, // 10:50 NPT
    };
    for (const auto& c : cases) {
        // The zone comes before day_range and the build, which both work in local time, and each
        // case has a fresh store so that no earlier session is counted again.
        ScopedTimeZone zone(c.zone);
        ReportStore store;
        const std::int64_t pc = store.add_pc("aa", 1);
        store.add_ended_session(pc, "rate", c.ended - 600, c.ended, 10, 40);
        const auto [start, end] = day_range(c.day);
        const ReportFigures figures = build_report_figures(store.db, start, end);
        // All 24 slots are checked, so a session put in two hours fails just as one put in the
        // wrong hour does.
        for (int hour = 0; hour < 24; ++hour) {
            EXPECT_EQ(figures.by_hour[static_cast<std::size_t>(hour)].revenue_pkr,
                      hour == c.hour ? 40 : 0)
                << c.zone << " " << c.ended << " hour " << hour;
        }
        EXPECT_EQ(figures.by_day,
                  (std::vector<FigureBar>{{c.day.toString(Qt::ISODate).toStdString(), 1, 40}}))
            << c.zone << " " << c.ended;
    }
}

// A day in UTC from 00:00 to 24:00, so hours are plain.
TEST(ReportFigures, UtilisationIsSessionTimeInsideThePeriodOverTheTimeInService) {
    // ScopedTimeZone also fixes the midnight below: the period is 24 plain hours and each expected
    // figure can be read off the offsets.
    ScopedTimeZone zone("UTC");
    ReportStore store;
    const double day = local_midnight(2025, 3, 5);
    const double hour = 3600;
    const std::int64_t early = store.add_pc("aa", 1);
    const std::int64_t late = store.add_pc("bb", 2);
    const std::int64_t retired_today = store.add_pc("cc", 3);
    const std::int64_t retired_before = store.add_pc("dd", 4);
    store.add_pc("ee"); // never numbered, no session: not in service
    // This PC has no number either, but its session brings it into service, and it then counts for
    // the full 24 hours.
    const std::int64_t unnumbered_with_session = store.add_pc("ff");

    // 22:00 yesterday to 02:00: two hours of it today.
    store.add_ended_session(early, "rate", day - 2 * hour, day + 2 * hour, 240, 400);
    // 22:00 to 02:00 tomorrow: two hours today, though it ends outside the day.
    store.add_ended_session(late, "rate", day + 22 * hour, day + 26 * hour, 240, 400);
    // One hour, then out of service at 06:00: six hours in service.
    store.add_ended_session(retired_today, "rate", day + 3 * hour, day + 4 * hour, 60, 100);
    // Retirement ends the time in service: this PC gives 6 hours instead of 24, and the next one,
    // retired an hour before the day begins, gives none and is not among the four PCs.
    store.db.retire_pc(retired_today, day + 6 * hour);
    store.db.retire_pc(retired_before, day - hour);
    store.add_ended_session(unnumbered_with_session, "rate", day + 10 * hour, day + 11 * hour, 60,
                            100);
    // Open since 20:00.
    store.db.create_session(early, "rate", day + 20 * hour, 60, 100);

    // The period stays the same and only the moment of reading changes. A reading after the period
    // is cut off at its end: at 30 hours the session open since 20:00 still counts 4 hours, not
    // 10.
    const auto figure_at = [&](double now) {
        return build_report_figures(store.db, day, day + 24 * hour, now).utilisation;
    };
    // Read at the end of the day: the open session has four hours in it.
    EXPECT_EQ(figure_at(day + 30 * hour), (Utilisation{4, 2 + 2 + 1 + 1 + 4, 24 + 24 + 6 + 24}));
    // Read at 21:00: the day so far, the open session one hour, the late one not begun.
    const Utilisation at_nine = figure_at(day + 21 * hour);
    // Used: 2 hours of the early session, 1 of the open one, 1 before the retirement and 1 on the
    // unnumbered PC. In service: 21 hours for three PCs and 6 for the retired one, which makes 5
    // of 69.
    EXPECT_EQ(at_nine, (Utilisation{4, 2 + 1 + 1 + 1, 21 + 21 + 6 + 21}));
    EXPECT_DOUBLE_EQ(at_nine.share(), 5.0 / 69.0);
}

TEST(ReportFigures, DayLabelsNameTheMonthOnlyWhenTheDaysSpanTwo) {
    // The labels depend on the whole list, not on one day: 1 March is "1" when all days are in
    // March, but "1 Mar" next to 28 February. No year is written, even across New Year.
    const struct {
        std::vector<FigureBar> days;
        std::vector<std::string> labels;
    } cases[] = {
        {{{"2025-03-01", 1, 10}, {"2025-03-31", 0, 0}}, {"1", "31"}},
        {{{"2025-02-28", 1, 10}, {"2025-03-01", 2, 20}}, {"28 Feb", "1 Mar"}},
        {{{"2024-12-31", 1, 10}, {"2025-01-01", 0, 0}}, {"31 Dec", "1 Jan"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        const std::vector<FigureBar> labelled = with_short_day_labels(c.days);
        // An assertion that stops the test, because the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(labelled.size(), c.labels.size());
        for (std::size_t i = 0; i < labelled.size(); ++i) {
            EXPECT_EQ(labelled[i].label, c.labels[i]);
            EXPECT_EQ(labelled[i].revenue_pkr, c.days[i].revenue_pkr);
        }
    }
}

TEST(ReportFigures, FoldingKeepsTheFirstBarsAndSumsTheRestIntoOne) {
    const std::vector<FigureBar> bars = {{"A", 3, 500}, {"B", 2, 300}, {"C", 1, 120}, {"D", 4, 80}};
    // With two shown, C and D fold into 1 + 4 = 5 sessions and 120 + 80 = 200 revenue; with one
    // shown, B joins them for 7 and 500. The label counts the bars folded, and the trailing true
    // marks the folded bar.
    const struct {
        std::size_t shown;
        std::vector<FigureBar> folded;
    } cases[] = {
        {2, {{"A", 3, 500}, {"B", 2, 300}, {"Other 2 PCs", 5, 200, true}}},
        {1, {{"A", 3, 500}, {"Other 3 PCs", 7, 500, true}}},
        {3, bars}, // one bar left over stays itself
        {10, bars},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fold_after(bars, c.shown, "PCs"), c.folded) << c.shown;
}

} // namespace
} // namespace zentavo::hub
