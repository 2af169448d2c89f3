/*
 * Lays out a list of blocks on PDF pages with libharu and returns the file's bytes. Each block is
 * first measured in Windows-1252 text and then drawn, with a new page begun when it does not fit.
 * The Renderer carries the state between blocks: the current page and cursor_, the height at which
 * free space begins. Library failures are collected by a callback during the calls and turn into a
 * ReportError only when check runs. The laid-out structures point into the caller's blocks, which
 * therefore must stay unchanged until rendering is done.
 */
#include "hub/reports/pdf/pdf_layout.h"

#include "hub/common/report_error.h"
#include "hub/common/text_encoding.h"

#include <algorithm>
#include <cstdio>
#include <hpdf.h>
#include <memory>
#include <type_traits>

namespace zentavo::hub::pdf {
namespace {

// Freeing the document also releases its pages and fonts, which is why those are held as plain
// handles elsewhere.
struct DocumentDeleter {
    void operator()(HPDF_Doc doc) const { HPDF_Free(doc); }
};
using Document = std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocumentDeleter>;

// libharu reports failures through this callback and an error code; exceptions must not cross
// its C frames, so the first error is kept and raised once control is back in C++.
struct LibraryError {
    HPDF_STATUS code = HPDF_OK;
    HPDF_STATUS detail = HPDF_OK;
};

// One failure tends to cause more, so later ones are ignored and the report names the cause.
// HPDF_OK in code means that nothing has failed yet.
void HPDF_STDCALL keep_first_error(HPDF_STATUS code, HPDF_STATUS detail, void* user_data) {
    auto* error = static_cast<LibraryError*>(user_data);
    if (error->code == HPDF_OK) {
        error->code = code;
        error->detail = detail;
    }
}

struct Line {
    std::string text; // Windows-1252
    // Measured when the line is broken, so that aligning it needs no second measurement.
    double width = 0.0;
};

// A paragraph broken into lines for one width, or a spacer (no style, no lines).
struct LaidBlock {
    // Borrowed from the paragraph. Null marks a spacer, for which draw_lines draws nothing.
    const ParagraphStyle* style = nullptr;
    std::vector<Line> lines;
    double height = 0.0; // spacing before and after included
};

struct LaidCell {
    const Cell* cell = nullptr;
    double x = 0.0; // from the table's left edge
    double width = 0.0;
    // Used only when the cell has no blocks; otherwise blocks holds the content and this stays
    // empty.
    std::string text; // Windows-1252, for a plain-text cell
    double text_width = 0.0;
    std::vector<LaidBlock> blocks;
    double content_height = 0.0;
};

struct LaidRow {
    const Row* row = nullptr;
    std::vector<LaidCell> cells;
    double height = 0.0;
};

struct LaidTable {
    std::vector<LaidRow> rows;
    double width = 0.0;
    std::size_t header_count = 0; // rows repeated on every page
    double header_height = 0.0;
    // The least that must fit for the table to begin on a page: its header and first body row.
    double first_part_height() const {
        // The bounds test covers a table made up of header rows only, which has no body row to
        // add.
        return header_height + (header_count < rows.size() ? rows[header_count].height : 0.0);
    }
};

// Coordinates are those of PDF: the origin is at the bottom left and y grows upwards, so cursor_
// starts at frame_top and sinks towards frame_bottom. The lay_out methods only measure and are
// const; the place methods draw and move the cursor.
class Renderer {
public:
    explicit Renderer(const PageSetup& setup);

