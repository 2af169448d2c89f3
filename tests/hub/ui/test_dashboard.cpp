#include "hub/ui/dashboard/dashboard_grid.h"
#include "hub/ui/dashboard/tile.h"
#include "hub/ui/print_qt.h"
#include "hub/ui/shared/theme.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace viewmodel = zentavo::viewmodel;

namespace {

using viewmodel::TileState;
using zentavo::ui::DashboardGrid;
using zentavo::ui::PcTile;

// Id and number are the same here, so a test that must tell order by number from order by id has
// to set pc_number itself.
viewmodel::TileState pc(std::int64_t id, std::string status = "idle", double remaining = 0.0) {
    viewmodel::TileState state;
    state.pc_id = id;
    state.pc_number = id;
    state.status = std::move(status);
    state.remaining_seconds = remaining;
    state.connected = true;
    return state;
}

class DashboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 1029 is the narrowest width at which these tests expect four cards in a row: 18 + 4 *
        // 252 - 16 + 18 = 1028, and a wall of exactly 1028 already wraps.
        grid.resize(1029, 600);
        grid.show();
    }

    // What the wall shows, in reading order: its cards row by row and the text in its layout.
    std::vector<QWidget*> wall() const {
        // Cards are found as child widgets, not through tiles(), so a stray card the grid no
        // longer lists would show up too. Hidden ones are skipped because a removed card stays a
        // child until its deferred deletion.
        std::vector<QWidget*> widgets;
        for (PcTile* card : grid.findChildren<PcTile*>())
            if (!card->isHidden())
                widgets.push_back(card);
        // Tests compare this right after set_tiles, with no events processed in between, so the
        // cards must already stand at their new places by then.
        std::sort(widgets.begin(), widgets.end(), [](const QWidget* a, const QWidget* b) {
            return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
        });
        // Layout items go after the cards. A comparison with cards() alone therefore also proves
        // that the layout is empty, so the empty state's label must leave it when cards appear.
        for (int i = 0; i < grid.layout()->count(); ++i)
            widgets.push_back(grid.layout()->itemAt(i)->widget());
        return widgets;
    }
    std::vector<QWidget*> cards(std::initializer_list<std::int64_t> ids) const {
        std::vector<QWidget*> widgets;
        for (std::int64_t id : ids)
            widgets.push_back(grid.tiles().at(id));
        return widgets;
    }
    QLabel* empty_state() const { return grid.findChild<QLabel*>("emptyState"); }
    // Equality with a single entry rules out visible cards; the label's hidden flag needs its own
    // check because wall() does not filter layout items.
    bool shows_empty_state() const {
        return wall() == std::vector<QWidget*>{empty_state()} && !empty_state()->isHidden();
    }

    DashboardGrid grid;
};

