#include "hub/ui/dashboard/message_dialog.h"

#include "hub/ui/shared/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace zentavo::ui {

namespace {

constexpr int FEWEST_LINES_SHOWN = 3;

} // namespace

MessageDialog::MessageDialog(QWidget* parent, const QString& pc_label)
    : QDialog(parent)
    , text_(new QPlainTextEdit(this))
    , speak_(new QCheckBox("Speak aloud", this)) {
    setWindowTitle(pc_label.isEmpty() ? QStringLiteral("Send message")
                                      : QStringLiteral("Send message — ") + pc_label);
    setStyleSheet(theme::panel_qss());
    setMinimumWidth(440);
    auto* form = new QFormLayout(this);
    form->setContentsMargins(16, 16, 16, 16);
    form->setVerticalSpacing(10);

    // Wrapped at the box's width, never scrolled sideways: every word typed stays in sight.
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setTabChangesFocus(true);
    text_->installEventFilter(this);
    // Typing and a new width (the dialog laid out or resized) both change the lines.
    connect(text_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
            this, [this] { _fit_text(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    form->addRow("Message", text_);
    form->addRow(speak_);
    form->addRow(buttons);
    _fit_text();
}

bool MessageDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && !(key->modifiers() & Qt::ShiftModifier)) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void MessageDialog::_fit_text() {
    // A plain text document counts its size in wrapped lines. One spare line below the text
    // leaves room to type on, and keeps the last line clear of the box's edge.
    const double lines = text_->document()->documentLayout()->documentSize().height();
    const int shown =
        std::clamp(static_cast<int>(std::ceil(lines)) + 1, FEWEST_LINES_SHOWN, MOST_LINES_SHOWN);
    const QMargins frame = text_->contentsMargins();
    const int margin = static_cast<int>(std::ceil(2 * text_->document()->documentMargin()));
    text_->setFixedHeight(shown * text_->fontMetrics().lineSpacing() + margin + frame.top() +
                          frame.bottom());
}

std::pair<QString, bool> MessageDialog::values() const {
    return {text_->toPlainText(), speak_->isChecked()};
}

} // namespace zentavo::ui