    void place(const std::vector<Block>& blocks);
    std::string finish(const std::string& title);

private:
    HPDF_Font font(Face face) const { return fonts_[static_cast<int>(face)]; }
    void check() const;
    void place(const Paragraph& paragraph, const Block* next);
    void place(const Spacer& spacer);
    void place(const Table& table);
    void place(const Drawing& drawing);
    double first_part_height(const Block& block) const;
    LaidTable lay_out(const Table& table) const;
    void new_page();
    // The small tolerance absorbs floating-point error. Page breaks in the place methods for text,
    // tables and drawings depend on this test: a block too tall for any page is drawn on the empty
    // one instead of leaving blank pages behind.
    bool at_top() const { return cursor_ >= frame_top() - 1e-6; }
    double remaining() const { return cursor_ - frame_bottom(); }
    double frame_left() const { return setup_.margin + setup_.frame_padding; }
    double frame_width() const { return pdf::frame_width(setup_); }
    double frame_top() const { return setup_.height - setup_.margin - setup_.frame_padding; }
    double frame_bottom() const { return setup_.margin + setup_.frame_padding; }

    double text_width(Face face, double size, const std::string& text) const;
    double baseline_below_line_top(Face face, double size, double leading) const;
    LaidBlock lay_out(const Paragraph& paragraph, double width) const;
    LaidBlock lay_out(const CellBlock& block, double width) const;
    std::vector<Line> wrap(const Paragraph& paragraph, double width) const;
    std::vector<double> column_widths(const Table& table) const;
    LaidRow lay_out(const Table& table, const Row& row, const std::vector<double>& widths) const;

    void draw_text(Face face, double size, const Rgb& color, double x, double baseline,
                   const std::string& text);
    // The Windows-1252 text cut to the width with "..." when it is wider.
    std::string fitted(const Label& label) const;
    void draw_lines(const LaidBlock& block, double x, double width, double top);
    void draw_cell(const Table& table, const LaidCell& cell, double x, double top, double height);
    void draw_rows(const Table& table, const std::vector<const LaidRow*>& rows, double x,
                   double width);
    void fill_rect(const Rgb& color, double x, double y, double width, double height);
    void stroke_line(const Rule& rule, double x1, double y1, double x2, double y2);

