#include "hub/ui/fitted_label.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace zentavo::ui {

namespace {

QFont at_pixel_size(QFont font, int pixel_size) {
    font.setPixelSize(pixel_size);
    return font;
}

} // namespace

int fitting_pixel_size(const QFont& font, const QString& text, int width, int largest,
                       int smallest) {
    // The smallest size is returned without being measured: from 20 down to 12, sizes 20 to 13 are
    // tried, and 12 is the answer when none of them fits.
    for (int size = largest; size > smallest; --size)
        if (QFontMetrics(at_pixel_size(font, size)).horizontalAdvance(text) <= width)
            return size;
    return smallest;
}

FittedLabel::FittedLabel(int largest_px, int smallest_px, QWidget* parent)
    : QLabel(parent)
    , largest_px_(largest_px)
    , smallest_px_(smallest_px)
    , pixel_size_(largest_px) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    _apply_sheet();
}

void FittedLabel::set_fitted_text(const QString& text) {
    if (text == this->text())
        return;
    setText(text);
    _fit();
}

void FittedLabel::set_style(const QString& style) {
    if (style == style_)
        return;
    style_ = style;
    _apply_sheet();
}

int FittedLabel::_text_width(int pixel_size) const {
    const QMargins margins = contentsMargins();
    return QFontMetrics(at_pixel_size(font(), pixel_size)).horizontalAdvance(text()) +
           margins.left() + margins.right() + 2 * frameWidth();
}

QSize FittedLabel::sizeHint() const {
    ensurePolished();
    // Asks for the width at the largest size, not the current one, so that a shrunk label can be
    // given room to grow back.
    return {_text_width(largest_px_), QLabel::sizeHint().height()};
}

QSize FittedLabel::minimumSizeHint() const {
    ensurePolished();
    return {_text_width(smallest_px_), QLabel::minimumSizeHint().height()};
}

void FittedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    _fit();
}

void FittedLabel::_fit() {
    ensurePolished();
    const int size =
        fitting_pixel_size(font(), text(), contentsRect().width(), largest_px_, smallest_px_);
    if (size == pixel_size_)
        return;
    pixel_size_ = size;
    _apply_sheet();
}

void FittedLabel::_apply_sheet() {
    // setStyleSheet replaces the whole sheet, so the style and the size have to be written
    // together each time.
    setStyleSheet(QStringLiteral("%1 font-size: %2px;").arg(style_).arg(pixel_size_));
    updateGeometry();
}

} // namespace zentavo::ui