TEST_F(DashboardTest, ANewGridShowsOnlyTheEmptyState) {
    EXPECT_EQ(grid.objectName(), "dashboard");
    EXPECT_TRUE(grid.testAttribute(Qt::WA_StyledBackground));
    EXPECT_EQ(grid.styleSheet(), zentavo::ui::theme::dashboard_qss());
    EXPECT_EQ(grid.layout()->contentsMargins(), QMargins(18, 18, 18, 18));
    EXPECT_EQ(grid.layout()->spacing(), 16);
    EXPECT_TRUE(grid.tiles().empty());
    ASSERT_NE(empty_state(), nullptr);
    EXPECT_TRUE(shows_empty_state());
    EXPECT_EQ(empty_state()->text(), "No PCs connected yet.\n\nInstall the ZentavoHQ Agent on a "
                                     "gaming PC and it will appear here automatically.");
    EXPECT_TRUE(empty_state()->wordWrap());
    EXPECT_EQ(empty_state()->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(empty_state()->styleSheet().contains(zentavo::ui::theme::MUTED));
}

TEST_F(DashboardTest, CardsAreAddedInNumberOrderMovedWhenRenumberedAndRemoved) {
    grid.set_tiles({pc(5), pc(6), pc(7)});
    EXPECT_EQ(wall(), cards({5, 6, 7}));
    EXPECT_TRUE(empty_state()->isHidden());
    const std::vector<QWidget*> first = cards({5, 6, 7});

    // A PC that sorts first takes the first place, however late it is listed; the others keep
    // their cards.
    grid.set_tiles({pc(5), pc(6), pc(7), pc(1)});
    EXPECT_EQ(wall(), cards({1, 5, 6, 7}));
    EXPECT_EQ(cards({5, 6, 7}), first);

    // A renumbered PC moves to its new place with its card.
    viewmodel::TileState renumbered = pc(5);
    // With 99 the order by number is 1, 6, 7, 99, so PC 5 goes last although the next list names
    // it first.
    renumbered.pc_number = 99;
    grid.set_tiles({renumbered, pc(1), pc(6), pc(7)});
    EXPECT_EQ(wall(), cards({1, 6, 7, 5}));
    EXPECT_EQ(grid.tiles().at(5), first[0]);

    // A QPointer turns null when its widget is destroyed, so it can tell hidden from deleted
    // below.
    QPointer<PcTile> dropped = grid.tiles().at(6);
    grid.set_tiles({pc(1), renumbered, pc(7)});
    EXPECT_EQ(wall(), cards({1, 7, 5}));
    EXPECT_EQ(grid.tiles().count(6), 0u);
    ASSERT_FALSE(dropped.isNull());
    EXPECT_TRUE(dropped->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dropped.isNull());

    // The remaining cards close up in their order.
    QApplication::processEvents();
    // One step is a 236 wide card plus the gap of 16, so the order 1, 7, 5 stands at x = 18, 270
    // and 522.
    EXPECT_EQ(grid.tiles().at(7)->pos(), QPoint(18 + 252, 18));
    EXPECT_EQ(grid.tiles().at(5)->pos(), QPoint(18 + 2 * 252, 18));
}

// The wall's order depends on the PCs alone, not on the order they are listed in, so a
// restart (or an agent connecting late) leaves every card where it was.
TEST_F(DashboardTest, TheOrderIsByNumberThenNameWhateverTheListOrder) {
    struct Pc {
        std::int64_t id;
        std::optional<std::int64_t> number;
        const char* name;
    };
    // Three PCs share number 1 to force the tie-break by name. "a" before "B" and "alpha" before
    // "Zeta" hold only when case is ignored; in byte order both pairs would be reversed. PCs 5 and
    // 6 have neither number nor name, which leaves the id.
    const Pc zone[] = {{1, 3, ""},
                       {2, 1, ""},
                       {3, std::nullopt, "Zeta"},
                       {4, std::nullopt, "alpha"},
                       {5, std::nullopt, ""},
                       {6, std::nullopt, ""},
                       {7, 1, "B"},
                       {8, 1, "a"},
                       {9, 2, ""}};
    std::vector<viewmodel::TileState> listed;
    for (const Pc& entry : zone) {
        viewmodel::TileState state = pc(entry.id);
        state.pc_number = entry.number;
        if (*entry.name)
            state.name = entry.name;
        listed.push_back(state);
    }
    std::vector<viewmodel::TileState> reversed(listed.rbegin(), listed.rend());
    std::vector<viewmodel::TileState> rotated = listed;
    std::rotate(rotated.begin(), rotated.begin() + 4, rotated.end());
    const std::vector<viewmodel::TileState>* orders[] = {&listed, &reversed, &rotated};
    // The same grid takes all three lists, so the second and third also check that a mere
    // reordering moves nothing.
    for (const std::vector<viewmodel::TileState>* order : orders) {
        grid.set_tiles(*order);
        // Number 1 named (a, B) before unnamed, then 2 and 3; unnumbered by name, unnamed by id.
        EXPECT_EQ(wall(), cards({8, 7, 2, 9, 1, 4, 3, 5, 6}))
            << "first listed " << order->front().pc_id;
    }
}

TEST_F(DashboardTest, ARefreshUpdatesCardsInPlace) {
    grid.set_tiles({pc(1, "active", 900), pc(2)});
    PcTile* card = grid.tiles().at(1);
    // Nine refreshes, the last with 891 seconds: 14 * 60 + 51, hence the 14:51 below.
    for (double remaining = 899; remaining > 890; --remaining)
        grid.set_tiles({pc(1, "active", remaining), pc(2)});
    EXPECT_EQ(grid.tiles().at(1), card);
    // Hidden cards awaiting deletion would be counted too, so 2 means none was replaced on the
    // way.
    EXPECT_EQ(grid.findChildren<PcTile*>().size(), 2);
    EXPECT_EQ(card->findChild<QLabel*>("time")->text(), "14:51");
    grid.set_tiles({pc(1, "warning", 300), pc(2)});
    EXPECT_EQ(grid.tiles().at(1), card);
    EXPECT_EQ(card->findChild<QLabel*>("pill")->text(), "WARNING");
}

TEST_F(DashboardTest, AnEmptyListRemovesEveryCardAndBringsBackTheEmptyState) {
    grid.set_tiles({pc(1), pc(2)});
    grid.set_tiles({});
    EXPECT_TRUE(grid.tiles().empty());
    EXPECT_TRUE(shows_empty_state());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(grid.findChildren<PcTile*>().isEmpty());

    grid.set_tiles({pc(3)});
    EXPECT_EQ(wall(), cards({3}));
    EXPECT_TRUE(empty_state()->isHidden());
}

TEST_F(DashboardTest, ClickingACardEmitsItsPcId) {
    grid.set_tiles({pc(11), pc(12)});
    QSignalSpy clicks(&grid, &DashboardGrid::tile_clicked);
    // A press without a release is enough for the signal; the right button's press must add none.
    QTest::mousePress(grid.tiles().at(12), Qt::LeftButton);
    QTest::mousePress(grid.tiles().at(11), Qt::RightButton);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).value<std::int64_t>(), 12);
}

