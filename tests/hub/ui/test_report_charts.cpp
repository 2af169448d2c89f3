/*
 * Tests the report charts, first as single widgets with made-up figures, then on the whole reports
 * page with a report built from a store. The widgets are painted into images, and pixels are
 * compared with the theme colours at the places the charts' own bar_rect gives, so the drawing and
 * the reported geometry must agree. On the page, set_summary is the only way in: it brings the
 * charts out and hands them their figures.
 */
#include "core/formatting.h"
#include "hub/common/local_time.h"
#include "hub/reports/revenue_report.h"
#include "hub/test_reports_support.h"
#include "hub/ui/reports/bar_chart.h"
#include "hub/ui/reports/report_charts.h"
#include "hub/ui/reports/reports_panel.h"
#include "hub/ui/reports/utilisation_bar.h"
#include "hub/ui/shared/theme.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

using zentavo::hub::FigureBar;
using zentavo::ui::BarChart;
using zentavo::ui::ReportCharts;
using zentavo::ui::ReportsPanel;
using zentavo::ui::UtilisationBar;
namespace theme = zentavo::ui::theme;

// Paints without showing the widget. The size is set first because the bars are laid out for it,
// so bar_rect is to be asked afterwards, at the same size. Looking up pixels by bar_rect takes one
// image pixel for one widget unit.
QImage painted(QWidget& widget, QSize size) {
    widget.resize(size);
    return widget.grab().toImage();
}

// Whether any pixel of the region is the colour, give or take antialiasing.
bool has_colour(const QImage& image, const QRect& region, const QColor& colour) {
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Adds up the differences of the three channels. A pixel 9 off in each gives 27 and
            // counts; 10 off in each gives 30 and does not.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) <
                30)
                return true;
        }
    }
    return false;
}

TEST(BarChart, BarsStandForTheirRevenueOnBothAxesAndArePaintedInTheAccent) {
    // The revenues are 400, 0, 100 and 300, so measured against "C" the bars must be 4 and 3 times
    // as long. "D" has as many sessions as revenue hundreds, but "A" has only 2, so lengths taken
    // from sessions would fail.
    const std::vector<FigureBar> bars = {{"A", 2, 400}, {"B", 0, 0}, {"C", 1, 100}, {"D", 3, 300}};
    for (const auto direction : {BarChart::Direction::Columns, BarChart::Direction::Rows}) {
        BarChart chart(direction, "Revenue (Rs)", "Category");
        chart.set_bars(bars);
        ASSERT_FALSE(chart.shows_empty_state());
        const QImage image = painted(chart, {600, chart.sizeHint().height()});
        const bool columns = direction == BarChart::Direction::Columns;
        const auto length = [&](std::size_t i) {
            return columns ? chart.bar_rect(i).height() : chart.bar_rect(i).width();
        };
        // No revenue means no area, which is why "B" is left out of the pixel checks below.
        EXPECT_TRUE(chart.bar_rect(1).isEmpty());
        EXPECT_NEAR(length(0) / length(2), 4.0, 0.01);
        EXPECT_NEAR(length(3) / length(2), 3.0, 0.01);
        // Columns stand on one base line; rows start at one edge.
        EXPECT_DOUBLE_EQ(columns ? chart.bar_rect(0).bottom() : chart.bar_rect(0).left(),
                         columns ? chart.bar_rect(3).bottom() : chart.bar_rect(3).left());
        // In order along the category axis.
        EXPECT_LT(columns ? chart.bar_rect(0).center().x() : chart.bar_rect(0).center().y(),
                  columns ? chart.bar_rect(2).center().x() : chart.bar_rect(2).center().y());
        for (const std::size_t i : {0u, 2u, 3u}) {
            const QPoint centre = chart.bar_rect(i).center().toPoint();
            // The centre is away from the smoothed edges, so the colour can be compared exactly.
            EXPECT_EQ(image.pixelColor(centre), QColor(theme::ACCENT)) << i;
            EXPECT_TRUE(image.rect().contains(chart.bar_rect(i).toRect())) << i;
        }
    }
}

