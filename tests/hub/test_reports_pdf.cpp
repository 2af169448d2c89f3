/*
 * Renders reports to PDF and checks the files from outside: poppler's command-line tools give back
 * their text, metadata, fonts, word boxes and pixels, and the tests compare those. The fixture
 * stores sessions for 5 March 2025, build_report makes a Report of them, render_report_pdf writes
 * it to the fixture's path, and run_tool feeds the helpers that read it back. The currency is
 * shared state, so the fixture puts it back after each test. Two chart pages follow the report's
 * own pages, so page numbers in the tests depend on the length of the tables.
 */
#include "core/formatting.h"
#include "hub/local_time.h"
#include "hub/report_error.h"
#include "hub/report_pdf_style.h"
#include "hub/reports.h"
#include "hub/reports_pdf.h"
#include "hub/text_encoding.h"
#include "test_reports_support.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace zentavo::hub {
namespace {

using testing::ReportStore;
using testing::ScopedTimeZone;

// 2025-03-05 in Europe/Berlin.
constexpr double MARCH_5_2025 = 1741129200;
// Exactly 24 hours after MARCH_5_2025, as no clock change falls on that day. It is the exclusive
// end of the window in day_report.
constexpr double MARCH_6_2025 = 1741215600;

// Runs a poppler tool and returns what it printed; the test fails when it does not succeed.
std::string run_tool(const char* program, const QStringList& arguments) {
    // Looks the tool up first, so a machine without poppler gets a message naming the package and
    // not a bare start failure. ADD_FAILURE is used because the ASSERT macros return without a
    // value and cannot stand in a function that returns a string.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        ADD_FAILURE() << program << " not found (install poppler-utils)";
        return {};
    }
    QProcess process;
    process.start(path, arguments);
    // Waits at most 30 seconds. A process that never started also makes waitForFinished return
    // false, so one branch covers a failed start, a timeout and a non-zero exit code.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << program << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput().toStdString();
}

std::string pdf_text(const std::string& pdf, int first_page = 0, int last_page = 0) {
    // With -raw the text comes in the order it was drawn, not arranged by layout, so the expected
    // strings depend on the drawing order of the renderer. The final "-" sends the text to
    // standard output, where run_tool reads it.
    QStringList arguments{"-raw", "-enc", "UTF-8"};
    // Page numbers start at 1, so the default 0 means the whole document. Callers that limit the
    // pages pass both the first and the last.
    if (first_page > 0)
        arguments << "-f" << QString::number(first_page) << "-l" << QString::number(last_page);
    return run_tool("pdftotext", arguments << QString::fromStdString(pdf) << "-");
}

// The text of every line, in order, ends with "\n" each (the form feed of a page end dropped).
std::string lines(std::initializer_list<const char*> items) {
    std::string text;
    for (const char* item : items)
        text += std::string(item) + '\n';
    return text;
}

std::string without_page_breaks(std::string text) {
    // A form feed sits between the last line end of one page and the first text of the next.
    // Without it, a search that begins with "\n" also finds a line at the top of a page.
    std::erase(text, '\f');
    return text;
}

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t found = 0;
    // Moves on by one character after a hit, not by the length of the piece, so overlapping hits
    // would be counted separately.
    for (auto pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + 1))
        ++found;
    return found;
}

// Picks one value out of pdfinfo's "Key:   value" lines, dropping the padding: "Pages:
// 3" gives "3". Leading spaces of the value itself are lost with the padding. A missing key gives
// a marker such as "<no Pages>", which makes the failed comparison readable.
std::string info_value(const std::string& pdf, const std::string& key) {
    const std::string info = run_tool("pdfinfo", {QString::fromStdString(pdf)});
    const auto start = info.find(key + ":");
    if (start == std::string::npos)
        return "<no " + key + ">";
    const auto value = info.find_first_not_of(' ', start + key.size() + 1);
    return info.substr(value, info.find('\n', value) - value);
}

