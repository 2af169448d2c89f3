#pragma once

#include <QDialog>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

class QFormLayout;
class QLabel;
class QPushButton;

namespace zentavo::ui {

// What stops one field from being used, or none when it can be.
struct FieldRefusal {
    QWidget* field;
    std::optional<QString> refusal;
};

// A modal form worked from the keyboard: the cursor starts in the first field, Tab goes down the
// fields and then to the buttons, Enter in any field sends the form and Escape cancels it. OK
// stays disabled while what is typed cannot be used; the reason is shown in red above the
// buttons once the cashier has left the field it is about or tried to send the form, never
// before anything was typed. A subclass adds its rows to form() and calls set_refusals whenever
// a field changes.
class FormDialog : public QDialog {
    Q_OBJECT

public:
    // `ok_style` is the page sheet's name for the OK button: "primary", or "danger" for a form
    // that gives something up.
    FormDialog(const QString& title, const QString& ok_text, QWidget* parent = nullptr,
               const char* ok_style = "primary");

    QPushButton* ok_button() const { return ok_; }
    // The reason OK is disabled; hidden while there is none or it is not yet due.
    QLabel* refusal_label() const { return refusal_; }

protected:
    QFormLayout* form() const { return form_; }
    // A bold line across the form, above the rows added after it.
    void add_heading(const QString& text);
    // The fields' refusals in the form's order; the first one that applies is the reason shown.
    void set_refusals(std::vector<FieldRefusal> refusals);

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _show_due_refusal();
    // The form's fields that take the keyboard, top to bottom.
    std::vector<QWidget*> _fields() const;

    QFormLayout* form_;
    QLabel* refusal_;
    QPushButton* ok_;
    QPushButton* cancel_;
    std::vector<FieldRefusal> refusals_;
    QSet<QWidget*> left_;
    bool sent_ = false;
};

} // namespace zentavo::ui