    PageSetup setup_;
    // Declared before doc_ because the document is given its address on creation. Members are
    // destroyed in reverse order, so it also outlives the document. The renderer must not be moved
    // for the same reason.
    LibraryError error_;
    Document doc_;
    // Indexed by the numeric value of Face, so the enumerators have to stay within 0 to 2.
    HPDF_Font fonts_[3] = {};
    HPDF_Page page_ = nullptr;
    double cursor_ = 0.0; // top of the space left on the current page
};

Renderer::Renderer(const PageSetup& setup)
    : setup_(setup)
    , doc_(HPDF_New(keep_first_error, &error_)) {
    // Creation has no document to report through, so a null handle is tested by itself.
    if (!doc_)
        throw ReportError("cannot create a PDF document");
    HPDF_SetCompressionMode(doc_.get(), HPDF_COMP_ALL);
    // The encoding has to match the text: strings are converted to Windows-1252 before they are
    // measured or drawn with these fonts.
    fonts_[static_cast<int>(Face::Regular)] =
        HPDF_GetFont(doc_.get(), "Helvetica", "WinAnsiEncoding");
    fonts_[static_cast<int>(Face::Bold)] =
        HPDF_GetFont(doc_.get(), "Helvetica-Bold", "WinAnsiEncoding");
    fonts_[static_cast<int>(Face::Oblique)] =
        HPDF_GetFont(doc_.get(), "Helvetica-Oblique", "WinAnsiEncoding");
    // Gives the first block a page and a cursor. Its check also raises any error left by the font
    // calls above.
    new_page();
}

void Renderer::check() const {
    if (error_.code != HPDF_OK) {
        char text[80];
        std::snprintf(text, sizeof text, "PDF library error 0x%04X (detail %u)",
                      static_cast<unsigned>(error_.code), static_cast<unsigned>(error_.detail));
        throw ReportError(text);
    }
}

void Renderer::new_page() {
    page_ = HPDF_AddPage(doc_.get());
    // Has to come before the page is used, since a failed call leaves no valid page to size.
    check();
    HPDF_Page_SetWidth(page_, static_cast<HPDF_REAL>(setup_.width));
    HPDF_Page_SetHeight(page_, static_cast<HPDF_REAL>(setup_.height));
    cursor_ = frame_top();
}

double Renderer::text_width(Face face, double size, const std::string& text) const {
    if (text.empty())
        return 0.0;
    // The same measure as HPDF_Page_TextWidth, without setting the page's font for it.
    const HPDF_TextWidth measured =
        HPDF_Font_TextWidth(font(face), reinterpret_cast<const HPDF_BYTE*>(text.data()),
                            static_cast<HPDF_UINT>(text.size()));
    // The library measures in thousandths of the font size: a width of 2500 at size 9 is 22.5
    // points.
    return measured.width * size / 1000.0;
}

// Places the glyphs' ascent-to-descent box in the middle of the line's leading.
double Renderer::baseline_below_line_top(Face face, double size, double leading) const {
    const double ascent = HPDF_Font_GetAscent(font(face)) * size / 1000.0;
    // The descent is negative, so subtracting it adds the part below the baseline. With leading
    // 12, ascent 7 and descent -2 the box is 9 high, 1.5 stays free above it, and the baseline
    // lies 8.5 below the line's top.
    const double descent = HPDF_Font_GetDescent(font(face)) * size / 1000.0;
    return (leading - (ascent - descent)) / 2.0 + ascent;
}

// Fills lines greedily: a word joins the current line while the joined text fits, otherwise the
// line is closed and the word opens the next one.
std::vector<Line> Renderer::wrap(const Paragraph& paragraph, double width) const {
    const std::string text = utf8_to_cp1252(paragraph.text);
    const ParagraphStyle& style = paragraph.style;
    std::vector<Line> lines;
    std::string current;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The last word has no blank after it; the minimum turns "not found" into the end of the
        // text, and the position set below then ends the loop.
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        const std::string word = text.substr(pos, end - pos);
        pos = end + 1;
        // Blanks in a row give empty words. Skipping them shrinks such a run to one blank.
        if (word.empty())
            continue;
        std::string candidate = current;
        if (!candidate.empty())
            candidate += ' ';
        candidate += word;
        if (current.empty() || text_width(style.face, style.size, candidate) <= width) {
            current = candidate;
        } else {
            lines.push_back({current, text_width(style.face, style.size, current)});
            current = word; // a word wider than the line stays whole
        }
    }
    // Closes the last line. An empty paragraph gets one empty line here and so still takes up one
    // leading.
    lines.push_back({current, text_width(style.face, style.size, current)});
    return lines;
}

LaidBlock Renderer::lay_out(const CellBlock& block, double width) const {
    if (const auto* spacer = std::get_if<Spacer>(&block))
        return {nullptr, {}, spacer->height};
    return lay_out(std::get<Paragraph>(block), width);
}

// The result points at the paragraph's style: the paragraph must outlive it.
LaidBlock Renderer::lay_out(const Paragraph& paragraph, double width) const {
    LaidBlock laid{&paragraph.style, wrap(paragraph, width), 0.0};
    // Three lines of leading 12 with 6 before and 6 after make 48.
    laid.height = paragraph.style.space_before + laid.lines.size() * paragraph.style.leading +
                  paragraph.style.space_after;
    return laid;
}

// Settles the widths in three steps: fixed columns take their given width, the others the widest
// content found in them, and columns holding paragraphs then share what is left of the frame.
std::vector<double> Renderer::column_widths(const Table& table) const {
    const std::size_t count = table.column_widths.size();
    std::vector<double> widths(count, 0.0);
    std::vector<bool> shares_rest(count, false);
    for (std::size_t c = 0; c < count; ++c)
        widths[c] = table.column_widths[c].value_or(0.0);
    for (const Row& row : table.rows) {
        std::size_t column = 0;
        for (const Cell& cell : row.cells) {
            // A cell that spans columns is left out, because its width cannot be credited to a
            // single one.
            if (column < count && cell.span == 1 && !table.column_widths[column]) {
                double natural = text_width(cell.face, table.text_size, utf8_to_cp1252(cell.text));
                for (const CellBlock& block : cell.blocks) {
                    if (const auto* paragraph = std::get_if<Paragraph>(&block)) {
                        const ParagraphStyle& style = paragraph->style;
                        natural = std::max(natural, text_width(style.face, style.size,
                                                               utf8_to_cp1252(paragraph->text)));
                        // Marks the column as one that takes up spare width. Plain-text cells do
                        // not, so a column of numbers stays as narrow as its content.
                        shares_rest[column] = true;
                    }
                }
                widths[column] =
                    std::max(widths[column], natural + cell.padding.left + cell.padding.right);
            }
            // A span below 1 counts as 1. The row layout applies the same rule, so both agree on
            // which column a cell is in.
            column += static_cast<std::size_t>(std::max(cell.span, 1));
        }
    }
    double total = 0.0;
    for (const double width : widths)
        total += width;
    const auto sharing = std::count(shares_rest.begin(), shares_rest.end(), true);
    if (sharing > 0 && total < frame_width()) {
        // With a frame of 500, a total of 380 and two sharing columns, each gains 60. A table that
        // already fills the frame is left as it is.
        const double share = (frame_width() - total) / static_cast<double>(sharing);
        for (std::size_t c = 0; c < count; ++c) {
            if (shares_rest[c])
                widths[c] += share;
        }
    }
    return widths;
}

LaidRow Renderer::lay_out(const Table& table, const Row& row,
                          const std::vector<double>& widths) const {
    LaidRow laid{&row, {}, 0.0};
    std::size_t column = 0;
    double x = 0.0;
    for (const Cell& cell : row.cells) {
        LaidCell laid_cell{&cell, x, 0.0, {}, 0.0, {}, 0.0};
        const auto span = static_cast<std::size_t>(std::max(cell.span, 1));
        // Stops at the last column, so a span that reaches too far covers just the columns that
        // exist.
        for (std::size_t c = column; c < std::min(column + span, widths.size()); ++c)
            laid_cell.width += widths[c];
        // Paragraphs wrap to the width between the paddings, so the column widths must be final
        // before any row is laid out.
        const double inner = laid_cell.width - cell.padding.left - cell.padding.right;
        if (cell.blocks.empty()) {
            laid_cell.text = utf8_to_cp1252(cell.text);
            laid_cell.text_width = text_width(cell.face, table.text_size, laid_cell.text);
            laid_cell.content_height = table.text_leading;
        } else {
            for (const CellBlock& block : cell.blocks) {
                laid_cell.blocks.push_back(lay_out(block, inner));
                laid_cell.content_height += laid_cell.blocks.back().height;
            }
        }
        // The tallest cell sets the height of the row; draw_cell centres the others in it.
        laid.height = std::max(laid.height,
                               laid_cell.content_height + cell.padding.top + cell.padding.bottom);
        x += laid_cell.width;
        column += span;
        laid.cells.push_back(std::move(laid_cell));
    }
    return laid;
}

// Here y is the lower edge, so callers that count from the top subtract the height first.
void Renderer::fill_rect(const Rgb& color, double x, double y, double width, double height) {
    HPDF_Page_SetRGBFill(page_, static_cast<HPDF_REAL>(color.r), static_cast<HPDF_REAL>(color.g),
                         static_cast<HPDF_REAL>(color.b));
    HPDF_Page_Rectangle(page_, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y),
                        static_cast<HPDF_REAL>(width), static_cast<HPDF_REAL>(height));
    HPDF_Page_Fill(page_);
}

