#include "hub/ui/shell/restore_dialog.h"

#include "core/platform.h"
#include "hub/ui/shared/theme.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentavo::ui {

QString restore_dialog_text(const hub::DamagedDatabaseError& damaged) {
    const QString found = QString::fromStdString(damaged.finding());
    const auto& backup = damaged.latest_good_backup();
    if (!backup)
        return found +
               QStringLiteral("\n\nNo good backup was found in %1. Nothing was changed; quit, then "
                              "copy a backup into its place by hand or move the file away to start "
                              "afresh.")
                   .arg(QString::fromStdString(
                       core::platform::utf8_from_path(hub::backup_folder(damaged.database()))));
    return found + QStringLiteral("\n\nThe latest good backup was taken at %1 (%2). Restoring "
                                  "it keeps the damaged file beside it; what was done after the "
                                  "backup is not in it.")
                       .arg(QString::fromStdString(hub::backup_time_text(*backup)),
                            QString::fromStdString(core::platform::utf8_from_path(backup->path)));
}

RestoreDialog::RestoreDialog(const hub::DamagedDatabaseError& damaged, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("ZentavoHQ Server: the database cannot be used"));
    setStyleSheet(theme::panel_qss());
    setMinimumWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(14);
    auto* text = new QLabel(restore_dialog_text(damaged), this);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);

    auto* buttons = new QDialogButtonBox(this);
    if (const auto& backup = damaged.latest_good_backup()) {
        // Named before the sheet first styles it, so that it is drawn as the primary button.
        restore_ = new QPushButton(QStringLiteral("Restore the backup of %1")
                                       .arg(QString::fromStdString(hub::backup_time_text(*backup))),
                                   this);
        restore_->setObjectName(QStringLiteral("primary"));
        restore_->setDefault(true);
        buttons->addButton(restore_, QDialogButtonBox::AcceptRole);
    }
    quit_ = buttons->addButton(QStringLiteral("Quit"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

} // namespace zentavo::ui
