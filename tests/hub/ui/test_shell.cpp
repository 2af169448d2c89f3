#include "core/formatting.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/shell/shell.h"
#include "print_qt.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace viewmodel = zentavo::viewmodel;

namespace {

using viewmodel::KpiSummary;
using zentavo::ui::HubShell;
using zentavo::ui::ShellPage;
namespace theme = zentavo::ui::theme;

// The header's cards that are not hidden, left to right.
QList<QFrame*> shown_cards(const HubShell& shell) {
    // isHidden() is used below and not isVisible(), because the card tests do not show the shell
    // and every card in it would count as invisible.
    QList<QFrame*> cards;
    // findChildren gives the cards in child order, so the result reads left to right as long as
    // the header creates them in that order.
    for (QFrame* card : shell.findChildren<QFrame*>("kpiCard"))
        if (!card->isHidden())
            cards << card;
    return cards;
}

// The pages come before the shell because members are initialised in the order they are declared
// and the shell's initialiser uses the pointers. The shell's page stack becomes their parent, so
// they are deleted with it.
struct ThreePages {
    QWidget* first = new QWidget;
    QWidget* second = new QWidget;
    QWidget* third = new QWidget;
    HubShell shell{
        {{"▦", "Dashboard", first}, {"⧗", "Requests", second}, {"⚙", "Settings", third}}};
};

TEST(Shell, SidebarListsThePagesAndSwitchesTheStack) {
    ThreePages pages;
    HubShell& shell = pages.shell;
    // Stops here on a wrong count, because item() returns null for a missing row and the lines
    // below go through it.
    ASSERT_EQ(shell.sidebar()->count(), 3);
    EXPECT_EQ(shell.sidebar()->item(0)->text(), "Dashboard");
    EXPECT_EQ(shell.sidebar()->item(2)->text(), "Settings");
    EXPECT_FALSE(shell.sidebar()->item(0)->icon().isNull()) << "the glyph is the item's icon";
    EXPECT_EQ(shell.sidebar()->objectName(), "Sidebar");
    // Read before the shell is shown, so the width must be set outright and not result from a
    // layout pass.
    EXPECT_EQ(shell.sidebar()->width(), 196);
    EXPECT_EQ(shell.sidebar()->currentRow(), 0);
    EXPECT_EQ(shell.stack()->currentWidget(), pages.first);

    // Both directions are tried: a change of row must switch the page, and set_current must move
    // the row as well as the page.
    shell.sidebar()->setCurrentRow(2);
    EXPECT_EQ(shell.stack()->currentWidget(), pages.third);
    shell.set_current(1);
    EXPECT_EQ(shell.sidebar()->currentRow(), 1);
    EXPECT_EQ(shell.stack()->currentWidget(), pages.second);
}

// Where a row's title starts: the first column of the run of ink that ends the row, the ink being
// what differs from the row's own background. Letters are closer together than the title is to
// the icon.
int title_start(const QImage& image, const QRect& row) {
    // The row is given in logical pixels and used on the image as it is, so the two agree at a
    // device pixel ratio of 1.
    const int y_middle = row.center().y();
    // Sampled four pixels in from the left at mid-height, a spot that has to be clear of the icon.
    // Taking it from each row matters because the selected row may have a colour of its own.
    const QColor background = image.pixelColor(row.left() + 4, y_middle);
    // A column counts as ink when one of its pixels differs from the background by more than 60 in
    // lightness, on a scale of 0 to 255. Light text on dark and dark on light both pass, and faint
    // edges are ignored. The top two and bottom two pixel rows are skipped, which keeps the row's
    // border out.
    const auto inked = [&](int x) {
        for (int y = row.top() + 2; y < row.bottom() - 1; ++y) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.lightness() - background.lightness()) > 60)
                return true;
        }
        return false;
    };
    // Up to four clear columns are taken as the space between letters; a fifth ends the title. A
    // space inside a title could end it early too, so the titles measured here are single words.
    constexpr int LETTER_GAP = 4;
    // Comes in from the right to the last column of the title. A row with no ink at all ends at
    // its left edge.
    int x = row.right() - 2;
    while (x > row.left() && !inked(x))
        --x;
    int start = x;
    // Walks on to the left, moving start with each inked column. With an icon at 10 to 28 and
    // letters at 40 to 47 and 51 to 60, the three clear columns 50 to 48 are crossed, the five
    // from 39 to 35 stop the walk, and the result is 40.
    for (int gap = 0; x > row.left() && gap <= LETTER_GAP; --x) {
        if (inked(x)) {
            start = x;
            gap = 0;
        } else {
            ++gap;
        }
    }
    return start;
}

