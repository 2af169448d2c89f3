/*
 * Checks how FlowLayout wraps fixed-size widgets into rows, and that CardGrid's arithmetic finds
 * the same places without any widgets. The fixture holds a wall, its layout and the cards in the
 * order added; its tests call place() with a width and compare geometries to the pixel. The wall
 * need not be shown, since place() hands the layout its rectangle directly. Cards of 236 x 150
 * with spacing 16 start 252 px apart across and 166 px apart down, counted from the margin of 18.
 * The last test lets a scroll area drive the layout instead.
 */
#include "hub/ui/print_qt.h"
#include "hub/ui/shared/flow_layout.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

namespace {

using zentavo::ui::CardGrid;
using zentavo::ui::FlowLayout;

// A wall like the dashboard's: margin 18, spacing 16, cards of 236 x 150.
class FlowLayoutTest : public ::testing::Test {
protected:
    // The vector follows the layout's order, so cards[i] is item i until a test removes one. It
    // only points at the cards; wall is their parent and deletes them.
    QWidget* add_card(int width = 236, int height = 150) {
        auto* card = new QWidget(&wall);
        card->setFixedSize(width, height);
        layout->addWidget(card);
        cards.push_back(card);
        return card;
    }
    // Zero or a negative number adds nothing, which the CardGrid test relies on when its next case
    // has fewer cards.
    void add_cards(int n) {
        for (int i = 0; i < n; ++i)
            add_card();
    }
    // Only the width matters for wrapping; 2000 is higher than the tallest wall placed here, ten
    // single cards at 1680 px.
    void place(int width) { layout->setGeometry(QRect(0, 0, width, 2000)); }

