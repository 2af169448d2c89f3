#pragma once

#include <QDialog>
#include <QString>
#include <utility>

class QCheckBox;
class QPlainTextEdit;

namespace zentavo::ui {

// The modal form behind "Send message…": the text, in a box that wraps it and grows with it so
// that all of it shows as it is typed, and whether the agent should speak it. It sends nothing
// itself. A PC label names the PC in the title. Enter sends the message, Shift+Enter starts a new
// line.
class MessageDialog : public QDialog {
    Q_OBJECT

public:
    // The box grows up to this many lines; a longer text scrolls inside it.
    static constexpr int MOST_LINES_SHOWN = 10;

    explicit MessageDialog(QWidget* parent = nullptr, const QString& pc_label = {});

    // The text exactly as typed and whether "Speak aloud" is ticked.
    std::pair<QString, bool> values() const;

    QPlainTextEdit* text_box() const { return text_; }
    QCheckBox* speak_box() const { return speak_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sizes the box to the lines its text wraps into and one more, from three to
    // MOST_LINES_SHOWN.
    void _fit_text();

    QPlainTextEdit* text_;
    QCheckBox* speak_;
};

} // namespace zentavo::ui