void Renderer::stroke_line(const Rule& rule, double x1, double y1, double x2, double y2) {
    HPDF_Page_SetLineWidth(page_, static_cast<HPDF_REAL>(rule.width));
    HPDF_Page_SetRGBStroke(page_, static_cast<HPDF_REAL>(rule.color.r),
                           static_cast<HPDF_REAL>(rule.color.g),
                           static_cast<HPDF_REAL>(rule.color.b));
    HPDF_Page_MoveTo(page_, static_cast<HPDF_REAL>(x1), static_cast<HPDF_REAL>(y1));
    HPDF_Page_LineTo(page_, static_cast<HPDF_REAL>(x2), static_cast<HPDF_REAL>(y2));
    HPDF_Page_Stroke(page_);
}

void Renderer::draw_text(Face face, double size, const Rgb& color, double x, double baseline,
                         const std::string& text) {
    // Nothing to paint, so no empty text object is written to the page.
    if (text.empty())
        return;
    // libharu accepts text output only between this call and HPDF_Page_EndText, and shapes only
    // outside of them.
    HPDF_Page_BeginText(page_);
    HPDF_Page_SetFontAndSize(page_, font(face), static_cast<HPDF_REAL>(size));
    // Text is painted in the fill colour, which fill_rect changes as well, so it is set anew for
    // each piece.
    HPDF_Page_SetRGBFill(page_, static_cast<HPDF_REAL>(color.r), static_cast<HPDF_REAL>(color.g),
                         static_cast<HPDF_REAL>(color.b));
    HPDF_Page_TextOut(page_, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(baseline),
                      text.c_str());
    HPDF_Page_EndText(page_);
}

