/*
 * Checks the theme's colour tokens, the style sheets built from them and the themed application
 * itself. The sheets are tested as text: parse_sheet turns one into an ordered list of rules,
 * rule_of fetches a rule's properties, and position_of gives its place where a later rule has to
 * win over an earlier one. A further test loads the sheets into live widgets and listens to Qt's
 * message handler, because Qt does not return parse errors to the caller. The final test changes
 * application-wide state (style, font, palette and sheet), so tests that expect an unthemed
 * application have to run before it.
 */
#include "hub/ui/print_qt.h"
#include "hub/ui/shared/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>
#include <string_view>
#include <vector>

namespace {

using namespace zentavo::ui::theme;

using Properties = std::map<QString, QString>;

// One "selector { ... }" block. The selector is the whole trimmed text before the brace, so a
// grouped selector such as "QMainWindow, QDialog" stays one string and is found only by that exact
// spelling.
struct Rule {
    QString selector;
    Properties properties;
};

// Splits a sheet into its rules, in order; fails the test on text that is not a rule.
std::vector<Rule> parse_sheet(const QString& sheet) {
    // Group 1 is the selector text and group 2 the body. Neither may contain a brace, so nested
    // blocks do not match as one rule.
    static const QRegularExpression rule_pattern(QStringLiteral("([^{}]+)\\{([^{}]*)\\}"));
    std::vector<Rule> rules;
    // End of the last matched rule. The text between it and the next match must be blank, which
    // catches a stray brace; other stray text is swallowed by the next selector and shows up as a
    // failed lookup.
    qsizetype consumed = 0;
    for (const auto& match : rule_pattern.globalMatch(sheet)) {
        EXPECT_TRUE(sheet.mid(consumed, match.capturedStart() - consumed).trimmed().isEmpty());
        consumed = match.capturedEnd();
        Rule rule{match.captured(1).trimmed(), {}};
        // Assumes that no value contains a semicolon. The line break after the last declaration
        // leaves a blank piece, which is skipped below.
        for (const QString& declaration : match.captured(2).split(u';', Qt::SkipEmptyParts)) {
            if (declaration.trimmed().isEmpty())
                continue;
            // The first colon ends the name, so later colons stay in the value: "image:
            // url(:/a.png)" gives "image" and "url(:/a.png)". A missing colon (-1) or an empty
            // name (0) fails the check.
            const qsizetype colon = declaration.indexOf(u':');
            EXPECT_GT(colon, 0) << declaration.toStdString();
            const QString name = declaration.left(colon).trimmed();
            // The map would silently keep just the last of two equal names, so repeats are looked
            // for before storing.
            EXPECT_FALSE(rule.properties.count(name)) << "repeated " << name.toStdString();
            rule.properties[name] = declaration.mid(colon + 1).trimmed();
        }
        rules.push_back(rule);
    }
    // The loop checks the gaps before matches; this checks what follows the last one, such as a
    // rule whose closing brace is missing. For an empty sheet it passes and the result is an empty
    // list.
    EXPECT_TRUE(sheet.mid(consumed).trimmed().isEmpty());
    return rules;
}

// Scans the whole list instead of stopping at the first hit, so that a duplicate selector fails
// the test. A missing rule is reported and gives an empty map, which lets the remaining checks
// run. The result is a copy, so callers can use operator[] on it without touching the parsed
// rules.
Properties rule_of(const std::vector<Rule>& rules, const QString& selector) {
    const Rule* found = nullptr;
    for (const Rule& rule : rules) {
        if (rule.selector == selector) {
            EXPECT_EQ(found, nullptr) << "two rules for " << selector.toStdString();
            found = &rule;
        }
    }
    EXPECT_NE(found, nullptr) << "no rule for " << selector.toStdString();
    return found ? found->properties : Properties{};
}

// Index of the first rule with this exact selector, or -1. As -1 is below every real index, an
// order comparison says something only when both rules are known to exist.
qsizetype position_of(const std::vector<Rule>& rules, const QString& selector) {
    for (size_t i = 0; i < rules.size(); ++i) {
        if (rules[i].selector == selector)
            return qsizetype(i);
    }
    return -1;
}

// Passes the length along because a string_view need not end in a null character.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The tokens are wrapped in string_view to compare their characters; comparing bare char pointers
// would compare addresses.
TEST(ThemeTokens, AliasesShareTheValueOfTheirTarget) {
    EXPECT_EQ(std::string_view(SURFACE), std::string_view(PANEL));
    EXPECT_EQ(std::string_view(TEXT_DIM), std::string_view(MUTED));
    EXPECT_EQ(std::string_view(AMBER), std::string_view(WARNING));
}

// Pins the colour of each status, then checks that "offline" cannot be mistaken for a colour used
// elsewhere in the theme.
TEST(ThemeTokens, StatusColorsMatchTheirTokensAndOfflineHasItsOwn) {
    const std::pair<const char*, const char*> expected[] = {
        {"active", SELECT}, {"warning", WARNING},   {"locked", DANGER},
        {"idle", MUTED},    {"offline", "#4A5163"},
    };
    // With the sizes equal, a status added to the theme needs a row here too. The assertion stops
    // the test on a mismatch.
    ASSERT_EQ(STATUS_COLORS.size(), std::size(expected));
    for (const auto& [status, color] : expected)
        EXPECT_EQ(status_color(status), QString::fromLatin1(color)) << status;

    // Giving any of these tokens the value #4A5163 would make the loop below fail, even though the
    // table above still matched.
    const char* const tokens[] = {BG,           BG_ELEV, PANEL,      SURFACE_2, SURFACE_3,
                                  TEXT,         MUTED,   TEXT_FAINT, ACCENT,    SELECT,
                                  SELECT_HOVER, WARNING, DANGER,     GOOD};
    for (const char* token : tokens)
        EXPECT_NE(status_color("offline"), QString::fromLatin1(token));
}

// The lookup is exact: an unlisted word, an empty string and a known status in capitals all end in
// MUTED.
TEST(ThemeTokens, UnknownStatusFallsBackToMuted) {
    EXPECT_EQ(status_color("paused"), QString::fromLatin1(MUTED));
    EXPECT_EQ(status_color(""), QString::fromLatin1(MUTED));
    EXPECT_EQ(status_color("ACTIVE"), QString::fromLatin1(MUTED));
}

TEST(ThemeTokens, ColourTokensAreValidColours) {
    for (const char* token :
         {BG, BG_ELEV, PANEL, SURFACE_2, SURFACE_3, TEXT, MUTED, TEXT_FAINT, ACCENT, ACCENT_HOVER,
          ACCENT_INK, SELECT, SELECT_HOVER, SELECT_INK, WARNING, DANGER, GOOD}) {
        EXPECT_TRUE(QColor::isValidColorName(QLatin1String(token))) << token;
        // isValidColorName also accepts names like "red" and short forms like "#abc". Requiring
        // seven characters rules those out and fits the #RRGGBB form.
        EXPECT_EQ(std::string_view(token).size(), 7u) << token;
    }
    for (const auto& entry : STATUS_COLORS)
        EXPECT_TRUE(QColor::isValidColorName(q(entry.color)));
}

TEST(GlobalSheet, BaseRulesSetFontColourAndBackgrounds) {
    // The rules below are compared as whole maps, so an added property fails just as a changed one
    // does.
    const auto rules = parse_sheet(global_qss());
    EXPECT_EQ(rules.front().selector, "*");
    EXPECT_EQ(rule_of(rules, "*"),
              (Properties{{"font-family", FONT_FAMILY}, {"font-size", "13px"}, {"color", TEXT}}));
    EXPECT_EQ(rule_of(rules, "QWidget"), (Properties{{"background", "transparent"}}));
    EXPECT_EQ(rule_of(rules, "QMainWindow, QDialog"), (Properties{{"background", BG}}));
    // The window background must come after the transparent QWidget rule to win.
    EXPECT_LT(position_of(rules, "QWidget"), position_of(rules, "QMainWindow, QDialog"));
}

// Spot checks, one property per row. Values are trimmed but not otherwise normalised, so the
// spacing inside "rgba(255, 107, 107, 0.35)" must match the sheet exactly.
TEST(GlobalSheet, RulesUseTheirTokens) {
    const auto rules = parse_sheet(global_qss());
    struct Case {
        const char* selector;
        const char* property;
        QString value;
    };
    // A selector here must repeat the rule's full list. The paired spellings such as #primary and
    // #Primary exist because Qt matches object names case-sensitively, and both are looked up as a
    // single rule.
    const Case cases[] = {
        {"QToolTip", "border", QStringLiteral("1px solid %1").arg(BORDER_STRONG)},
        {"QMenuBar", "background", BG_ELEV},
        {"QMenuBar::item:selected", "color", SELECT},
        {"QMenu::item:selected", "background", SELECT},
        {"QMenu::separator", "margin", "5px 8px"},
        {"QToolBar", "spacing", "4px"},
        {"QToolButton:pressed", "background", SURFACE_3},
        {"QListWidget#Sidebar", "border-right", QStringLiteral("1px solid %1").arg(BORDER)},
        {"QListWidget#Sidebar::item", "color", MUTED},
        {"QListWidget#Sidebar::item:selected", "font-weight", "700"},
        {"QListWidget#Sidebar::item:hover:!selected", "background", SURFACE_2},
        {"QPushButton", "padding", "8px 16px"},
        {"QPushButton:hover", "border-color", SELECT},
        {"QPushButton:disabled", "color", TEXT_FAINT},
        {"QPushButton#primary, QPushButton#Primary", "background", SELECT},
        {"QPushButton#primary:hover, QPushButton#Primary:hover", "background", SELECT_HOVER},
        {"QPushButton#danger, QPushButton#Danger", "border", "1px solid rgba(255, 107, 107, 0.35)"},
        {"QPushButton#danger:hover, QPushButton#Danger:hover", "background",
         "rgba(255, 107, 107, 0.10)"},
        {"QPushButton#ghost:hover, QPushButton#Ghost:hover", "color", SELECT},
        {"QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled", "color", TEXT_FAINT},
        {"QSpinBox::up-button, QSpinBox::down-button", "background", SURFACE},
        {"QCheckBox::indicator:checked", "border-color", SELECT},
        {"QTableView", "alternate-background-color", SURFACE},
        {"QHeaderView::section", "color", MUTED},
        {"QTabBar::tab:selected", "color", SELECT},
        {"QStatusBar", "color", MUTED},
        {"QProgressBar", "height", "8px"},
        {"QProgressBar::chunk", "background", SELECT},
        {"QSplitter::handle:horizontal", "width", "1px"},
        {"QScrollBar:vertical", "width", "12px"},
        {"QScrollBar::handle:vertical", "min-height", "30px"},
        {"QScrollBar::handle:horizontal:hover", "background", MUTED},
        {"QScrollBar:horizontal", "height", "12px"},
        {"QScrollBar::add-line, QScrollBar::sub-line", "height", "0"},
    };
    // A property missing from the rule reads as an empty string through operator[], which differs
    // from the expected values in the table, so it fails instead of passing unnoticed.
    for (const Case& c : cases)
        EXPECT_EQ(rule_of(rules, c.selector)[c.property], c.value)
            << c.selector << " " << c.property;
}

// The focus selector has to name the same classes as the base one; a class left out would show no
// focus border. Comparing the whole focus map also means that focus may change nothing but the
// border.
TEST(GlobalSheet, InputRulesNameAllSixClasses) {
    const auto rules = parse_sheet(global_qss());
    const Properties base = rule_of(rules, "QLineEdit, QComboBox, QSpinBox, QDateTimeEdit, "
                                           "QPlainTextEdit, QTextEdit");
    // at() throws when the property is absent, which gtest reports as a failure of this test.
    EXPECT_EQ(base.at("selection-background-color"), SELECT);
    EXPECT_EQ(base.at("padding"), "7px 10px");
    EXPECT_EQ(rule_of(rules, "QLineEdit:focus, QComboBox:focus, QSpinBox:focus, "
                             "QDateTimeEdit:focus, QPlainTextEdit:focus, QTextEdit:focus"),
              (Properties{{"border", QStringLiteral("1px solid %1").arg(SELECT)}}));
}

TEST(WidgetSheets, DashboardAndMenubarAreOneBackgroundRuleEach) {
    // The size check rules out extra rules, which rule_of alone would not notice.
    EXPECT_EQ(parse_sheet(dashboard_qss()).size(), 1u);
    EXPECT_EQ(rule_of(parse_sheet(dashboard_qss()), "QWidget#dashboard"),
              (Properties{{"background", BG}}));
    EXPECT_EQ(parse_sheet(menubar_qss()).size(), 1u);
    EXPECT_EQ(rule_of(parse_sheet(menubar_qss()), "QMainWindow"), (Properties{{"background", BG}}));
}

TEST(WidgetSheets, TileSheetStylesTheCardAndItsLabels) {
    const auto rules = parse_sheet(tile_qss());
    // Pins the number of rules, so a rule added to the tile sheet has to be reflected here.
    EXPECT_EQ(rules.size(), 7u);
    EXPECT_EQ(rule_of(rules, "QFrame#tile"),
              (Properties{{"background", PANEL},
                          {"border", QStringLiteral("1px solid %1").arg(BORDER)},
                          {"border-radius", "16px"}}));
    EXPECT_EQ(rule_of(rules, "QFrame#tile:hover"),
              (Properties{{"border", QStringLiteral("1px solid %1").arg(SELECT)},
                          {"background", SURFACE_2}}));
    EXPECT_EQ(
        rule_of(rules, "QLabel#time"),
        (Properties{{"font-family", MONO_FAMILY}, {"font-size", "30px"}, {"font-weight", "700"}}));
    EXPECT_EQ(rule_of(rules, "QLabel#caption"),
              (Properties{{"font-size", "11px"}, {"color", MUTED}}));
    // The generic label rule must come first, or it would undo the named ones.
    EXPECT_LT(position_of(rules, "QLabel"), position_of(rules, "QLabel#cost"));
}

TEST(WidgetSheets, PanelSheetHasTighterInputsAndTheRowCard) {
    // The panel sheet is later appended to the global one, so its plain selectors, such as
    // "QLineEdit", restate widget classes that the global sheet also styles, with smaller padding.
    const auto rules = parse_sheet(panel_qss());
    EXPECT_EQ(rule_of(rules, "QWidget#panel"), (Properties{{"background", BG_ELEV}}));
    EXPECT_EQ(rule_of(rules, "QFrame#row"),
              (Properties{{"background", PANEL},
                          {"border", "1px solid rgba(255, 255, 255, 0.06)"},
                          {"border-radius", "12px"}}));
    EXPECT_EQ(rule_of(rules, "QLineEdit")["padding"], "6px 10px");
    EXPECT_EQ(rule_of(rules, "QSpinBox")["padding"], "4px 8px");
    EXPECT_EQ(rule_of(rules, "QPushButton")["padding"], "7px 16px");
    // A hovered page button changes its border only; a danger button keeps the normal background.
    EXPECT_EQ(rule_of(rules, "QPushButton:hover"),
              (Properties{{"border", QStringLiteral("1px solid %1").arg(SELECT)}}));
    // rule_of fails when the rule is missing, so this cannot pass merely because the danger button
    // has no rule at all.
    EXPECT_FALSE(rule_of(rules, "QPushButton#danger").count("background"));
    EXPECT_EQ(rule_of(rules, "QSpinBox::up-button, QSpinBox::down-button")["background"], PANEL);
    EXPECT_EQ(rule_of(rules, "QTabBar::tab")["background"], PANEL);
}

// Qt reports a sheet it cannot parse only as a warning; catch those while widgets polish.
QStringList sheet_warnings;
// qInstallMessageHandler takes a plain function pointer, so there is no way to capture a local
// list; hence the shared one above. The message type is ignored and everything is stored, to be
// filtered at the end.
void collect_warnings(QtMsgType, const QMessageLogContext&, const QString& message) {
    sheet_warnings << message;
}

// Builds a window with one widget of many styled classes, paints it while messages are being
// collected, and then looks for complaints about style sheets.
TEST(WidgetSheets, QtParsesEverySheet) {
    sheet_warnings.clear();
    // The earlier handler is kept so that it can be put back. Until then messages go to the list
    // and are not printed.
    const auto previous = qInstallMessageHandler(collect_warnings);
    {
        // The inner block destroys the window before the handler is restored, so messages sent
        // during teardown are collected as well.
        QMainWindow window;
        window.setStyleSheet(menubar_qss());
        auto* page = new QWidget;
        // The two sheets are joined into one string, so an unclosed brace at the end of the global
        // sheet would also spoil the panel rules.
        page->setStyleSheet(global_qss() + panel_qss());
        auto* layout = new QVBoxLayout(page);
        auto* tile = new QFrame;
        tile->setObjectName("tile");
        tile->setStyleSheet(tile_qss());
        // Gives the tile sheet's label rules a widget to apply to; the tile owns the label.
        new QLabel("x", tile);
        auto* dashboard = new QWidget;
        dashboard->setObjectName("dashboard");
        dashboard->setStyleSheet(dashboard_qss());
        // None of these has an owner yet, apart from the label inside the tile. Adding them to the
        // layout makes them children of the page, and the window takes over the page, so all are
        // freed with the window.
        const QList<QWidget*> widgets = {
            new QLineEdit,      new QComboBox,    new QSpinBox,
            new QCheckBox("c"), new QPushButton,  new QTableWidget(2, 2),
            new QListWidget,    new QProgressBar, tile,
            dashboard};
        for (QWidget* widget : widgets)
            layout->addWidget(widget);
        window.setCentralWidget(page);
        // menuBar() and statusBar() create their widgets on first use, which brings those classes
        // under the window's sheet.
        window.menuBar()->addMenu("File");
        window.statusBar()->showMessage("ready");
        window.resize(400, 600);
        window.show();
        // Showing, processing events and grabbing make the widgets polish and paint, so sheets
        // that are parsed late are reached too.
        QApplication::processEvents();
        window.grab();
    }
    qInstallMessageHandler(previous);
    // Only messages that mention "style" count, whatever the case, so unrelated platform messages
    // do not fail the test.
    for (const QString& warning : sheet_warnings)
        EXPECT_FALSE(warning.contains("style", Qt::CaseInsensitive)) << warning.toStdString();
}

// Last: it themes the whole test application.
TEST(ApplyAppTheme, SetsFusionPaletteFontAndSheet) {
    // The cast relies on the test program having created a QApplication, not a plain
    // QCoreApplication.
    auto& app = *static_cast<QApplication*>(QCoreApplication::instance());
    apply_app_theme(app);
    EXPECT_EQ(app.styleSheet(), global_qss());
    // The sheet wraps the style; without it the base style shows.
    app.setStyleSheet(QString());
    EXPECT_STREQ(app.style()->metaObject()->className(), "QFusionStyle");
    // Put back because the label check at the end takes its 13px from this sheet.
    app.setStyleSheet(global_qss());
    // family() returns the requested name, not the font actually found, so this holds on machines
    // without Segoe UI.
    EXPECT_EQ(QApplication::font().family(), "Segoe UI");
    EXPECT_EQ(QApplication::font().pointSize(), 10);

    const QPalette palette = QApplication::palette();
    const std::pair<QPalette::ColorRole, const char*> roles[] = {
        {QPalette::Window, BG},
        {QPalette::WindowText, TEXT},
        {QPalette::Base, BG_ELEV},
        {QPalette::AlternateBase, SURFACE},
        {QPalette::Text, TEXT},
        {QPalette::Button, SURFACE_2},
        {QPalette::ButtonText, TEXT},
        {QPalette::Highlight, SELECT},
        {QPalette::HighlightedText, SELECT_INK},
        {QPalette::ToolTipBase, SURFACE_2},
        {QPalette::ToolTipText, TEXT},
        {QPalette::PlaceholderText, TEXT_FAINT},
    };
    // Tokens are turned into QColor first, so colours are compared by value and not by spelling.
    for (const auto& [role, token] : roles)
        EXPECT_EQ(palette.color(role), QColor(QLatin1String(token))) << token;

    // The universal rule gives 13px text to a label with no rule of its own.
    QLabel label("plain");
    // A label that was never shown has not had the sheet applied yet. Without polishing, it would
    // still carry the application font, which is set in points and has a pixelSize of -1.
    label.ensurePolished();
    EXPECT_EQ(label.font().pixelSize(), 13);
}

} // namespace