class ReportPdf : public ::testing::Test {
protected:
    // CurrencySymbolsTheFontsLackAreWrittenAsTheirCode changes the currency; without this reset, a
    // later test in the same process would not find the "Rs" amounts it expects.
    void TearDown() override { core::set_currency("PKR"); }

    Report day_report() { return build_report(store.db, MARCH_5_2025, MARCH_6_2025); }

    // Three sessions on 5 March 2025: PC 4 twice, the quoted label once.
    void fill_day() {
        // Together 90 + 140 + 80 = 310 in revenue and 60 + 30 + 15 = 105 minutes. The sessions end
        // at 02:00, 02:30 and 02:45, all in the same hour of the day, which the busy hours chart
        // relies on.
        const std::int64_t boss = store.add_pc("aa:01", 1, "Boss, \"VIP\"");
        const std::int64_t four = store.add_pc("aa:04", 4, "");
        store.add_ended_session(boss, "rate", MARCH_5_2025 + 3600, MARCH_5_2025 + 7200, 60, 90);
        store.add_ended_session(four, "package", MARCH_5_2025 + 7200, MARCH_5_2025 + 9000, 30, 140);
        store.add_ended_session(four, "prepaid", MARCH_5_2025 + 9000, MARCH_5_2025 + 9900, 15, 80);
    }

    ScopedTimeZone zone{"Europe/Berlin"};
    ReportStore store;
    // Must stay below the store, because its initial value is taken from the store's folder and
    // members are initialised in the order of declaration.
    std::string path = store.dir.file_std("report.pdf");
};

// The report's blocks on one page, then the two chart pages.
TEST_F(ReportPdf, EmptyReportHasEveryBlockOnOneA4PageThenTheCharts) {
    render_report_pdf(path, day_report());

    // One page for the report's blocks and two for the charts. Pages with more rows are counted in
    // PcTableRepeatsItsHeaderOnTheNextPage.
    EXPECT_EQ(info_value(path, "Pages"), "3");
    EXPECT_EQ(info_value(path, "Page size"), "595.276 x 841.89 pts (A4)");
    EXPECT_EQ(info_value(path, "Title"), "ZentavoHQ report");
    EXPECT_EQ(pdf_text(path, 1, 1), lines({"ZentavoHQ 5 Mar 2025",
                                           "Rs 0",
                                           "TOTAL REVENUE",
                                           "0",
                                           "SESSIONS",
                                           "0",
                                           "MINUTES",
                                           "Rs 0",
                                           "AVG/SESSION",
                                           "Revenue by PC",
                                           "PC Sessions Minutes Revenue",
                                           "No data for this period.",
                                           "Revenue by mode",
                                           "Mode Sessions Revenue",
                                           "No data for this period.",
                                           "Daily revenue",
                                           "Day Sessions Revenue",
                                           "No data for this period.",
                                           "Total revenue Rs 0",
                                           "Generated by ZentavoHQ"}) +
                                        '\f');
}

// The band names the days the report covers, both ends included, as the page and the CSV do.
TEST_F(ReportPdf, ThePeriodNamesTheFirstAndLastDayCovered) {
    // The end of a window is exclusive: this one ends at midnight on 1 April, yet the band has to
    // say 31 Mar. The second case spans two months, so both ends carry a month name.
    const auto month = month_range(2025, 3);
    const struct {
        double start, end;
        const char* first_line;
    } cases[] = {
        {month.first, month.second, "ZentavoHQ 1\u201331 Mar 2025"},
        {day_range(QDate(2025, 2, 28)).first, day_range(QDate(2025, 3, 3)).second,
         "ZentavoHQ 28 Feb \u2013 3 Mar 2025"},
    };
    for (const auto& c : cases) {
        render_report_pdf(path, build_report(store.db, c.start, c.end));
        // The store is still empty in this loop. That is enough, as the period comes from the
        // window and the first line of the text is the only one compared.
        const std::string text = pdf_text(path);
        EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
    }
    // A month's report, for a look by eye (pdftoppm turns it into docs/report-sample.png).
    fill_day();
    // ZENTAVO_BINARY_ROOT must be a string literal, since it is joined to the file name by placing
    // the two side by side.
    render_report_pdf(ZENTAVO_BINARY_ROOT "/report-sample.pdf",
                      build_report(store.db, month.first, month.second));
}

