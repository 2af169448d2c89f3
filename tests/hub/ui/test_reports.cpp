/*
 * Follows revenue reports from stored sessions to the screen and to files. The controller builds a
 * report for a window of time and writes it as CSV or PDF; the panel only asks, through signals,
 * for a window or an export, and shows what set_summary gives it. Windows run from one local
 * midnight to a later one, in seconds since 1970, so the tests fix the time zone and pass in a
 * clock where the day matters. PDFs are read back as text by an outside tool.
 */
#include "core/formatting.h"
#include "hub/common/local_time.h"
#include "hub/common/report_error.h"
#include "hub/controllers/reports_controller.h"
#include "hub/reports/revenue_report.h"
#include "hub/test_reports_support.h"
#include "hub/ui/print_qt.h"
#include "hub/ui/reports/reports_panel.h"
#include "hub/ui/shared/theme.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <tuple>

namespace {
namespace controllers = zentavo::controllers;

using zentavo::controllers::ReportsController;
using zentavo::testing::ReportStore;
using zentavo::testing::ScopedTimeZone;
using zentavo::ui::ReportsPanel;

// 2025-03-05 14:07 in Karachi (UTC+5, no daylight saving).
constexpr double MARCH_5_KARACHI = 1741165679.0 + 5 * 3600 - 5 * 3600;

// Returns the text of a PDF, or an empty string when the tool is missing or fails. ADD_FAILURE
// marks the test as failed but lets it run on; the ASSERT macros cannot be used in a function that
// returns a value.
std::string pdf_text(const std::string& path) {
    const QString tool = QStandardPaths::findExecutable("pdftotext");
    if (tool.isEmpty()) {
        ADD_FAILURE() << "pdftotext not found (install poppler-utils)";
        return {};
    }
    QProcess process;
    // The "-" makes the tool write the text to its standard output instead of a file.
    process.start(tool, {QString::fromStdString(path), "-"});
    // Waits at most 30 seconds. The exit code is looked at only once the process has finished.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed";
        return {};
    }
    return process.readAllStandardOutput().toStdString();
}

class ReportsControllerTest : public ::testing::Test {
protected:
    ReportsControllerTest() {
        const std::int64_t pc = store.add_pc("aa:01", 1, "Bar 1");
        store.add_ended_session(pc, "rate", MARCH_5_KARACHI - 3600, MARCH_5_KARACHI, 60, 150);
        // This session ends a minute after the controller's present moment. It overlaps the first
        // one on the same PC, and together they make 2 sessions and 150 + 60 = 210 in revenue.
        store.add_ended_session(pc, "rate", MARCH_5_KARACHI - 1800, MARCH_5_KARACHI + 60, 31, 60);
    }

    // Has to come before the store and the controller, so that Karachi time already holds when
    // they are made.
    ScopedTimeZone zone{"Asia/Karachi"};
    ReportStore store;
    // The clock stands still, so the reports do not change with the day the tests are run.
    controllers::ReportsController controller{store.db, [] { return MARCH_5_KARACHI; }};
};

// On the controller's clock, not the machine's: today's utilisation stops at 14:07.
TEST_F(ReportsControllerTest, ReportForIsTheAssembledReportOfTheWindow) {
    const auto [start, end] = zentavo::hub::day_range(QDate(2025, 3, 5));
    const zentavo::hub::Report report = controller.report_for(start, end);
    const zentavo::hub::Report built =
        zentavo::hub::build_report(store.db, start, end, MARCH_5_KARACHI);
    EXPECT_EQ(report.range_start, start);
    EXPECT_EQ(report.range_end, end);
    EXPECT_EQ(report.summary, built.summary);
    EXPECT_EQ(report.by_pc, built.by_pc);
    EXPECT_EQ(report.sessions, built.sessions);
    // Fixed figures as well, because the comparisons above would also hold for two empty reports.
    EXPECT_EQ(report.summary.sessions, 2);
    EXPECT_EQ(report.summary.revenue_pkr, 210);
    EXPECT_EQ(report.figures.utilisation, built.figures.utilisation);
    // One PC in service since midnight: 14:07:59 is 50879 seconds, or about 14.13 hours, not the
    // 24 of the full day.
    EXPECT_DOUBLE_EQ(report.figures.utilisation.service_hours, (MARCH_5_KARACHI - start) / 3600);
}