// For a left edge of 50, a width of 100 and text 40 wide, centred text starts at 80 and
// right-aligned text at 110.
double aligned_x(Align align, double left, double width, double text_width) {
    switch (align) {
    case Align::Center:
        return left + (width - text_width) / 2.0;
    case Align::Right:
        return left + width - text_width;
    case Align::Left:
        break;
    }
    return left;
}

void Renderer::draw_lines(const LaidBlock& block, double x, double width, double top) {
    if (!block.style)
        return;
    const ParagraphStyle& style = *block.style;
    double line_top = top - style.space_before;
    // The offset is the same for each line, as they share face, size and leading, so it is worked
    // out once.
    const double baseline = baseline_below_line_top(style.face, style.size, style.leading);
    for (const Line& line : block.lines) {
        draw_text(style.face, style.size, style.color, aligned_x(style.align, x, width, line.width),
                  line_top - baseline, line.text);
        line_top -= style.leading;
    }
}

void Renderer::draw_cell(const Table& table, const LaidCell& laid, double x, double top,
                         double height) {
    const Cell& cell = *laid.cell;
    const double left = x + cell.padding.left;
    const double inner_width = laid.width - cell.padding.left - cell.padding.right;
    const double inner_height = height - cell.padding.top - cell.padding.bottom;
    // Centres the content between the paddings. A row 30 high with paddings of 4 leaves 22;
    // content 12 high gets 5 above it and starts 9 below the row's top.
    double content_top = top - cell.padding.top - (inner_height - laid.content_height) / 2.0;
    if (cell.blocks.empty()) {
        const double baseline =
            baseline_below_line_top(cell.face, table.text_size, table.text_leading);
        draw_text(cell.face, table.text_size, cell.text_color,
                  aligned_x(cell.align, left, inner_width, laid.text_width), content_top - baseline,
                  laid.text);
        return;
    }
    for (const LaidBlock& block : laid.blocks) {
        draw_lines(block, left, inner_width, content_top);
        // Moves down for spacers too, which draw nothing but have a height.
        content_top -= block.height;
    }
}

// One run of rows on the current page: backgrounds first, then contents, then lines, so that a
// row's background never covers the line under the row above it.
void Renderer::draw_rows(const Table& table, const std::vector<const LaidRow*>& rows, double x,
                         double width) {
    double top = cursor_;
    for (const LaidRow* row : rows) {
        for (const LaidCell& cell : row->cells) {
            if (cell.cell->background)
                fill_rect(*cell.cell->background, x + cell.x, top - row->height, cell.width,
                          row->height);
        }
        top -= row->height;
    }
    // Each pass walks down from the cursor again, which is why cursor_ itself changes only after
    // the last one.
    top = cursor_;
    for (const LaidRow* row : rows) {
        for (const LaidCell& cell : row->cells)
            draw_cell(table, cell, x + cell.x, top, row->height);
        top -= row->height;
    }
    top = cursor_;
    for (const LaidRow* row : rows) {
        const double bottom = top - row->height;
        if (table.column_rules) {
            // Starts at the second cell, as a rule belongs on the left edge of a cell that has a
            // neighbour. Going by cells instead of columns keeps rules out of spanned cells.
            for (std::size_t i = 1; i < row->cells.size(); ++i) {
                const double edge = x + row->cells[i].x;
                stroke_line(*table.column_rules, edge, top, edge, bottom);
            }
        }
        if (row->row->line_below)
            stroke_line(*row->row->line_below, x, bottom, x + width, bottom);
        top = bottom;
    }
    cursor_ = top;
}