TEST(BarChart, WithoutRevenueItSaysSoInsteadOfDrawingBars) {
    // Two ways to have no revenue: no bars at all, and bars that are all zero.
    const std::vector<std::vector<FigureBar>> cases = {{}, {{"00", 0, 0}, {"01", 0, 0}}};
    for (const auto& bars : cases) {
        BarChart chart(BarChart::Direction::Columns, "Revenue (Rs)", "Hour");
        chart.set_bars(bars);
        EXPECT_TRUE(chart.shows_empty_state());
        const QImage image = painted(chart, {500, chart.sizeHint().height()});
        EXPECT_FALSE(has_colour(image, image.rect(), QColor(theme::ACCENT)));
        // The line sits in the middle of the chart.
        const QRect middle(0, image.height() / 2 - 8, image.width(), 16);
        // The text is MUTED, and its edges blend with the background, hence the tolerant search in
        // a band 16 pixels high.
        EXPECT_TRUE(has_colour(image, middle, QColor(theme::MUTED))) << bars.size();
    }
    EXPECT_EQ(BarChart::empty_text(), "No sessions ended in this period.");
}

TEST(UtilisationBar, ShowsTheShareTheHoursAndFillsItsPartOfTheTrack) {
    // The share is session hours over service hours: 18 / 72 is 25.0 %, and 120000.4 / 223200 is
    // 53.8 %, with the hours shown whole and grouped by thousands. With no service hours there is
    // nothing to divide by, so a sentence takes the place of the share and the track stays empty.
    const struct {
        zentavo::hub::Utilisation utilisation;
        const char* share;
        const char* detail;
        double filled;
    } cases[] = {
        {{4, 18.0, 72.0}, "25.0 %", "18 of 72 PC-hours in session \u00b7 4 PCs in service", 0.25},
        {{300, 120000.4, 223200.0},
         "53.8 %",
         "120,000 of 223,200 PC-hours in session \u00b7 300 PCs in service",
         120000.4 / 223200.0},
        {{0, 0.0, 0.0},
         "No PC was in service in this period.",
         "0 of 0 PC-hours in session \u00b7 0 PCs in service",
         0.0},
    };
    for (const auto& c : cases) {
        UtilisationBar bar;
        bar.set_utilisation(c.utilisation);
        bar.resize(400, bar.sizeHint().height());
        EXPECT_EQ(bar.share_text(), QString::fromUtf8(c.share));
        EXPECT_EQ(bar.detail_text(), QString::fromUtf8(c.detail));
        // The bar is 400 wide, so 25 % must fill 100 and the second case about 215.05.
        EXPECT_NEAR(bar.filled_rect().width(), 400.0 * c.filled, 0.01) << c.share;
    }
}

// March 2025 in Karachi: 20 numbered PCs, the first two in a group, an hour's session a day on
// each of the first twenty days.
class ReportsPageCharts : public ::testing::Test {
protected:
    ReportsPageCharts() {
        // The currency is shared by the whole process, so it is set here rather than left as
        // another test had it.
        zentavo::core::set_currency("PKR");
        const std::int64_t vip = store.db.create_group("VIP", std::nullopt).id;
        for (int i = 0; i < 20; ++i) {
            const std::int64_t pc = store.add_pc("aa:" + std::to_string(i), i + 1);
            if (i < 2)
                store.db.set_pc_group(pc, vip);
            for (int day = 1; day <= 20; ++day) {
                // The end falls on a full hour from 10:00 to 22:00, so the hour before it stays
                // within the same local day. For i = 3 on day 5, 15 % 13 is 2 and the session ends
                // at 12:00.
                const double ended =
                    zentavo::hub::local_midnight(2025, 3, day) + (10 + (i * day) % 13) * 3600.0;
                // Over the twenty days a PC brings in 2750 + 200 * i, so revenue rises with the PC
                // number, from 2750 for PC 1 to 6550 for PC 20. Every fourth PC, five in all, runs
                // on packages.
                store.add_ended_session(pc, i % 4 == 0 ? "package" : "rate", ended - 3600, ended,
                                        60, 100 + 10 * i + 25 * (day % 4));
            }
        }
        const auto [start, end] = zentavo::hub::month_range(2025, 3);
        report = zentavo::hub::build_report(store.db, start, end);
    }

