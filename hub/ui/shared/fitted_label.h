#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

class QResizeEvent;

namespace zentavo::ui {

// The largest pixel size, from `largest` down to `smallest`, at which `text` in `font` is no
// wider than `width`; `smallest` when even that is too wide.
int fitting_pixel_size(const QFont& font, const QString& text, int width, int largest,
                       int smallest);

// A one-line label that shrinks its font, down to a floor, until its whole text fits its width.
// A figure (money, a countdown, a count) is never cut: its label asks its layout for the width
// the text needs at the floor. A remark or a name may be cut instead, and then ends in an ellipsis
// and carries its whole text as its tooltip. The
// font size comes from the label's own inline sheet, which therefore also carries its colour:
// set both through this class, never with setStyleSheet.
class FittedLabel : public QLabel {
public:
    enum class Overflow { widen, elide };

    FittedLabel(int largest_px, int smallest_px, QWidget* parent = nullptr,
                Overflow overflow = Overflow::widen);

    // Replaces the text; the same text again costs nothing.
    void set_fitted_text(const QString& text);
    // The whole text, also where an elided one is shown.
    const QString& full_text() const { return full_text_; }
    // The inline style besides the font size, e.g. "color: #E9ECF4;".
    void set_style(const QString& style);
    // The pixel size in force.
    int pixel_size() const { return pixel_size_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int _text_width(int pixel_size) const;
    void _fit();
    void _apply_sheet();

    int largest_px_;
    int smallest_px_;
    Overflow overflow_;
    int pixel_size_;
    QString full_text_;
    QString style_;
};

} // namespace zentavo::ui
