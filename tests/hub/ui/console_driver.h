#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Drives the console's modal dialogs, message boxes and menus from a timer, as an operator
// would, so that tests never wait for a click that does not come.
namespace zentavo::testing {

// The widget an operator would answer next: an open popup menu, else the top modal window.
inline QWidget* next_modal() {
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    return QApplication::activeModalWidget();
}

// Answers the next modal windows in turn, one step each. A step gets each new modal window
// once (a window already answered is skipped). When the steps run out or the time does, every
// modal window left open is closed, so a test that expected fewer windows fails instead of
// hanging.
class ModalScript {
public:
    using Step = std::function<void(QWidget*)>;

    explicit ModalScript(std::vector<Step> steps, int timeout_ms = 5000)
        : steps_(steps.begin(), steps.end())
        , deadline_(timeout_ms) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { _poll(); });
        poll_.start(10);
    }
    ~ModalScript() { poll_.stop(); }

    bool finished() const { return steps_.empty(); }
    // Modal windows that opened after the steps ran out (each closed at once).
    int unexpected() const { return unexpected_; }

private:
    void _poll() {
        QWidget* widget = next_modal();
        if (!widget || !widget->isVisible())
            return;
        for (const QPointer<QWidget>& seen : answered_)
            if (seen == widget) {
                if (deadline_.hasExpired())
                    _close(widget);
                return;
            }
        answered_.emplace_back(widget);
        if (steps_.empty() || deadline_.hasExpired()) {
            ++unexpected_;
            _close(widget);
            return;
        }
        Step step = std::move(steps_.front());
        steps_.pop_front();
        step(widget);
    }
    static void _close(QWidget* widget) {
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
        else
            widget->close();
    }

    std::deque<Step> steps_;
    QDeadlineTimer deadline_;
    QTimer poll_;
    std::vector<QPointer<QWidget>> answered_;
    int unexpected_ = 0;
};

// Runs `body` inside a running event loop, as a click handler runs inside the application's,
// then keeps the loop going until `done` holds or the time runs out. Returns `done()`.
inline bool run_in_loop(
    const std::function<void()>& body, const std::function<bool()>& done = [] { return true; },
    int timeout_ms = 5000) {
    QEventLoop loop;
    const QDeadlineTimer deadline(timeout_ms);
    QTimer::singleShot(0, &loop, [&] {
        body();
        QTimer* poll = new QTimer(&loop);
        QObject::connect(poll, &QTimer::timeout, &loop, [&] {
            if (done() || deadline.hasExpired())
                loop.quit();
        });
        poll->start(5);
    });
    loop.exec();
    return done();
}

// The message box's button with that standard role, clicked.
inline void click_box_button(QWidget* widget, QMessageBox::StandardButton which) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box)
        return;
    if (QAbstractButton* button = box->button(which))
        button->click();
}

// What a box said, kept for the test to compare after it closed.
struct SeenBox {
    QString title;
    QString text;
};

// A step that notes the box's title and text, then presses the given button.
inline ModalScript::Step answer_box(const std::shared_ptr<std::vector<SeenBox>>& seen,
                                    QMessageBox::StandardButton which = QMessageBox::Ok) {
    return [seen, which](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box) {
            seen->push_back({widget->windowTitle(), "(not a message box)"});
            widget->close();
            return;
        }
        seen->push_back({box->windowTitle(), box->text()});
        click_box_button(box, which);
    };
}

// A step that picks the menu item with that text, then closes the menu.
inline ModalScript::Step pick_menu_item(const QString& choice) {
    return [choice](QWidget* widget) {
        auto* menu = qobject_cast<QMenu*>(widget);
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            if (action->text() == choice)
                action->trigger();
        menu->close();
    };
}

} // namespace zentavo::testing
