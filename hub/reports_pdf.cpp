/*
 * Lays a Report out as a list of blocks, which pdf::render_pdf turns into one document. The
 * helpers each build one piece from the Report's data and keep no state; the order of the list in
 * render_report_pdf is the order on the page. The three revenue tables turn their rows into text
 * first and share _styled_table for the look, so a change of style there reaches all of them. The
 * chart pages are appended last, and the finished document is then written to disk.
 */
#include "hub/reports_pdf.h"

#include "hub/atomic_write.h"
#include "hub/pdf_layout.h"
#include "hub/report_charts_pdf.h"
#include "hub/report_pdf_style.h"
#include "hub/reports.h"
#include "hub/reports_period.h"

#include <array>

namespace zentavo::hub {
namespace {

using pdf::Align;
using pdf::Block;
using pdf::Cell;
using pdf::CellBlock;
using pdf::Face;
using pdf::mm;
using pdf::Padding;
using pdf::Paragraph;
using pdf::ParagraphStyle;
using pdf::Row;
using pdf::Rule;
using pdf::Spacer;
using pdf::Table;

using report_pdf::INK;
using report_pdf::LAST_ROW_LINE;
using report_pdf::LIGHT;
using report_pdf::MUTED;
using report_pdf::NO_DATA;
using report_pdf::PAGE_MARGIN;
using report_pdf::ROW_TINT;
using report_pdf::SECTION_TITLE;
using report_pdf::TEAL;
using report_pdf::WHITE;

constexpr ParagraphStyle BRAND{Face::Bold, 26, 30, INK, Align::Left};
constexpr ParagraphStyle SUBTITLE{Face::Regular, 10, 13, INK, Align::Left};
constexpr ParagraphStyle PERIOD{Face::Bold, 11, 14, INK, Align::Right};
// The INK in this style and in KPI_LABEL never reaches the page: _kpi_row replaces it with each
// card's own colour through colored.
constexpr ParagraphStyle KPI_VALUE{Face::Bold, 18, 21, INK, Align::Center};
constexpr ParagraphStyle KPI_LABEL{Face::Regular, 8.5, 11, INK, Align::Center};
constexpr ParagraphStyle TOTAL_LABEL{Face::Bold, 12, 12, INK, Align::Left};
constexpr ParagraphStyle TOTAL_VALUE{Face::Bold, 12, 12, INK, Align::Right};
constexpr ParagraphStyle FOOTER{Face::Regular, 8, 10, MUTED, Align::Center};

constexpr Padding TABLE_CELL_PADDING{6, 6, 8, 8};

// Works on a copy, so the shared style constants keep their colour.
ParagraphStyle colored(ParagraphStyle style, const pdf::Rgb& color) {
    style.color = color;
    return style;
}

// The blocks are taken by value and moved into the cell, so a caller can pass a braced list or
// hand over its own vector with std::move.
Cell paragraph_cell(std::vector<CellBlock> blocks, const Padding& padding,
                    std::optional<pdf::Rgb> background) {
    Cell cell;
    cell.blocks = std::move(blocks);
    cell.padding = padding;
    cell.background = background;
    return cell;
}

Table _header_band(const std::string& brand, const std::string& subtitle,
                   const std::string& period) {
    std::vector<CellBlock> left{Paragraph{brand, BRAND}};
    // The gap is added together with the subtitle, so a band without one has no empty space under
    // the brand.
    if (!subtitle.empty()) {
        left.emplace_back(Spacer{2});
        left.emplace_back(Paragraph{subtitle, SUBTITLE});
    }
    Table band;
    // The brand's column is fixed at 110 mm; the period's column names no width and leaves it to
    // the table layout.
    band.column_widths = {mm(110), std::nullopt};
    band.rows.push_back({{paragraph_cell(std::move(left), {14, 14, 14, 6}, TEAL),
                          paragraph_cell({Paragraph{period, PERIOD}}, {14, 14, 6, 14}, TEAL)},
                         std::nullopt});
    return band;
}

Table _kpi_row(const ReportSummary& summary) {
    struct Card {
        // The value owns its text because it is formatted on the spot, while the label can be a
        // plain pointer to a literal.
        std::string value;
        const char* label;
        pdf::Rgb background;
        pdf::Rgb value_color;
        pdf::Rgb label_color;
    };
    // Background and text colours are chosen together: INK text could not be seen on an INK card,
    // so those cards use WHITE and LIGHT. The two backgrounds alternate, so neighbours always
    // differ.
    const std::array<Card, 4> cards{{
        {report_pdf::money(summary.revenue_pkr), "TOTAL REVENUE", TEAL, INK, INK},
        {std::to_string(summary.sessions), "SESSIONS", INK, WHITE, LIGHT},
        {std::to_string(summary.minutes), "MINUTES", TEAL, INK, INK},
        {report_pdf::money(summary.avg_pkr), "AVG/SESSION", INK, WHITE, LIGHT},
    }};
    Table row;
    // A quarter of the page's width less both margins each: the row spans margin to margin.
    const double card_width = (210.0 - 2 * 16.0) / 4.0;
    Row cells;
    for (const Card& card : cards) {
        // Each card adds one width and one cell, which keeps the two lists equally long. With the
        // numbers above a card is 178 / 4 = 44.5 mm wide. The margin of 16 mm is written out
        // there, so a change of PAGE_MARGIN has to be carried over by hand.
        row.column_widths.emplace_back(mm(card_width));
        cells.cells.push_back(
            paragraph_cell({Paragraph{card.value, colored(KPI_VALUE, card.value_color)},
                            Paragraph{card.label, colored(KPI_LABEL, card.label_color)}},
                           {12, 12, 4, 4}, card.background));
    }
    row.rows.push_back(std::move(cells));
    row.column_rules = Rule{2, WHITE};
    return row;
}

// A single cell spans the whole table, four columns for the PCs and three for modes and days, so
// the message is not squeezed into the first column.
Row _no_data_row(int columns) {
    Cell cell =
        paragraph_cell({Paragraph{"No data for this period.", NO_DATA}}, TABLE_CELL_PADDING, WHITE);
    cell.span = columns;
    return {{std::move(cell)}, std::nullopt};
}

// A header row on teal, body rows alternating white and tint, the first column left-aligned and
// the numeric ones right-aligned; the header repeats on every page the table runs onto.
Table _styled_table(const std::vector<std::string>& headers,
                    const std::vector<std::optional<double>>& widths,
                    const std::vector<std::vector<std::string>>& body) {
    // Header and body cells both come from here, so a heading is aligned the same way as the
    // values below it.
    const auto text_cell = [](const std::string& text, std::size_t column, Face face,
                              const pdf::Rgb& background) {
        Cell cell;
        cell.text = text;
        cell.face = face;
        cell.text_color = INK;
        cell.align = column == 0 ? Align::Left : Align::Right;
        cell.background = background;
        cell.padding = TABLE_CELL_PADDING;
        return cell;
    };
    Table table;
    table.column_widths = widths;
    // Counts rows from the top, so the header has to be the first row pushed.
    table.repeat_rows = 1;
    Row header{{}, Rule{0.75, INK}};
    for (std::size_t c = 0; c < headers.size(); ++c)
        header.cells.push_back(text_cell(headers[c], c, Face::Bold, TEAL));
    table.rows.push_back(std::move(header));
    // The shade follows the index in the body, not in the table: r = 0, just under the header, is
    // white, r = 1 is tinted, r = 2 is white again.
    for (std::size_t r = 0; r < body.size(); ++r) {
        Row row;
        for (std::size_t c = 0; c < body[r].size(); ++c)
            row.cells.push_back(
                text_cell(body[r][c], c, Face::Regular, r % 2 == 0 ? WHITE : ROW_TINT));
        table.rows.push_back(std::move(row));
    }
    if (body.empty())
        table.rows.push_back(_no_data_row(static_cast<int>(headers.size())));
    // Set once all rows are in place, so that back() is the table's last row: the last body row,
    // or the "No data" row when the body is empty. The header alone already keeps back() valid.
    table.rows.back().line_below = Rule{0.5, LAST_ROW_LINE};
    return table;
}

// Minutes come before revenue here, the other way round from the summary CSV; headings, widths and
// values have to be moved together.
Table _pc_table(const std::vector<PcRevenue>& by_pc) {
    std::vector<std::vector<std::string>> body;
    for (const PcRevenue& pc : by_pc) {
        body.push_back({pc.label, std::to_string(pc.sessions), std::to_string(pc.minutes),
                        report_pdf::money(pc.revenue_pkr)});
    }
    return _styled_table({"PC", "Sessions", "Minutes", "Revenue"},
                         {mm(70), mm(30), mm(30), std::nullopt}, body);
}

Table _mode_table(const std::vector<ModeRevenue>& by_mode) {
    std::vector<std::vector<std::string>> body;
    for (const ModeRevenue& mode : by_mode)
        body.push_back({mode_title(mode.mode), std::to_string(mode.sessions),
                        report_pdf::money(mode.revenue_pkr)});
    return _styled_table({"Mode", "Sessions", "Revenue"}, {mm(70), mm(40), std::nullopt}, body);
}

Table _day_table(const std::vector<DayRevenue>& by_day) {
    std::vector<std::vector<std::string>> body;
    for (const DayRevenue& day : by_day)
        body.push_back({day.day, std::to_string(day.sessions), report_pdf::money(day.revenue_pkr)});
    return _styled_table({"Day", "Sessions", "Revenue"}, {mm(70), mm(40), std::nullopt}, body);
}

// Repeats the revenue of the first KPI card from the same summary field, so the two amounts cannot
// differ.
Table _total_line(const ReportSummary& summary) {
    Table bar;
    bar.column_widths = {std::nullopt, mm(60)};
    bar.rows.push_back(
        {{paragraph_cell({Paragraph{"Total revenue", TOTAL_LABEL}}, {10, 10, 12, 6}, TEAL),
          paragraph_cell({Paragraph{report_pdf::money(summary.revenue_pkr), TOTAL_VALUE}},
                         {10, 10, 6, 12}, TEAL)},
         std::nullopt});
    return bar;
}

} // namespace

void render_report_pdf(const std::string& path, const Report& report, const std::string& brand,
                       const std::string& subtitle) {
    // The period goes through report_days and period_text just as in the summary CSV, so both
    // exports name the same days.
    std::vector<Block> blocks{
        _header_band(brand, subtitle,
                     period_text(report_days(report.range_start, report.range_end))),
        Spacer{mm(10)},
        _kpi_row(report.summary),
        Spacer{mm(10)},
        Paragraph{"Revenue by PC", SECTION_TITLE},
        _pc_table(report.by_pc),
        Spacer{mm(8)},
        Paragraph{"Revenue by mode", SECTION_TITLE},
        _mode_table(report.by_mode),
        Spacer{mm(8)},
        Paragraph{"Daily revenue", SECTION_TITLE},
        _day_table(report.by_day),
        Spacer{mm(8)},
        _total_line(report.summary),
        Spacer{mm(6)},
        Paragraph{"Generated by " + brand, FOOTER},
    };
    // Has to run before render_pdf, which gets the list as it then stands, and after the closing
    // line, which belongs to the tables and not to the charts.
    append_chart_pages(blocks, report.figures);
    pdf::PageSetup page;
    page.margin = PAGE_MARGIN;
    // The document is rendered in full before write_file_atomically is entered, so an exception
    // during rendering leaves a file already at the path untouched.
    write_file_atomically(path, pdf::render_pdf(blocks, brand + " report", page));
}

} // namespace zentavo::hub
