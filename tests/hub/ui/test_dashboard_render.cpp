#include "core/formatting.h"
#include "hub/ui/dashboard/dashboard_grid.h"
#include "hub/ui/dashboard/tile.h"
#include "hub/ui/shared/theme.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>
#include <vector>

namespace viewmodel = zentavo::viewmodel;

namespace {

using viewmodel::TileState;
using zentavo::ui::DashboardGrid;
namespace theme = zentavo::ui::theme;

// A wall as the console shows it: themed application, a dozen PCs in every state.
std::vector<viewmodel::TileState> sample_wall() {
    // The fields after progress have defaults, so a row stops at the last one it needs; a later
    // flag means spelling out those before it, as PC 6 does for time_up.
    struct Row {
        std::optional<std::int64_t> number;
        const char* name;
        const char* status;
        double remaining;
        std::int64_t cost;
        double progress;
        bool connection_lost = false;
        bool operator_locked = false;
        bool time_up = false;
        const char* error = "";
    };
    const Row rows[] = {
        {1, "", "active", 3125, 120, 0.13},
        {2, "", "active", 1490, 210, 0.59, true},
        {3, "", "warning", 299, 280, 0.92},
        {4, "", "idle", 0, 0, 0},
        {5, "Streaming Booth", "active", 6310, 1000040, 0.12},
        {6, "", "locked", 0, 400, 1.0, false, false, true},
        {7, "", "idle", 0, 0, 0},
        {8, "", "active", 540, 0, 0.85, false, false, false,
         "rounding_step must be a whole number, got 'ten'"},
        {9, "", "locked", 2450, 60, 0.32, true, true},
        {10, "VIP 1", "idle", 0, 0, 0},
        {11, "", "offline", 0, 0, 0},
        {std::nullopt, "", "offline", 0, 0, 0},
    };
    std::vector<viewmodel::TileState> tiles;
    std::int64_t id = 1;
    for (const Row& row : rows) {
        viewmodel::TileState state;
        // Ids follow the order of the rows, and the test picks cards by id (3 is the warning, 6
        // the one whose time is up), so a row inserted above them shifts what it samples.
        state.pc_id = id++;
        state.pc_number = row.number;
        if (*row.name)
            state.name = row.name;
        state.status = row.status;
        state.remaining_seconds = row.remaining;
        state.cost_pkr = row.cost;
        state.progress = row.progress;
        state.connected = state.status != "offline" && !row.connection_lost;
        state.connection_lost = row.connection_lost;
        state.operator_locked = row.operator_locked;
        state.time_up = row.time_up;
        state.error = row.error;
        tiles.push_back(state);
    }
    return tiles;
}

QColor token(const char* value) {
    return QColor(QLatin1String(value));
}

TEST(DashboardRender, TheThemedWallPaintsTheDarkConsoleColours) {
    theme::apply_app_theme(*static_cast<QApplication*>(QCoreApplication::instance()));
    zentavo::core::set_currency("PKR");
    DashboardGrid grid;
    grid.set_tiles(sample_wall());
    grid.resize(1029, grid.heightForWidth(1029));
    grid.show();
    QApplication::processEvents();
    ASSERT_EQ(grid.height(), 566); // three rows of cards

    const QImage shot = grid.grab().toImage();
    // The picture the README shows; copied to docs/ by hand when the look changes.
    EXPECT_TRUE(shot.save(QStringLiteral(ZENTAVO_BINARY_ROOT "/tiles.png")));

    EXPECT_EQ(shot.pixelColor(4, 4), token(theme::BG));
    EXPECT_EQ(shot.pixelColor(9, 300), token(theme::BG)); // the margin between wall edge and cards
    const QPoint first = grid.tiles().at(1)->pos();
    EXPECT_EQ(shot.pixelColor(first + QPoint(118, 120)), token(theme::PANEL));

    // Each running card's bar starts in its status colour.
    const std::pair<std::int64_t, const char*> bars[] = {
        {1, theme::SELECT}, {3, theme::WARNING}, {6, theme::DANGER}};
    for (const auto& [id, color] : bars) {
        const auto* bar = grid.tiles().at(id)->findChild<QProgressBar*>("tilebar");
        const QPoint inside = bar->mapTo(&grid, QPoint(6, bar->height() / 2));
        EXPECT_EQ(shot.pixelColor(inside), token(color)) << id;
    }
    // An idle card shows no bar: its place is card background.
    const auto* idle_bar = grid.tiles().at(4)->findChild<QProgressBar*>("tilebar");
    EXPECT_FALSE(idle_bar->isVisible());
}

TEST(DashboardRender, TheEmptyStateFitsOnTheWall) {
    DashboardGrid grid;
    grid.resize(1029, 600);
    grid.show();
    QApplication::processEvents();
    const auto* label = grid.findChild<QLabel*>("emptyState");
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(grid.rect().contains(label->geometry())) << label->width();
    EXPECT_EQ(label->geometry().center().x(), grid.rect().center().x());
    EXPECT_TRUE(grid.grab().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/empty_wall.png")));

    // The text does not hold the wall at its width.
    EXPECT_LT(grid.minimumSizeHint().width(), 600);
    // A top-level widget is not resized below its layout's minimum size, so the hint has to be
    // under 600 for this width to take effect.
    grid.resize(600, 600);
    QApplication::processEvents();
    EXPECT_TRUE(grid.rect().contains(label->geometry())) << label->width();
    EXPECT_EQ(label->geometry().center().x(), grid.rect().center().x());
}

} // namespace
