#include "hub/ui/shared/flow_layout.h"

#include <algorithm>
#include <cmath>

namespace zentavo::ui {

FlowLayout::FlowLayout(QWidget* parent, int margin, int spacing)
    : QLayout(parent) {
    if (parent)
        setContentsMargins(margin, margin, margin, margin);
    setSpacing(spacing);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int FlowLayout::count() const {
    return int(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size())
        return nullptr;
    return items_.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    return _place(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    _place(rect, false);
}

QSize FlowLayout::sizeHint() const {
    return minimumSize();
}

QSize FlowLayout::minimumSize() const {
    QSize size(0, 0);
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

int FlowLayout::_place(const QRect& rect, bool dry_run) const {
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    const int gap = spacing();
    int x = area.x();
    int y = area.y();
    int row_height = 0;
    for (QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        int next_x = x + hint.width() + gap;
        // The first item of a row never wraps, however wide it is.
        if (x + hint.width() > area.right() && row_height > 0) {
            x = area.x();
            y += row_height + gap;
            next_x = x + hint.width() + gap;
            row_height = 0;
        }
        if (!dry_run)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = next_x;
        row_height = std::max(row_height, hint.height());
    }
    return y + row_height - rect.y() + margins.bottom();
}

int CardGrid::columns(int width) const {
    // Card k fits when margin + k * (card + spacing) + card stays inside the area's last pixel.
    const int room = width - 2 * margin - 1 - card.width();
    return room < 0 ? 1 : room / (card.width() + spacing) + 1;
}

int CardGrid::height(int count, int columns) const {
    const int rows = (count + columns - 1) / columns;
    return 2 * margin + rows * card.height() + (rows - 1) * spacing;
}

QRect CardGrid::rect_of(int index, int columns) const {
    return {QPoint(margin + index % columns * (card.width() + spacing),
                   margin + index / columns * (card.height() + spacing)),
            card};
}

std::pair<int, int> CardGrid::cards_between(int top, int bottom, int count, int columns) const {
    const double pitch = card.height() + spacing;
    // Row r spans [margin + r * pitch, margin + r * pitch + card height).
    const int first_row = std::max(0, int(std::floor((top - margin - card.height()) / pitch)) + 1);
    const int end_row = std::max(0, int(std::ceil((bottom - margin) / pitch)));
    const int last = std::clamp(end_row * columns, 0, count);
    return {std::min(first_row * columns, last), last};
}

} // namespace zentavo::ui
