#include "hub/ui/dashboard/dashboard_grid.h"

#include "hub/store/pc_order.h"
#include "hub/ui/dashboard/tile.h"
#include "hub/ui/shared/theme.h"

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
        const int width =
            std::max(minimumSizeHint().width(), wall->width() - 2 * DashboardGrid::MARGIN);
        return {width, heightForWidth(width)};
    }
};

// The store's one order of PCs, whatever order the states came in, so the wall reads the same
// after every restart.
bool stands_before(const viewmodel::TileState& a, const viewmodel::TileState& b) {
    return hub::listed_before({a.pc_number, a.name, a.pc_id}, {b.pc_number, b.name, b.pc_id});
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

void DashboardGrid::set_tiles(const std::vector<viewmodel::TileState>& tiles) {
    std::vector<int> shape_before;
    for (const Section& section : sections_)
        shape_before.push_back(section.count);
    states_ = tiles;
    _arrange();
    _show_empty_state(states_.empty());
    std::vector<int> shape;
    for (const Section& section : sections_)
        shape.push_back(section.count);
    if (shape != shape_before)
        updateGeometry(); // the wall's height follows the number of cards in each section
    _sync_cards();
}

void DashboardGrid::set_grouped(bool grouped) {
    if (grouped == grouped_)
        return;
    grouped_ = grouped;
    _arrange();
    updateGeometry();
    _sync_cards();
}

std::vector<QLabel*> DashboardGrid::headings() const {
    return headings_;
}

void DashboardGrid::_arrange() {
    if (grouped_) {
        std::stable_sort(states_.begin(), states_.end(),
                         [](const viewmodel::TileState& a, const viewmodel::TileState& b) {
                             if (a.group.empty() != b.group.empty())
                                 return b.group.empty();
                             const int by_group = hub::compare_ignoring_case(a.group, b.group);
                             if (by_group != 0)
                                 return by_group < 0;
                             if (a.group_id != b.group_id)
                                 return a.group_id < b.group_id;
                             return stands_before(a, b);
                         });
    } else {
        std::stable_sort(states_.begin(), states_.end(), stands_before);
    }
    place_of_.clear();
    for (std::size_t i = 0; i < states_.size(); ++i)
        place_of_[states_[i].pc_id] = int(i);

    sections_.clear();
    if (!grouped_) {
        sections_.push_back({QString(), 0, int(states_.size())});
    } else {
        for (int i = 0; i < int(states_.size()); ++i) {
            const viewmodel::TileState& state = states_[std::size_t(i)];
            if (i == 0 || state.group_id != states_[std::size_t(i - 1)].group_id) {
                const QString title = state.group.empty() ? QStringLiteral("No group")
                                                          : QString::fromStdString(state.group);
                sections_.push_back({title, i, 0});
            }
            ++sections_.back().count;
        }
    }

    const std::size_t wanted = grouped_ ? sections_.size() : 0;
    while (headings_.size() > wanted) {
        headings_.back()->deleteLater();
        headings_.back()->hide();
        headings_.pop_back();
    }
    while (headings_.size() < wanted) {
        auto* heading = new QLabel(this);
        heading->setObjectName(QStringLiteral("groupHeading"));
        heading->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: 700;")
                                   .arg(QLatin1String(theme::TEXT)));
        headings_.push_back(heading);
    }
    for (std::size_t s = 0; s < headings_.size(); ++s) {
        const Section& section = sections_[s];
        const QString text =
            QStringLiteral("%1  \u00b7  %2 %3")
                .arg(section.title)
                .arg(section.count)
                .arg(section.count == 1 ? QStringLiteral("PC") : QStringLiteral("PCs"));
        if (headings_[s]->text() != text)
            headings_[s]->setText(text);
    }
}

std::pair<std::vector<int>, int> DashboardGrid::_section_offsets(int columns) const {
    const int heading = grouped_ ? HEADING_HEIGHT : 0;
    std::vector<int> offsets;
    int top = 0; // where the next section's heading starts, counted below the top margin
    for (const Section& section : sections_) {
        offsets.push_back(top + heading);
        const int rows = (section.count + columns - 1) / columns;
        top += heading + rows * grid_.card.height() + std::max(0, rows - 1) * SPACING + SECTION_GAP;
    }
    return {offsets, top - SECTION_GAP + 2 * MARGIN};
}

bool DashboardGrid::hasHeightForWidth() const {
    return true;
}

int DashboardGrid::heightForWidth(int width) const {
    if (states_.empty())
        return QWidget::heightForWidth(width);
    return _section_offsets(grid_.columns(width)).second;
}

QSize DashboardGrid::sizeHint() const {
    if (states_.empty())
        return QWidget::sizeHint();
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

std::vector<std::pair<int, int>> DashboardGrid::_reach() const {
    QRect view = rect();
    if (const QWidget* holder = parentWidget())
        view &= QRect(-pos(), holder->size());
    const int beyond = std::max(view.height(), LEAST_REACH);
    const int columns = grid_.columns(width());
    const std::vector<int> offsets = _section_offsets(columns).first;
    std::vector<std::pair<int, int>> reach;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const Section& section = sections_[s];
        const auto [first, last] =
            grid_.cards_between(view.top() - beyond - offsets[s],
                                view.bottom() + 1 + beyond - offsets[s], section.count, columns);
        if (first < last)
            reach.emplace_back(section.first + first, section.first + last);
    }
    return reach;
}

void DashboardGrid::_sync_cards() {
    const std::vector<std::pair<int, int>> reach = _reach();
    const auto within_reach = [&reach](int place) {
        return std::any_of(reach.begin(), reach.end(), [place](const std::pair<int, int>& range) {
            return place >= range.first && place < range.second;
        });
    };
    std::vector<PcTile*> spare;
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        const auto place = place_of_.find(it->first);
        if (place != place_of_.end() && within_reach(place->second)) {
            ++it;
            continue;
        }
        spare.push_back(it->second);
        it = tiles_.erase(it);
    }

    const int columns = grid_.columns(width());
    const std::vector<int> offsets = _section_offsets(columns).first;
    std::size_t section = 0;
    for (const auto& [first, last] : reach) {
        for (int i = first; i < last; ++i) {
            while (i >= sections_[section].first + sections_[section].count)
                ++section;
            const viewmodel::TileState& state = states_[std::size_t(i)];
            PcTile*& card = tiles_[state.pc_id];
            if (!card && !spare.empty()) {
                card = spare.back();
                spare.pop_back();
            } else if (!card) {
                card = new PcTile(this);
                connect(card, &PcTile::clicked, this, &DashboardGrid::tile_clicked);
            }
            const QPoint at = grid_.rect_of(i - sections_[section].first, columns).topLeft() +
                              QPoint(0, offsets[section]);
            if (card->pos() != at)
                card->move(at);
            card->update_state(state);
            if (card->isHidden())
                card->show();
        }
    }

    for (PcTile* card : spare) {
        card->hide();
        card->deleteLater();
    }

    for (std::size_t s = 0; s < headings_.size(); ++s) {
        const QRect place(MARGIN, MARGIN + offsets[s] - HEADING_HEIGHT, width() - 2 * MARGIN,
                          HEADING_HEIGHT - 6);
        if (headings_[s]->geometry() != place)
            headings_[s]->setGeometry(place);
        if (headings_[s]->isHidden())
            headings_[s]->show();
    }
}

} // namespace zentavo::ui
