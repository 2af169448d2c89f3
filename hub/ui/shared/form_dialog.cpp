#include "hub/ui/shared/form_dialog.h"

#include "hub/ui/shared/theme.h"

#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace zentavo::ui {

namespace {

bool takes_tab(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
           widget->isVisibleTo(widget->window());
}

bool is_within(const QWidget* field, const QWidget* widget) {
    return field == widget || field->isAncestorOf(widget);
}

} // namespace

FormDialog::FormDialog(const QString& title, const QString& ok_text, QWidget* parent,
                       const char* ok_style)
    : QDialog(parent)
    , form_(new QFormLayout)
    , refusal_(new QLabel(this)) {
    setWindowTitle(title);
    setStyleSheet(theme::panel_qss());
    setMinimumWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    form_->setVerticalSpacing(10);
    form_->setHorizontalSpacing(16);
    column->addLayout(form_);

    refusal_->setObjectName(QStringLiteral("formRefusal"));
    refusal_->setWordWrap(true);
    refusal_->setTextFormat(Qt::PlainText);
    refusal_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(theme::DANGER)));
    refusal_->hide();
    column->addWidget(refusal_);

    auto* buttons = new QDialogButtonBox(this);
    // Named before the sheet first styles it, so that it is drawn as the primary button.
    ok_ = new QPushButton(ok_text, this);
    ok_->setObjectName(QLatin1String(ok_style));
    ok_->setDefault(true);
    buttons->addButton(ok_, QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    // A press on a disabled OK lands on the box: the cashier tried to send the form.
    buttons->installEventFilter(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

void FormDialog::add_heading(const QString& text) {
    auto* heading = new QLabel(text, this);
    heading->setObjectName(QStringLiteral("formHeading"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700;"));
    form_->addRow(heading);
}

void FormDialog::set_refusals(std::vector<FieldRefusal> refusals) {
    refusals_ = std::move(refusals);
    for (const FieldRefusal& refusal : refusals_)
        refusal.field->installEventFilter(this);
    ok_->setEnabled(std::none_of(refusals_.begin(), refusals_.end(),
                                 [](const FieldRefusal& r) { return r.refusal.has_value(); }));
    _show_due_refusal();
}

void FormDialog::_show_due_refusal() {
    const auto due = std::find_if(refusals_.begin(), refusals_.end(), [this](const auto& r) {
        if (!r.refusal)
            return false;
        return sent_ || std::any_of(left_.begin(), left_.end(),
                                    [&r](const QWidget* left) { return is_within(r.field, left); });
    });
    refusal_->setText(due == refusals_.end() ? QString() : *due->refusal);
    refusal_->setVisible(due != refusals_.end());
}

std::vector<QWidget*> FormDialog::_fields() const {
    std::vector<QWidget*> fields;
    for (int row = 0; row < form_->rowCount(); ++row) {
        for (const auto role : {QFormLayout::FieldRole, QFormLayout::SpanningRole}) {
            const QLayoutItem* item = form_->itemAt(row, role);
            QWidget* widget = item ? item->widget() : nullptr;
            if (!widget)
                continue;
            if (takes_tab(widget))
                fields.push_back(widget);
            for (QWidget* inner : widget->findChildren<QWidget*>())
                if (takes_tab(inner))
                    fields.push_back(inner);
        }
    }
    return fields;
}

void FormDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The buttons were made before the rows: put them after the fields in the Tab order, and
    // the cursor in the first field rather than on a button.
    const std::vector<QWidget*> fields = _fields();
    QWidget* previous = nullptr;
    for (QWidget* field : fields) {
        if (previous)
            setTabOrder(previous, field);
        previous = field;
    }
    if (previous) {
        setTabOrder(previous, ok_);
        setTabOrder(ok_, cancel_);
        fields.front()->setFocus(Qt::TabFocusReason);
    }
}

void FormDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        sent_ = true;
        _show_due_refusal();
    }
    QDialog::keyPressEvent(event);
}

bool FormDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Another window or a combo box's list taking the keyboard is not leaving the field.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            left_.insert(static_cast<QWidget*>(watched));
            _show_due_refusal();
        }
    } else if (event->type() == QEvent::MouseButtonPress && watched != nullptr &&
               qobject_cast<QDialogButtonBox*>(watched)) {
        sent_ = true;
        _show_due_refusal();
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace zentavo::ui