TEST_F(ReportPdf, UsesTheThreeStandardHelveticaFontsUnembedded) {
    render_report_pdf(path, day_report());
    const std::string fonts = run_tool("pdffonts", {QString::fromStdString(path)});
    // The space after each name keeps "Helvetica " from matching Helvetica-Bold, and the "\n"
    // searched before it ties the match to the start of a line.
    for (const char* name : {"Helvetica ", "Helvetica-Bold ", "Helvetica-Oblique "}) {
        const auto line_start = fonts.find(std::string("\n") + name);
        ASSERT_NE(line_start, std::string::npos) << name << " missing in\n" << fonts;
        const std::string line =
            fonts.substr(line_start + 1, fonts.find('\n', line_start + 1) - line_start - 1);
        // The columns are font type, encoding and whether the font is embedded; "no" is the last
        // of these. The spacing is pdffonts' own column layout and is matched literally.
        EXPECT_NE(line.find("Type 1            WinAnsi          no  "), std::string::npos) << line;
    }
    // An exact count also fails when the chart pages bring in a fourth font.
    EXPECT_EQ(count(fonts, "\n"), 2u + 3u) << fonts; // two heading lines and three fonts
}

TEST_F(ReportPdf, FilledReportShowsEveryFigureInOrder) {
    fill_day();
    // With a subtitle the period is read back on a line of its own, while the default brand shares
    // its line with the period in the empty report's text.
    render_report_pdf(path, day_report(), "Caf\u00e9 Arena", "Evening shift");
    EXPECT_EQ(info_value(path, "Title"), "Caf\u00e9 Arena report");
    // PC 4 adds up its two sessions, 30 + 15 = 45 minutes and 140 + 80 = 220, and so comes before
    // the quoted label with 90. The average is 310 / 3, shown as 103.
    EXPECT_EQ(pdf_text(path, 1, 1), lines({"Caf\u00e9 Arena",
                                           "Evening shift",
                                           "5 Mar 2025",
                                           "Rs 310",
                                           "TOTAL REVENUE",
                                           "3",
                                           "SESSIONS",
                                           "105",
                                           "MINUTES",
                                           "Rs 103",
                                           "AVG/SESSION",
                                           "Revenue by PC",
                                           "PC Sessions Minutes Revenue",
                                           "PC 4 2 45 Rs 220",
                                           "Boss, \"VIP\" 1 60 Rs 90",
                                           "Revenue by mode",
                                           "Mode Sessions Revenue",
                                           "Package 1 Rs 140",
                                           "Rate 1 Rs 90",
                                           "Prepaid 1 Rs 80",
                                           "Daily revenue",
                                           "Day Sessions Revenue",
                                           "2025-03-05 3 Rs 310",
                                           "Total revenue Rs 310",
                                           "Generated by Caf\u00e9 Arena"}) +
                                        '\f');
}

TEST_F(ReportPdf, CurrencySymbolsTheFontsLackAreWrittenAsTheirCode) {
    fill_day();
    // Built once, outside the loop: the amounts carry no currency, and the symbol or code is
    // chosen when the report is rendered.
    const Report report = day_report();
    const struct {
        const char* code;
        const char* total;
    } cases[] = {
        {"INR", "INR 310"},    {"BDT", "BDT 310"}, {"NGN", "NGN 310"},
        {"TRY", "TRY 310"},    {"PHP", "PHP 310"}, {"EUR", "\u20ac 310"},
        {"GBP", "\u00a3 310"}, {"USD", "$ 310"},   {"xyz", "xyz 310"},
    };
    for (const auto& c : cases) {
        // Has to come before the rendering, which reads the current currency. A code such as xyz,
        // which is no known currency, is written as it stands.
        core::set_currency(c.code);
        render_report_pdf(path, report);
        const std::string text = pdf_text(path);
        // Matching from line end to line end makes sure nothing stands before or after the amount,
        // such as a question mark for a symbol the fonts lack.
        EXPECT_NE(text.find(std::string("\nTotal revenue ") + c.total + "\n"), std::string::npos)
            << c.code << ":\n"
            << text;
    }
}

