/*
 * Turns report texts and figures into pdf::Table values in one shared look; nothing is drawn here,
 * since the tables become pages only when they are handed to render_pdf as blocks. The builders
 * keep no state and can be called in any order. Cells that stack or wrap text go through
 * paragraph_cell, while the other cells of styled_table hold plain one-line text. Only
 * currency_mark, and money through it, depends on something outside the arguments: the current
 * currency symbol.
 */
#include "hub/reports/pdf/pdf_style.h"

#include "core/formatting.h"
#include "hub/common/text_encoding.h"

namespace zentavo::hub::report_style {

using pdf::Cell;
using pdf::CellBlock;
using pdf::mm;
using pdf::Padding;
using pdf::Paragraph;
using pdf::Row;
using pdf::Rule;
using pdf::Spacer;
using pdf::Table;

namespace {

// Takes the style by value, so the shared constant passed in keeps its own colour.
ParagraphStyle colored(ParagraphStyle style, const pdf::Rgb& color) {
    style.color = color;
    return style;
}

// One cell spans all the columns, so the row must hold no others.
Row no_data_row(const std::string& text, int columns) {
    Cell cell = paragraph_cell({Paragraph{text, NO_DATA}}, TABLE_CELL_PADDING, WHITE);
    cell.span = columns;
    return {{std::move(cell)}, std::nullopt};
}

} // namespace

std::string currency_mark() {
    const std::string& symbol = core::current_symbol();
    if (!is_cp1252_representable(symbol)) {
        // The first entry with this symbol wins. A symbol missing from the table falls through and
        // is returned as it is, to be drawn with "?" for what the encoding lacks.
        for (const core::CurrencySymbol& currency : core::CURRENCY_SYMBOLS) {
            if (currency.symbol == symbol)
                return std::string(currency.code);
        }
    }
    return symbol;
}

std::string money(std::int64_t amount) {
    return core::format_cost(static_cast<double>(amount), currency_mark());
}

Cell paragraph_cell(std::vector<CellBlock> blocks, const Padding& padding,
                    std::optional<pdf::Rgb> background) {
    Cell cell;
    cell.blocks = std::move(blocks);
    cell.padding = padding;
    cell.background = background;
    return cell;
}

Table header_band(const std::string& brand, const std::string& subtitle,
                  const std::string& period) {
    // By leadings and padding the band is 14 + 30 + 14 = 58 points high; a subtitle adds 2 + 13,
    // making 73.
    std::vector<CellBlock> left{Paragraph{brand, BRAND}};
    if (!subtitle.empty()) {
        left.emplace_back(Spacer{2});
        left.emplace_back(Paragraph{subtitle, SUBTITLE});
    }
    Table band;
    // The period's column has no width and holds a paragraph, so it takes what the 110 mm leave of
    // the frame.
    band.column_widths = {mm(110), std::nullopt};
    band.rows.push_back({{paragraph_cell(std::move(left), {14, 14, 14, 6}, TEAL),
                          paragraph_cell({Paragraph{period, PERIOD}}, {14, 14, 6, 14}, TEAL)},
                         std::nullopt});
    return band;
}

Table kpi_row(const std::vector<KpiCard>& cards) {
    Table row;
    // An equal share of the page's width less both margins each: the row spans margin to margin.
    const double card_width = (210.0 - 2 * 16.0) / static_cast<double>(cards.size());
    Row cells;
    for (const KpiCard& card : cards) {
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

Table styled_table(const std::vector<std::string>& headers,
                   const std::vector<std::optional<double>>& widths,
                   const std::vector<std::vector<std::string>>& body, const std::string& no_data,
                   bool wrapped_last_column) {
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
    table.repeat_rows = 1;
    Row header{{}, Rule{0.75, INK}};
    for (std::size_t c = 0; c < headers.size(); ++c) {
        header.cells.push_back(text_cell(headers[c], c, Face::Bold, TEAL));
        // Wrapped body cells take their left alignment from CELL_TEXT; the header is switched to
        // match them.
        if (wrapped_last_column && c + 1 == headers.size())
            header.cells.back().align = Align::Left;
    }
    table.rows.push_back(std::move(header));
    for (std::size_t r = 0; r < body.size(); ++r) {
        const pdf::Rgb background = r % 2 == 0 ? WHITE : ROW_TINT;
        Row row;
        for (std::size_t c = 0; c < body[r].size(); ++c) {
            // The last column is found from each row's own length, so a row shorter than the
            // headers would wrap a text under the wrong one.
            if (wrapped_last_column && c + 1 == body[r].size())
                row.cells.push_back(paragraph_cell({Paragraph{body[r][c], CELL_TEXT}},
                                                   TABLE_CELL_PADDING, background));
            else
                row.cells.push_back(text_cell(body[r][c], c, Face::Regular, background));
        }
        table.rows.push_back(std::move(row));
    }
    if (body.empty())
        table.rows.push_back(no_data_row(no_data, static_cast<int>(headers.size())));
    // Must come after the placeholder row is added, so that the closing line falls under it when
    // the body is empty.
    table.rows.back().line_below = Rule{0.5, LAST_ROW_LINE};
    return table;
}

Table total_line(const std::string& label, const std::string& value) {
    Table bar;
    bar.column_widths = {std::nullopt, mm(60)};
    // Padding runs top, bottom, left, right: 12 points at the bar's outer ends, 6 where the cells
    // meet.
    bar.rows.push_back({{paragraph_cell({Paragraph{label, TOTAL_LABEL}}, {10, 10, 12, 6}, TEAL),
                         paragraph_cell({Paragraph{value, TOTAL_VALUE}}, {10, 10, 6, 12}, TEAL)},
                        std::nullopt});
    return bar;
}

} // namespace zentavo::hub::report_style