// The last branch handles a page break. It does nothing at the top of a page, so two breaks in a
// row do not leave an empty page.
void Renderer::place(const std::vector<Block>& blocks) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        if (const auto* paragraph = std::get_if<Paragraph>(&block))
            place(*paragraph, i + 1 < blocks.size() ? &blocks[i + 1] : nullptr);
        else if (const auto* spacer = std::get_if<Spacer>(&block))
            place(*spacer);
        else if (const auto* table = std::get_if<Table>(&block))
            place(*table);
        else if (const auto* drawing = std::get_if<Drawing>(&block))
            place(*drawing);
        else if (!at_top())
            new_page();
    }
}

// Tells a paragraph kept with its successor how much room that one needs to begin. Spacers and
// page breaks need none.
double Renderer::first_part_height(const Block& block) const {
    if (const auto* paragraph = std::get_if<Paragraph>(&block))
        return lay_out(*paragraph, frame_width()).height;
    if (const auto* table = std::get_if<Table>(&block))
        return lay_out(*table).first_part_height();
    if (const auto* drawing = std::get_if<Drawing>(&block))
        return drawing->height;
    return 0.0;
}

void Renderer::place(const Paragraph& paragraph, const Block* next) {
    const LaidBlock laid = lay_out(paragraph, frame_width());
    double needed = laid.height;
    // Looks one block ahead only. The title moves to the next page together with what follows if
    // both do not fit here.
    if (paragraph.style.keep_with_next && next)
        needed += first_part_height(*next);
    if (!at_top() && needed > remaining())
        new_page();
    // The space before a paragraph is dropped at the top of a page.
    const double top = at_top() ? cursor_ + paragraph.style.space_before : cursor_;
    draw_lines(laid, frame_left(), frame_width(), top);
    // The height includes the space before, which was added to the top on a fresh page. With the
    // cursor at 800, 6 before, one line of 16 and 6 after, the top is 806, the line starts at 800
    // and the cursor ends at 778.
    cursor_ = top - laid.height;
}

void Renderer::place(const Spacer& spacer) {
    if (spacer.height > remaining())
        new_page(); // the space is taken by the page break
    else
        cursor_ -= spacer.height;
}

LaidTable Renderer::lay_out(const Table& table) const {
    const std::vector<double> widths = column_widths(table);
    LaidTable laid;
    for (const double width : widths)
        laid.width += width;
    laid.rows.reserve(table.rows.size());
    for (const Row& row : table.rows)
        laid.rows.push_back(lay_out(table, row, widths));
    // Clamped on both sides: a negative count repeats nothing, and one above the number of rows
    // takes them all as header.
    laid.header_count = std::min<std::size_t>(
        static_cast<std::size_t>(std::max(table.repeat_rows, 0)), laid.rows.size());
    for (std::size_t i = 0; i < laid.header_count; ++i)
        laid.header_height += laid.rows[i].height;
    return laid;
}

