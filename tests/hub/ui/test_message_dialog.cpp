#include "hub/ui/dashboard/message_dialog.h"
#include "hub/ui/shared/theme.h"
#include "print_qt.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using zentavo::ui::MessageDialog;

// A sentence an operator might type, repeated to the length wanted.
QString typed_text(int characters) {
    const QString sentence = QStringLiteral("Your time is nearly up, please save your game. ");
    return sentence.repeated(characters / sentence.size() + 1).left(characters);
}

TEST(MessageDialog, GivesTheTextExactlyAsTypedAndTheSpeakFlag) {
    MessageDialog dialog(nullptr, "Bar 1");
    EXPECT_EQ(dialog.windowTitle(), "Send message — Bar 1");
    EXPECT_EQ(MessageDialog().windowTitle(), "Send message");
    dialog.show();
    dialog.text_box()->setFocus();
    QTest::keyClicks(dialog.text_box(), "  Five minutes left  ");
    QTest::keyClick(dialog.text_box(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(dialog.text_box(), "Top up at the desk");
    EXPECT_EQ(dialog.values(),
              (std::pair<QString, bool>{"  Five minutes left  \nTop up at the desk", false}));
    dialog.speak_box()->setChecked(true);
    EXPECT_TRUE(dialog.values().second);
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The box wraps what is typed and grows with it, so nothing is hidden sideways or below; only
// past its tallest does it scroll.
TEST(MessageDialog, TheWholeTextShowsAsItIsTyped) {
    // The console's sheet pads the box; the lines must fit inside that too.
    zentavo::ui::theme::apply_app_theme(*static_cast<QApplication*>(QCoreApplication::instance()));
    MessageDialog dialog;
    dialog.show();
    QApplication::processEvents();
    QPlainTextEdit* box = dialog.text_box();
    const int empty_height = box->height();
    const int line = box->fontMetrics().lineSpacing();

    int previous_height = empty_height;
    for (const int characters : {20, 120, 300}) {
        SCOPED_TRACE(characters);
        box->clear();
        QTest::keyClicks(box, typed_text(characters));
        QApplication::processEvents();
        EXPECT_EQ(box->toPlainText().size(), characters);
        EXPECT_EQ(box->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(box->verticalScrollBar()->maximum(), 0) << "lines hidden below the box";
        EXPECT_GE(box->height(), previous_height);
        previous_height = box->height();
    }
    EXPECT_GT(previous_height, empty_height + line);

    box->setPlainText(typed_text(4000));
    QApplication::processEvents();
    EXPECT_LE(box->height(), (MessageDialog::MOST_LINES_SHOWN + 2) * line);
    EXPECT_GT(box->verticalScrollBar()->maximum(), 0);
    // The picture of a long message, for a look by eye.
    EXPECT_TRUE(dialog.grab().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/message-dialog.png")));
}

} // namespace
