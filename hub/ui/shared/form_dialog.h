#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QFormLayout;
class QLabel;
class QPushButton;

namespace zentavo::ui {

// A modal form whose OK stays disabled while what is typed cannot be used, with the reason shown
// in red above the buttons. A subclass adds its rows to form() and calls set_refusal whenever a
// field changes.
class FormDialog : public QDialog {
    Q_OBJECT

public:
    // `ok_style` is the page sheet's name for the OK button: "primary", or "danger" for a form
    // that gives something up.
    FormDialog(const QString& title, const QString& ok_text, QWidget* parent = nullptr,
               const char* ok_style = "primary");

    QPushButton* ok_button() const { return ok_; }
    // The reason OK is disabled; hidden while there is none.
    QLabel* refusal_label() const { return refusal_; }

protected:
    QFormLayout* form() const { return form_; }
    // A bold line across the form, above the rows added after it.
    void add_heading(const QString& text);
    void set_refusal(const std::optional<QString>& refusal);

private:
    QFormLayout* form_;
    QLabel* refusal_;
    QPushButton* ok_;
};

} // namespace zentavo::ui