TEST(Shell, SidebarTitlesLineUpWhateverTheWidthOfTheirGlyph) {
    QWidget* const pages[] = {new QWidget, new QWidget, new QWidget, new QWidget,
                              new QWidget, new QWidget, new QWidget};
    HubShell shell({{"▦", "Dashboard", pages[0]},
                    {"⧗", "Requests", pages[1]},
                    {"🖥", "PCs", pages[2]},
                    {"🎫", "Packages", pages[3]},
                    {"📈", "Reports", pages[4]},
                    {"🛡", "Audit", pages[5]},
                    {"⚙", "Settings", pages[6]}});
    shell.resize(900, 600);
    shell.show();
    QApplication::processEvents();
    const QListWidget* sidebar = shell.sidebar();
    const QImage image = sidebar->viewport()->grab().toImage();
    std::vector<int> starts;
    for (int row = 0; row < sidebar->count(); ++row)
        starts.push_back(title_start(image, sidebar->visualItemRect(sidebar->item(row))));
    const auto [least, most] = std::minmax_element(starts.begin(), starts.end());
    // Letters differ only in their own side bearing, a pixel or two.
    EXPECT_LE(*most - *least, 2) << ::testing::PrintToString(starts);
    EXPECT_GT(*least, sidebar->visualItemRect(sidebar->item(0)).left() + 20) << "after the icons";
}

TEST(Shell, KpiCardsShowTheSummaryInTheirOrderAndColours) {
    zentavo::core::set_currency("PKR");
    ThreePages pages;
    HubShell& shell = pages.shell;
    // Before the first summary each card reads a bare 0, the money card included, with no currency
    // symbol.
    for (const char* key : {"online", "active", "warning", "locked", "revenue"})
        EXPECT_EQ(shell.kpi(key).value(), "0") << key;

    // The total is the 3 online plus the 2 offline and shows up as the second half of "3/5". The
    // alert counts are left unset, so their cards stay hidden.
    shell.set_kpis(viewmodel::KpiSummary{.total = 5,
                                         .online = 3,
                                         .active = 2,
                                         .warning = 1,
                                         .locked = 0,
                                         .idle = 1,
                                         .offline = 2,
                                         .in_progress_pkr = 250});
    EXPECT_EQ(shell.kpi("online").value(), "3/5");
    EXPECT_EQ(shell.kpi("active").value(), "2");
    EXPECT_EQ(shell.kpi("warning").value(), "1");
    EXPECT_EQ(shell.kpi("locked").value(), "0");
    EXPECT_EQ(shell.kpi("revenue").value(), "Rs 250");

    // Left to right, caption in capitals under a value in the card's accent; the alert cards
    // stay out of the header while they count nothing.
    const QList<QFrame*> cards = shown_cards(shell);
    // The loop below indexes the list up to 4, so the test cannot go on with another count.
    ASSERT_EQ(cards.size(), 5);
    struct Expected {
        const char* caption;
        const char* value;
        const char* colour;
    };
    // LOCKED is listed although it counts 0: the usual cards stay, unlike the alert cards.
    const Expected expected[] = {{"PCS ONLINE", "3/5", theme::TEXT},
                                 {"ACTIVE", "2", theme::SELECT},
                                 {"ENDING SOON", "1", theme::WARNING},
                                 {"LOCKED", "0", theme::DANGER},
                                 {"IN PROGRESS", "Rs 250", theme::SELECT}};
    for (int i = 0; i < 5; ++i) {
        const QFrame* card = cards[i];
        EXPECT_EQ(card->findChild<QLabel*>("kpiCaption")->text(), expected[i].caption);
        const QLabel* value = card->findChild<QLabel*>("kpiValue");
        EXPECT_EQ(value->text(), expected[i].value);
        // The colour is looked for as text, so the card has to put the theme's token into the
        // label's own style sheet unchanged.
        EXPECT_TRUE(value->styleSheet().contains(expected[i].colour)) << expected[i].caption;
        // The same width whatever the value's length, so "0" and "Rs 250" take equal room and the
        // header does not shift as figures change.
        EXPECT_EQ(card->sizeHint().width(), 128);
    }
}