TEST_F(ReportsControllerTest, ExportsWriteTheFilesAndTheBrandComesFromTheSetting) {
    const auto [start, end] = zentavo::hub::day_range(QDate(2025, 3, 5));
    const zentavo::hub::Report report = controller.report_for(start, end);

    const std::string csv = store.dir.file_std("report.csv");
    controller.export_csv(csv, report);
    QFile summary(QString::fromStdString(csv));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    EXPECT_TRUE(summary.readAll().contains("210"));

    const std::string sessions = store.dir.file_std("sessions.csv");
    controller.export_sessions_csv(sessions, report);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(sessions)));

    const std::string fallback = store.dir.file_std("fallback.pdf");
    controller.export_pdf(fallback, report);
    // No brand has been stored yet, so the default name is printed.
    EXPECT_NE(pdf_text(fallback).find("ZentavoHQ"), std::string::npos);

    // Changed while the controller is in use: the setting has to be read at each export, not once
    // at the start.
    store.db.set_setting("brand", "Arena Fifty");
    const std::string branded = store.dir.file_std("branded.pdf");
    controller.export_pdf(branded, report);
    EXPECT_NE(pdf_text(branded).find("Arena Fifty"), std::string::npos);

    const std::string given = store.dir.file_std("given.pdf");
    // A brand passed in goes before the stored one.
    controller.export_pdf(given, report, "Night Owls");
    EXPECT_NE(pdf_text(given).find("Night Owls"), std::string::npos);
    // An empty brand counts as none given, so the stored one is used again. The path is the same
    // as before, so the new PDF must replace the old.
    controller.export_pdf(given, report, "");
    EXPECT_NE(pdf_text(given).find("Arena Fifty"), std::string::npos);
}

// A brand emptied by hand in an old store still gives the report and its file a name.
TEST_F(ReportsControllerTest, AnEmptyBrandFallsBackToTheDefaultInThePdfAndTheFileName) {
    const auto [start, end] = zentavo::hub::day_range(QDate(2025, 3, 5));
    const zentavo::hub::Report report = controller.report_for(start, end);
    for (const char* blank : {"", "   "}) {
        store.db.set_setting("brand", blank);
        EXPECT_EQ(controller.brand(), "ZentavoHQ");
        const std::string path = store.dir.file_std("blank.pdf");
        controller.export_pdf(path, report);
        const std::string text = pdf_text(path);
        // Nine letters and the line break: the brand is the first line of the PDF and stands there
        // alone.
        EXPECT_EQ(text.substr(0, 10), "ZentavoHQ\n") << blank;
        EXPECT_NE(text.find("Generated by ZentavoHQ"), std::string::npos) << blank;
    }
    // The setting still holds the three spaces from the last round, so the file name falls back in
    // the same way as the PDF. A window of one day gives one date.
    EXPECT_EQ(controller.file_name_for(report, "pdf"), "ZentavoHQ-report-2025-03-05.pdf");
    store.db.set_setting("brand", "Arena 5");
    // The space in the brand becomes a hyphen in the file name.
    EXPECT_EQ(controller.file_name_for(report, "csv"), "Arena-5-report-2025-03-05.csv");
}

TEST_F(ReportsControllerTest, AnUnwritablePathThrowsTheReason) {
    // The window hardly matters here, as only the writing is tested. The missing folders are not
    // created on the way; the export throws instead.
    const zentavo::hub::Report report = controller.report_for(0, 1);
    const std::string missing = store.dir.file_std("no/such/folder/report.csv");
    EXPECT_THROW(controller.export_csv(missing, report), zentavo::hub::ReportError);
    EXPECT_THROW(controller.export_pdf(store.dir.file_std("no/such/report.pdf"), report),
                 zentavo::hub::ReportError);
}

TEST(ReportsPanel, LayoutAndStartingText) {
    ReportsPanel page;
    EXPECT_EQ(page.objectName(), "panel");
    EXPECT_EQ(page.styleSheet(), zentavo::ui::theme::panel_qss());
    EXPECT_EQ(page.summary_label()->text(), "No report loaded");
    for (QPushButton* button : {page.today_button(), page.month_button(), page.export_csv_button(),
                                page.export_pdf_button()})
        EXPECT_EQ(button->objectName(), "primary");
    EXPECT_EQ(page.today_button()->text(), "Today");
    EXPECT_EQ(page.month_button()->text(), "This month");
    EXPECT_EQ(page.export_csv_button()->text(), "Export CSV");
    EXPECT_EQ(page.export_pdf_button()->text(), "Export PDF");
    EXPECT_EQ(page.show_button()->text(), "Show");
    EXPECT_TRUE(page.from_box()->calendarPopup());
    // isHidden tells whether the label itself was hidden, which works on a page that was never
    // shown.
    EXPECT_TRUE(page.saved_label()->isHidden());
}

