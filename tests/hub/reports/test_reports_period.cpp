/*
 * Checks how a report's period becomes calendar days, a line of text and a file name. report_days
 * goes from a window in seconds to a first and a last day, and period_text and report_file_name
 * each take such a pair. Every test walks a table of cases and names the failing one in its
 * message. The window test depends on the time zone, so it sets one before it works out a local
 * midnight.
 */
#include "hub/common/local_time.h"
#include "hub/reports/report_period.h"
#include "hub/reports/revenue_report.h"
#include "hub/test_reports_support.h"

#include <gtest/gtest.h>

namespace zentavo::hub {
namespace {

using testing::ScopedTimeZone;

TEST(ReportPeriod, SaysTheDaysCoveredWithBothEndsIncluded) {
    // A month or year that both ends share is written once, at the end. The dash gets spaces
    // around it only when the two ends lie in different months.
    const struct {
        QDate first, last;
        const char* text;
    } cases[] = {
        {{2026, 12, 21}, {2026, 12, 21}, "21 Dec 2026"},
        {{2026, 3, 1}, {2026, 3, 31}, "1\u201331 Mar 2026"},
        {{2026, 3, 9}, {2026, 3, 10}, "9\u201310 Mar 2026"},
        {{2026, 2, 28}, {2026, 3, 3}, "28 Feb \u2013 3 Mar 2026"},
        {{2026, 12, 30}, {2027, 1, 2}, "30 Dec 2026 \u2013 2 Jan 2027"},
        // The same month of another year is another month.
        {{2025, 3, 1}, {2026, 3, 31}, "1 Mar 2025 \u2013 31 Mar 2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(period_text({c.first, c.last}), c.text) << c.text;
}

// A window ends at the midnight after its last day; that midnight's day is not in it.
TEST(ReportPeriod, TheDaysOfAWindowEndTheSecondBeforeItsEnd) {
    ScopedTimeZone zone("Europe/Berlin");
    const auto month = month_range(2026, 3); // the clocks go forward on the 29th
    // This day lasts 82800 seconds, so a fixed 86400 added to its start would land at 01:00 on the
    // 30th.
    const auto spring = day_range(QDate(2026, 3, 29));
    const auto autumn = day_range(QDate(2026, 10, 25));
    // No clock change falls on this day in Berlin, so midnight plus 43200 seconds is noon. The
    // last case ends at noon on the 20th, yet both its days are the 21st: the last day is held at
    // the first.
    const double noon = local_midnight(2026, 12, 21) + 12 * 3600;
    const struct {
        const char* name;
        double start, end;
        ReportDays days;
    } cases[] = {
        {"a month", month.first, month.second, {{2026, 3, 1}, {2026, 3, 31}}},
        {"a 23-hour day", spring.first, spring.second, {{2026, 3, 29}, {2026, 3, 29}}},
        {"a 25-hour day", autumn.first, autumn.second, {{2026, 10, 25}, {2026, 10, 25}}},
        {"a window inside a day", noon, noon + 3600, {{2026, 12, 21}, {2026, 12, 21}}},
        {"an empty window", noon, noon, {{2026, 12, 21}, {2026, 12, 21}}},
        {"a window that ends before it starts",
         noon,
         noon - 86400,
         {{2026, 12, 21}, {2026, 12, 21}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(report_days(c.start, c.end), c.days) << c.name;
}

TEST(ReportPeriod, FileNamesCarryTheBrandAndTheDates) {
    const ReportDays march{{2026, 3, 1}, {2026, 3, 31}};
    const ReportDays one_day{{2026, 12, 21}, {2026, 12, 21}};
    // A run of spaces and refused characters becomes one hyphen, with none left at the ends of the
    // brand; accented letters stay. A brand with nothing left falls back to ZentavoHQ, and a
    // single day is written once.
    const struct {
        const char* brand;
        ReportDays days;
        const char* extension;
        const char* name;
    } cases[] = {
        {"ZentavoHQ", march, "pdf", "ZentavoHQ-report-2026-03-01-to-2026-03-31.pdf"},
        {"ZentavoHQ", one_day, "csv", "ZentavoHQ-report-2026-12-21.csv"},
        {"Night Owls Arena", one_day, "pdf", "Night-Owls-Arena-report-2026-12-21.pdf"},
        // What Windows refuses in a name, or a path separator, never reaches the file name.
        {"A/B: \"Zone\" *1*?", one_day, "pdf", "A-B-Zone-1-report-2026-12-21.pdf"},
        {"Arena...", one_day, "pdf", "Arena-report-2026-12-21.pdf"},
        {"Caf\u00e9 \u00c7\u0131nar", one_day, "csv",
         "Caf\u00e9-\u00c7\u0131nar-report-2026-12-21.csv"},
        {"", march, "pdf", "ZentavoHQ-report-2026-03-01-to-2026-03-31.pdf"},
        {" / ", one_day, "pdf", "ZentavoHQ-report-2026-12-21.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(report_file_name(c.brand, c.days, c.extension), c.name) << c.brand;
}

} // namespace
} // namespace zentavo::hub
