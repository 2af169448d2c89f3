// The themed inputs drawn for real on the offscreen platform: an operator must see arrows on
// spin boxes and drop-downs, not blocks or bars.
#include "hub/ui/shared/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

namespace theme = zentavo::ui::theme;

// The sub-control rectangles are the style's, so the test looks where the arrows really are.
struct OpenSpinBox : QSpinBox {
    using QSpinBox::initStyleOption;
};
struct OpenComboBox : QComboBox {
    using QComboBox::initStyleOption;
};

// Brighter than every input background and button of the theme, darker than its arrow colours.
constexpr int INK_GRAY = 80;

// The count of bright pixels on each row of `area` that has any, top to bottom: the outline of
// what the eye sees there.
std::vector<int> ink_rows(const QImage& image, const QRect& area) {
    std::vector<int> rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int ink = 0;
        for (int x = area.left(); x <= area.right(); ++x)
            ink += qGray(image.pixel(x, y)) > INK_GRAY;
        if (ink > 0)
            rows.push_back(ink);
    }
    return rows;
}

enum class Points { up, down };

// A triangle pointing that way: a few rows, each at least as wide as the one nearer the point,
// and the base clearly wider than the tip. A block or a bar has rows of one width.
::testing::AssertionResult is_arrow(const std::vector<int>& rows, Points points) {
    std::vector<int> from_tip = rows;
    if (points == Points::down)
        std::reverse(from_tip.begin(), from_tip.end());
    std::string shape;
    for (int width : from_tip)
        shape += std::to_string(width) + " ";
    if (from_tip.size() < 3)
        return ::testing::AssertionFailure() << "too few rows: " << shape;
    for (size_t row = 1; row < from_tip.size(); ++row)
        if (from_tip[row] < from_tip[row - 1])
            return ::testing::AssertionFailure() << "not a triangle: " << shape;
    if (from_tip.back() < from_tip.front() + 4)
        return ::testing::AssertionFailure() << "no point: " << shape;
    return ::testing::AssertionSuccess();
}

// An input as the console shows it: in a page with the page sheet over the application sheet,
// or under the application sheet alone (dialogs).
struct Placement {
    const char* name;
    QString page_sheet;
};

class ThemedInputs : public ::testing::TestWithParam<Placement> {
protected:
    static void SetUpTestSuite() { theme::apply_app_theme(*qApp); }

    void SetUp() override {
        page.setObjectName("panel");
        page.setStyleSheet(GetParam().page_sheet);
        auto* column = new QVBoxLayout(&page);
        column->addWidget(spin);
        column->addWidget(combo);
        // A focused input has a bright border; the arrows are judged without it.
        spin->setFocusPolicy(Qt::NoFocus);
        combo->setFocusPolicy(Qt::NoFocus);
        spin->setRange(0, 100);
        spin->setValue(50);
        combo->addItems({"nearest", "up", "down"});
        page.resize(240, 120);
        page.show();
        QApplication::processEvents();
    }

    // The widget as drawn, with the rectangle of one of its sub-controls.
    template <typename Widget, typename Option>
    std::pair<QImage, QRect> drawn(Widget* widget, QStyle::ComplexControl control,
                                   QStyle::SubControl part) {
        Option option;
        widget->initStyleOption(&option);
        const QRect area = widget->style()->subControlRect(control, &option, part, widget);
        return {widget->grab().toImage(), area};
    }

    QWidget page;
    OpenSpinBox* spin = new OpenSpinBox;
    OpenComboBox* combo = new OpenComboBox;
};

TEST_P(ThemedInputs, SpinBoxButtonsShowAnUpAndADownArrow) {
    for (const auto& [part, points] : {std::pair{QStyle::SC_SpinBoxUp, Points::up},
                                       std::pair{QStyle::SC_SpinBoxDown, Points::down}}) {
        const auto [image, area] =
            drawn<OpenSpinBox, QStyleOptionSpinBox>(spin, QStyle::CC_SpinBox, part);
        ASSERT_FALSE(area.isEmpty());
        EXPECT_TRUE(is_arrow(ink_rows(image, area), points))
            << (points == Points::up ? "up" : "down");
    }
}

// For a person to judge: the inputs at three times their size, in the build folder.
TEST_P(ThemedInputs, InputsAreSavedForALook) {
    const QImage shot = page.grab().toImage();
    EXPECT_TRUE(shot.scaled(shot.size() * 3)
                    .save(QStringLiteral(ZENTAVO_BINARY_ROOT "/themed-inputs-%1.png")
                              .arg(QLatin1String(GetParam().name))));
}

TEST_P(ThemedInputs, DropDownShowsADownArrow) {
    const auto [image, area] = drawn<OpenComboBox, QStyleOptionComboBox>(combo, QStyle::CC_ComboBox,
                                                                         QStyle::SC_ComboBoxArrow);
    ASSERT_FALSE(area.isEmpty());
    EXPECT_TRUE(is_arrow(ink_rows(image, area), Points::down));
}

// Hover and disabled arrows are drawn only in those states: every image a sheet names must be
// there, and be a picture of the arrow's size (and twice it, for dense screens).
TEST(ThemeImages, EveryImageTheSheetsNameIsInTheResources) {
    static const QRegularExpression url(QStringLiteral("url\\((:/[^)]+)\\)"));
    QStringList named;
    for (const auto& match : url.globalMatch(theme::global_qss() + theme::panel_qss()))
        named << match.captured(1);
    ASSERT_FALSE(named.isEmpty());
    for (const QString& path : named) {
        SCOPED_TRACE(path.toStdString());
        const QImage picture(path);
        EXPECT_EQ(picture.size(), QSize(theme::ARROW_WIDTH_PX, theme::ARROW_HEIGHT_PX));
        const QString dense = QString(path).replace(".png", "@2x.png");
        EXPECT_EQ(QImage(dense).size(), 2 * QSize(theme::ARROW_WIDTH_PX, theme::ARROW_HEIGHT_PX));
    }
}

INSTANTIATE_TEST_SUITE_P(Sheets, ThemedInputs,
                         ::testing::Values(Placement{"application", QString()},
                                           Placement{"page", theme::panel_qss()}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
