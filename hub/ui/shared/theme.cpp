#include "hub/ui/shared/theme.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QStringList>
#include <QStyleFactory>
#include <initializer_list>
#include <tuple>
#include <utility>

namespace zentavo::ui::theme {

namespace {

using Property = std::pair<const char*, QString>;

// Writes a style sheet rule by rule; the order of the calls is the order of the sheet.
class SheetWriter {
public:
    SheetWriter& rule(const QString& selector, const QList<Property>& properties) {
        text_ += selector + QStringLiteral(" {");
        for (const auto& [name, value] : properties)
            text_ += QStringLiteral(" %1: %2;").arg(QLatin1String(name), value);
        text_ += QStringLiteral(" }\n");
        return *this;
    }
    QString text() const { return text_; }

private:
    QString text_;
};

QString pixels(int size) {
    return QStringLiteral("%1px").arg(size);
}

QString solid(const char* color, int width = 1) {
    return QStringLiteral("%1px solid %2").arg(width).arg(QLatin1String(color));
}

// "A:suffix, B:suffix, ..." for a list of selectors.
QString each(std::initializer_list<const char*> selectors, const char* suffix = "") {
    QStringList parts;
    for (const char* selector : selectors)
        parts << QLatin1String(selector) + QLatin1String(suffix);
    return parts.join(QStringLiteral(", "));
}

// The six input widget classes share their base and focus rules.
const std::initializer_list<const char*> INPUTS = {"QLineEdit",     "QComboBox",      "QSpinBox",
                                                   "QDateTimeEdit", "QPlainTextEdit", "QTextEdit"};

const char* const DANGER_EDGE = "rgba(255, 107, 107, 0.35)";
const char* const DANGER_WASH = "rgba(255, 107, 107, 0.10)";
const char* const ROW_EDGE = "rgba(255, 255, 255, 0.06)";

// Qt's style sheets draw no border triangles (a zero-sized box with coloured borders shows as a
// block or a bar), so arrows are images: a triangle in one of the theme's text colours, with a
// double-size copy for high-density screens.
QList<Property> arrow(const char* direction, const char* tone) {
    return {{"image", QStringLiteral("url(:/theme/arrow-%1-%2.png)")
                          .arg(QLatin1String(direction), QLatin1String(tone))},
            {"width", pixels(ARROW_WIDTH_PX)},
            {"height", pixels(ARROW_HEIGHT_PX)}};
}

// The buttons sit inside the input's rounded frame: their outer corners follow it, a pixel in.
void spin_button_insides(SheetWriter& sheet) {
    sheet
        .rule("QSpinBox::up-button",
              {{"margin", "1px 1px 0 0"}, {"border-top-right-radius", "7px"}})
        .rule("QSpinBox::down-button",
              {{"margin", "0 1px 1px 0"}, {"border-bottom-right-radius", "7px"}})
        .rule("QSpinBox::up-arrow", arrow("up", "text"))
        .rule("QSpinBox::down-arrow", arrow("down", "text"))
        .rule("QSpinBox::up-arrow:disabled", arrow("up", "faint"))
        .rule("QSpinBox::down-arrow:disabled", arrow("down", "faint"));
}

} // namespace

QString status_color(std::string_view status) {
    for (const auto& entry : STATUS_COLORS) {
        if (entry.status == status)
            return QString::fromLatin1(entry.color.data(), qsizetype(entry.color.size()));
    }
    return QString::fromLatin1(MUTED);
}

void apply_app_theme(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QPalette palette;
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
    for (const auto& [role, token] : roles)
        palette.setColor(role, QColor(QLatin1String(token)));
    QApplication::setPalette(palette);

    QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 10));
    app.setStyleSheet(global_qss());
}