TEST_F(ReportPdf, CharactersOutsideTheFontsBecomeQuestionMarks) {
    const std::int64_t pc =
        store.add_pc("aa:07", 7, "Caf\u00e9 \u0645\u0631\u06a9\u0632 \u2014 \U0001F3AE");
    store.add_ended_session(pc, "rate", MARCH_5_2025 + 60, MARCH_5_2025 + 120, 1, 10);
    render_report_pdf(path, day_report(), "Zone \u03a9");
    const std::string text = pdf_text(path);
    // One question mark per character, not per byte: the four Arabic letters give four, and the
    // emoji, four bytes long in UTF-8, gives one. The accented letter and the dash exist in the
    // fonts' encoding and survive.
    EXPECT_NE(text.find("\nCaf\u00e9 ???? \u2014 ? 1 1 Rs 10\n"), std::string::npos) << text;
    EXPECT_EQ(info_value(path, "Title"), "Zone ? report");
}

TEST_F(ReportPdf, EmptyBrandKeepsTheLinesWithNothingInThem) {
    render_report_pdf(path, day_report(), "");
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Read from the raw file because info_value skips leading spaces and would hide the one left
    // in front of "report".
    EXPECT_TRUE(file.readAll().contains("/Title ( report)"));
    const std::string text = pdf_text(path);
    EXPECT_EQ(text.substr(0, text.find('\n')), "5 Mar 2025");
    EXPECT_NE(text.find("\nGenerated by\n"), std::string::npos) << text;
}

TEST_F(ReportPdf, PcTableRepeatsItsHeaderOnTheNextPage) {
    for (int i = 1; i <= 60; ++i) {
        const std::int64_t pc = store.add_pc("bb:" + std::to_string(i), i, "");
        // Revenue falls by 1 from PC to PC, 999 for PC 1 down to 940 for PC 60, so revenue order
        // equals number order and the loop below can look for the rows by counting up.
        store.add_ended_session(pc, "rate", MARCH_5_2025 + i, MARCH_5_2025 + 60 + i, 1, 1000 - i);
    }
    render_report_pdf(path, day_report());
    ASSERT_EQ(info_value(path, "Pages"), "5"); // three of the report, two of charts
    const std::string first = pdf_text(path, 1, 1);
    const std::string second = pdf_text(path, 2, 2);
    EXPECT_EQ(count(first, "PC Sessions Minutes Revenue\n"), 1u);
    EXPECT_EQ(second.substr(0, second.find('\n')), "PC Sessions Minutes Revenue");
    // Every PC once, in revenue order, across the pages; the closing line at the very end.
    const std::string all = without_page_breaks(pdf_text(path, 1, 3));
    std::size_t pos = 0;
    for (int i = 1; i <= 60; ++i) {
        const std::string row =
            "\nPC " + std::to_string(i) + " 1 1 Rs " + std::to_string(1000 - i) + "\n";
        const auto found = all.find(row, pos);
        ASSERT_NE(found, std::string::npos) << row;
        // Steps past the leading line end alone. The row's closing "\n" is also the opening one of
        // the next row, so skipping the whole match would miss the neighbour.
        pos = found + 1;
    }
    // The sum of 1000 - i for i from 1 to 60 is 60000 - 1830 = 58170.
    EXPECT_TRUE(all.ends_with("\nTotal revenue Rs 58170\nGenerated by ZentavoHQ\n"));
}

struct Word {
    std::string text;
    double left = 0, top = 0, right = 0, bottom = 0;
    // pdftotext's box of a Helvetica word is 0.925 of the font size high (ascent + descent).
    double font_size() const { return (bottom - top) / 0.925; }
};

