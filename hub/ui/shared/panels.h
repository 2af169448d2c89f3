#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class QFrame;
class QScrollArea;
class QVBoxLayout;

namespace zentavo::ui {
class HubGui;
class ReportsPanel;
class SettingsPanel;
} // namespace zentavo::ui

// Pieces the console's pages share: their common look, the scrolling list of record rows, and
// the modal boxes they show (replaceable, so that tests never wait for a click).
namespace zentavo::ui {

// Makes a widget one of the console's pages: object name "panel", a painted background and the
// page sheet.
void style_as_page(QWidget& page);

// Makes a widget one of the console's pages (style_as_page) and gives it the column that the list
// and form pages lay out in: margins of 16 all round, 10 between items.
QVBoxLayout* new_page_column(QWidget& page);

// A frameless scroll area that resizes its content to fit, and the content's column. The
// content paints the page background through the page sheet it inherits.
struct ScrollingColumn {
    QScrollArea* area;
    QVBoxLayout* column;
};
ScrollingColumn new_scrolling_column();

// One line of a list page: a frame named "row" that the page sheet draws as a card.
QFrame* new_row_frame();

// A titled card of a form page (settings, the PCs page's editors): a rounded panel with the
// title in small capitals at the top of its column.
struct SectionCard {
    QFrame* frame;
    QVBoxLayout* column;
};
SectionCard new_section_card(const QString& title);

// The modal boxes a page shows. Each member may be replaced; the defaults are Qt's boxes.
struct Prompts {
    // A question with Yes and No; true only for Yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> ask;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> inform;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;
    // A save-file dialog; empty text when the operator cancels.
    std::function<QString(QWidget* parent, const QString& caption, const QString& suggested,
                          const QString& filter)>
        save_path;

    static Prompts qt_boxes();
};

// The rows of a list page, keyed by record id, kept at the top of a frameless scroll area.
// Replacing them happens behind one repaint, so a page rebuilt every second does not flicker.
class RowList : public QWidget {
    Q_OBJECT

public:
    static constexpr int SPACING = 10;

    explicit RowList(QWidget* parent = nullptr);

    // Throws every row away and shows the given ones, in order.
    void replace(const std::vector<std::pair<std::int64_t, QFrame*>>& rows);

    const std::map<std::int64_t, QFrame*>& rows() const { return rows_; }
    // The rows' widgets in the order shown.
    std::vector<QFrame*> shown() const;

private:
    QVBoxLayout* list_;
    QWidget* content_;
    std::map<std::int64_t, QFrame*> rows_;
};

// --- What the start-up connects the pages' signals to ---

// Runs a command of the operator's click at once. When it throws (the store cannot be written, a
// value is refused), a warning box on `page` titled `title` gives the reason and the console
// carries on: an exception must never leave a slot. False then.
bool run_or_warn(const Prompts& prompts, QWidget* page, const QString& title,
                 const std::function<void()>& command);

// The settings page's save: stores the page's values and new password through the gui, then
// shows the page what the store now holds and clears the password box. When the store refuses,
// the page is told why and keeps the operator's edits.
void _on_saved(HubGui& gui, SettingsPanel& page);

// Loads the report of [start, end) through the gui and shows its figures. A load that fails is
// reported in a box with the reason and leaves the page and the last loaded report as they were.
void _on_range(HubGui& gui, ReportsPanel& page, double start, double end);

enum class ReportFile { csv, pdf };

// Asks for a file in a save dialog, suggesting the brand and the report's days as its name, and
// writes the last loaded report to it; the page then says where it saved. Without a loaded
// report the operator is told to load one instead; a file that cannot be written is reported in
// a box with the reason. The page's prompts show the dialog and the boxes.
void export_report(HubGui& gui, ReportsPanel& page, ReportFile file);

// Connects the reports page's two export signals to export_report.
void connect_report_exports(HubGui& gui, ReportsPanel& page);

} // namespace zentavo::ui
