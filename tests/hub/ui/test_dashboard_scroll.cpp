#include "core/formatting.h"
#include "hub/ui/dashboard/dashboard_grid.h"
#include "hub/ui/dashboard/tile.h"
#include "hub/ui/print_qt.h"
#include "hub/ui/shared/theme.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace viewmodel = zentavo::viewmodel;

namespace {

using viewmodel::TileState;
using zentavo::ui::CardGrid;
using zentavo::ui::DashboardGrid;
using zentavo::ui::PcTile;
namespace theme = zentavo::ui::theme;

constexpr int ZONE = 2000;

// PC n has id n + 500 (so ids and places differ), number n; every third is in a session.
std::vector<viewmodel::TileState> zone(int pcs) {
    std::vector<viewmodel::TileState> tiles;
    for (int n = 1; n <= pcs; ++n) {
        viewmodel::TileState state;
        state.pc_id = n + 500;
        state.pc_number = n;
        state.connected = true;
        if (n % 3 == 0) {
            state.status = n % 9 == 0 ? "warning" : "active";
            state.remaining_seconds = 60.0 * (n % 50) + 7;
            state.cost_pkr = 10 * n;
            state.progress = (n % 10) / 10.0;
        } else {
            state.status = n % 7 == 0 ? "offline" : "idle";
        }
        tiles.push_back(state);
    }
    return tiles;
}

// A 2000-PC wall in the console's scrolling page at 1600 x 900.
class LargeWall : public ::testing::Test {
protected:
    void SetUp() override {
        theme::apply_app_theme(*static_cast<QApplication*>(QCoreApplication::instance()));
        zentavo::core::set_currency("PKR");
        area.setWidgetResizable(true);
        area.setFrameShape(QFrame::NoFrame);
        area.setWidget(grid);
        grid->set_tiles(zone(ZONE));
        area.resize(1600, 900);
        area.show();
        QApplication::processEvents();
    }

    void scroll_to(int value) {
        area.verticalScrollBar()->setValue(value);
        QApplication::processEvents();
    }

    // Every card with a widget stands at its PC's place and shows that PC; every card in
    // view has a widget and is shown.
    void expect_cards_match_their_places(const char* where) {
        const int columns = layout.columns(grid->width());
        for (const auto& [id, card] : grid->tiles()) {
            const int index = int(id) - 501;
            EXPECT_EQ(card->geometry(), layout.rect_of(index, columns)) << where << " PC " << id;
            EXPECT_EQ(card->findChild<QLabel*>("number")->text(),
                      QStringLiteral("PC %1").arg(index + 1))
                << where;
        }
        const QRect view(-grid->pos(), area.viewport()->size());
        const auto [first, last] =
            layout.cards_between(view.top(), view.bottom() + 1, ZONE, columns);
        ASSERT_LT(first, last) << where;
        for (int index = first; index < last; ++index) {
            const auto card = grid->tiles().find(index + 501);
            ASSERT_NE(card, grid->tiles().end()) << where << " place " << index;
            EXPECT_TRUE(card->second->isVisible()) << where << " place " << index;
        }
    }

    const CardGrid layout{.card = {PcTile::WIDTH, PcTile::HEIGHT},
                          .margin = DashboardGrid::MARGIN,
                          .spacing = DashboardGrid::SPACING};
    QScrollArea area;
    DashboardGrid* grid = new DashboardGrid;
};

TEST_F(LargeWall, TheScrollAreaGetsTheWholeWallButOnlyCardsNearTheViewAreBuilt) {
    EXPECT_EQ(grid->height(), layout.height(ZONE, layout.columns(grid->width())));
    EXPECT_EQ(area.verticalScrollBar()->maximum(), grid->height() - area.viewport()->height());
    // A screen above and below the view at most, not one widget per PC.
    EXPECT_LT(grid->findChildren<PcTile*>().size(), 200);
    expect_cards_match_their_places("top");
    EXPECT_TRUE(area.grab().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/wall_2000.png")));
}

TEST_F(LargeWall, ScrollingHandsCardsToThePcsComingIntoView) {
    scroll_to(area.verticalScrollBar()->maximum() / 2);
    expect_cards_match_their_places("middle");
    EXPECT_TRUE(area.grab().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/wall_2000_scrolled.png")));

    scroll_to(area.verticalScrollBar()->maximum());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    expect_cards_match_their_places("bottom");
    // The last PC's card is in view and answers a click with its id.
    PcTile* last = grid->tiles().at(ZONE + 500);
    EXPECT_TRUE(area.viewport()->rect().contains(last->mapTo(area.viewport(), QPoint(0, 0))));
    QSignalSpy clicks(grid, &DashboardGrid::tile_clicked);
    QTest::mouseClick(last, Qt::LeftButton);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).value<std::int64_t>(), ZONE + 500);
    // None of the widgets built at the top was needed so far down: they went to these PCs.
    for (PcTile* card : grid->findChildren<PcTile*>())
        EXPECT_GT(card->pc_id(), 1000) << card->pc_id();
}

TEST_F(LargeWall, ARefreshReachesTheCardsInViewAfterScrolling) {
    scroll_to(area.verticalScrollBar()->maximum());
    std::vector<viewmodel::TileState> tiles = zone(ZONE);
    tiles.back().status = "warning";
    tiles.back().remaining_seconds = 299;
    tiles.back().cost_pkr = 280;
    grid->set_tiles(tiles);
    const PcTile* last = grid->tiles().at(ZONE + 500);
    EXPECT_EQ(last->findChild<QLabel*>("time")->text(), "04:59");
    EXPECT_EQ(last->findChild<QLabel*>("pill")->text(), "WARNING");

    // Dropping the first thousand PCs closes the wall up; the scroll area follows its height.
    grid->set_tiles(std::vector<viewmodel::TileState>(tiles.begin() + 1000, tiles.end()));
    QApplication::processEvents();
    EXPECT_EQ(grid->height(), layout.height(ZONE - 1000, layout.columns(grid->width())));
    const int columns = layout.columns(grid->width());
    for (const auto& [id, card] : grid->tiles())
        EXPECT_EQ(card->pos(), layout.rect_of(int(id) - 1501, columns).topLeft()) << id;
    EXPECT_TRUE(grid->tiles().count(ZONE + 500));
}

// New PCs below the cards in reach bring no card widget, yet the scroll area must take the
// height the wall grew to, in view or on another page.
TEST(GrowingWall, TheScrollAreaTakesTheNewHeightInViewAndAfterAnotherPage) {
    QStackedWidget pages;
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    auto* grid = new DashboardGrid;
    area->setWidget(grid);
    pages.addWidget(area);
    pages.addWidget(new QWidget);
    grid->set_tiles(zone(600));
    pages.resize(1600, 900);
    pages.show();
    QApplication::processEvents();
    const CardGrid layout{.card = {PcTile::WIDTH, PcTile::HEIGHT},
                          .margin = DashboardGrid::MARGIN,
                          .spacing = DashboardGrid::SPACING};
    const auto wall_height = [&](int pcs) {
        return layout.height(pcs, layout.columns(grid->width()));
    };

    grid->set_tiles(zone(900));
    QApplication::processEvents();
    EXPECT_EQ(grid->height(), wall_height(900));

    pages.setCurrentIndex(1);
    QApplication::processEvents();
    grid->set_tiles(zone(1200));
    QApplication::processEvents();
    pages.setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_EQ(grid->height(), wall_height(1200));
}

} // namespace