TEST_F(DashboardTest, CardsWrapWithTheWallsWidth) {
    grid.set_tiles({pc(1), pc(2), pc(3), pc(4)});
    QApplication::processEvents();
    EXPECT_EQ(grid.tiles().at(4)->pos(), QPoint(18 + 3 * 252, 18));
    EXPECT_EQ(grid.heightForWidth(1029), 18 + 166 + 18);

    grid.resize(1028, 600);
    QApplication::processEvents();
    EXPECT_EQ(grid.tiles().at(4)->pos(), QPoint(18, 18 + 182));
    EXPECT_EQ(grid.heightForWidth(1028), 18 + 2 * 166 + 16 + 18);
}

// Grouped, each group's cards stand under a heading with its name, groups by name and the PCs
// in none last; each section starts a row of its own.
TEST_F(DashboardTest, AGroupedWallPutsEachGroupUnderItsHeading) {
    const auto in_group = [](std::int64_t id, std::optional<std::int64_t> group_id,
                             const char* group) {
        viewmodel::TileState state = pc(id);
        state.group_id = group_id;
        state.group = group;
        return state;
    };
    const std::vector<viewmodel::TileState> zone = {
        in_group(1, std::nullopt, ""), in_group(2, 7, "VIP"), in_group(3, 5, "console corner"),
        in_group(4, 7, "VIP"),         in_group(5, 7, "VIP"), in_group(6, 7, "VIP"),
        in_group(7, 7, "VIP")};
    grid.set_tiles(zone);
    grid.set_grouped(true);
    QApplication::processEvents();
    std::vector<QString> titles;
    for (QLabel* heading : grid.headings())
        titles.push_back(heading->text());
    EXPECT_EQ(titles, (std::vector<QString>{"console corner  ·  1 PC", "VIP  ·  5 PCs",
                                            "No group  ·  1 PC"}));
    const int heading = DashboardGrid::HEADING_HEIGHT;
    const int gap = DashboardGrid::SECTION_GAP;
    EXPECT_EQ(grid.headings()[0]->y(), 18);
    EXPECT_EQ(grid.tiles().at(3)->pos(), QPoint(18, 18 + heading));
    const int vip_top = 18 + heading + 166 + gap;
    EXPECT_EQ(grid.headings()[1]->y(), vip_top);
    EXPECT_EQ(grid.tiles().at(2)->pos(), QPoint(18, vip_top + heading));
    // Four cards to a row at this width: the fifth VIP starts the section's second row.
    EXPECT_EQ(grid.tiles().at(7)->pos(), QPoint(18, vip_top + heading + 182));
    const int none_top = vip_top + heading + 2 * 166 + 16 + gap;
    EXPECT_EQ(grid.tiles().at(1)->pos(), QPoint(18, none_top + heading));
    EXPECT_EQ(grid.heightForWidth(1029), none_top + heading + 166 + 18);

    grid.set_grouped(false);
    QApplication::processEvents();
    EXPECT_TRUE(grid.headings().empty());
    EXPECT_EQ(wall(), cards({1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(grid.heightForWidth(1029), 18 + 2 * 166 + 16 + 18);
}

} // namespace
