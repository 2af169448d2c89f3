#include "hub/ui/dashboard.h"

#include "hub/ui/theme.h"
#include "hub/ui/tile.h"

#include <QLabel>
#include <algorithm>

namespace zentavo::ui {

namespace {

// However short the view, cards this far beyond it have widgets too, so a wall that is not
// laid out yet (or is scrolled quickly) still has the cards around its top.
constexpr int LEAST_REACH = 1200;

// The flow layout never stretches an item, so the empty-state text asks for the wall's width
// to stay centred on it. Only the hint grows: the wall can still shrink.
class EmptyStateLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override {
        const QWidget* wall = parentWidget();
        if (!wall)
            return QLabel::sizeHint();
        // A wall 1000 wide gives 1000 - 2 * 18 = 964; a very narrow one falls back to the label's
        // own minimum. The height is then that of the text wrapped at this width.
        const int width =
            std::max(minimumSizeHint().width(), wall->width() - 2 * DashboardGrid::MARGIN);
        return {width, heightForWidth(width)};
    }
};

bool has_name(const TileState& state) {
    return state.name && !state.name->empty();
}

// Numbered PCs by number, then the others; within each, named ones by name before unnamed
// ones, and the id last, so the wall reads the same after every restart.
bool stands_before(const TileState& a, const TileState& b) {
    if (a.pc_number.has_value() != b.pc_number.has_value())
        return a.pc_number.has_value();
    if (a.pc_number != b.pc_number)
        return *a.pc_number < *b.pc_number;
    if (has_name(a) != has_name(b))
        return has_name(a);
    if (has_name(a)) {
        const int by_name = QString::fromStdString(*a.name).compare(QString::fromStdString(*b.name),
                                                                    Qt::CaseInsensitive);
        if (by_name != 0)
            return by_name < 0;
    }
    return a.pc_id < b.pc_id;
}

} // namespace

DashboardGrid::DashboardGrid(QWidget* parent)
    : QWidget(parent)
    , layout_(new FlowLayout(this, MARGIN, SPACING))
    , grid_{.card = {PcTile::WIDTH, PcTile::HEIGHT}, .margin = MARGIN, .spacing = SPACING}
    , empty_state_(
          new EmptyStateLabel(QStringLiteral("No PCs connected yet.\n\nInstall the ZentavoHQ Agent "
                                             "on a gaming PC and it will appear here "
                                             "automatically."),
                              this)) {
    setObjectName(QStringLiteral("dashboard"));
    // A plain QWidget subclass does not paint a style sheet's background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(theme::dashboard_qss());

    empty_state_->setObjectName(QStringLiteral("emptyState"));
    empty_state_->setAlignment(Qt::AlignCenter);
    empty_state_->setWordWrap(true);
    empty_state_->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; padding: 40px;")
                                    .arg(QLatin1String(theme::MUTED)));
    // empty_state_shown_ starts as false, so the call that follows is not taken for a repeat and
    // does put the text into the layout.
    empty_state_->hide();
    _show_empty_state(true);
}

void DashboardGrid::set_tiles(const std::vector<TileState>& tiles) {
    const std::size_t before = states_.size();
    states_ = tiles;
    std::stable_sort(states_.begin(), states_.end(), stands_before);
    place_of_.clear();
    for (std::size_t i = 0; i < states_.size(); ++i)
        place_of_[states_[i].pc_id] = int(i);

    _show_empty_state(states_.empty());
    if (states_.size() != before)
        updateGeometry(); // the wall's height follows the number of cards
    _sync_cards();
}

bool DashboardGrid::hasHeightForWidth() const {
    return true;
}

int DashboardGrid::heightForWidth(int width) const {
    if (states_.empty())
        return QWidget::heightForWidth(width);
    return grid_.height(int(states_.size()), grid_.columns(width));
}

QSize DashboardGrid::sizeHint() const {
    if (states_.empty())
        return QWidget::sizeHint();
    // One card with its margins is the least the wall can work with; its real height follows from
    // heightForWidth().
    return grid_.card + QSize(2 * MARGIN, 2 * MARGIN);
}

QSize DashboardGrid::minimumSizeHint() const {
    if (states_.empty())
        return QWidget::minimumSizeHint();
    return sizeHint();
}

void DashboardGrid::resizeEvent(QResizeEvent* event) {
    empty_state_->updateGeometry(); // its size hint follows the wall's width
    QWidget::resizeEvent(event);
    _sync_cards();
}

void DashboardGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A hidden scroll area does not hear that the wall's height changed: tell it on return.
    updateGeometry();
}

void DashboardGrid::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    _sync_cards(); // a scroll area scrolls by moving the wall
}

void DashboardGrid::_show_empty_state(bool shown) {
    // Without this check, repeated refreshes of an empty wall would add the same label to the
    // layout again and again.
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

std::pair<int, int> DashboardGrid::_reach() const {
    QRect view = rect();
    if (const QWidget* holder = parentWidget())
        view &= QRect(-pos(), holder->size());
    const int beyond = std::max(view.height(), LEAST_REACH);
    return grid_.cards_between(view.top() - beyond, view.bottom() + 1 + beyond, int(states_.size()),
                               grid_.columns(width()));
}

void DashboardGrid::_sync_cards() {
    const auto [first, last] = _reach();
    std::vector<PcTile*> spare;
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        const auto place = place_of_.find(it->first);
        if (place != place_of_.end() && place->second >= first && place->second < last) {
            ++it;
            continue;
        }
        spare.push_back(it->second);
        it = tiles_.erase(it);
    }

    const int columns = grid_.columns(width());
    for (int i = first; i < last; ++i) {
        const TileState& state = states_[std::size_t(i)];
        PcTile*& card = tiles_[state.pc_id];
        if (!card && !spare.empty()) {
            card = spare.back();
            spare.pop_back();
        } else if (!card) {
            card = new PcTile(this);
            connect(card, &PcTile::clicked, this, &DashboardGrid::tile_clicked);
        }
        const QPoint at = grid_.rect_of(i, columns).topLeft();
        if (card->pos() != at)
            card->move(at);
        card->update_state(state);
        if (card->isHidden())
            card->show();
    }

    for (PcTile* card : spare) {
        card->hide();
        card->deleteLater();
    }
}

} // namespace zentavo::ui
