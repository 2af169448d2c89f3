#pragma once

#include "hub/ui/shared/flow_layout.h"
#include "hub/viewmodel/model.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class QLabel;
class QMoveEvent;
class QResizeEvent;
class QShowEvent;

namespace zentavo::ui {

class PcTile;

// The wall of PC tiles, in one order whatever order the PCs came in: by number, then by name,
// unnumbered PCs after the numbered ones. A card moves only when a PC is added, dropped,
// renumbered or renamed; a refresh never moves one. Only the stretch of the wall in view, and a
// screen above and below it, has card widgets: a zone of thousands of PCs costs what its
// visible cards cost, and cards scrolled out of reach are handed to PCs scrolled in.
class DashboardGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int MARGIN = 18;
    static constexpr int SPACING = 16;

    explicit DashboardGrid(QWidget* parent = nullptr);

    static constexpr int HEADING_HEIGHT = 30; // a group's heading above its cards
    static constexpr int SECTION_GAP = 22;    // between one group's cards and the next heading

    // Brings the wall into line with the states: new PCs take their place in the order,
    // listed PCs are updated, unlisted ones lose theirs.
    void set_tiles(const std::vector<viewmodel::TileState>& tiles);
    // Grouped, the wall shows one section per PC group under a heading with the group's name
    // (groups by name, the PCs in none last under "No group"), each in the wall's order.
    void set_grouped(bool grouped);
    bool grouped() const { return grouped_; }
    // The group headings shown, top to bottom; none while the wall is not grouped.
    std::vector<QLabel*> headings() const;

    // The cards that have a widget now, by PC id: every PC in or near the view.
    const std::unordered_map<std::int64_t, PcTile*>& tiles() const { return tiles_; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void tile_clicked(std::int64_t pc_id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // A run of states_ shown together: the whole wall, or one group under its heading.
    struct Section {
        QString title; // empty for the ungrouped wall, which has no heading
        int first = 0;
        int count = 0;
    };

    void _show_empty_state(bool shown);
    // Orders states_, splits it into sections and matches the headings to them.
    void _arrange();
    // The offset from the wall's top that each section's cards are placed from, as if each
    // section were a wall of its own, and the wall's height; for a wall of that many columns.
    std::pair<std::vector<int>, int> _section_offsets(int columns) const;
    // The PCs whose cards have widgets: those between a screen above and a screen below the
    // part of the wall that its parent shows, as ranges of places.
    std::vector<std::pair<int, int>> _reach() const;
    // Gives every PC within reach a card at its place and takes the others' cards back; puts
    // the headings above their sections.
    void _sync_cards();

    FlowLayout* layout_; // holds only the empty-state text; cards are placed by `grid_`
    CardGrid grid_;
    QLabel* empty_state_;
    bool empty_state_shown_ = false;
    bool grouped_ = false;
    std::vector<Section> sections_;
    std::vector<QLabel*> headings_;                  // one per section while grouped
    std::vector<viewmodel::TileState> states_;       // in wall order
    std::unordered_map<std::int64_t, int> place_of_; // PC id -> index in `states_`
    std::unordered_map<std::int64_t, PcTile*> tiles_;
};

} // namespace zentavo::ui
