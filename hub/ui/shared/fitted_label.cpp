#include "hub/ui/shared/fitted_label.h"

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
    for (int size = largest; size > smallest; --size)
        if (QFontMetrics(at_pixel_size(font, size)).horizontalAdvance(text) <= width)
            return size;
    return smallest;
}

FittedLabel::FittedLabel(int largest_px, int smallest_px, QWidget* parent, Overflow overflow)
    : QLabel(parent)
    , largest_px_(largest_px)
    , smallest_px_(smallest_px)
    , overflow_(overflow)
    , pixel_size_(largest_px) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    _apply_sheet();
}

void FittedLabel::set_fitted_text(const QString& text) {
    if (text == full_text_)
        return;
    full_text_ = text;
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
    return QFontMetrics(at_pixel_size(font(), pixel_size)).horizontalAdvance(full_text_) +
           margins.left() + margins.right() + 2 * frameWidth();
}

QSize FittedLabel::sizeHint() const {
    ensurePolished();
    return {_text_width(largest_px_), QLabel::sizeHint().height()};
}

QSize FittedLabel::minimumSizeHint() const {
    ensurePolished();
    const int width = overflow_ == Overflow::elide ? 0 : _text_width(smallest_px_);
    return {width, QLabel::minimumSizeHint().height()};
}

void FittedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    _fit();
}

void FittedLabel::_fit() {
    ensurePolished();
    const int room = contentsRect().width();
    const int size = fitting_pixel_size(font(), full_text_, room, largest_px_, smallest_px_);
    if (size != pixel_size_) {
        pixel_size_ = size;
        _apply_sheet();
    }
    if (overflow_ != Overflow::elide)
        return;
    const QFontMetrics metrics(at_pixel_size(font(), pixel_size_));
    const QString shown = metrics.horizontalAdvance(full_text_) <= room
                              ? full_text_
                              : metrics.elidedText(full_text_, Qt::ElideRight, room);
    if (shown != text())
        setText(shown);
    setToolTip(shown == full_text_ ? QString() : full_text_);
}

void FittedLabel::_apply_sheet() {
    setStyleSheet(QStringLiteral("%1 font-size: %2px;").arg(style_).arg(pixel_size_));
    updateGeometry();
}

} // namespace zentavo::ui
