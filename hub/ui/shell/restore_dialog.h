#pragma once

#include "hub/store/damaged_database.h"

#include <QDialog>
#include <QString>

class QPushButton;

namespace zentavo::ui {

// The box a start shows when the database is found empty or damaged: what was found, and
// "Restore the backup of <date time>" when a good backup exists, or "Quit". Restoring accepts
// the dialog; quitting rejects it.
class RestoreDialog : public QDialog {
    Q_OBJECT

public:
    explicit RestoreDialog(const hub::DamagedDatabaseError& damaged, QWidget* parent = nullptr);

    // None when there is no good backup.
    QPushButton* restore_button() const { return restore_; }
    QPushButton* quit_button() const { return quit_; }

private:
    QPushButton* restore_ = nullptr;
    QPushButton* quit_;
};

// What the dialog says above its buttons.
QString restore_dialog_text(const hub::DamagedDatabaseError& damaged);

} // namespace zentavo::ui
