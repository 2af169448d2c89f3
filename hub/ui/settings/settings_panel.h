#pragma once

#include "hub/controllers/settings_controller.h"
#include "hub/ui/shared/panels.h"

#include <QWidget>
#include <cstdint>
#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;

namespace zentavo::ui {

// The "Settings" page: the settings the console exposes in four sections, and a new admin
// password. It stores nothing itself: after the operator confirmed a save it emits saved() and
// whoever handles it reads values() and new_password().
class SettingsPanel : public QWidget {
    Q_OBJECT

public:
    explicit SettingsPanel(QWidget* parent = nullptr);

    // Fills the fields from stored texts; a missing key reads as empty text.
    void set_values(const controllers::SettingsValues& values);
    // The keys as the fields hold them: codes for currency and voice, "1" or "0" for the
    // check boxes, text boxes exactly as typed.
    controllers::SettingsValues values() const;
    // The new admin password; the page saves only when the repeat box holds the same text.
    QString new_password() const;

    // The field that edits a key, null for a key the page does not edit.
    QWidget* field(const std::string& key) const;
    QLineEdit* password_input() const { return password_input_; }
    QLineEdit* password_repeat_input() const { return password_repeat_; }
    QPushButton* save_button() const { return save_button_; }
    void set_prompts(Prompts prompts) { prompts_ = std::move(prompts); }
    const Prompts& prompts() const { return prompts_; }
    // Called by the handler of saved() when the store did not take the values: the page then
    // shows the reason instead of confirming the save.
    void save_failed(const QString& reason) { save_failure_ = reason; }

signals:
    void saved();
    // After a save that changed the default rate, from the stored one to the new one.
    void default_rate_changed(std::int64_t from_pkr, std::int64_t to_pkr);

private:
    void _on_save_clicked();

    QLineEdit* default_rate_;
    QComboBox* currency_;
    QLineEdit* rounding_step_;
    QComboBox* rounding_mode_;
    QCheckBox* auto_approve_;
    QLineEdit* auto_approve_cap_;
    QCheckBox* request_sound_;
    QCheckBox* web_show_takings_;
    QCheckBox* require_shift_;
    QLineEdit* payment_methods_;
    QLineEdit* brand_;
    QComboBox* voice_lang_;
    QLineEdit* admin_user_;
    QLineEdit* password_input_;
    QLineEdit* password_repeat_;
    QPushButton* save_button_;
    Prompts prompts_ = Prompts::qt_boxes();
    std::optional<QString> save_failure_;
    QString stored_default_rate_; // as set_values last showed it
};

} // namespace zentavo::ui
