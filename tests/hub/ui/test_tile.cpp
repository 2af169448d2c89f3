/*
 * Drives a PcTile through update_state and reads the result back from its child widgets, which are
 * found by object name. Text colours come from the polished palette, while the progress bar's fill
 * is read from a grabbed image. Tables of cases are mostly run through one tile in sequence, so
 * they also check that nothing from the previous state is left behind. The currency is shared by
 * the whole process, so the fixture sets it before every test. The last test covers the way back
 * out: a left press emits clicked with the PC's id.
 */
#include "core/formatting.h"
#include "hub/ui/dashboard/tile.h"
#include "hub/ui/print_qt.h"
#include "hub/ui/shared/fitted_label.h"
#include "hub/ui/shared/theme.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <map>

namespace viewmodel = zentavo::viewmodel;

namespace {

using viewmodel::TileState;
using zentavo::ui::PcTile;
namespace theme = zentavo::ui::theme;

// A connected PC with the given session values; tests set further fields on the result. The id
// (42) and the number (3) differ on purpose for the checks: a tile that mixed them up would show
// or report the wrong one.
viewmodel::TileState make_state(std::string status, double remaining = 0.0, std::int64_t cost = 0,
                                double progress = 0.0) {
    viewmodel::TileState state;
    state.pc_id = 42;
    state.pc_number = 3;
    state.status = std::move(status);
    state.remaining_seconds = remaining;
    state.cost_pkr = cost;
    state.progress = progress;
    state.connected = true;
    return state;
}

// Comparing QColor values makes "#8a93a6" and "#8A93A6" equal, which a text comparison would not.
QColor token(const char* value) {
    return QColor(QLatin1String(value));
}

// Counts the restyles (style sheet changes) a widget goes through.
class StyleChangeCounter : public QObject {
public:
    // Counting starts here, so restyles from the widget's construction are left out. Qt drops the
    // filter by itself when either object is destroyed.
    explicit StyleChangeCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Qt sends StyleChange to a widget when its style sheet is set, even to the same text, so
        // this reveals needless setStyleSheet calls.
        if (event->type() == QEvent::StyleChange)
            ++count;
        // False passes the event on; returning true would keep the widget from handling its own
        // style change.
        return false;
    }
};

// Gives each test a fresh tile and the helpers to look inside it. The helpers find children by
// object name, so renaming a child in the tile breaks them: findChild returns null and the helpers
// do not check for it.
class TileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One test switches to USD; without this reset the tests after it would see "$" in place
        // of "Rs".
        zentavo::core::set_currency("PKR");
        // isVisible() is true only when the ancestors are shown as well, so the visibility checks
        // on the bar, remark and request need a shown tile.
        tile.show();
    }
    QLabel* label(const char* name) { return tile.findChild<QLabel*>(name); }
    QProgressBar* bar() { return tile.findChild<QProgressBar*>("tilebar"); }
    QColor text_color(const char* name) {
        QLabel* widget = label(name);
        // The sheet's colour reaches the palette when the widget is polished; reading it earlier
        // could give the old colour.
        widget->ensurePolished();
        return widget->palette().color(widget->foregroundRole());
    }
    // The colour the bar paints at a point inside its filled part.
    QColor chunk_color() {
        // The fill colour is set by a style sheet and is judged here by what is painted, not by a
        // palette entry.
        const QImage image = bar()->grab().toImage();
        // Eight pixels in is past the left edge and needs a fill that reaches that far. The
        // smallest progress it is used with is 0.25, a quarter of the bar; near zero it would read
        // the empty groove instead.
        return image.pixelColor(8, image.height() / 2);
    }

    PcTile tile;
};