// Every word of page 1 with its box, in points from the top left, in drawing order.
std::vector<Word> page_words(const std::string& pdf) {
    const QString html = QString::fromStdString(
        run_tool("pdftotext", {"-bbox", "-f", "1", "-l", "1", QString::fromStdString(pdf), "-"}));
    // The raw string needs the delimiter "re" because the pattern itself contains a parenthesis
    // followed by a quote, which would end a plain raw string. Being static, the pattern is built
    // once.
    static const QRegularExpression word_pattern(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    std::vector<Word> words;
    for (const auto& match : word_pattern.globalMatch(html)) {
        // Group 5 is the text and groups 1 to 4 are the box, in the order of Word's members. The
        // text is taken as it stands in the XHTML, so entities for characters such as quotes are
        // not decoded.
        words.push_back({match.captured(5).toStdString(), match.captured(1).toDouble(),
                         match.captured(2).toDouble(), match.captured(3).toDouble(),
                         match.captured(4).toDouble()});
    }
    return words;
}

// The nth word with this text; a negative nth counts from the end (-1 is the last one).
const Word& find_word(const std::vector<Word>& words, const std::string& text, int nth = 0) {
    // Static, so that the reference returned after a failure stays valid. Its box is all zeros,
    // which lets the caller's checks go on without reading past the end of the list.
    static const Word none{"<none>"};
    std::vector<const Word*> found;
    for (const Word& word : words) {
        if (word.text == text)
            found.push_back(&word);
    }
    // With three hits, -1 gives index 2 and -3 gives index 0; -4 gives -1 and is reported as
    // missing. The reference returned points into the caller's vector, which has to outlive it.
    const auto index = nth < 0 ? static_cast<int>(found.size()) + nth : nth;
    if (index < 0 || index >= static_cast<int>(found.size())) {
        ADD_FAILURE() << "no word " << text << " #" << nth;
        return none;
    }
    return *found[static_cast<std::size_t>(index)];
}

TEST_F(ReportPdf, TextSizesAndPlacesFollowTheStyles) {
    fill_day();
    render_report_pdf(path, day_report());
    const std::vector<Word> words = page_words(path);
    // 16 mm in points: 16 * 72 / 25.4 = 45.35. The frame therefore runs from 51.35 to 595.276 -
    // 45.35 - 6 = 543.92.
    const double margin = 16 * 72 / 25.4;
    const double frame_left = margin + 6;
    const double frame_right = 595.276 - margin - 6;
    const struct {
        const char* word;
        int nth;
        double size;
    } sizes[] = {
        {"ZentavoHQ", 0, 26}, {"Mar", 0, 11},     {"310", 0, 18},
        {"TOTAL", 0, 8.5},    {"Revenue", 0, 13}, {"Sessions", 0, 9.5},
        {"Boss,", 0, 9.5},    {"Total", 0, 12},   {"Generated", 0, 8},
    };
    // Words are compared whole and with case, so "Revenue" skips the card's "REVENUE" and finds
    // the first section title, and "Sessions" finds the PC table's header. The first "310" is the
    // amount on the revenue card.
    for (const auto& s : sizes)
        EXPECT_NEAR(find_word(words, s.word, s.nth).font_size(), s.size, 0.05) << s.word;

    // The band's cells are padded by 14 pt on their outer sides, the period right-aligned.
    EXPECT_NEAR(find_word(words, "ZentavoHQ").left, frame_left + 14, 0.5);
    // "2025" matches the year in the band and not the "2025-03-05" of the day table, because the
    // whole word has to be equal.
    EXPECT_NEAR(find_word(words, "2025").right, frame_right - 14, 0.5);
    // Section titles start at the frame's edge, 6 pt inside the margin.
    EXPECT_NEAR(find_word(words, "Revenue").left, frame_left, 0.5);
    // The total bar spans the frame: label 12 pt from its left, amount 12 pt from its right.
    const Word& total_label = find_word(words, "Total");
    EXPECT_NEAR(total_label.left, frame_left + 12, 0.5);
    // The amount 310 is drawn several times; the total bar comes after the tables, so its amount
    // is the last one on the page.
    const Word& total_value = find_word(words, "310", -1);
    EXPECT_NEAR(total_value.right, frame_right - 12, 0.5);
    EXPECT_NEAR(total_value.top, total_label.top, 0.1);
    // The closing line is centred on the page.
    const Word& generated = find_word(words, "Generated", -1);
    // The line's middle is taken between the left edge of its first word and the right edge of its
    // last, the final "ZentavoHQ" on the page.
    EXPECT_NEAR((generated.left + find_word(words, "ZentavoHQ", -1).right) / 2, 595.276 / 2, 0.5);
}

// Reads one pixel of page 1 rendered at 72 dpi, so pixel coordinates are points from the top left.
class PageImage {
public:
    explicit PageImage(const std::string& pdf, const std::string& prefix) {
        // With -singlefile the output is named prefix + ".ppm", without a page number, which is
        // the name opened below.
        run_tool("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-singlefile",
                              QString::fromStdString(pdf), QString::fromStdString(prefix)});
        QFile file(QString::fromStdString(prefix + ".ppm"));
        if (file.open(QIODevice::ReadOnly))
            data_ = file.readAll();
        // "P6\n<width> <height>\n255\n" then RGB bytes.
        const QList<QByteArray> header = data_.left(32).split('\n');
        // If the tool failed or the header is not as expected, the width stays 0 and at() answers
        // with its marker for any pixel.
        if (header.size() > 3 && header[0] == "P6") {
            width_ = header[1].split(' ').value(0).toInt();
            // The 3 stands for the line ends that split() removed. A header of "P6", "596 842" and
            // "255" gives 2 + 7 + 3 + 3 = 15, the index of the first colour byte.
            offset_ = header[0].size() + header[1].size() + header[2].size() + 3;
        }
    }
    std::uint32_t at(int x, int y) const {
        // Rows are stored one after the other from the top, three bytes to a pixel. With a width
        // of 596, the pixel (300, 54) begins (54 * 596 + 300) * 3 = 97452 bytes after the header.
        const qsizetype i = offset_ + (static_cast<qsizetype>(y) * width_ + x) * 3;
        if (width_ == 0 || i + 2 >= data_.size())
            return 0xDEAD;
        // The cast matters where char is signed: a byte such as 0xE6 would otherwise turn negative
        // and spoil the bits of the other channels.
        const auto byte = [&](qsizetype k) { return static_cast<std::uint8_t>(data_[k]); };
        return (std::uint32_t{byte(i)} << 16) | (std::uint32_t{byte(i + 1)} << 8) | byte(i + 2);
    }

private:
    QByteArray data_;
    int width_ = 0;
    qsizetype offset_ = 0;
};

