/*
 * Builds the console's widgets with figures of three sizes, shows them and measures whether their
 * labels have room for the text. FIGURES supplies amounts, seconds and counts; running() turns one
 * entry into a tile state, while the header, settle box and status line tests fill their own
 * inputs from it. The tests show a widget and process pending events before measuring, because the
 * layouts settle the label widths only then. shows_whole() does the measuring, and comparisons
 * with core::format_cost() check the money texts themselves.
 */
#include "core/formatting.h"
#include "hub/ui/dashboard/tile.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/shell/main_window.h"
#include "hub/ui/shell/shell.h"
#include "hub/ui/till/settle_box.h"
#include "print_qt.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QStatusBar>
#include <gtest/gtest.h>

namespace viewmodel = zentavo::viewmodel;

// Every figure the console shows (money, countdowns, counts) shows whole, however many digits it
// has: a label whose text is wider than the room inside it has lost characters at its edge.
namespace {

namespace core = zentavo::core;
namespace hub = zentavo::hub;
namespace ui = zentavo::ui;
namespace theme = ui::theme;

// One size of figure. A test puts the same amount into the money fields and the same count into
// the counters, so whichever of them a widget shows has that many digits. The name is used only
// for traces and picture files.
struct Figures {
    const char* name;
    std::int64_t amount;
    // The tile takes this as remaining time; the settle box gets it divided by 60 as used and
    // billed minutes, so 12345 becomes 205.75 minutes.
    double seconds;
    int count;
};

const Figures FIGURES[] = {
    {"5 digits", 12380, 12345, 12345},
    {"7 digits", 1000040, 1234567, 1234567},
    {"9 digits", 123456789, 123456789, 123456789},
};

::testing::AssertionResult shows_whole(const QLabel* label) {
    // The width is that of the text on one line in the label's own font, and contentsRect() leaves
    // out the label's frame and contents margins. A text of 80 px in a room of 80 px passes, one
    // of 81 px fails.
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    const int room = label->contentsRect().width();
    // A hidden label fails even if its text would fit, since nobody could read it. The label must
    // not be null: findChild() returns null for an unknown name, and the lines above already
    // dereference it.
    if (label->isVisible() && needed <= room)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << label->objectName().toStdString() << " \"" << label->text().toStdString()
           << "\" needs " << needed << " px, has " << room
           << (label->isVisible() ? "" : " (hidden)");
}

// A PC half-way through a session whose figures all have the given size.
viewmodel::TileState running(const Figures& figures, const char* status) {
    // Cost and rate share the amount and the PC number takes the count, so one state stretches
    // title, countdown and bill together. Designated initialisers must keep the order in which
    // TileState declares its members.
    return {.pc_id = 1,
            .pc_number = figures.count,
            .status = status,
            .remaining_seconds = figures.seconds,
            .cost_pkr = figures.amount,
            .connected = true,
            .rate_pkr = figures.amount,
            .progress = 0.5};
}

class FiguresFit : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite creates a widget, because application-wide
    // styling can change the widths measured. The cast needs the application object to exist
    // already and to be a QApplication.
    static void SetUpTestSuite() {
        theme::apply_app_theme(*static_cast<QApplication*>(QCoreApplication::instance()));
    }
    // Set before each test so that the cost texts expected here do not depend on a currency chosen
    // by an earlier test.
    void SetUp() override { core::set_currency("PKR"); }
};

TEST_F(FiguresFit, TileCountdownBillAndTitleShowWhole) {
    for (const Figures& figures : FIGURES) {
        for (const char* status : {"active", "warning", "locked"}) {
            SCOPED_TRACE(std::string(figures.name) + " " + status);
            ui::PcTile tile;
            tile.update_state(running(figures, status));
            tile.show();
            // Lets the pending layout and polish events run; before that the labels may not have
            // their final widths.
            QApplication::processEvents();
            for (const char* name : {"number", "time", "cost"})
                EXPECT_TRUE(shows_whole(tile.findChild<QLabel*>(name)));
            // A shortened amount would pass the width check easily, so the bill must also equal
            // the full formatted amount.
            EXPECT_EQ(tile.findChild<QLabel*>("cost")->text(),
                      QString::fromStdString(core::format_cost(double(figures.amount))));
        }
    }
}