QString global_qss() {
    SheetWriter sheet;
    sheet.rule("*", {{"font-family", FONT_FAMILY}, {"font-size", "13px"}, {"color", TEXT}})
        .rule("QWidget", {{"background", "transparent"}})
        .rule("QMainWindow, QDialog", {{"background", BG}})
        .rule("QToolTip", {{"background", SURFACE_2},
                           {"color", TEXT},
                           {"border", solid(BORDER_STRONG)},
                           {"border-radius", "6px"},
                           {"padding", "5px 9px"}});

    sheet
        .rule("QMenuBar",
              {{"background", BG_ELEV}, {"color", TEXT}, {"border-bottom", solid(BORDER)}})
        .rule("QMenuBar::item",
              {{"background", "transparent"}, {"padding", "7px 13px"}, {"border-radius", "6px"}})
        .rule("QMenuBar::item:selected", {{"background", SURFACE_2}, {"color", SELECT}})
        .rule("QMenu", {{"background", BG_ELEV},
                        {"color", TEXT},
                        {"border", solid(BORDER_STRONG)},
                        {"padding", "5px"}})
        .rule("QMenu::item", {{"padding", "7px 24px"}, {"border-radius", "6px"}})
        .rule("QMenu::item:selected", {{"background", SELECT}, {"color", SELECT_INK}})
        .rule("QMenu::separator",
              {{"height", "1px"}, {"background", BORDER}, {"margin", "5px 8px"}});

    sheet
        .rule("QToolBar", {{"background", BG_ELEV},
                           {"border", "none"},
                           {"border-bottom", solid(BORDER)},
                           {"padding", "6px 8px"},
                           {"spacing", "4px"}})
        .rule("QToolButton", {{"background", "transparent"},
                              {"border", "1px solid transparent"},
                              {"border-radius", "8px"},
                              {"padding", "7px 13px"},
                              {"color", TEXT},
                              {"font-weight", "600"}})
        .rule("QToolButton:hover", {{"background", SURFACE_2}, {"border-color", BORDER}})
        .rule("QToolButton:pressed", {{"background", SURFACE_3}})
        .rule("QToolButton:disabled", {{"color", TEXT_FAINT}});

    sheet
        .rule("QListWidget#Sidebar", {{"background", BG_ELEV},
                                      {"border", "none"},
                                      {"border-right", solid(BORDER)},
                                      {"padding", "10px 8px"},
                                      {"outline", "0"}})
        .rule("QListWidget#Sidebar::item", {{"padding", "11px 14px"},
                                            {"border-radius", "9px"},
                                            {"margin", "2px 0"},
                                            {"color", MUTED}})
        .rule("QListWidget#Sidebar::item:selected",
              {{"background", SELECT}, {"color", SELECT_INK}, {"font-weight", "700"}})
        .rule("QListWidget#Sidebar::item:hover:!selected",
              {{"background", SURFACE_2}, {"color", TEXT}});

    sheet
        .rule("QPushButton", {{"background", SURFACE_2},
                              {"color", TEXT},
                              {"border", solid(BORDER_STRONG)},
                              {"border-radius", "8px"},
                              {"padding", "8px 16px"},
                              {"font-weight", "600"}})
        .rule("QPushButton:hover", {{"background", SURFACE_3}, {"border-color", SELECT}})
        .rule("QPushButton:pressed", {{"background", SURFACE}})
        .rule("QPushButton:disabled",
              {{"color", TEXT_FAINT}, {"background", SURFACE}, {"border-color", BORDER}})
        .rule(each({"QPushButton#primary", "QPushButton#Primary"}),
              {{"background", SELECT}, {"color", SELECT_INK}, {"border", "none"}})
        .rule(each({"QPushButton#primary", "QPushButton#Primary"}, ":hover"),
              {{"background", SELECT_HOVER}})
        .rule(each({"QPushButton#danger", "QPushButton#Danger"}),
              {{"background", SURFACE_2}, {"color", DANGER}, {"border", solid(DANGER_EDGE)}})
        .rule(each({"QPushButton#danger", "QPushButton#Danger"}, ":hover"),
              {{"border-color", DANGER}, {"background", DANGER_WASH}})
        .rule(each({"QPushButton#ghost", "QPushButton#Ghost"}),
              {{"background", "transparent"}, {"border", solid(BORDER)}})
        .rule(each({"QPushButton#ghost", "QPushButton#Ghost"}, ":hover"),
              {{"border-color", SELECT}, {"color", SELECT}});

    sheet
        .rule(each(INPUTS), {{"background", SURFACE_2},
                             {"color", TEXT},
                             {"border", solid(BORDER_STRONG)},
                             {"border-radius", "8px"},
                             {"padding", "7px 10px"},
                             {"selection-background-color", SELECT},
                             {"selection-color", SELECT_INK}})
        .rule(each(INPUTS, ":focus"), {{"border", solid(SELECT)}})
        .rule(each({"QLineEdit", "QComboBox", "QSpinBox"}, ":disabled"), {{"color", TEXT_FAINT}})
        .rule("QComboBox::drop-down", {{"border", "none"}, {"width", "24px"}})
        .rule("QComboBox::down-arrow", arrow("down", "muted"))
        .rule("QComboBox::down-arrow:hover", arrow("down", "text"))
        .rule("QComboBox::down-arrow:disabled", arrow("down", "faint"))
        .rule("QComboBox QAbstractItemView", {{"background", SURFACE_2},
                                              {"color", TEXT},
                                              {"border", solid(BORDER_STRONG)},
                                              {"selection-background-color", SELECT},
                                              {"selection-color", SELECT_INK},
                                              {"outline", "0"}})
        .rule(each({"QSpinBox::up-button", "QSpinBox::down-button"}),
              {{"background", SURFACE}, {"border", "none"}, {"width", "16px"}})
        .rule(each({"QSpinBox::up-button", "QSpinBox::down-button"}, ":hover"),
              {{"background", SELECT}});
    spin_button_insides(sheet);

    sheet.rule("QCheckBox", {{"spacing", "8px"}, {"background", "transparent"}, {"color", TEXT}})
        .rule("QCheckBox::indicator", {{"width", "18px"},
                                       {"height", "18px"},
                                       {"border-radius", "5px"},
                                       {"border", solid(BORDER_STRONG)},
                                       {"background", SURFACE_2}})
        .rule("QCheckBox::indicator:checked", {{"background", SELECT}, {"border-color", SELECT}});

    sheet
        .rule("QTableView", {{"background", BG_ELEV},
                             {"alternate-background-color", SURFACE},
                             {"border", "none"},
                             {"gridline-color", "transparent"},
                             {"selection-background-color", SELECT},
                             {"selection-color", SELECT_INK},
                             {"outline", "0"}})
        .rule("QTableView::item", {{"padding", "6px 8px"}, {"border", "none"}})
        .rule("QHeaderView::section", {{"background", BG_ELEV},
                                       {"color", MUTED},
                                       {"padding", "8px 10px"},
                                       {"border", "none"},
                                       {"border-bottom", solid(BORDER)},
                                       {"font-weight", "600"}})
        .rule("QTableCornerButton::section", {{"background", BG_ELEV}, {"border", "none"}});

    sheet
        .rule("QTabWidget::pane",
              {{"border", solid(BORDER)}, {"background", BG_ELEV}, {"border-radius", "8px"}})
        .rule("QTabBar::tab", {{"background", SURFACE},
                               {"color", MUTED},
                               {"padding", "8px 16px"},
                               {"margin-right", "2px"},
                               {"border-top-left-radius", "8px"},
                               {"border-top-right-radius", "8px"}})
        .rule("QTabBar::tab:selected", {{"background", SURFACE_2}, {"color", SELECT}});

    sheet
        .rule("QStatusBar",
              {{"background", BG_ELEV}, {"border-top", solid(BORDER)}, {"color", MUTED}})
        .rule("QStatusBar::item", {{"border", "none"}})
        .rule("QProgressBar", {{"background", SURFACE_2},
                               {"border", "none"},
                               {"border-radius", "5px"},
                               {"height", "8px"},
                               {"text-align", "center"},
                               {"color", TEXT}})
        .rule("QProgressBar::chunk", {{"background", SELECT}, {"border-radius", "5px"}});

    sheet.rule("QSplitter::handle", {{"background", BORDER}})
        .rule("QSplitter::handle:horizontal", {{"width", "1px"}})
        .rule("QSplitter::handle:vertical", {{"height", "1px"}});
    for (const auto& [orientation, across, along] :
         {std::tuple{"vertical", "width", "min-height"},
          std::tuple{"horizontal", "height", "min-width"}}) {
        const QString bar = QStringLiteral("QScrollBar:%1").arg(QLatin1String(orientation));
        const QString handle =
            QStringLiteral("QScrollBar::handle:%1").arg(QLatin1String(orientation));
        sheet.rule(bar, {{"background", "transparent"}, {across, "12px"}, {"margin", "2px"}})
            .rule(handle,
                  {{"background", BORDER_STRONG}, {"border-radius", "6px"}, {along, "30px"}})
            .rule(handle + QStringLiteral(":hover"), {{"background", MUTED}});
    }
    sheet.rule("QScrollBar::add-line, QScrollBar::sub-line", {{"width", "0"}, {"height", "0"}})
        .rule("QScrollBar::add-page, QScrollBar::sub-page", {{"background", "transparent"}});
    return sheet.text();
}