    // Must stay declared before layout, whose initialiser takes its address; members are
    // initialised in the order of declaration.
    QWidget wall;
    FlowLayout* layout = new FlowLayout(&wall, 18, 16);
    std::vector<QWidget*> cards;
};

// Four cards need 18 + 4 * 236 + 3 * 16 + 18 = 1028 px, and the layout wants one pixel beyond that
// sum before it puts the fourth in the row.
TEST_F(FlowLayoutTest, ThreeCardsPerRowAt1028AndFourAt1029) {
    add_cards(4);
    place(1028);
    EXPECT_EQ(cards[0]->geometry(), QRect(18, 18, 236, 150));
    EXPECT_EQ(cards[1]->geometry(), QRect(270, 18, 236, 150));
    EXPECT_EQ(cards[2]->geometry(), QRect(522, 18, 236, 150));
    EXPECT_EQ(cards[3]->geometry(), QRect(18, 184, 236, 150));

    place(1029);
    EXPECT_EQ(cards[3]->geometry(), QRect(774, 18, 236, 150));
}

TEST_F(FlowLayoutTest, HeightForWidthIsTheDryRunOfThePlacement) {
    add_cards(10);
    struct Case {
        int width;
        int height;
    };
    // Rows of 3, 4 and 1; 777 is the narrowest wall for three per row, 776 fits two.
    const Case cases[] = {{1028, 684}, {1029, 518},
                          {1000, 684}, {300, 18 + 10 * 150 + 9 * 16 + 18},
                          {777, 684},  {776, 18 + 5 * 150 + 4 * 16 + 18}};
    // Ten cards at 1029 px make rows of 4, 4 and 2, so 18 + 3 * 150 + 2 * 16 + 18 = 518. At 1028
    // px a fourth row adds 166, giving 684.
    for (const Case& c : cases) {
        EXPECT_EQ(layout->heightForWidth(c.width), c.height) << c.width;
        place(c.width);
        // QRect::bottom() is top + height - 1, so 1 is added back before the lower margin. The
        // last card stands in the last row, whose cards are all equally tall.
        EXPECT_EQ(cards.back()->geometry().bottom() + 1 + 18, c.height) << c.width;
    }
    EXPECT_TRUE(layout->hasHeightForWidth());
    EXPECT_EQ(layout->expandingDirections(), Qt::Orientations());
}

// Without items no spacing is counted: 18 + 18 = 36 in both directions.
TEST_F(FlowLayoutTest, EmptyLayoutIsJustItsMargins) {
    EXPECT_EQ(layout->heightForWidth(500), 36);
    EXPECT_EQ(layout->minimumSize(), QSize(36, 36));
    EXPECT_EQ(layout->sizeHint(), QSize(36, 36));
}

// The second row starts below the taller card, at 18 + 90 + 16 = 124, and the short card stays 40
// px tall instead of being stretched to 90.
TEST_F(FlowLayoutTest, RowsAreAsTallAsTheirTallestItemAndItemsKeepTheirSize) {
    QWidget* short_card = add_card(100, 40);
    QWidget* tall_card = add_card(100, 90);
    QWidget* next_row = add_card(100, 20);
    place(18 + 100 + 16 + 100 + 18 + 50); // room for two per row, not three
    EXPECT_EQ(short_card->geometry(), QRect(18, 18, 100, 40));
    EXPECT_EQ(tall_card->geometry(), QRect(134, 18, 100, 90));
    EXPECT_EQ(next_row->geometry(), QRect(18, 18 + 90 + 16, 100, 20));
}

// The first item of a row is placed even when it does not fit; wrapping it would only lead to
// another row that is just as narrow. The next item starts at 18 + 50 + 16 = 84.
TEST_F(FlowLayoutTest, AnItemWiderThanTheAreaSitsAloneAndTheNextWraps) {
    QWidget* wide = add_card(600, 50);
    QWidget* after = add_card(100, 50);
    place(300);
    EXPECT_EQ(wide->geometry(), QRect(18, 18, 600, 50));
    EXPECT_EQ(after->geometry(), QRect(18, 84, 100, 50));
    EXPECT_EQ(layout->heightForWidth(300), 18 + 50 + 16 + 50 + 18);
}

TEST_F(FlowLayoutTest, PlacementStartsAtTheRectanglesOrigin) {
    add_cards(2);
    layout->setGeometry(QRect(40, 100, 1029, 400));
    EXPECT_EQ(cards[0]->geometry().topLeft(), QPoint(58, 118));
    EXPECT_EQ(cards[1]->geometry().topLeft(), QPoint(58 + 252, 118));
}

// Width and height may come from different items: 236 from the second card and 150 from the first,
// plus 36 for the margins, make 272 x 186.
TEST_F(FlowLayoutTest, MinimumSizeIsTheLargestItemMinimumPlusMargins) {
    add_card(100, 150);
    add_card(236, 40);
    EXPECT_EQ(layout->minimumSize(), QSize(236 + 36, 150 + 36));
    EXPECT_EQ(layout->sizeHint(), layout->minimumSize());
}

// Out-of-range indexes must give null, not fail: Qt's own loops over a layout step through
// itemAt() until it returns null.
TEST_F(FlowLayoutTest, ItemAccessAndRemovalKeepTheOrder) {
    add_cards(3);
    EXPECT_EQ(layout->count(), 3);
    EXPECT_EQ(layout->itemAt(3), nullptr);
    EXPECT_EQ(layout->itemAt(-1), nullptr);
    EXPECT_EQ(layout->takeAt(3), nullptr);
    EXPECT_EQ(layout->takeAt(-1), nullptr);

    // The widget leaves the layout but stays a child of wall. The third card then moves up to the
    // second place, at x = 18 + 252 = 270.
    layout->removeWidget(cards[1]);
    ASSERT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->itemAt(0)->widget(), cards[0]);
    EXPECT_EQ(layout->itemAt(1)->widget(), cards[2]);
    place(1029);
    EXPECT_EQ(cards[2]->geometry().topLeft(), QPoint(270, 18));
}