    // Declared before the store and the report, so the zone is in force when they are made and the
    // local midnights are computed.
    zentavo::testing::ScopedTimeZone zone{"Asia/Karachi"};
    zentavo::testing::ReportStore store;
    zentavo::hub::Report report;
};

TEST_F(ReportsPageCharts, ALoadedReportShowsItsFiguresInTheCharts) {
    theme::apply_app_theme(*static_cast<QApplication*>(QCoreApplication::instance()));
    ReportsPanel page;
    page.resize(1280, 1500);
    page.show();
    EXPECT_FALSE(page.charts()->isVisible());
    page.set_summary(report);
    // Lets the layout settle after the charts appear, because the bar positions and the picture
    // below depend on their final size.
    QApplication::processEvents();
    ReportCharts& charts = *page.charts();
    ASSERT_TRUE(charts.isVisible());

    const auto& days = charts.by_day()->bars();
    // Days without sessions keep their bar, so the labels run to 31 although the sessions stop on
    // day 20.
    ASSERT_EQ(days.size(), 31u);
    EXPECT_EQ(days.front(), (FigureBar{"1", 20, report.figures.by_day.front().revenue_pkr}));
    EXPECT_EQ(days.back(), (FigureBar{"31", 0, 0}));
    EXPECT_EQ(charts.by_hour()->bars(), report.figures.by_hour);
    // Twenty PCs: the first fifteen, then one bar for the other five.
    const auto& pcs = charts.by_pc()->bars();
    ASSERT_EQ(pcs.size(), ReportCharts::PC_BARS + 1);
    // The bars are ordered by revenue, highest first, so PC 20 leads.
    EXPECT_EQ(pcs.front().label, "PC 20");
    EXPECT_EQ(pcs.back().label, "Other 5 PCs");
    // Five PCs with 20 sessions each.
    EXPECT_EQ(pcs.back().sessions, 100);
    // One bar for the VIP group and one for the eighteen PCs without a group.
    EXPECT_EQ(charts.by_group()->bars().size(), 2u);
    // Rate comes first with 71250 against 21750 for packages.
    EXPECT_EQ(charts.by_mode()->bars().front().label, "Rate");
    EXPECT_EQ(charts.by_mode()->bars().back().label, "Package");
    EXPECT_EQ(charts.utilisation()->share_text(),
              QString::number(400.0 / (20 * 31 * 24) * 100, 'f', 1) + " %");

    const QImage shot = page.grab().toImage();
    // The picture docs/reports.png shows; copied there by hand when the look changes.
    EXPECT_TRUE(shot.save(QStringLiteral(ZENTAVO_BINARY_ROOT "/reports.png")));
    // bar_rect counts from the chart's own corner, but the picture is of the page, so the chart's
    // position has to be added.
    const QRect first_day = charts.by_day()->bar_rect(0).toRect().translated(
        charts.by_day()->mapTo(&page, QPoint(0, 0)));
    EXPECT_EQ(shot.pixelColor(first_day.center()), QColor(theme::ACCENT));
    // The bar of the other PCs in a quieter colour than the PCs' own.
    const auto spot_of = [&](BarChart* chart, std::size_t bar) {
        return chart->bar_rect(bar).center().toPoint() + chart->mapTo(&page, QPoint(0, 0));
    };
    EXPECT_EQ(shot.pixelColor(spot_of(charts.by_pc(), 0)), QColor(theme::ACCENT));
    EXPECT_EQ(shot.pixelColor(spot_of(charts.by_pc(), ReportCharts::PC_BARS)),
              QColor(theme::MUTED));
}

TEST_F(ReportsPageCharts, AnEmptyPeriodShowsTheEmptyStateInEveryChart) {
    ReportsPanel page;
    // The first hour of 1970, long before the sessions of the fixture: the store is full, but the
    // period is empty.
    page.set_summary(zentavo::hub::build_report(store.db, 0, 3600));
    for (BarChart* chart :
         {page.charts()->by_pc(), page.charts()->by_group(), page.charts()->by_mode(),
          page.charts()->by_day(), page.charts()->by_hour()})
        EXPECT_TRUE(chart->shows_empty_state());
}

} // namespace