TEST(Shell, AlertCardsJoinTheHeaderWhileTheyCountAny) {
    ThreePages pages;
    HubShell& shell = pages.shell;
    struct Case {
        int connection_lost;
        int errors;
        QStringList captions;
    };
    const QStringList usual = {"PCS ONLINE", "ACTIVE", "ENDING SOON", "LOCKED", "IN PROGRESS"};
    const Case cases[] = {
        {0, 0, usual},
        {2, 0, {"PCS ONLINE", "ACTIVE", "ENDING SOON", "LOCKED", "CONNECTION LOST", "IN PROGRESS"}},
        {0, 1, {"PCS ONLINE", "ACTIVE", "ENDING SOON", "LOCKED", "CANNOT PRICE", "IN PROGRESS"}},
        {3,
         4,
         {"PCS ONLINE", "ACTIVE", "ENDING SOON", "LOCKED", "CONNECTION LOST", "CANNOT PRICE",
          "IN PROGRESS"}},
        {0, 0, usual},
    };
    for (const Case& c : cases) {
        shell.set_kpis(
            {.total = 9, .online = 6, .connection_lost = c.connection_lost, .errors = c.errors});
        QStringList captions;
        for (const QFrame* card : shown_cards(shell))
            captions << card->findChild<QLabel*>("kpiCaption")->text();
        EXPECT_EQ(captions, c.captions) << c.connection_lost << " " << c.errors;
        EXPECT_EQ(shell.kpi("connection_lost").value(), QString::number(c.connection_lost));
        EXPECT_EQ(shell.kpi("errors").value(), QString::number(c.errors));
    }
    const QLabel* lost = shell.kpi("connection_lost").findChild<QLabel*>("kpiValue");
    EXPECT_TRUE(lost->styleSheet().contains(theme::DANGER));
    const QLabel* errors = shell.kpi("errors").findChild<QLabel*>("kpiValue");
    EXPECT_TRUE(errors->styleSheet().contains(theme::FAULT));
}

TEST(Shell, HeaderCarriesTheBrandAndTheShellSheetUsesTheTokens) {
    ThreePages pages;
    HubShell& shell = pages.shell;
    // The sample points further down are chosen for this size.
    shell.resize(1400, 800);
    shell.show();
    EXPECT_EQ(shell.objectName(), "shell");
    const auto* header = shell.findChild<QFrame*>("header");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->height(), 76);
    const auto* word = shell.findChild<QLabel*>("brandWord");
    // The brand is one label with rich text: the plain word, then a span that gives HQ the accent
    // colour.
    EXPECT_TRUE(word->text().startsWith("Zentavo<span"));
    EXPECT_TRUE(word->text().contains(theme::ACCENT));
    EXPECT_TRUE(word->text().endsWith("HQ</span>"));
    EXPECT_EQ(shell.findChild<QLabel*>("brandSub")->text(), "OPERATOR CONSOLE");

    const QString sheet = shell.styleSheet();
    for (const char* rule :
         {"QWidget#shell", "QFrame#header", "QLabel#brandWord", "QLabel#brandSub", "QFrame#kpiCard",
          "QLabel#kpiValue", "QLabel#kpiCaption"})
        EXPECT_TRUE(sheet.contains(rule)) << rule;
    // This also means that no rule in the sheet can use a literal percent sign.
    EXPECT_FALSE(sheet.contains("%")); // every placeholder was filled
    // The header sits on the raised colour, the body on the window background.
    const QImage shot = shell.grab().toImage();
    // Row 4 is near the top of the 76 pixel header, above its contents. The second point lies
    // below the header and to the right of the 196 pixel sidebar, on the empty page.
    EXPECT_EQ(shot.pixelColor(700, 4), QColor(theme::BG_ELEV));
    EXPECT_EQ(shot.pixelColor(800, 700), QColor(theme::BG));
}

} // namespace
