/*
 * Turns the report's figures into drawings made of boxes and labels, and appends them under
 * section titles to the blocks that become the PDF. append_chart_pages picks the bars for a
 * section, relabels or folds them where that helps, and hands them to a column chart, a row chart
 * or the utilisation gauge. Both chart builders look for the largest revenue first, scale their
 * bars from it, and return a one-line drawing when it is not above zero. Inside a drawing y grows
 * downwards from its own top, so a column's box starts at its upper edge.
 */
#include "hub/reports/pdf/report_charts_pdf.h"

#include "hub/reports/chart_scale.h"
#include "hub/reports/pdf/pdf_style.h"

#include <algorithm>
#include <cmath>

namespace zentavo::hub {
namespace {

using pdf::Align;
using pdf::Box;
using pdf::Drawing;
using pdf::Face;
using pdf::Label;
using report_style::INK;
using report_style::LAST_ROW_LINE;
using report_style::MUTED;
using report_style::ROW_TINT;
using report_style::TEAL;

constexpr double CAPTION_SIZE = 8.0;
constexpr double AXIS_SIZE = 7.0;
constexpr double VALUE_SIZE = 6.5;
constexpr double ROW_TEXT_SIZE = 8.5;
constexpr double COLUMN_CHART_HEIGHT = 190.0;
constexpr double AXIS_LABELS_WIDTH = 34.0;
constexpr double ROW_HEIGHT = 14.0;
constexpr double ROW_LABELS_WIDTH = 120.0;
constexpr double ROW_VALUES_WIDTH = 70.0;
// The part of a column's slot or of a row's height that the bar fills; the other 28 % is split
// evenly on its two sides as the gap.
constexpr double BAR_SHARE = 0.72;
// Helvetica's digits are 0.556 of the size wide, and no wider than most letters a label has.
constexpr double GLYPH_WIDTH = 0.556;

// Takes its margin from report_style, so a drawing fits a page only when that page is set up with
// the same margin.
double page_width() {
    pdf::PageSetup page;
    page.margin = report_style::PAGE_MARGIN;
    return pdf::frame_width(page);
}

// Counts bytes, not characters, so a label with multi-byte UTF-8 letters is taken as wider than
// its letter count suggests. Five characters at size 6.5 give 5 * 0.556 * 6.5, about 18.1.
double rough_width(const std::string& text, double size) {
    return static_cast<double>(text.size()) * GLYPH_WIDTH * size;
}

// Starts from 0, so an empty list and a list without a positive revenue both give 0, which the
// chart builders test for.
std::int64_t largest_revenue(const std::vector<FigureBar>& bars) {
    std::int64_t largest = 0;
    for (const FigureBar& bar : bars)
        largest = std::max(largest, bar.revenue_pkr);
    return largest;
}

Label caption(const std::string& text, double x, double baseline, Align align = Align::Left) {
    return {text, x, baseline, Face::Regular, CAPTION_SIZE, MUTED, align, 0.0};
}

Drawing no_sessions(double width) {
    return {36.0,
            {},
            {{NO_SESSIONS_TEXT, width / 2.0, 22.0, Face::Oblique, 9.0, MUTED, Align::Center, 0.0}}};
}

std::string revenue_caption() {
    return "Revenue (" + report_style::currency_mark() + ")";
}

// Columns over their categories, a grid with compact values on the left, each column's value
// above it when every one fits.
Drawing column_chart(const std::vector<FigureBar>& bars, const std::string& category_caption) {
    const double width = page_width();
    const std::int64_t largest = largest_revenue(bars);
    // A largest revenue above zero also means there is at least one bar, so the slot width below
    // is never divided by zero.
    if (largest <= 0)
        return no_sessions(width);
    Drawing drawing{COLUMN_CHART_HEIGHT, {}, {caption(revenue_caption(), 0.0, 8.0)}};
    const double left = AXIS_LABELS_WIDTH;
    const double top = 22.0;
    // The 28 points under the plot hold the category labels and the caption; the plot itself runs
    // from 22 to 162, which is 140 high.
    const double bottom = COLUMN_CHART_HEIGHT - 28.0;
    const double plot_width = width - left;
    const double plot_height = bottom - top;
    const std::int64_t axis = axis_top(largest);
    // Relies on grid_step being above zero for a positive amount, as the loop would not end
    // otherwise.
    for (std::int64_t value = 0; value <= axis; value += grid_step(largest)) {
        const double y =
            bottom - plot_height * static_cast<double>(value) / static_cast<double>(axis);
        // The line is 0.5 thick, and moving it up by 0.25 centres it on the value's height.
        drawing.boxes.push_back(
            {left, y - 0.25, plot_width, 0.5, value == 0 ? INK : LAST_ROW_LINE});
        drawing.labels.push_back({compact_amount(value), left - 4.0, y + 2.5, Face::Regular,
                                  AXIS_SIZE, MUTED, Align::Right, 0.0});
    }
    const double slot = plot_width / static_cast<double>(bars.size());
    // Values are shown on all columns or on none: with a slot of 16, one value of about 18.1 hides
    // them all.
    bool values_fit = true;
    double widest_label = 0.0;
    for (const FigureBar& bar : bars) {
        values_fit = values_fit && rough_width(compact_amount(bar.revenue_pkr), VALUE_SIZE) <= slot;
        widest_label = std::max(widest_label, rough_width(bar.label, AXIS_SIZE));
    }
    // Names every n-th column, with 4 points between names. A widest label of 20 in slots of 10
    // gives 24 / 10 = 2.4, rounded up to every third. It must stay at 1 or more, since the column
    // index is divided by it below.
    const auto label_every =
        static_cast<std::size_t>(std::max(1.0, std::ceil((widest_label + 4.0) / slot)));
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double centre = left + slot * (static_cast<double>(i) + 0.5);
        // Scaled to the axis top, not to the largest revenue, so that columns agree with the grid
        // lines. A negative revenue counts as zero: it gets no box and no value, but its place on
        // the axis stays.
        const double height = plot_height *
                              static_cast<double>(std::max<std::int64_t>(bars[i].revenue_pkr, 0)) /
                              static_cast<double>(axis);
        if (height > 0.0) {
            drawing.boxes.push_back(
                {centre - slot * BAR_SHARE / 2.0, bottom - height, slot * BAR_SHARE, height, TEAL});
            if (values_fit)
                drawing.labels.push_back({compact_amount(bars[i].revenue_pkr), centre,
                                          bottom - height - 2.0, Face::Regular, VALUE_SIZE, INK,
                                          Align::Center, 0.0});
        }
        if (i % label_every == 0)
            drawing.labels.push_back({bars[i].label, centre, bottom + 10.0, Face::Regular,
                                      AXIS_SIZE, MUTED, Align::Center, 0.0});
    }
    drawing.labels.push_back(caption(category_caption, left + plot_width / 2.0,
                                     COLUMN_CHART_HEIGHT - 4.0, Align::Center));
    return drawing;
}

// Rows across: the label, the bar and the money it stands for.
Drawing row_chart(const std::vector<FigureBar>& bars, const std::string& category_caption) {
    const double width = page_width();
    const std::int64_t largest = largest_revenue(bars);
    if (largest <= 0)
        return no_sessions(width);
    const double first_row = 16.0;
    // Five rows give 16 + 5 * 14 + 18 = 104; the last 18 points hold the revenue caption.
    const double height = first_row + ROW_HEIGHT * static_cast<double>(bars.size()) + 18.0;
    Drawing drawing{height, {}, {caption(category_caption, 0.0, 9.0)}};
    // The width kept free on the right is for the money text, which follows the end of even the
    // longest bar.
    const double track = width - ROW_LABELS_WIDTH - ROW_VALUES_WIDTH;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double top = first_row + ROW_HEIGHT * static_cast<double>(i);
        const double baseline = top + 10.0;
        // There is no axis here, so the largest revenue fills the track, and 500 against a largest
        // of 2,000 takes a quarter of it.
        const double length = track *
                              static_cast<double>(std::max<std::int64_t>(bars[i].revenue_pkr, 0)) /
                              static_cast<double>(largest);
        drawing.labels.push_back({bars[i].label, 0.0, baseline, Face::Regular, ROW_TEXT_SIZE, INK,
                                  Align::Left, ROW_LABELS_WIDTH - 6.0});
        if (length > 0.0)
            drawing.boxes.push_back({ROW_LABELS_WIDTH, top + ROW_HEIGHT * (1 - BAR_SHARE) / 2.0,
                                     length, ROW_HEIGHT * BAR_SHARE,
                                     bars[i].folded ? MUTED : TEAL});
        // Written for every row, also one without a bar, where it starts 4 points after the label
        // column.
        drawing.labels.push_back({report_style::money(bars[i].revenue_pkr),
                                  ROW_LABELS_WIDTH + length + 4.0, baseline, Face::Regular,
                                  ROW_TEXT_SIZE, INK, Align::Left, 0.0});
    }
    drawing.labels.push_back(caption(revenue_caption(), ROW_LABELS_WIDTH, height - 4.0));
    return drawing;
}

