#include "hub/ui/shared/form_dialog.h"

#include "hub/ui/shared/theme.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentavo::ui {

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
    buttons->addButton(QDialogButtonBox::Cancel);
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

void FormDialog::set_refusal(const std::optional<QString>& refusal) {
    refusal_->setText(refusal.value_or(QString()));
    refusal_->setVisible(refusal.has_value());
    ok_->setEnabled(!refusal);
}

} // namespace zentavo::ui