QString dashboard_qss() {
    return SheetWriter().rule("QWidget#dashboard", {{"background", BG}}).text();
}

QString menubar_qss() {
    return SheetWriter().rule("QMainWindow", {{"background", BG}}).text();
}

QString tile_qss() {
    return SheetWriter()
        .rule("QFrame#tile",
              {{"background", PANEL}, {"border", solid(BORDER)}, {"border-radius", "16px"}})
        .rule("QFrame#tile:hover", {{"border", solid(SELECT)}, {"background", SURFACE_2}})
        .rule("QLabel", {{"color", TEXT}, {"background", "transparent"}})
        .rule("QLabel#number", {{"font-size", pixels(TILE_TITLE_PX)}, {"font-weight", "700"}})
        .rule("QLabel#time", {{"font-family", MONO_FAMILY},
                              {"font-size", pixels(TILE_TIME_PX)},
                              {"font-weight", "700"}})
        .rule("QLabel#cost",
              {{"font-size", pixels(TILE_COST_PX)}, {"font-weight", "600"}, {"color", TEXT}})
        .rule("QLabel#caption", {{"font-size", pixels(TILE_CAPTION_PX)}, {"color", MUTED}})
        .text();
}

QString panel_qss() {
    SheetWriter sheet;
    sheet.rule("QWidget#panel", {{"background", BG_ELEV}})
        .rule("QDialog", {{"background", BG_ELEV}})
        .rule("QLabel", {{"color", TEXT}, {"background", "transparent"}, {"font-size", "13px"}})
        .rule("QLineEdit", {{"background", SURFACE_2},
                            {"color", TEXT},
                            {"border", solid(BORDER_STRONG)},
                            {"border-radius", "8px"},
                            {"padding", "6px 10px"},
                            {"min-height", "18px"},
                            {"selection-background-color", SELECT}})
        .rule("QLineEdit:focus", {{"border", solid(SELECT)}})
        .rule("QCheckBox", {{"color", TEXT}, {"spacing", "8px"}, {"background", "transparent"}})
        .rule("QPushButton", {{"background", SURFACE_2},
                              {"color", TEXT},
                              {"border", solid(BORDER_STRONG)},
                              {"border-radius", "8px"},
                              {"padding", "7px 16px"},
                              {"font-weight", "600"}})
        .rule("QPushButton:hover", {{"border", solid(SELECT)}})
        .rule("QPushButton#primary",
              {{"background", SELECT}, {"color", SELECT_INK}, {"border", "none"}})
        .rule("QPushButton#primary:hover", {{"background", SELECT_HOVER}})
        .rule("QPushButton#danger", {{"color", DANGER}, {"border", solid(DANGER_EDGE)}})
        .rule("QPushButton#danger:hover", {{"border", solid(DANGER)}})
        .rule("QFrame#row",
              {{"background", PANEL}, {"border", solid(ROW_EDGE)}, {"border-radius", "12px"}})
        .rule("QTabWidget", {{"background", BG_ELEV}})
        .rule("QTabWidget::pane", {{"border", solid(BORDER)}, {"background", BG_ELEV}})
        .rule("QTabBar", {{"background", BG_ELEV}})
        .rule("QTabBar::tab", {{"background", PANEL},
                               {"color", MUTED},
                               {"padding", "8px 16px"},
                               {"margin-right", "2px"},
                               {"border-top-left-radius", "8px"},
                               {"border-top-right-radius", "8px"}})
        .rule("QTabBar::tab:selected", {{"background", SURFACE_2}, {"color", SELECT}})
        .rule("QComboBox", {{"background", SURFACE_2},
                            {"color", TEXT},
                            {"border", solid(BORDER_STRONG)},
                            {"border-radius", "8px"},
                            {"padding", "6px 10px"},
                            {"min-height", "18px"}})
        .rule("QComboBox QAbstractItemView", {{"background", SURFACE_2},
                                              {"color", TEXT},
                                              {"selection-background-color", SELECT},
                                              {"selection-color", SELECT_INK}})
        .rule("QSpinBox", {{"background", SURFACE_2},
                           {"color", TEXT},
                           {"border", solid(BORDER_STRONG)},
                           {"border-radius", "8px"},
                           {"padding", "4px 8px"},
                           {"min-height", "18px"}})
        .rule("QSpinBox:focus", {{"border", solid(SELECT)}})
        .rule(each({"QSpinBox::up-button", "QSpinBox::down-button"}),
              {{"background", PANEL}, {"border", "none"}, {"width", "16px"}})
        .rule(each({"QSpinBox::up-button", "QSpinBox::down-button"}, ":hover"),
              {{"background", SELECT}});
    spin_button_insides(sheet);
    sheet
        .rule("QCheckBox::indicator", {{"width", "18px"},
                                       {"height", "18px"},
                                       {"border-radius", "5px"},
                                       {"border", solid(BORDER_STRONG)},
                                       {"background", SURFACE_2}})
        .rule("QCheckBox::indicator:checked", {{"background", SELECT}, {"border", solid(SELECT)}});
    return sheet.text();
}

} // namespace zentavo::ui::theme