Drawing utilisation_gauge(const Utilisation& utilisation) {
    const double width = page_width();
    Drawing drawing{
        70.0,
        {{0.0, 30.0, width, 10.0, ROW_TINT}},
        {{utilisation_share_text(utilisation), 0.0, 20.0, Face::Bold, 18.0, INK, Align::Left, 0.0},
         {utilisation_detail_text(utilisation), 0.0, 56.0, Face::Regular, 9.0, MUTED, Align::Left,
          0.0}}};
    // share() has no upper cap, so the clamp keeps the filled part inside the track.
    const double filled = width * std::clamp(utilisation.share(), 0.0, 1.0);
    if (filled > 0.0)
        drawing.boxes.push_back({0.0, 30.0, filled, 10.0, TEAL});
    return drawing;
}

} // namespace

void append_chart_pages(std::vector<pdf::Block>& blocks, const ReportFigures& figures) {
    const auto section = [&](const char* title, Drawing drawing) {
        blocks.emplace_back(pdf::Paragraph{title, report_style::SECTION_TITLE});
        blocks.emplace_back(std::move(drawing));
        blocks.emplace_back(pdf::Spacer{pdf::mm(6)});
    };
    blocks.emplace_back(pdf::PageBreak{});
    section("Revenue by day", column_chart(with_short_day_labels(figures.by_day), "Day"));
    section("Busy hours", column_chart(figures.by_hour, "Hour of day the session ended"));
    section("Utilisation", utilisation_gauge(figures.utilisation));
    blocks.emplace_back(pdf::PageBreak{});
    // With 25 bars shown, 26 PCs are still drawn one by one, while 27 become 25 rows and "Other 2
    // PCs".
    section("Revenue by PC", row_chart(fold_after(figures.by_pc, PDF_PC_BARS, "PCs"), "PC"));
    section("Revenue by group", row_chart(figures.by_group, "Group"));
    section("Revenue by mode", row_chart(with_mode_titles(figures.by_mode), "Mode"));
}

} // namespace zentavo::hub