TEST_F(ReportPdf, BandCardsAndRowsHaveTheirColours) {
    fill_day();
    render_report_pdf(path, day_report());
    const PageImage page(path, store.dir.file_std("page"));
    // The band starts 6 pt inside the 16 mm margin; the cards reach from margin to margin.
    EXPECT_EQ(page.at(300, 54), 0x2FE6C8u) << "band";
    // x = 49 lies between the margin at 45.35 and the band's edge at 51.35. The cards start at the
    // margin itself, so x = 47 is already inside card 1.
    EXPECT_EQ(page.at(49, 54), 0xFFFFFFu) << "left of the band";
    EXPECT_EQ(page.at(47, 141), 0x2FE6C8u) << "card 1";
    // Four equal cards share 595.276 - 2 * 45.35 = 504.57 points, 126.14 each, so the first
    // boundary lies at 45.35 + 126.14 = 171.5, within this pixel.
    EXPECT_EQ(page.at(171, 141), 0xFFFFFFu) << "line between cards 1 and 2";
    EXPECT_EQ(page.at(176, 141), 0x131722u) << "card 2";
    EXPECT_EQ(page.at(302, 141), 0x2FE6C8u) << "card 3";
    EXPECT_EQ(page.at(547, 141), 0x131722u) << "card 4";
    EXPECT_EQ(page.at(300, 252), 0x2FE6C8u) << "PC table header";
    EXPECT_EQ(page.at(300, 276), 0xFFFFFFu) << "first body row";
    EXPECT_EQ(page.at(300, 300), 0xF2F5FAu) << "second body row";
}

