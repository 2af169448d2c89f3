#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A small flowing layout over libharu: paragraphs, spacers and styled tables that run down the
// pages of a document in the standard Helvetica fonts (WinAnsiEncoding, not embedded). Lengths
// are PDF points; texts are UTF-8 and are drawn in Windows-1252, with "?" for what it lacks.
namespace zentavo::hub::pdf {

constexpr double mm(double millimetres) {
    return millimetres * 72.0 / 25.4;
}

struct Rgb {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
};

constexpr Rgb rgb_hex(std::uint32_t hex) {
    return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0};
}

enum class Face { Regular, Bold, Oblique };
enum class Align { Left, Center, Right };

struct ParagraphStyle {
    Face face = Face::Regular;
    double size = 10.0;
    double leading = 12.0;
    Rgb color;
    Align align = Align::Left;
    double space_before = 0.0; // dropped at the top of a page
    double space_after = 0.0;
    bool keep_with_next = false; // starts a new page unless the next block's beginning fits too
};

// Text that wraps at spaces to the width it is given; empty text still takes one line.
struct Paragraph {
    std::string text;
    ParagraphStyle style;
};

struct Spacer {
    double height = 0.0;
};

using CellBlock = std::variant<Paragraph, Spacer>;

struct Padding {
    double top = 0.0;
    double bottom = 0.0;
    double left = 0.0;
    double right = 0.0;
};

struct Rule {
    double width = 0.0;
    Rgb color;
};

// One table cell, its contents centred vertically. It holds either plain text, drawn on one
// line in the table's text size and never wrapped, or (when `blocks` is not empty) a stack of
// paragraphs and spacers laid out in the cell's width.
struct Cell {
    std::string text;
    std::vector<CellBlock> blocks;
    Face face = Face::Regular;
    Rgb text_color;
    Align align = Align::Left;
    std::optional<Rgb> background;
    Padding padding;
    int span = 1; // columns covered, this one included; the covered cells are left out of the row
};

struct Row {
    std::vector<Cell> cells;
    std::optional<Rule> line_below;
};

// A table centred in the frame. A column without a width is automatic: it is as wide as its
// widest cell, and a column that holds paragraphs also shares what is left of the frame's width.
// A table that runs past the page continues on the next one between rows, its first
// `repeat_rows` rows drawn again at the top.
struct Table {
    std::vector<std::optional<double>> column_widths;
    std::vector<Row> rows;
    int repeat_rows = 0;
    std::optional<Rule> column_rules; // vertical lines between neighbouring cells
    double text_size = 9.5;
    double text_leading = 12.0;
};

// A filled rectangle of a drawing; a thin one draws a line.
struct Box {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    Rgb color;
};

// One line of text in a drawing: `align` places it after, around or before `x`. A text wider
// than `max_width` (when above 0) is cut and ends in "...".
struct Label {
    std::string text;
    double x = 0.0;
    double baseline = 0.0;
    Face face = Face::Regular;
    double size = 9.0;
    Rgb color;
    Align align = Align::Left;
    double max_width = 0.0;
};

// Shapes at fixed places in a box as wide as the frame and `height` high, coordinates from its
// top-left corner with y downwards; boxes are drawn before labels. It moves to the next page
// whole when it does not fit.
struct Drawing {
    double height = 0.0;
    std::vector<Box> boxes;
    std::vector<Label> labels;
};

// Ends the page unless nothing is on it yet.
struct PageBreak {};

using Block = std::variant<Paragraph, Spacer, Table, Drawing, PageBreak>;

struct PageSetup {
    double width = 595.276; // A4 portrait
    double height = 841.89;
    double margin = mm(16);
    double frame_padding = 6.0; // the frame keeps this much further inside each margin
};

// The width blocks are laid out in.
constexpr double frame_width(const PageSetup& page) {
    return page.width - 2 * (page.margin + page.frame_padding);
}

// Lays the blocks out from the top of the first page downwards, starting a new page wherever the
// next block or table row no longer fits, and returns the PDF file's bytes. The title goes into
// the document information in PDFDocEncoding. Throws ReportError when libharu fails.
std::string render_pdf(const std::vector<Block>& blocks, const std::string& title,
                       const PageSetup& page = {});

} // namespace zentavo::hub::pdf
