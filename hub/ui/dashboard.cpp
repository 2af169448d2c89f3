#include "hub/ui/dashboard.h"

#include "hub/ui/flow_layout.h"
#include "hub/ui/theme.h"
#include "hub/ui/tile.h"

#include <QLabel>
#include <algorithm>
#include <unordered_set>

namespace zentavo::ui {

namespace {

// The flow layout never stretches an item, so the empty-state text asks for the wall's width
// to stay centred on it. Only the hint grows: the wall can still shrink.
class EmptyStateLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override {
        const QWidget* wall = parentWidget();
        if (!wall)
            return QLabel::sizeHint();
        const int width =
            std::max(minimumSizeHint().width(), wall->width() - 2 * DashboardGrid::MARGIN);
        return {width, heightForWidth(width)};
    }
};

} // namespace

DashboardGrid::DashboardGrid(QWidget* parent)
    : QWidget(parent)
    , layout_(new FlowLayout(this, MARGIN, SPACING))
    , empty_state_(
          new EmptyStateLabel(QStringLiteral("No PCs connected yet.\n\nInstall the ZentavoHQ Agent "
                                             "on a gaming PC and it will appear here "
                                             "automatically."),
                              this)) {
    setObjectName(QStringLiteral("dashboard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(theme::dashboard_qss());

    empty_state_->setObjectName(QStringLiteral("emptyState"));
    empty_state_->setAlignment(Qt::AlignCenter);
    empty_state_->setWordWrap(true);
    empty_state_->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; padding: 40px;")
                                    .arg(QLatin1String(theme::MUTED)));
    empty_state_->hide();
    _show_empty_state(true);
}

void DashboardGrid::set_tiles(const std::vector<TileState>& tiles) {
    std::unordered_set<std::int64_t> seen;
    seen.reserve(tiles.size());
    for (const TileState& state : tiles) {
        seen.insert(state.pc_id);
        PcTile*& tile = tiles_[state.pc_id];
        if (!tile) {
            tile = new PcTile(this);
            connect(tile, &PcTile::clicked, this, &DashboardGrid::tile_clicked);
            layout_->addWidget(tile);
        }
        tile->update_state(state);
    }

    if (seen.size() != tiles_.size()) {
        for (auto it = tiles_.begin(); it != tiles_.end();) {
            if (seen.count(it->first)) {
                ++it;
                continue;
            }
            PcTile* gone = it->second;
            it = tiles_.erase(it);
            layout_->removeWidget(gone);
            gone->hide();
            gone->deleteLater();
        }
    }
    _show_empty_state(tiles_.empty());
}

void DashboardGrid::resizeEvent(QResizeEvent* event) {
    empty_state_->updateGeometry(); // its size hint follows the wall's width
    QWidget::resizeEvent(event);
}

void DashboardGrid::_show_empty_state(bool shown) {
    if (shown == empty_state_shown_)
        return;
    empty_state_shown_ = shown;
    if (shown) {
        layout_->addWidget(empty_state_);
        empty_state_->show();
    } else {
        layout_->removeWidget(empty_state_);
        empty_state_->hide();
    }
}

} // namespace zentavo::ui