// Collects rows into a run that fits the page and draws it in one go, because draw_rows needs the
// whole run for its passes.
void Renderer::place(const Table& table) {
    const LaidTable laid = lay_out(table);
    // Centres the table in the frame; one wider than the frame sticks out equally on both sides.
    const double x = frame_left() + (frame_width() - laid.width) / 2.0;
    if (laid.first_part_height() > remaining() && !at_top())
        new_page();

    std::vector<const LaidRow*> run;
    double run_height = 0.0;
    // Each run begins with the header rows, which is how they come to be repeated on every page.
    const auto start_run = [&] {
        run.clear();
        for (std::size_t i = 0; i < laid.header_count; ++i)
            run.push_back(&laid.rows[i]);
        run_height = laid.header_height;
    };
    start_run();
    for (std::size_t i = laid.header_count; i < laid.rows.size(); ++i) {
        const LaidRow& row = laid.rows[i];
        // The cursor does not move while rows are collected, so the run's height is compared with
        // the full space left. With 100 left, a header of 20 and rows of 30, two rows fit and the
        // third breaks the page. The size test lets a row too tall for any page be drawn instead
        // of a header alone.
        if (run.size() > laid.header_count && run_height + row.height > remaining()) {
            draw_rows(table, run, x, laid.width);
            new_page();
            start_run();
        }
        run.push_back(&row);
        run_height += row.height;
    }
    // Draws the last run, which is also the only one when the table fits on the page or has
    // nothing but a header.
    draw_rows(table, run, x, laid.width);
}

std::string Renderer::fitted(const Label& label) const {
    std::string text = utf8_to_cp1252(label.text);
    // A maximum of 0 or less means no limit.
    if (label.max_width <= 0.0 || text_width(label.face, label.size, text) <= label.max_width)
        return text;
    // In Windows-1252 a character is one byte, so dropping a byte never splits one. If no letter
    // fits, just the dots are returned, even when they are wider than the limit.
    while (!text.empty() && text_width(label.face, label.size, text + "...") > label.max_width)
        text.pop_back();
    return text + "...";
}

void Renderer::place(const Drawing& drawing) {
    if (drawing.height > remaining() && !at_top())
        new_page();
    const double left = frame_left();
    const double top = cursor_;
    // Boxes come first so that labels lie on top of them. Positions count down from the drawing's
    // top: a box at 10 with height 20 has its lower edge 30 below it.
    for (const Box& box : drawing.boxes)
        fill_rect(box.color, left + box.x, top - box.y - box.height, box.width, box.height);
    for (const Label& label : drawing.labels) {
        const std::string text = fitted(label);
        const double width = text_width(label.face, label.size, text);
        // The label's x is its left end, its middle or its right end, depending on the alignment.
        // The width used is that of the text after cutting.
        const double x = label.align == Align::Left     ? label.x
                         : label.align == Align::Center ? label.x - width / 2.0
                                                        : label.x - width;
        draw_text(label.face, label.size, label.color, left + x, top - label.baseline, text);
    }
    // Advances by the stated height, whatever the boxes and labels really covered.
    cursor_ = top - drawing.height;
}

std::string Renderer::finish(const std::string& title) {
    HPDF_SetInfoAttr(doc_.get(), HPDF_INFO_TITLE, utf8_to_pdf_doc(title).c_str());
    HPDF_SaveToStream(doc_.get());
    // Errors from drawing the last page surface here at the latest, before the size of the stream
    // is relied on.
    check();
    std::string bytes(HPDF_GetStreamSize(doc_.get()), '\0');
    auto size = static_cast<HPDF_UINT32>(bytes.size());
    // Puts the read position at the start of the saved file.
    HPDF_ResetStream(doc_.get());
    const HPDF_STATUS status =
        HPDF_ReadFromStream(doc_.get(), reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    // Reaching the end of the stream is the normal way for the read to finish, so it does not
    // count as a failure. Other codes are handed to check, which throws.
    if (status != HPDF_OK && status != HPDF_STREAM_EOF) {
        error_.code = status;
        check();
    }
    // The call sets size to the number of bytes it really read.
    bytes.resize(size);
    check();
    return bytes;
}

} // namespace

// Uses a fresh renderer for each call, so nothing carries over between documents. An empty list
// gives one blank page, and library errors come out as ReportError.
std::string render_pdf(const std::vector<Block>& blocks, const std::string& title,
                       const PageSetup& page) {
    Renderer renderer(page);
    renderer.place(blocks);
    return renderer.finish(title);
}

} // namespace zentavo::hub::pdf