// A wall of tiles, one per size of figure and status, as an operator sees it; the picture lands in
// the build folder to be looked at.
TEST_F(FiguresFit, ATileWallOfLongFiguresShowsThemWhole) {
    QWidget wall;
    auto* grid = new QGridLayout(&wall);
    int row = 0;
    for (const Figures& figures : FIGURES) {
        int column = 0;
        for (const char* status : {"active", "warning", "locked"}) {
            // Created without a parent: addWidget() makes the tile a child of wall, whose layout
            // the grid is. That lets findChildren() reach the tiles below, and wall deletes them
            // when it goes out of scope.
            auto* tile = new ui::PcTile;
            tile->update_state(running(figures, status));
            grid->addWidget(tile, row, column++);
        }
        ++row;
    }
    wall.setStyleSheet(QStringLiteral("background: %1;").arg(QLatin1String(theme::BG)));
    wall.show();
    QApplication::processEvents();
    for (const ui::PcTile* tile : wall.findChildren<ui::PcTile*>())
        for (const char* name : {"number", "time", "cost"})
            EXPECT_TRUE(shows_whole(tile->findChild<QLabel*>(name)));
    // save() returns false when the picture cannot be written, so an unwritable build folder fails
    // the test too.
    EXPECT_TRUE(wall.grab().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/tile_wall.png")));
}

// Both alert cards are shown, so the header holds seven.
TEST_F(FiguresFit, HeaderCardsShowWholeOnAWideAndANarrowWindow) {
    for (const Figures& figures : FIGURES) {
        for (const int width : {1600, 1280}) {
            SCOPED_TRACE(std::string(figures.name) + " at " + std::to_string(width));
            ui::HubShell shell({{"▦", "Dashboard", new QWidget}});
            // The amount in progress is what the "revenue" card must show, as the comparison after
            // the loop over the cards expects.
            shell.set_kpis({.total = figures.count,
                            .online = figures.count,
                            .active = figures.count,
                            .warning = figures.count,
                            .locked = figures.count,
                            .in_progress_pkr = figures.amount,
                            .connection_lost = figures.count,
                            .errors = figures.count});
            shell.resize(width, 700);
            shell.show();
            QApplication::processEvents();
            auto* header = shell.findChild<QFrame*>("header");
            for (const QFrame* card : shell.findChildren<QFrame*>("kpiCard")) {
                EXPECT_TRUE(shows_whole(card->findChild<QLabel*>("kpiValue")));
                EXPECT_TRUE(shows_whole(card->findChild<QLabel*>("kpiCaption")));
                // A label can be whole while its card hangs over the header's edge. geometry() is
                // in the coordinates of the card's parent, so this comparison holds only while the
                // cards are direct children of the header.
                EXPECT_TRUE(header->rect().contains(card->geometry()))
                    << ::testing::PrintToString(card->geometry());
            }
            EXPECT_EQ(shell.kpi("revenue").value(),
                      QString::fromStdString(core::format_cost(double(figures.amount))));
            // Blanks in the name become underscores: "7 digits" at 1280 gives
            // header_7_digits_1280.png.
            header->grab().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/header_%1_%2.png")
                                    .arg(QString(figures.name).replace(' ', '_'))
                                    .arg(width));
        }
    }
}

TEST_F(FiguresFit, SettleBoxFiguresShowWhole) {
    for (const Figures& figures : FIGURES) {
        for (const char* mode : {"rate", "package", "prepaid"}) {
            SCOPED_TRACE(std::string(figures.name) + " " + mode);
            // The amount to collect is given, not worked out from the other fields, so the
            // expected text is the plain amount in all three modes.
            const hub::Settlement settlement{.amount_pkr = figures.amount,
                                             .prepaid_pkr = figures.amount,
                                             .extensions_pkr = figures.amount,
                                             .to_collect_pkr = figures.amount,
                                             .used_minutes = figures.seconds / 60.0,
                                             .billed_minutes = figures.seconds / 60.0,
                                             .time_up = true};
            const ui::SettleTerms terms{.mode = mode,
                                        .rate_pkr = figures.amount,
                                        .planned_minutes = 60,
                                        .package_name = "Weekend marathon",
                                        .package_minutes = 60,
                                        .package_price_pkr = figures.amount,
                                        .extension_minutes = 1440};
            ui::SettleBox box("PC 1", ui::settle_summary(settlement, terms));
            box.show();
            QApplication::processEvents();
            // Several labels may share one of these object names, hence findChildren(): each one
            // found is measured.
            for (const char* name : {"settleFigure", "settleCollect", "settleCaption"})
                for (const QLabel* label : box.findChildren<QLabel*>(name))
                    EXPECT_TRUE(shows_whole(label));
            EXPECT_EQ(box.findChild<QLabel*>("settleCollect")->text(),
                      QString::fromStdString(core::format_cost(double(figures.amount))));
        }
    }
}

TEST_F(FiguresFit, StatusLineShowsWhole) {
    for (const Figures& figures : FIGURES) {
        SCOPED_TRACE(figures.name);
        ui::HubMainWindow window(new QWidget, {}, {}, nullptr, ui::HubMainWindow::Tray::absent);
        // arg() replaces both %1 places with the one count, giving 12345/12345 for the first size.
        const QString status = QStringLiteral("Server at 192.168.100.200:48011  ·  %1/%1 gaming "
                                              "PCs connected")
                                   .arg(figures.count);
        window.set_connection_status(status);
        window.resize(1024, 700);
        window.show();
        QApplication::processEvents();
        // The label is looked up by its text, so finding it also shows that the status reached the
        // bar unaltered. Without a match the pointer stays null and the ASSERT ends the test
        // before it is dereferenced.
        const QLabel* line = nullptr;
        for (const QLabel* label : window.statusBar()->findChildren<QLabel*>())
            if (label->text() == status)
                line = label;
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(shows_whole(line));
    }
}

} // namespace
