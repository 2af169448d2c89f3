#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>
#include <utility>

namespace zentavo::ui {

// A wrapping layout: items keep their size hints and fill each row from the left, and a new
// row starts when the next item no longer fits. The height follows the width.
class FlowLayout : public QLayout {
    Q_OBJECT

public:
    // The margin goes on all four sides, and only when a parent is given.
    explicit FlowLayout(QWidget* parent = nullptr, int margin = 0, int spacing = 14);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    // Places the items in `rect` (or only measures, for a dry run) and returns the height used.
    int _place(const QRect& rect, bool dry_run) const;

    QList<QLayoutItem*> items_;
};

// Where a flow layout of equal items puts them, by arithmetic instead of a walk over every item:
// the wall of thousands of cards asks only about the ones in view.
struct CardGrid {
    QSize card;
    int margin = 0;
    int spacing = 0;

    // Cards per row on a wall `width` pixels wide; the first card of a row always stands.
    int columns(int width) const;
    // The wall's height with `count` cards (at least one) in rows of `columns`, margins included.
    int height(int count, int columns) const;
    QRect rect_of(int index, int columns) const;
    // The cards with any part in the heights [top, bottom), as [first, last).
    std::pair<int, int> cards_between(int top, int bottom, int count, int columns) const;
};

} // namespace zentavo::ui