// The state before the first update_state: placeholder texts, an id of 0 and equal minimum and
// maximum sizes, so that a layout cannot stretch the card.
TEST_F(TileTest, StartsBlankWithTheCardSettings) {
    EXPECT_EQ(tile.objectName(), "tile");
    EXPECT_EQ(tile.styleSheet(), theme::tile_qss());
    EXPECT_EQ(tile.size(), QSize(236, 166));
    EXPECT_EQ(tile.minimumSize(), tile.maximumSize());
    EXPECT_EQ(tile.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(tile.pc_id(), 0);
    EXPECT_EQ(label("number")->text(), "PC");
    EXPECT_EQ(label("time")->text(), "--:--");
    EXPECT_EQ(label("pill")->text(), "");
    EXPECT_EQ(bar()->maximum(), 1000);
    EXPECT_FALSE(bar()->isTextVisible());
    EXPECT_EQ(bar()->height(), 6);
}

TEST_F(TileTest, ThePillIsTallEnoughForItsRoundedCorners) {
    tile.update_state(make_state("active", 60, 10, 0.5));
    QApplication::processEvents();
    // A radius of 9 at the top and another at the bottom need 18 pixels of height; in a lower pill
    // the round ends would not fit.
    EXPECT_GE(label("pill")->height(), 2 * 9);
}

// One status with its inputs (remaining, cost, progress) and everything the card must show for
// them. pill_color is also the expected colour of the pill's border and of the bar's fill.
struct StatusCase {
    const char* status;
    double remaining;
    std::int64_t cost;
    double progress;
    const char* pill;
    const char* pill_color;
    const char* time;
    const char* time_color;
    const char* cost_text;
    const char* caption;
    int bar_value; // -1: bar hidden
};

// 3725 seconds are 1 h, 2 min and 5 s, shown as "1:02:05"; 299 are 4 min 59 s, shown as "04:59"
// without an hour part. The "paused" row passes real time, cost and progress to show that they are
// ignored for an unlisted status.
const StatusCase STATUS_CASES[] = {
    {"active", 3725, 150, 0.25, "ACTIVE", theme::SELECT, "1:02:05", theme::TEXT, "Rs 150", "", 250},
    {"warning", 299, 90, 0.9, "WARNING", theme::WARNING, "04:59", theme::WARNING, "Rs 90", "", 900},
    {"locked", 0, 300, 1.0, "LOCKED", theme::DANGER, "00:00", theme::DANGER, "Rs 300", "", 1000},
    {"idle", 0, 0, 0, "IDLE", "#8A93A6", "--:--", theme::TEXT_FAINT, "", "Idle", -1},
    {"offline", 0, 0, 0, "OFFLINE", "#4A5163", "--:--", theme::TEXT_FAINT, "", "Offline", -1},
    // A status the theme does not list falls back to MUTED and shows no session.
    {"paused", 50, 20, 0.5, "PAUSED", theme::MUTED, "--:--", theme::TEXT_FAINT, "", "Paused", -1},
};

TEST_F(TileTest, EachStatusShowsItsTextsColoursAndBar) {
    for (const StatusCase& c : STATUS_CASES) {
        SCOPED_TRACE(c.status);
        tile.update_state(make_state(c.status, c.remaining, c.cost, c.progress));
        EXPECT_EQ(label("pill")->text(), c.pill);
        EXPECT_EQ(text_color("pill"), token(c.pill_color));
        // The palette does not expose a border colour, so the pill's own sheet is searched for it.
        EXPECT_TRUE(label("pill")->styleSheet().contains(
            QStringLiteral("border: 1px solid %1").arg(c.pill_color)));
        EXPECT_EQ(label("time")->text(), c.time);
        EXPECT_EQ(text_color("time"), token(c.time_color));
        EXPECT_EQ(label("cost")->text(), c.cost_text);
        EXPECT_EQ(label("caption")->text(), c.caption);
        EXPECT_EQ(text_color("caption"), token(theme::MUTED));
        EXPECT_EQ(text_color("number"), token(theme::TEXT));
        EXPECT_EQ(bar()->isVisible(), c.bar_value >= 0);
        // A hidden bar has no meaningful value or fill, so those are compared only when it shows.
        if (c.bar_value >= 0) {
            EXPECT_EQ(bar()->value(), c.bar_value);
            EXPECT_EQ(chunk_color(), token(c.pill_color));
        }
    }
}

TEST_F(TileTest, RunningTilesTrackTheTimeAndBill) {
    tile.update_state(make_state("active", 700, 40, 0.1));
    tile.update_state(make_state("active", 699.9, 50, 0.11));
    // 699.9 seconds are cut to 699, which is 11 min 39 s. Rounding up would show "11:40", more
    // time than is left.
    EXPECT_EQ(label("time")->text(), "11:39");
    EXPECT_EQ(label("cost")->text(), "Rs 50");
    zentavo::core::set_currency("USD");
    // The state is the same as before and only the currency has changed, so the tile may not skip
    // the cost text just because the state is equal.
    tile.update_state(make_state("active", 699.9, 50, 0.11));
    EXPECT_EQ(label("cost")->text(), "$ 50");
}

// An empty name counts as no name, so it must not leave a dangling separator after the number.
TEST_F(TileTest, TitleIsTheNumberAndTheNameElseEitherElseUnassigned) {
    struct Case {
        std::optional<std::string> name;
        std::optional<std::int64_t> number;
        const char* title;
    };
    const Case cases[] = {
        {"Racing rig", 7, "PC 7 · Racing rig"},
        {"Racing rig", std::nullopt, "Racing rig"},
        {std::nullopt, 7, "PC 7"},
        {"", 12, "PC 12"},
        {std::nullopt, std::nullopt, "Unassigned"},
        {"", std::nullopt, "Unassigned"},
    };
    for (const Case& c : cases) {
        // Starts from a new state for each row; its default number 3 is overwritten, also by
        // nullopt, so the "Unassigned" rows really have no number.
        viewmodel::TileState state = make_state("idle");
        state.name = c.name;
        state.pc_number = c.number;
        tile.update_state(state);
        EXPECT_EQ(label("number")->text(), c.title);
    }
}

TEST_F(TileTest, TermsAndAWaitingRequestShowUnderTheTitleAndBesideTheBill) {
    // edit turns a running session into the case under test; terms and request are the texts
    // expected afterwards, with "" for nothing shown.
    struct Case {
        const char* what;
        std::function<void(TileState&)> edit;
        const char* terms;
        const char* request;
    };
    // The row without a session follows the one with a waiting request, so it also checks that
    // both the terms and the request disappear again. Its rate is still 120, yet no terms may
    // show.
    const Case cases[] = {
        {"a rate session", [](TileState& s) { s.mode = "rate"; }, "Rate · Rs 120/hr", ""},
        {"a package session",
         [](TileState& s) {
             s.mode = "package";
             s.package_name = "Evening 2h";
         },
         "Package · Evening 2h", ""},
        {"a package the store no longer names", [](TileState& s) { s.mode = "package"; }, "Package",
         ""},
        {"a prepaid session",
         [](TileState& s) {
             s.mode = "prepaid";
             s.prepaid_pkr = 150;
         },
         "Prepaid · Rs 150", ""},
        {"a request waiting",
         [](TileState& s) {
             s.mode = "rate";
             s.request_minutes = 45;
         },
         "Rate · Rs 120/hr", "Asks +45 min"},
        {"no session", [](TileState& s) { s.status = "idle"; }, "", ""},
    };
    for (const Case& c : cases) {
        TileState state = make_state("active", 1800, 60, 0.5);
        // Set before edit runs, so the package and prepaid rows carry a rate too and must leave it
        // out of their terms.
        state.rate_pkr = 120;
        c.edit(state);
        tile.update_state(state);
        EXPECT_EQ(label("terms")->text(), c.terms) << c.what;
        const QLabel* request = label("request");
        // A hidden label may still hold an old text, so hidden is treated as empty.
        EXPECT_EQ(request->isVisible() ? request->text() : QString(), c.request) << c.what;
        EXPECT_EQ(tile.toolTip().contains("asks for 45 more minutes"), *c.request != '\0')
            << c.what;
    }
}

TEST_F(TileTest, ProgressIsClampedAndTruncatedOntoTheBar) {
    // Progress is scaled to 1000 steps and cut: 0.9999 gives 999.9 and so 999, which keeps a full
    // bar for a session that is really complete. Values outside 0 to 1 stop at the ends. NaN needs
    // its own handling, because clamping lets it through and converting it to an integer is
    // undefined; it has to give 0.
    const std::pair<double, int> cases[] = {
        {0.5, 500},
        {1.7, 1000},
        {-0.2, 0},
        {0.0, 0},
        {0.9999, 999},
        {1.0, 1000},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [progress, value] : cases) {
        tile.update_state(make_state("active", 1000, 10, progress));
        EXPECT_EQ(bar()->value(), value) << progress;
    }
}

TEST_F(TileTest, GoingIdleHidesTheBarAndClearsTheBill) {
    // Goes from a full, billed state to idle and back to active, since the bar has to reappear in
    // the new status colour and not in the one it had when it was hidden.
    tile.update_state(make_state("locked", 0, 300, 1.0));
    tile.update_state(make_state("idle"));
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_EQ(label("cost")->text(), "");
    EXPECT_EQ(label("time")->text(), "--:--");
    tile.update_state(make_state("active", 60, 10, 0.3));
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_EQ(label("caption")->text(), "");
    EXPECT_EQ(chunk_color(), token(theme::SELECT));
}

// Setting a style sheet makes Qt polish the widget again, which is wasteful on a card updated
// every second. Time and cost may change freely; a new sheet is due only when the look changes.
TEST_F(TileTest, AnUnchangedStatusIsNotRestyled) {
    StyleChangeCounter pill(label("pill")), time(label("time")), progress(bar());
    tile.update_state(make_state("active", 900, 10, 0.2));
    const int first = pill.count + time.count + progress.count;
    EXPECT_GT(first, 0);

    // Nineteen updates, from 899 down to 881 seconds, with the cost moving between 10 and 12. The
    // last one is 14 min 41 s, which proves that the texts did follow while the restyle count
    // stood still.
    for (int second = 899; second > 880; --second)
        tile.update_state(make_state("active", second, 10 + second % 3, 0.2));
    EXPECT_EQ(pill.count + time.count + progress.count, first);
    EXPECT_EQ(label("time")->text(), "14:41");

    // The opposite case: a change of status has to restyle the pill and the time, or they would
    // keep the colours of "active".
    tile.update_state(make_state("warning", 500, 20, 0.5));
    EXPECT_GT(pill.count, 1);
    EXPECT_GT(time.count, 1);
    EXPECT_EQ(text_color("time"), token(theme::WARNING));
}

// change edits an active session with 600 seconds left and a cost of 150; the other fields are
// what the card must then show. remark_color is null where no remark is expected and is not read
// in that case.
struct RemarkCase {
    const char* name;
    std::function<void(viewmodel::TileState&)> change;
    const char* pill;
    const char* pill_color;
    QString remark; // empty: no remark shown
    const char* remark_color;
    const char* cost;
    const char* cost_color;
};

const char* const PRICING_ERROR = "rounding_step must be a whole number, got 'ten'";

// A pricing error replaces the pill text and the cost but leaves the time running. When two
// remarks are joined, as in "Connection lost · Time up", the colour is DANGER, although "Time up"
// alone is WARNING. An idle PC shows no remark even with operator_locked set.
const RemarkCase REMARK_CASES[] = {
    {"a plain session", [](viewmodel::TileState&) {}, "ACTIVE", theme::SELECT, "", nullptr,
     "Rs 150", theme::TEXT},
    {"connection lost", [](viewmodel::TileState& s) { s.connection_lost = true; }, "ACTIVE",
     theme::SELECT, "Connection lost", theme::DANGER, "Rs 150", theme::TEXT},
    {"locked by the operator",
     [](viewmodel::TileState& s) {
         s.status = "locked";
         s.operator_locked = true;
     },
     "LOCKED", theme::DANGER, "Locked by operator", theme::DANGER, "Rs 150", theme::TEXT},
    {"time up",
     [](viewmodel::TileState& s) {
         s.status = "locked";
         s.time_up = true;
     },
     "LOCKED", theme::DANGER, "Time up", theme::WARNING, "Rs 150", theme::TEXT},
    {"cannot be priced", [](viewmodel::TileState& s) { s.error = PRICING_ERROR; }, "ERROR",
     theme::FAULT, PRICING_ERROR, theme::FAULT, "Cannot price", theme::FAULT},
    {"an idle PC the operator locked before its session ended",
     [](viewmodel::TileState& s) {
         s.status = "idle";
         s.operator_locked = true;
     },
     "IDLE", "#8A93A6", "", nullptr, "", theme::TEXT},
    {"lost and time up",
     [](viewmodel::TileState& s) {
         s.connection_lost = true;
         s.time_up = true;
     },
     "ACTIVE", theme::SELECT, "Connection lost · Time up", theme::DANGER, "Rs 150", theme::TEXT},
};

TEST_F(TileTest, RemarksSayWhatTheStatusAloneDoesNot) {
    // The concrete type is needed for full_text(), as text() may hold a shortened version. The
    // cast is unchecked and relies on the tile creating this child as a FittedLabel.
    auto* remark = static_cast<zentavo::ui::FittedLabel*>(label("remark"));
    for (const RemarkCase& c : REMARK_CASES) {
        SCOPED_TRACE(c.name);
        viewmodel::TileState state = make_state("active", 600, 150, 0.4);
        c.change(state);
        tile.update_state(state);
        // Lets the layout settle, since showing or hiding the remark changes the space the labels
        // get.
        QApplication::processEvents();
        EXPECT_EQ(label("pill")->text(), c.pill);
        EXPECT_EQ(text_color("pill"), token(c.pill_color));
        // An idle tile shows "--:--" and no bar. The locked rows still read 10:00, because the
        // time comes from remaining_seconds and not from the status.
        if (state.status != "idle") {
            EXPECT_EQ(label("time")->text(), "10:00");
            EXPECT_EQ(chunk_color(), token(c.pill_color));
        }
        EXPECT_EQ(label("cost")->text(), c.cost);
        EXPECT_EQ(text_color("cost"), token(c.cost_color));
        EXPECT_EQ(remark->isVisible(), !c.remark.isEmpty());
        EXPECT_EQ(remark->full_text(), c.remark);
        // The whole of every remark is one hover away, one a line.
        EXPECT_EQ(tile.toolTip(), QString(c.remark).replace(" · ", "\n"));
        if (!c.remark.isEmpty()) {
            EXPECT_EQ(text_color("remark"), token(c.remark_color));
        }
    }
}

// Sets all four sources of remarks at once. The error comes first, then the connection, the
// operator lock and the time, one on each tooltip line.
TEST_F(TileTest, ARemarkTooLongForTheCardEndsInAnEllipsisAndTheTooltipHoldsItAll) {
    viewmodel::TileState state = make_state("locked", 0, 150, 1.0);
    state.error = "the rounding_mode setting must be one of nearest, up or down, got 'sideways'";
    state.connection_lost = true;
    state.operator_locked = true;
    state.time_up = true;
    tile.update_state(state);
    QApplication::processEvents();
    const QLabel* remark = label("remark");
    EXPECT_TRUE(remark->text().endsWith(QChar(0x2026))) << remark->text().toStdString();
    // Measures the shortened text in the label's own font: an ellipsis alone would not prove that
    // the text fits.
    EXPECT_LE(remark->fontMetrics().horizontalAdvance(remark->text()),
              remark->contentsRect().width());
    EXPECT_EQ(tile.toolTip(), QString::fromStdString(state.error) +
                                  "\nConnection lost\nLocked by operator\nTime up");
}

// A name may be cut where a wide font leaves it no room; a PC's number never is.
TEST_F(TileTest, ALongNameEndsInAnEllipsisWithItAllInTheTooltipWhileANumberShrinksToFit) {
    // Uses the label's current font, so it holds for a title that was cut as well as for one whose
    // font was made smaller.
    const auto fits = [](const QLabel* title) {
        return title->fontMetrics().horizontalAdvance(title->text()) <=
               title->contentsRect().width();
    };
    viewmodel::TileState state = make_state("active", 600, 40, 0.5);
    state.name = "Tournament streaming rig by the front window";
    tile.update_state(state);
    QApplication::processEvents();
    const QLabel* title = label("number");
    // The cut must fall in the name: the number at the front has to survive whole.
    EXPECT_TRUE(title->text().startsWith("PC 3 · ")) << title->text().toStdString();
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
    EXPECT_TRUE(fits(title)) << title->text().toStdString();
    EXPECT_EQ(title->toolTip(), "PC 3 · " + QString::fromStdString(*state.name));

    // The same tile now gets a nine-digit number and no name. The text must be complete, so the
    // font has to give way instead.
    state.name.reset();
    state.pc_number = 123456789;
    tile.update_state(state);
    QApplication::processEvents();
    EXPECT_EQ(title->text(), "PC 123456789");
    EXPECT_TRUE(fits(title)) << title->text().toStdString();
    // The tooltip from the long name must be cleared, or it would go on naming the previous state.
    EXPECT_TRUE(title->toolTip().isEmpty()) << title->toolTip().toStdString();
}

TEST_F(TileTest, OnlyALeftPressReportsThePcId) {
    // The spy records only signals emitted after it is created, so it comes before the first
    // press.
    QSignalSpy clicks(&tile, &PcTile::clicked);
    tile.update_state(make_state("idle"));
    QTest::mousePress(&tile, Qt::RightButton);
    QTest::mousePress(&tile, Qt::MiddleButton);
    EXPECT_EQ(clicks.count(), 0);
    QTest::mousePress(&tile, Qt::LeftButton);
    ASSERT_EQ(clicks.count(), 1);
    // The signal carries the id 42, not the number 3 shown in the title.
    EXPECT_EQ(clicks.at(0).at(0).value<std::int64_t>(), 42);

    // The id is taken from the latest state, so a tile reused for another PC must report 9 from
    // now on.
    viewmodel::TileState other = make_state("idle");
    other.pc_id = 9;
    tile.update_state(other);
    QTest::mousePress(label("time"), Qt::LeftButton); // a press on a label reaches the card
    ASSERT_EQ(clicks.count(), 2);
    EXPECT_EQ(clicks.at(1).at(0).value<std::int64_t>(), 9);
}

} // namespace
