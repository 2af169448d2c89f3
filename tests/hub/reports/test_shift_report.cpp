// The shift report from a real store: its CSV byte for byte, its PDF through its text.

#include "core/errors.h"
#include "core/formatting.h"
#include "hub/common/report_error.h"
#include "hub/reports/pdf/shift_report_pdf.h"
#include "hub/reports/shift_report.h"
#include "hub/test_reports_support.h"
#include "hub/till/till.h"

#include <QFile>
#include <gtest/gtest.h>
#include <set>

namespace zentavo::hub {
namespace {

using testing::PageImage;
using testing::pdf_text;
using testing::ReportStore;
using testing::ScopedTimeZone;

// 2025-03-05 14:00:00 in Asia/Karachi (UTC+5, no daylight saving).
constexpr double OPENED = 1741165200;

// One shift of two hours: a discounted settlement, a prepaid payment by card, a write-off, a
// session left unpaid, cash paid out, and the drawer ten short at the close.
class ShiftReportTest : public ::testing::Test {
protected:
    // Session ids follow the order of creation, and the expected texts rely on it: 1 is
    // discounted, 2 unpaid, 3 prepaid, 4 written off. The till stamps each action with the clock
    // member, so now has to be moved before each call. OPENED + 3700, for example, is the 15:01:40
    // of the first payment.
    ShiftReportTest() {
        const std::int64_t pc4 = store.add_pc("aa:04", 4);
        const std::int64_t station = store.add_pc("aa:05", 5, "Station 5");
        till.open("Ayesha", 1000);
        const std::int64_t discounted =
            store.add_ended_session(pc4, "rate", OPENED + 60, OPENED + 3660, 60, 120);
        now = OPENED + 3700;
        // Taking 100 for a bill of 120 makes the 20 of discounts. The comma in the reason is there
        // to make the CSV quote that field.
        till.settle(discounted, PAYMENT_CASH, 100, "Loyal, regular", Actor::console(), true);
        store.add_ended_session(pc4, "rate", OPENED + 3700, OPENED + 5500, 30, 60);
        // This session is never ended, so it does not show among the unpaid ones; its 150 still
        // counts as taken, by card and so outside the drawer.
        const Session prepaid =
            store.db.create_session(station, "prepaid", OPENED + 5500, 60, 100, std::nullopt,
                                    std::nullopt, std::nullopt, 150);
        now = OPENED + 5500;
        till.take_prepaid(prepaid.id, "Card");
        const std::int64_t walked =
            store.add_ended_session(pc4, "rate", OPENED + 5600, OPENED + 6200, 10, 20);
        now = OPENED + 6300;
        // The reason starts with a minus sign on purpose: the CSV puts an apostrophe before it, so
        // that a spreadsheet reads text and not a formula, while the PDF prints it as typed.
        till.write_off(walked, "-left without paying");
        now = OPENED + 6600;
        till.pay_out(40, "Milk for the tea");
        now = OPENED + 7200;
        // The drawer should hold the float of 1000 plus 100 in cash less the 40 paid out, which is
        // 1060. Counting 1050 leaves it 10 short.
        till.close(1050, "Short 10");
    }