TEST(ReportsPanel, RangeButtonsAskForTheLocalDayAndMonth) {
    // The zone decides the answer: 00:20 on 1 March in Karachi is still 19:20 on 28 February in
    // UTC, so counting in UTC would give the wrong day and the wrong month.
    ScopedTimeZone zone("Asia/Karachi");
    // 00:20 local on 1 March 2025: just after midnight, first day of the month.
    const double just_after_midnight = zentavo::hub::local_midnight(2025, 3, 1) + 20 * 60;
    ReportsPanel page(nullptr, [&] { return just_after_midnight; });
    QSignalSpy ranges(&page, &ReportsPanel::range_requested);

    page.today_button()->click();
    page.month_button()->click();
    ASSERT_EQ(ranges.count(), 2);
    const auto day = zentavo::hub::day_range(QDate(2025, 3, 1));
    EXPECT_EQ(ranges[0][0].toDouble(), day.first);
    EXPECT_EQ(ranges[0][1].toDouble(), day.second);
    const auto month = zentavo::hub::month_range(2025, 3);
    EXPECT_EQ(ranges[1][0].toDouble(), month.first);
    EXPECT_EQ(ranges[1][1].toDouble(), month.second);
    // The window ends at the first midnight after the month, not at its last second.
    EXPECT_EQ(month.second, zentavo::hub::local_midnight(2025, 4, 1));
}

// The pickers ask for any days: from the first one's midnight to the midnight after the last.
TEST(ReportsPanel, ThePickersAskForTheDaysChosenAndNeverForABackwardRange) {
    // Berlin is used because its clocks change on 30 March 2025, inside the ranges asked for
    // below.
    ScopedTimeZone zone("Europe/Berlin");
    const double march_5 = zentavo::hub::local_midnight(2025, 3, 5) + 15 * 3600;
    ReportsPanel page(nullptr, [&] { return march_5; });
    // Both pickers start on the present day of the clock passed in.
    EXPECT_EQ(page.from_box()->date(), QDate(2025, 3, 5));
    EXPECT_EQ(page.to_box()->date(), QDate(2025, 3, 5));
    QSignalSpy ranges(&page, &ReportsPanel::range_requested);

    page.from_box()->setDate(QDate(2025, 2, 27));
    page.to_box()->setDate(QDate(2025, 3, 30)); // the clocks go forward that day
    page.show_button()->click();
    // Moving one picker past the other takes the other along.
    page.from_box()->setDate(QDate(2025, 4, 2));
    // The start moved to 2 April, past the end on 30 March, so the end follows. Below, an end set
    // to 9 January pulls the start back in the same way.
    EXPECT_EQ(page.to_box()->date(), QDate(2025, 4, 2));
    page.to_box()->setDate(QDate(2025, 1, 9));
    EXPECT_EQ(page.from_box()->date(), QDate(2025, 1, 9));
    page.show_button()->click();
    // The quick buttons show their days in the pickers.
    page.month_button()->click();
    EXPECT_EQ(page.from_box()->date(), QDate(2025, 3, 1));
    EXPECT_EQ(page.to_box()->date(), QDate(2025, 3, 31));

    // Two clicks on Show and one on the month button. Changing a date in a picker asks for nothing
    // by itself.
    ASSERT_EQ(ranges.count(), 3);
    EXPECT_EQ(ranges[0][0].toDouble(), zentavo::hub::local_midnight(2025, 2, 27));
    // The last day chosen is 30 March, so the window runs to the midnight that begins the 31st.
    EXPECT_EQ(ranges[0][1].toDouble(), zentavo::hub::local_midnight(2025, 3, 31));
    EXPECT_EQ(ranges[1][0].toDouble(), zentavo::hub::local_midnight(2025, 1, 9));
    EXPECT_EQ(ranges[1][1].toDouble(), zentavo::hub::local_midnight(2025, 1, 10));
    // March is an hour short here: 31 * 24 - 1 = 743 hours. An end found by adding 31 days of 24
    // hours would lie an hour too late.
    EXPECT_EQ(ranges[2][1].toDouble() - ranges[2][0].toDouble(), (31 * 24 - 1) * 3600.0);
}

