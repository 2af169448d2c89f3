#pragma once

#include "hub/ui/model.h"

#include <QWidget>
#include <cstdint>
#include <unordered_map>
#include <vector>

class QLabel;
class QResizeEvent;

namespace zentavo::ui {

class FlowLayout;
class PcTile;

// The wall of PC tiles. Keeps one card per PC for as long as the PC is listed, so a refresh
// never rebuilds or moves a card; cards stand in the order in which their PCs first appeared.
class DashboardGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int MARGIN = 18;
    static constexpr int SPACING = 16;

    explicit DashboardGrid(QWidget* parent = nullptr);

    // Brings the wall into line with the states: new PCs get a card at the end, listed PCs
    // are updated in place, unlisted ones lose theirs.
    void set_tiles(const std::vector<TileState>& tiles);

    const std::unordered_map<std::int64_t, PcTile*>& tiles() const { return tiles_; }

signals:
    void tile_clicked(std::int64_t pc_id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _show_empty_state(bool shown);

    FlowLayout* layout_;
    QLabel* empty_state_;
    bool empty_state_shown_ = false;
    std::unordered_map<std::int64_t, PcTile*> tiles_;
};

} // namespace zentavo::ui
