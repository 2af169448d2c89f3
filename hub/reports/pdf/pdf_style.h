#pragma once

#include "hub/reports/pdf/pdf_layout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The look the hub's PDF reports share: the brand's colours and type, the teal header band, the
// KPI cards, the striped tables and the total bar.
namespace zentavo::hub::report_style {

inline constexpr double PAGE_MARGIN = pdf::mm(16);

inline constexpr pdf::Rgb TEAL = pdf::rgb_hex(0x2FE6C8);
inline constexpr pdf::Rgb INK = pdf::rgb_hex(0x131722);
inline constexpr pdf::Rgb MUTED = pdf::rgb_hex(0x8A93A6);
inline constexpr pdf::Rgb LIGHT = pdf::rgb_hex(0xE9ECF4);
inline constexpr pdf::Rgb WHITE = pdf::rgb_hex(0xFFFFFF);
inline constexpr pdf::Rgb ROW_TINT = pdf::rgb_hex(0xF2F5FA);
inline constexpr pdf::Rgb LAST_ROW_LINE = pdf::rgb_hex(0xD5DAE6);

using pdf::Align;
using pdf::Face;
using pdf::ParagraphStyle;

inline constexpr ParagraphStyle BRAND{Face::Bold, 26, 30, INK, Align::Left};
inline constexpr ParagraphStyle SUBTITLE{Face::Regular, 10, 13, INK, Align::Left};
inline constexpr ParagraphStyle PERIOD{Face::Bold, 11, 14, INK, Align::Right};
// A section title never ends a page without the start of its table below it.
inline constexpr ParagraphStyle SECTION_TITLE{Face::Bold, 13, 16, INK, Align::Left, 6, 6, true};
inline constexpr ParagraphStyle KPI_VALUE{Face::Bold, 18, 21, INK, Align::Center};
inline constexpr ParagraphStyle KPI_LABEL{Face::Regular, 8.5, 11, INK, Align::Center};
inline constexpr ParagraphStyle NO_DATA{Face::Oblique, 9, 12, MUTED, Align::Center};
inline constexpr ParagraphStyle TOTAL_LABEL{Face::Bold, 12, 12, INK, Align::Left};
inline constexpr ParagraphStyle TOTAL_VALUE{Face::Bold, 12, 12, INK, Align::Right};
inline constexpr ParagraphStyle FOOTER{Face::Regular, 8, 10, MUTED, Align::Center};
// Body text that wraps inside a table cell.
inline constexpr ParagraphStyle CELL_TEXT{Face::Regular, 9.5, 12, INK, Align::Left};

inline constexpr pdf::Padding TABLE_CELL_PADDING{6, 6, 8, 8};

// The currency's symbol, or its code when the fonts' encoding lacks the symbol (the rupee, taka,
// naira, lira and peso signs).
std::string currency_mark();

// Money as format_cost writes it with currency_mark().
std::string money(std::int64_t amount);

pdf::Cell paragraph_cell(std::vector<pdf::CellBlock> blocks, const pdf::Padding& padding,
                         std::optional<pdf::Rgb> background);

// The brand (and the subtitle when one is given) on the left, the period on the right.
pdf::Table header_band(const std::string& brand, const std::string& subtitle,
                       const std::string& period);

struct KpiCard {
    std::string value;
    const char* label;
    pdf::Rgb background;
    pdf::Rgb value_color;
    pdf::Rgb label_color;
};
// The cards side by side from margin to margin.
pdf::Table kpi_row(const std::vector<KpiCard>& cards);

// A header row on teal, body rows alternating white and tint, the first column left-aligned and
// the others right-aligned; the header repeats on every page the table runs onto. A table
// without rows says "No data for this period." unless another text is given. With
// `wrapped_last_column`, the last column's texts wrap as paragraphs, left-aligned.
pdf::Table styled_table(const std::vector<std::string>& headers,
                        const std::vector<std::optional<double>>& widths,
                        const std::vector<std::vector<std::string>>& body,
                        const std::string& no_data = "No data for this period.",
                        bool wrapped_last_column = false);

// A label and its figure on a teal bar.
pdf::Table total_line(const std::string& label, const std::string& value);

} // namespace zentavo::hub::report_style