TEST(ReportsPanel, ExportButtonsOnlyAsk) {
    ReportsPanel page;
    QSignalSpy csv(&page, &ReportsPanel::export_csv_requested);
    QSignalSpy pdf(&page, &ReportsPanel::export_pdf_requested);
    page.export_csv_button()->click();
    page.export_pdf_button()->click();
    page.export_pdf_button()->click();
    EXPECT_EQ(csv.count(), 1);
    EXPECT_EQ(pdf.count(), 2);
    // The clicks change nothing on the page, and the requests go out although no report is loaded.
    EXPECT_EQ(page.summary_label()->text(), "No report loaded");
}

TEST(ReportsPanel, SummaryShowsThePeriodAndTheFiguresInTheCurrencyInForce) {
    ScopedTimeZone zone("Asia/Karachi");
    ReportsPanel page;
    EXPECT_TRUE(page.period_label()->isHidden());
    zentavo::hub::Report report;
    // month_range returns a pair, and tie writes its two halves straight into the report.
    std::tie(report.range_start, report.range_end) = zentavo::hub::month_range(2026, 3);
    report.summary = {.sessions = 4, .revenue_pkr = 1250, .minutes = 305, .avg_pkr = 312};
    const struct {
        const char* code;
        const char* summary;
    } cases[] = {
        {"PKR", "Revenue: Rs 1250   \u00b7   Sessions: 4   \u00b7   Minutes: 305"},
        {"USD", "Revenue: $ 1250   \u00b7   Sessions: 4   \u00b7   Minutes: 305"},
        {"GBP", "Revenue: \u00a3 1250   \u00b7   Sessions: 4   \u00b7   Minutes: 305"},
    };
    for (const auto& c : cases) {
        // Set before set_summary, which puts the sign into the text. The sign alone changes: the
        // amount stays 1250 in each currency, with no conversion.
        zentavo::core::set_currency(c.code);
        page.set_summary(report);
        EXPECT_EQ(page.summary_label()->text(), c.summary);
    }
    // Put back, since the currency outlives this test and the last check below expects rupees.
    zentavo::core::set_currency("PKR");
    // The window ends at midnight on 1 April, but the label names the last day inside it, the
    // 31st.
    EXPECT_EQ(page.period_label()->text(), "1\u201331 Mar 2026");
    EXPECT_FALSE(page.period_label()->isHidden());

    // Ends at the midnight after 2 April. The period now crosses into another month, so both
    // months are named and the year is given once.
    report.range_end = zentavo::hub::day_range(QDate(2026, 4, 2)).second;
    report.summary = {};
    page.set_summary(report);
    EXPECT_EQ(page.period_label()->text(), "1 Mar \u2013 2 Apr 2026");
    EXPECT_EQ(page.summary_label()->text(),
              "Revenue: Rs 0   \u00b7   Sessions: 0   \u00b7   Minutes: 0");
}

// The real save dialog: a suggested bare file name opens in the documents folder, whatever
// the program's working folder, with the name filled in.
TEST(ReportsPanel, TheRealSaveDialogOpensTheSuggestedNameInTheDocumentsFolder) {
    // Test mode can change the folders QStandardPaths returns, so it is switched on before the
    // documents folder is asked for.
    QStandardPaths::setTestModeEnabled(true);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QDir().mkpath(documents));
    QString folder, name;
    // save_path does not return until the dialog closes, so the answer must be waiting on a timer
    // beforehand. It looks again every 10 milliseconds until the dialog is up, then notes the
    // folder and name and cancels. Being a std::function, it can pass itself to the next timer.
    std::function<void()> answer = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, answer);
            return;
        }
        folder = dialog->directory().absolutePath();
        const QStringList chosen = dialog->selectedFiles();
        name = chosen.isEmpty() ? QString() : QFileInfo(chosen.first()).fileName();
        dialog->reject();
    };
    QTimer::singleShot(10, answer);
    // The temporary panel lives until the end of this statement, so it is still there while the
    // dialog is open.
    const QString path = ReportsPanel().prompts().save_path(
        nullptr, "Export PDF", "ZentavoHQ-report-2026-12-21.pdf", "PDF (*.pdf)");
    // A cancelled dialog gives an empty path.
    EXPECT_EQ(path, "");
    EXPECT_EQ(folder, QDir(documents).absolutePath());
    EXPECT_EQ(name, "ZentavoHQ-report-2026-12-21.pdf");
}

} // namespace