// The chart pages follow the report's, drawn from the same figures: the day's and hours' columns
// on their grid, the utilisation, then the rows by PC, group and mode with their money.
TEST_F(ReportPdf, ChartPagesFollowWithTheReportsFigures) {
    fill_day();
    render_report_pdf(path, day_report());
    ASSERT_EQ(info_value(path, "Pages"), "3");
    // The first session ends at exactly 02:00 and counts for hour 02, so that column holds all
    // 310, and its value is read back just before the label "02". Utilisation is 1.75 hours out of
    // 2 PCs * 24 = 48, which is 3.6 %; the hours are rounded to 2 in the detail line alone.
    EXPECT_EQ(pdf_text(path, 2, 2),
              lines({"Revenue by day",
                     "Revenue (Rs)",
                     "0",
                     "100",
                     "200",
                     "300",
                     "400",
                     "310",
                     "5",
                     "Day",
                     "Busy hours",
                     "Revenue (Rs)",
                     "0",
                     "100",
                     "200",
                     "300",
                     "400",
                     "00 01",
                     "310",
                     "02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20 21 "
                     "22 23",
                     "Hour of day the session ended",
                     "Utilisation",
                     "3.6 %",
                     "2 of 48 PC-hours in session \u00b7 2 PCs in service"}) +
                  '\f');
    // Neither PC was put in a group, so their whole revenue falls under "No group".
    EXPECT_EQ(
        pdf_text(path, 3, 3),
        lines({"Revenue by PC", "PC", "PC 4 Rs 220", "Boss, \"VIP\" Rs 90", "Revenue (Rs)",
               "Revenue by group", "Group", "No group Rs 310", "Revenue (Rs)", "Revenue by mode",
               "Mode", "Package Rs 140", "Rate Rs 90", "Prepaid Rs 80", "Revenue (Rs)"}) +
            '\f');
}

TEST_F(ReportPdf, ChartsSayWhenNoSessionEnded) {
    store.add_pc("aa:01", 1);
    render_report_pdf(path, day_report());
    const std::string charts = without_page_breaks(pdf_text(path, 2, 3));
    // Five charts carry the notice: day, hour, PC, group and mode. Utilisation still has a figure,
    // because a PC without sessions offers its 24 hours all the same.
    EXPECT_EQ(count(charts, "No sessions ended in this period.\n"), 5u) << charts;
    EXPECT_NE(charts.find("\nUtilisation\n0.0 %\n0 of 24 PC-hours in session \u00b7 1 PCs in "
                          "service\n"),
              std::string::npos)
        << charts;
}

