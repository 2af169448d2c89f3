#include "hub/ui/message_dialog.h"

#include "hub/ui/theme.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

namespace zentavo::ui {

MessageDialog::MessageDialog(QWidget* parent)
    : QDialog(parent)
    , text_(new QLineEdit(this))
    , speak_(new QCheckBox("Speak aloud", this)) {
    setWindowTitle("Send message");
    setStyleSheet(theme::panel_qss());
    auto* form = new QFormLayout(this);
    form->setContentsMargins(16, 16, 16, 16);
    form->setVerticalSpacing(10);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    form->addRow("Message", text_);
    form->addRow(speak_);
    form->addRow(buttons);
}

std::pair<QString, bool> MessageDialog::values() const {
    return {text_->text(), speak_->isChecked()};
}

} // namespace zentavo::ui