// The arithmetic the wall uses for its cards must put each one where the layout would.
TEST_F(FlowLayoutTest, CardGridAgreesWithTheLayoutForEqualCards) {
    const CardGrid grid{.card = {236, 150}, .margin = 18, .spacing = 16};
    struct Case {
        int count;
        int width;
    };
    // Includes a wall narrower than one card, which still gets one column, and the step from five
    // to six columns: 18 + 6 * 236 + 5 * 16 + 18 = 1532, so six need 1533.
    const Case cases[] = {{1, 1029}, {4, 1028},  {4, 1029},  {10, 777}, {10, 776},
                          {7, 200},  {13, 1600}, {12, 1532}, {12, 1533}};
    for (const Case& c : cases) {
        add_cards(c.count - int(cards.size()));
        while (int(cards.size()) > c.count) {
            // Taken out of the layout first, then deleted, and popped last because both steps read
            // cards.back().
            layout->removeWidget(cards.back());
            delete cards.back();
            cards.pop_back();
        }
        place(c.width);
        const int columns = grid.columns(c.width);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(grid.rect_of(i, columns), cards[std::size_t(i)]->geometry())
                << c.count << " cards at " << c.width << ", card " << i;
        EXPECT_EQ(grid.height(c.count, columns), layout->heightForWidth(c.width))
            << c.count << " cards at " << c.width;
    }
}

// The result is a half-open range of card indexes, and bottom is exclusive as well. Row 3 starts
// at 18 + 3 * 166 = 516 and would hold cards 9 to 11, but the end is cut to the count of 10. Where
// no row is touched, both numbers are equal.
TEST(CardGridReach, CardsBetweenTwoHeightsAreTheRowsTheyTouch) {
    // Rows of 3 start at 18, 184, 350, ... and are 150 tall.
    const CardGrid grid{.card = {236, 150}, .margin = 18, .spacing = 16};
    struct Case {
        int top;
        int bottom;
        int count;
        std::pair<int, int> cards;
    };
    const Case cases[] = {
        {0, 18, 10, {0, 0}},        // only the top margin
        {0, 19, 10, {0, 3}},        // the first pixel of row 0
        {168, 184, 10, {3, 3}},     // the gap between rows 0 and 1
        {167, 185, 10, {0, 6}},     // the last pixel of row 0 and the first of row 1
        {-5000, 5000, 10, {0, 10}}, // beyond both ends: the last row is short
        {500, 600, 10, {9, 10}},    // row 3 alone, one card
        {2000, 3000, 10, {10, 10}}, // below the wall
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid.cards_between(c.top, c.bottom, c.count, 3), c.cards)
            << c.top << ".." << c.bottom;
}

TEST(FlowLayoutSpacing, DefaultsToFourteenAndSeparatesItemsAndRows) {
    QWidget wall;
    auto* layout = new FlowLayout(&wall);
    EXPECT_EQ(layout->spacing(), 14);
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    std::vector<QWidget*> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(new QWidget(&wall));
        items.back()->setFixedSize(50, 30);
        layout->addWidget(items.back());
    }
    // The right edge is left + width - 1, so two items need one pixel more than their widths.
    layout->setGeometry(QRect(0, 0, 50 + 14 + 50 + 1, 200));
    EXPECT_EQ(items[1]->geometry().topLeft(), QPoint(64, 0));
    EXPECT_EQ(items[2]->geometry().topLeft(), QPoint(0, 44));
    // One pixel less than before, and the second item wraps to y = 30 + 14 = 44.
    layout->setGeometry(QRect(0, 0, 50 + 14 + 50, 200));
    EXPECT_EQ(items[1]->geometry().topLeft(), QPoint(0, 44));
}

TEST(FlowLayoutInScrollArea, TheContentGetsTheHeightForItsWidth) {
    QScrollArea area;
    area.setWidgetResizable(true);
    // With the bar always shown, the viewport's width cannot change with the height of the
    // content, so the wall's width can be predicted.
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* wall = new QWidget;
    auto* layout = new FlowLayout(wall, 18, 16);
    for (int i = 0; i < 10; ++i) {
        auto* card = new QWidget;
        card->setFixedSize(236, 150);
        layout->addWidget(card);
    }
    area.setWidget(wall);
    // Adds the bar and both frame edges so that exactly 1029 px remain for the wall, enough for
    // four cards per row. The 300 px height is less than the 518 needed, so the wall must outgrow
    // the viewport.
    area.resize(1029 + area.verticalScrollBar()->sizeHint().width() + 2 * area.frameWidth(), 300);
    area.show();
    QApplication::processEvents();
    EXPECT_EQ(wall->width(), 1029);
    EXPECT_EQ(wall->height(), 518);
}

} // namespace