// A busy month: thirty PCs in two groups and none, every day, every mode.
TEST_F(ReportPdf, AMonthsChartsFoldThePcsPastTheFirstTwentyFive) {
    const std::int64_t vip = store.db.create_group("VIP", std::nullopt).id;
    const std::int64_t corner = store.db.create_group("Console corner", std::nullopt).id;
    const char* const modes[] = {"rate", "package", "prepaid"};
    std::int64_t last_five = 0;
    for (int i = 1; i <= 30; ++i) {
        const std::int64_t pc = store.add_pc("cc:" + std::to_string(i), i, "");
        store.db.set_pc_group(pc, i <= 6    ? std::optional(vip)
                                  : i <= 12 ? std::optional(corner)
                                            : std::nullopt);
        for (int day = 1; day <= 31; day += 2) {
            // The hour lies between 11 and 23, so a 90-minute session starts and ends on the same
            // day. PC 1 on day 1 gives 11 + 12 % 13 = 23, a session from 21:30 to 23:00. Odd days
            // leave out 30 March, when the clocks change and midnight plus hours would miss the
            // wall clock.
            const double ended =
                local_midnight(2025, 3, day) + (11 + (i * 7 + day * 5) % 13) * 3600.0;
            // The day's share is the same for all PCs, so each PC earns 10 * 16 = 160 less over
            // the 16 days than the one before it. PCs 26 to 30 are therefore the five lowest.
            const std::int64_t amount = 60 + 10 * (31 - i) + 5 * (day % 7);
            store.add_ended_session(pc, modes[(i + day) % 3], ended - 5400, ended, 90, amount);
            if (i > 25)
                last_five += amount;
        }
    }
    const auto [start, end] = month_range(2025, 3);
    const Report report = build_report(store.db, start, end);
    // A month's chart pages, for a look by eye (pdftoppm turns them into docs/report-charts.png).
    const std::string sample = ZENTAVO_BINARY_ROOT "/report-charts.pdf";
    render_report_pdf(sample, report);
    const std::string pages = info_value(sample, "Pages");
    const int count_of_pages = std::stoi(pages);
    // Reads the last two pages, wherever the tables end, so the checks below see the charts and
    // not the report's own pages.
    const std::string charts =
        without_page_breaks(pdf_text(sample, count_of_pages - 1, count_of_pages));
    EXPECT_TRUE(charts.starts_with("Revenue by day\n")) << charts;
    EXPECT_NE(charts.find("\n" + utilisation_detail_text(report.figures.utilisation) + "\n"),
              std::string::npos)
        << charts;
    EXPECT_NE(charts.find("\nPC 1 Rs "), std::string::npos) << charts;
    EXPECT_NE(charts.find("\nPC 25 Rs "), std::string::npos) << charts;
    EXPECT_EQ(charts.find("\nPC 26 Rs "), std::string::npos) << charts;
    // The folded row must carry the sum of the PCs it replaces, which last_five collected in the
    // loop: 8350. It is formatted by the renderer's own money().
    EXPECT_NE(charts.find("\nOther 5 PCs " + report_pdf::money(last_five) + "\n"),
              std::string::npos)
        << charts;
    for (const char* group : {"\nVIP Rs ", "\nConsole corner Rs ", "\nNo group Rs "})
        EXPECT_NE(charts.find(group), std::string::npos) << group;
}

// The parent folder does not exist, and the renderer is expected to report that with the same
// error type as the CSV writers.
TEST_F(ReportPdf, UnwritablePathFailsWithReportError) {
    EXPECT_THROW(render_report_pdf(store.dir.file_std("missing/report.pdf"), day_report()),
                 ReportError);
}

// Tabs and line ends become spaces, and broken UTF-8 gives one question mark per bad byte: 0xff
// and the unfinished 0xc3 give two, as does the overlong pair 0xc0 0xaf, which must not be read as
// a slash.
TEST(ReportText, Utf8BecomesWindows1252WithQuestionMarks) {
    const struct {
        const char* utf8;
        const char* cp1252;
    } cases[] = {
        {"PC 4", "PC 4"},
        {"Caf\u00e9 \u20ac \u2014 \u00a3", "Caf\xe9 \x80 \x97 \xa3"},
        {"\u20b9 \u09f3 \u20a6 \u20ba \u20b1", "? ? ? ? ?"},
        {"tab\tnew\nline", "tab new line"},
        {"bad \xff\xc3 end", "bad ?? end"},
        {"overlong \xc0\xaf", "overlong ??"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_to_cp1252(c.utf8), c.cp1252) << c.utf8;
    // Document properties such as the title use another encoding than the page text: 0x80 is the
    // euro sign in Windows-1252 but the bullet in PDFDocEncoding, where the euro sign is 0xa0.
    EXPECT_EQ(utf8_to_pdf_doc("Caf\u00e9 \u20ac \u2022"), "Caf\xe9 \xa0 \x80");
    EXPECT_TRUE(is_cp1252_representable("\u20ac 5"));
    EXPECT_FALSE(is_cp1252_representable("\u20b9 5"));
}

} // namespace
} // namespace zentavo::hub
