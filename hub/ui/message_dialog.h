#pragma once

#include <QDialog>
#include <QString>
#include <utility>

class QCheckBox;
class QLineEdit;

namespace zentavo::ui {

// The modal form behind "Send message…": one line of text and whether the agent should speak
// it. It sends nothing itself.
class MessageDialog : public QDialog {
    Q_OBJECT

public:
    explicit MessageDialog(QWidget* parent = nullptr);

    // The text exactly as typed and whether "Speak aloud" is ticked.
    std::pair<QString, bool> values() const;

    QLineEdit* text_box() const { return text_; }
    QCheckBox* speak_box() const { return speak_; }

private:
    QLineEdit* text_;
    QCheckBox* speak_;
};

} // namespace zentavo::ui
