#pragma once

#include "hub/pdf_layout.h"

#include <cstdint>
#include <string>

// What every page of the report PDF shares: the brand's colours, the section titles, the
// no-data line and how money is written.
namespace zentavo::hub::report_pdf {

constexpr pdf::Rgb TEAL = pdf::rgb_hex(0x2FE6C8);
constexpr pdf::Rgb INK = pdf::rgb_hex(0x131722);
constexpr pdf::Rgb MUTED = pdf::rgb_hex(0x8A93A6);
constexpr pdf::Rgb LIGHT = pdf::rgb_hex(0xE9ECF4);
constexpr pdf::Rgb WHITE = pdf::rgb_hex(0xFFFFFF);
constexpr pdf::Rgb ROW_TINT = pdf::rgb_hex(0xF2F5FA);
constexpr pdf::Rgb LAST_ROW_LINE = pdf::rgb_hex(0xD5DAE6);

// A section title never ends a page without the start of what follows it.
constexpr pdf::ParagraphStyle SECTION_TITLE{pdf::Face::Bold,  13, 16, INK,
                                            pdf::Align::Left, 6,  6,  true};
constexpr pdf::ParagraphStyle NO_DATA{pdf::Face::Oblique, 9, 12, MUTED, pdf::Align::Center};

constexpr double PAGE_MARGIN = pdf::mm(16);

// The currency's symbol, or its code when the fonts' encoding lacks the symbol (the rupee, taka,
// naira, lira and peso signs).
std::string currency_mark();

// Money as format_cost writes it with currency_mark().
std::string money(std::int64_t amount);

} // namespace zentavo::hub::report_pdf
