#pragma once

#include <QString>
#include <array>
#include <string_view>

class QApplication;

// The console's one dark theme: colour tokens, fonts and the style sheets built from them.
// Widget code names colours only through these tokens.
namespace zentavo::ui::theme {

inline constexpr const char* BG = "#080A10";
inline constexpr const char* BG_ELEV = "#0F1420";
inline constexpr const char* PANEL = "#131722";
inline constexpr const char* SURFACE = PANEL;
inline constexpr const char* SURFACE_2 = "#1A2030";
inline constexpr const char* SURFACE_3 = "#222A38";
// The two border tokens carry an alpha, so only style sheets can use them (not QColor).
inline constexpr const char* BORDER = "rgba(255, 255, 255, 0.09)";
inline constexpr const char* BORDER_STRONG = "rgba(255, 255, 255, 0.16)";
inline constexpr const char* TEXT = "#E9ECF4";
inline constexpr const char* MUTED = "#8A93A6";
inline constexpr const char* TEXT_DIM = MUTED;
inline constexpr const char* TEXT_FAINT = "#5A6376";
inline constexpr const char* ACCENT = "#2FE6C8";
inline constexpr const char* ACCENT_HOVER = "#4FF0DC";
inline constexpr const char* ACCENT_INK = "#04120F";
inline constexpr const char* SELECT = "#3D8BFF";
inline constexpr const char* SELECT_HOVER = "#5A9BFF";
inline constexpr const char* SELECT_INK = "#FFFFFF";
inline constexpr const char* WARNING = "#FFB33E";
inline constexpr const char* AMBER = WARNING;
inline constexpr const char* DANGER = "#FF6B6B";
inline constexpr const char* GOOD = "#34C77E";
// A tile that could not be priced: unlike every status colour, so that it is never read as one.
inline constexpr const char* FAULT = "#C77DFF";

struct StatusColor {
    std::string_view status;
    std::string_view color;
};

// Tile status word to its colour; "offline" is the one colour without a token of its own.
inline constexpr std::array<StatusColor, 5> STATUS_COLORS{{
    {"active", SELECT},
    {"warning", "#FFB33E"},
    {"locked", "#FF6B6B"},
    {"idle", "#8A93A6"},
    {"offline", "#4A5163"},
}};

// The colour STATUS_COLORS gives a status, or MUTED for a status it does not list.
QString status_color(std::string_view status);

// Text sizes on a PC tile, in pixels; its figures may shrink below them to fit the card.
inline constexpr int TILE_TITLE_PX = 14;
inline constexpr int TILE_TIME_PX = 30;
inline constexpr int TILE_COST_PX = 13;
inline constexpr int TILE_CAPTION_PX = 11;

// The drawn size of the spin-box and drop-down arrows (images in the resources under /theme).
inline constexpr int ARROW_WIDTH_PX = 10;
inline constexpr int ARROW_HEIGHT_PX = 6;

inline constexpr const char* FONT_FAMILY = "'Segoe UI', 'Inter', system-ui, sans-serif";
inline constexpr const char* MONO_FAMILY = "'Consolas', 'Menlo', monospace";

// Fusion style, the dark palette, Segoe UI 10 pt and global_qss; once, before any widget exists.
void apply_app_theme(QApplication& app);

QString global_qss();
QString dashboard_qss();
QString menubar_qss();
QString tile_qss();
QString panel_qss();

} // namespace zentavo::ui::theme
