/*
 * Reports are built from stored sessions and written as CSV, and the files are compared byte for
 * byte with the expected text. The fixture places sessions on both sides of the month's borders,
 * so the same data shows which ones count, how totals are rounded and how rows are ordered. The
 * remaining tests need little or no stored data: quoting of fields, replacing a file, paths that
 * cannot be written, and the start and end of local days and months. Expected instants are written
 * as epoch seconds, so they do not rely on the range functions under test.
 */
#include "core/errors.h"
#include "hub/common/csv.h"
#include "hub/common/report_error.h"
#include "hub/reports/revenue_report.h"
#include "hub/test_reports_support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace zentavo::hub {
namespace {

using testing::ReportStore;
using testing::ScopedTimeZone;

// A file that cannot be opened gives a marker text, so a comparison fails with a clear message and
// is not mistaken for an empty file.
std::string read_file(const std::string& path) {
    // Opened without QIODevice::Text, which could turn "\r\n" into "\n" and hide a wrong line
    // ending.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

// Local times in Europe/Berlin (CET, +01:00, in March before the 30th).
constexpr double MARCH_1_2025 = 1740783600;     // 2025-03-01T00:00:00
// March 2025 has 743 hours here, one less than 31 * 24, because the clocks go forward on the 30th.
constexpr double APRIL_1_2025 = 1743458400;     // 2025-04-01T00:00:00+02:00
constexpr double MARCH_5_14_07_09 = 1741180029; // 2025-03-05T14:07:09
constexpr double MARCH_5_15_00 = 1741183200;    // 2025-03-05T15:00:00
constexpr double MARCH_5_22_10 = 1741209000;    // 2025-03-05T22:10:00
constexpr double MARCH_5_23_30 = 1741213800;    // 2025-03-05T23:30:00
constexpr double MARCH_5_23_45 = 1741214700;    // 2025-03-05T23:45:00
constexpr double MARCH_6_00_30 = 1741217400;    // 2025-03-06T00:30:00

// A report of no window at all (Report{}) or of an hour on 1 January 1970, in UTC.
const char* const EMPTY_SUMMARY_CSV = "Period,1 Jan 1970\r\n"
                                      "\r\n"
                                      "SUMMARY\r\n"
                                      "Total revenue,Sessions,Minutes,Avg/session,Discounts,"
                                      "Written off,Taken,Still owed\r\n"
                                      "0,0,0,0,0,0,0,0\r\n"
                                      "\r\n"
                                      "Revenue by PC\r\n"
                                      "label,sessions,revenue,minutes\r\n"
                                      "\r\n"
                                      "Revenue by mode\r\n"
                                      "mode,sessions,revenue\r\n"
                                      "\r\n"
                                      "Revenue by day\r\n"
                                      "day,sessions,revenue\r\n"
                                      "\r\n"
                                      "Taken by method\r\n"
                                      "method,taken\r\n";

// A comma, a double quote, a line feed or a carriage return forces quotes, and an inner double
// quote is doubled. Semicolons, apostrophes and spaces do not.
TEST(ReportCsv, FieldsAreQuotedOnlyWhenTheyMustBe) {
    const struct {
        const char* value;
        const char* written;
    } cases[] = {
        {"PC 4", "PC 4"},
        {"", ""},
        {"Boss, VIP", "\"Boss, VIP\""},
        {"12\" screen", "\"12\"\" screen\""},
        {"two\nlines", "\"two\nlines\""},
        {"carriage\rreturn", "\"carriage\rreturn\""},
        {"semi;colon 'quote'", "semi;colon 'quote'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(csv_field(c.value), c.written) << c.value;
    // A row without fields is still a line; the blank lines between the sections of the summary
    // look just like this.
    EXPECT_EQ(csv_row({}), "\r\n");
    EXPECT_EQ(csv_row({"a", "b,c", "d"}), "a,\"b,c\",d\r\n");
}

TEST(ReportCsv, EmptyWindowGivesThePeriodTheSectionTitlesAndASessionHeader) {
    ScopedTimeZone zone("UTC");
    ReportStore store;
    // Seconds 1000 to 2000 fall on 1 January 1970 in UTC, which is the date in the expected Period
    // line.
    const Report report = build_report(store.db, 1000, 2000);
    // With no sessions the average must come out as 0 and not fail on a division by zero.
    EXPECT_EQ(report.summary, ReportSummary{});
    EXPECT_TRUE(report.by_day.empty() && report.by_pc.empty() && report.by_mode.empty() &&
                report.sessions.empty());

    const std::string summary_path = store.dir.file_std("summary.csv");
    write_report_csv(summary_path, report);
    EXPECT_EQ(read_file(summary_path), EMPTY_SUMMARY_CSV);

    const std::string sessions_path = store.dir.file_std("sessions.csv");
    write_sessions_csv(sessions_path, report);
    EXPECT_EQ(read_file(sessions_path), "id,pc,mode,started,ended,minutes,amount_pkr\r\n");
}

class FilledReport : public ::testing::Test {
protected:
    // Three sessions count: 90 + 140 + 80 = 310 in 52.85 + 80 + 45 = 177.85 minutes. The fractions
    // of a second and of a minute are there to show where values are cut and where they are
    // rounded.
    void SetUp() override {
        const std::int64_t boss = store.add_pc("aa:01", 1, "Boss, \"VIP\"");
        // The empty name makes the report fall back to the number, "PC 4".
        const std::int64_t four = store.add_pc("aa:04", 4, "");
        const std::int64_t idle = store.add_pc("aa:09");
        store.add_ended_session(boss, "rate", MARCH_5_14_07_09 + 0.9, MARCH_5_15_00 + 0.5, 52.85,
                                90);
        store.add_ended_session(four, "package", MARCH_5_22_10, MARCH_5_23_30, 80, 140);
        // Starts on 5 March and ends on the 6th, so its 80 belongs to the 6th.
        store.add_ended_session(four, "prepaid", MARCH_5_23_45, MARCH_6_00_30, 45, 80);
        // Outside the window or still running: never counted.
        store.add_ended_session(idle, "rate", MARCH_6_00_30, APRIL_1_2025, 10, 1000);
        // The two sessions of this PC mark the borders: the one above ends exactly at the end of
        // the month, which is already outside, and this one ends a second before the month begins.
        store.add_ended_session(idle, "rate", MARCH_1_2025 - 600, MARCH_1_2025 - 1, 10, 1000);
        store.db.create_session(boss, "rate", MARCH_6_00_30, 60, 100);
    }

    ScopedTimeZone zone{"Europe/Berlin"};
    ReportStore store;
};

TEST_F(FilledReport, AssemblesTheMonthFromTheStore) {
    const auto [start, end] = month_range(2025, 3);
    const Report report = build_report(store.db, start, end);
    EXPECT_EQ(report.range_start, MARCH_1_2025);
    EXPECT_EQ(report.range_end, APRIL_1_2025);
    // Sessions, revenue, minutes and average: 177.85 minutes round to 178, and 310 / 3 = 103.33 to
    // 103.
    EXPECT_EQ(report.summary, (ReportSummary{3, 310, 178, 103}));
    EXPECT_EQ(report.by_day,
              (std::vector<DayRevenue>{{"2025-03-05", 2, 230}, {"2025-03-06", 1, 80}}));
    // The idle PC has no session in the window, so it gets no row at all. The size is asserted
    // first because the lines below index the list.
    ASSERT_EQ(report.by_pc.size(), 2u);
    // PC 4 leads with 140 + 80 = 220 against 90, although it was added second.
    EXPECT_EQ(report.by_pc[0].label, "PC 4");
    EXPECT_EQ(report.by_pc[1].label, "Boss, \"VIP\"");
    ASSERT_EQ(report.by_mode.size(), 3u);
    EXPECT_EQ(report.by_mode[0].mode, "package");
    ASSERT_EQ(report.sessions.size(), 3u);
    // The report keeps the fraction of a second; it is dropped only when the CSV is written.
    EXPECT_EQ(report.sessions.front().started_at, MARCH_5_14_07_09 + 0.9);
}

TEST_F(FilledReport, SummaryCsvByteForByte) {
    const auto [start, end] = month_range(2025, 3);
    const std::string path = store.dir.file_std("summary.csv");
    write_report_csv(path, build_report(store.db, start, end));
    // The range ends at midnight on 1 April, but the Period line names the last day inside it, the
    // 31st. The SUMMARY row puts revenue before sessions, the reverse of ReportSummary. No payment
    // is recorded, so the whole 310 is still owed.
    EXPECT_EQ(read_file(path), "Period,1\u201331 Mar 2025\r\n"
                               "\r\n"
                               "SUMMARY\r\n"
                               "Total revenue,Sessions,Minutes,Avg/session,Discounts,"
                               "Written off,Taken,Still owed\r\n"
                               "310,3,178,103,0,0,0,310\r\n"
                               "\r\n"
                               "Revenue by PC\r\n"
                               "label,sessions,revenue,minutes\r\n"
                               "PC 4,2,220,125\r\n"
                               "\"Boss, \"\"VIP\"\"\",1,90,53\r\n"
                               "\r\n"
                               "Revenue by mode\r\n"
                               "mode,sessions,revenue\r\n"
                               "package,1,140\r\n"
                               "rate,1,90\r\n"
                               "prepaid,1,80\r\n"
                               "\r\n"
                               "Revenue by day\r\n"
                               "day,sessions,revenue\r\n"
                               "2025-03-05,2,230\r\n"
                               "2025-03-06,1,80\r\n"
                               "\r\n"
                               "Taken by method\r\n"
                               "method,taken\r\n");
}

TEST_F(FilledReport, SessionCsvWritesLocalTimesWithTheFractionDropped) {
    const auto [start, end] = month_range(2025, 3);
    const std::string path = store.dir.file_std("sessions.csv");
    write_sessions_csv(path, build_report(store.db, start, end));
    // 14:07:09.9 is written as 14:07:09, so times are cut, while 52.85 minutes are rounded to 53.
    EXPECT_EQ(read_file(path), "id,pc,mode,started,ended,minutes,amount_pkr\r\n"
                               "1,\"Boss, \"\"VIP\"\"\",rate,2025-03-05T14:07:09,"
                               "2025-03-05T15:00:00,53,90\r\n"
                               "2,PC 4,package,2025-03-05T22:10:00,2025-03-05T23:30:00,80,140\r\n"
                               "3,PC 4,prepaid,2025-03-05T23:45:00,2025-03-06T00:30:00,45,80\r\n");
}

TEST(ReportCsv, NonAsciiLabelsAreWrittenAsUtf8) {
    Report report;
    // The values are the PC's id, label, sessions, revenue and minutes; the id does not appear in
    // the CSV.
    report.by_pc.push_back({1, "Caf\u00e9 \u20b9 \u0645\u0631\u06a9\u0632", 1, 5, 2});
    testing::TempDir dir;
    const std::string path = dir.file_std("summary.csv");
    write_report_csv(path, report);
    // The line breaks on both sides of the searched text make it match a whole row, so extra
    // quotes or altered bytes around the label would fail.
    EXPECT_NE(read_file(path).find("\r\nCaf\u00e9 \u20b9 \u0645\u0631\u06a9\u0632,1,5,2\r\n"),
              std::string::npos);
}

TEST(ReportCsv, ReplacesAnExistingFileWholeAndLeavesNoTemporaryFile) {
    // An empty report has its period at second 0, which is 1 January 1970 in UTC but still 31
    // December 1969 in zones west of it.
    ScopedTimeZone zone("UTC");
    testing::TempDir dir;
    const std::string path = dir.file_std("summary.csv");
    // Fifty rows make the first file longer than the second, so any tail left from the first would
    // show in the comparison.
    Report big;
    for (int i = 0; i < 50; ++i)
        big.by_pc.push_back({i, "PC " + std::to_string(i), 1, 10, 10});
    write_report_csv(path, big);
    write_report_csv(path, Report{});
    EXPECT_EQ(read_file(path), EMPTY_SUMMARY_CSV);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"summary.csv"});
}

TEST(ReportCsv, UnwritablePathFailsWithReportError) {
    testing::TempDir dir;
    const std::string missing_folder = dir.file_std("no/such/folder/summary.csv");
    // The writer does not create the folders on the way to the file.
    EXPECT_THROW(write_report_csv(missing_folder, Report{}), ReportError);
    EXPECT_THROW(write_sessions_csv(missing_folder, Report{}), ReportError);
    // A folder standing where the file should go.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.csv"));
    // Caught by hand and not with EXPECT_THROW, because the message has to name the file that
    // could not be written.
    try {
        write_report_csv(dir.file_std("taken.csv"), Report{});
        FAIL() << "writing over a folder succeeded";
    } catch (const ReportError& error) {
        EXPECT_NE(std::string(error.what()).find("taken.csv"), std::string::npos) << error.what();
    }
}

TEST(ReportWindows, MonthsRunFromLocalMidnightToTheNextMonth) {
    ScopedTimeZone zone("Europe/Berlin");
    // December runs into January of the next year.
    EXPECT_EQ(month_range(2024, 12), std::make_pair(1733007600.0, 1735686000.0)); // to 2025-01-01
    // February ends on the same second at which March begins, so neighbouring months leave no gap
    // and do not overlap.
    EXPECT_EQ(month_range(2025, 2), std::make_pair(1738364400.0, 1740783600.0));  // to 03-01
    EXPECT_EQ(month_range(2025, 3), std::make_pair(MARCH_1_2025, APRIL_1_2025));  // into CEST
    // Months outside 1 to 12 are refused and not carried over into another year.
    EXPECT_THROW(month_range(2025, 0), core::ValueError);
    EXPECT_THROW(month_range(2025, 13), core::ValueError);
}

TEST(ReportWindows, DaysFollowDaylightSavingTime) {
    // Each case gives the length in hours instead of the end, so the short and long days stand out
    // as 23 and 25.
    const struct {
        const char* zone;
        QDate date;
        double start;
        double hours;
    } cases[] = {
        {"Europe/Berlin", QDate(2025, 3, 5), 1741129200, 24},
        {"Europe/Berlin", QDate(2026, 3, 29), 1774738800, 23},  // clocks forward at 02:00
        {"Europe/Berlin", QDate(2026, 10, 25), 1792879200, 25}, // clocks back at 03:00
        {"Europe/Berlin", QDate(2024, 12, 31), 1735599600, 24}, // into the next year
        // Havana moves its clocks at midnight: 2024-03-10 has no 00:00 and the day begins at
        // 01:00 (the first valid instant); 2024-11-03 has two, and the first one counts.
        {"America/Havana", QDate(2024, 3, 9), 1709960400, 24},
        {"America/Havana", QDate(2024, 3, 10), 1710046800, 23},
        {"America/Havana", QDate(2024, 11, 3), 1730606400, 25},
        {"UTC", QDate(2025, 3, 5), 1741132800, 24},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        const auto [start, end] = day_range(c.date);
        EXPECT_EQ(start, c.start) << c.zone << ' ' << c.date.toString().toStdString();
        // The end is the start of the next day: in Havana 9 March 2024 begins at 1709960400, and
        // 24 * 3600 later is 1710046800, the start expected for the 10th.
        EXPECT_EQ(end - start, c.hours * 3600) << c.zone << ' ' << c.date.toString().toStdString();
    }
}

} // namespace
} // namespace zentavo::hub