    // Members are built in this order, and the order matters: the till is given the store's
    // database and a clock that reads now, and the path lies in the store's folder. The zone is
    // set first, before anything that could work out a local time.
    ScopedTimeZone zone{"Asia/Karachi"};
    ReportStore store;
    double now = OPENED;
    Till till{store.db, [this] { return now; }};
    std::string path = store.dir.file_std("shift.pdf");
};

TEST_F(ShiftReportTest, Csv_ByteForByte) {
    const std::string csv = store.dir.file_std("shift.csv");
    write_shift_csv(csv, build_shift_report(store.db, 1));
    // Opened without the text flag, so Qt leaves the CRLF line ends as they are in the file and
    // the comparison sees each byte.
    QFile file(QString::fromStdString(csv));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string written = file.readAll().toStdString();
    // A field is quoted only when it needs it: the petty cash action has no comma and stands bare
    // between its quoted neighbours. A section without rows, such as the money taken with no shift
    // open, still prints its title and column names. The negative difference is a number and gets
    // no apostrophe, unlike the reason that starts with a minus sign.
    const std::string expected =
        "Shift,1\r\n"
        "Operator,Ayesha\r\n"
        "Opened,2025-03-05T14:00:00\r\n"
        "Closed,2025-03-05T16:00:00\r\n"
        "Note,Short 10\r\n"
        "Currency,PKR\r\n"
        "\r\n"
        "CASH\r\n"
        "Opening float,Cash taken,Expected,Counted,Difference,Paid out,Taken with no shift "
        "open\r\n"
        "1000,100,1060,1050,-10,40,0\r\n"
        "\r\n"
        "Taken by method\r\n"
        "method,amount\r\n"
        "Card,150\r\n"
        "Cash,100\r\n"
        "\r\n"
        "Discounts,20\r\n"
        "Write-offs,20\r\n"
        "\r\n"
        "Payments\r\n"
        "time,session,kind,method,billed,amount,reason\r\n"
        "2025-03-05T15:01:40,1,settle,Cash,120,100,\"Loyal, regular\"\r\n"
        "2025-03-05T15:31:40,3,prepaid,Card,150,150,\r\n"
        "2025-03-05T15:45:00,4,write_off,,20,0,'-left without paying\r\n"
        "\r\n"
        "Paid out\r\n"
        "time,kind,amount,reason\r\n"
        "2025-03-05T15:50:00,petty_cash,40,Milk for the tea\r\n"
        "\r\n"
        "Taken with no shift open\r\n"
        "time,session,kind,method,billed,amount,reason\r\n"
        "\r\n"
        "Unpaid sessions\r\n"
        "session,pc,ended,owed\r\n"
        "2,PC 4,2025-03-05T15:31:40,60\r\n"
        "\r\n"
        "Manual actions\r\n"
        "time,pc,by,what\r\n"
        "2025-03-05T14:00:00,,the console,"
        "\"Shift 1 opened by the console for \u201cAyesha\u201d, float Rs 1000\"\r\n"
        "2025-03-05T15:01:40,PC 4,the console,"
        "\"PC 4: session 1 settled by the console, Rs 100 of Rs 120 by Cash (Loyal, regular)\"\r\n"
        "2025-03-05T15:31:40,Station 5,the console,"
        "\"Station 5: prepaid Rs 150 taken by the console for session 3, Card\"\r\n"
        "2025-03-05T15:45:00,PC 4,the console,"
        "\"PC 4: session 4 written off by the console, Rs 20 (-left without paying)\"\r\n"
        "2025-03-05T15:50:00,,the console,"
        "Rs 40 paid out of the drawer by the console as petty cash (Milk for the tea)\r\n"
        "2025-03-05T16:00:00,,the console,"
        "\"Shift 1 closed by the console, Rs 1050 counted of Rs 1060 expected, Rs 10 short\"\r\n";
    EXPECT_EQ(written, expected);
}

TEST_F(ShiftReportTest, Pdf_ReadsAsTheShiftAddsUp) {
    render_shift_pdf(path, build_shift_report(store.db, 1), "Cafe Arena");
    // The PDF cuts times to the minute, so 15:01:40 reads 15:01, and prints a dash for an empty
    // method or reason. The 250 taken in all is 100 in cash plus 150 by card, whereas the expected
    // cash counts the cash alone. Each form feed marks the end of a page, so this text also fixes
    // where the page breaks.
    EXPECT_EQ(pdf_text(path),
              "Cafe Arena\n"
              "Shift report\n"
              "Shift 1, 2025-03-05 14:00 to 16:00\n"
              "Rs 1060\nEXPECTED CASH\n"
              "Rs 1050\nCOUNTED\n"
              "Rs 10 short\nDIFFERENCE\n"
              "Rs 250\nTAKEN IN ALL\n"
              "Shift\n"
              "Operator Ayesha\n"
              "Opened 2025-03-05 14:00\n"
              "Closed 2025-03-05 16:00\n"
              "Opening float Rs 1000\n"
              "Cash taken Rs 100\n"
              "Paid out Rs 40\n"
              "Taken with no shift open Rs 0\n"
              "Discounts Rs 20\n"
              "Write-offs Rs 20\n"
              "Note Short 10\n"
              "Taken by method\n"
              "Method Taken\n"
              "Card Rs 150\n"
              "Cash Rs 100\n"
              "Payments\n"
              "Time Session Kind Method Billed Taken Reason\n"
              "15:01 1 Settled Cash Rs 120 Rs 100 Loyal, regular\n"
              "15:31 3 Prepaid Card Rs 150 Rs 150 -\n"
              "15:45 4 Written off - Rs 20 Rs 0 -left without paying\n"
              "\fPaid out\n" // the payments fill the first page
              "Time Kind Amount Reason\n"
              "15:50 Petty cash Rs 40 Milk for the tea\n"
              "Unpaid sessions\n"
              "Session PC Ended Owed\n"
              "2 PC 4 15:31 Rs 60\n"
              "Manual actions\n"
              "Time What was done\n"
              "14:00 Shift 1 opened by the console for \u201cAyesha\u201d, float Rs 1000\n"
              "15:01 PC 4: session 1 settled by the console, Rs 100 of Rs 120 by Cash (Loyal, "
              "regular)\n"
              "15:31 Station 5: prepaid Rs 150 taken by the console for session 3, Card\n"
              "15:45 PC 4: session 4 written off by the console, Rs 20 (-left without paying)\n"
              "15:50 Rs 40 paid out of the drawer by the console as petty cash (Milk for the tea)\n"
              "16:00 Shift 1 closed by the console, Rs 1050 counted of Rs 1060 expected, Rs 10 "
              "short\n"
              "Difference (counted less expected) Rs 10 short\n"
              "Generated by Cafe Arena\n"
              "\f");
    // For a look by eye (pdftoppm turns it into docs/shift-report.png).
    render_shift_pdf(ZENTAVO_BINARY_ROOT "/shift-report-sample.pdf",
                     build_shift_report(store.db, 1));
}

// The difference card, third from the left, is red only while the drawer is short.
TEST_F(ShiftReportTest, Pdf_AShortDrawerIsRed) {
    // Renders the report over the same PDF and gathers the colours found along one column of
    // pixels that crosses the card.
    const auto card_colours = [&](const ShiftReport& report) {
        render_shift_pdf(path, report);
        const PageImage page(path, store.dir.file_std("page"));
        std::set<std::uint32_t> colours;
        // Scanning 200 rows of the column, not one pixel, lets the card's contents move up or down
        // a little without failing the test.
        for (int y = 60; y < 260; ++y)
            colours.insert(page.at(302, y));
        return colours;
    };
    EXPECT_TRUE(card_colours(build_shift_report(store.db, 1)).contains(0xC62828u)) << "short";

    // The second shift has to open after the first one closed at OPENED + 7200. It takes in
    // nothing, so its float of 500 is also what is expected, and counting 500 leaves a difference
    // of zero.
    now = OPENED + 8000;
    till.open("Bilal", 500);
    now += 60;
    till.close(500, "");
    const std::set<std::uint32_t> exact = card_colours(build_shift_report(store.db, 2));
    EXPECT_FALSE(exact.contains(0xC62828u)) << "exact";
    // Asking for the colour of an exact drawer as well proves that the column still crosses the
    // card; the absence of red alone would also hold on blank paper.
    EXPECT_TRUE(exact.contains(0x2FE6C8u)) << "exact";
}

TEST_F(ShiftReportTest, OpenShift_PrintsWhatItHoldsSoFar) {
    // 8000 seconds after 14:00 is 16:13:20, printed as 16:13. Until the close nothing has been
    // counted, so both the count and the difference read as a dash. Session 2 is still unpaid, but
    // it ended during the first shift and is not listed here.
    now = OPENED + 8000;
    till.open("Bilal", 500);
    render_shift_pdf(path, build_shift_report(store.db, 2));
    const std::string text = pdf_text(path);
    for (const char* line :
         {"Shift 2, 2025-03-05 16:13, open", "Rs 500\nEXPECTED CASH\n-\nCOUNTED\n-\nDIFFERENCE",
          "No payments in this shift.", "Every session of this shift is paid.",
          "Nothing was taken in this shift.", "Difference (counted less expected) -"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nnot in\n" << text;
}

TEST_F(ShiftReportTest, UnwritableTarget_ThrowsReportError) {
    // Built before the writers are called, so that the missing folder is the only thing that can
    // fail in them. Neither writer creates the folder.
    const ShiftReport report = build_shift_report(store.db, 1);
    const std::string missing = store.dir.file_std("no-such-folder/shift");
    EXPECT_THROW(write_shift_csv(missing + ".csv", report), ReportError);
    EXPECT_THROW(render_shift_pdf(missing + ".pdf", report), ReportError);
    // A shift that does not exist is a wrong argument, not a failed write, and so has an error
    // type of its own.
    EXPECT_THROW(build_shift_report(store.db, 99), core::ValueError);
}

} // namespace
} // namespace zentavo::hub
