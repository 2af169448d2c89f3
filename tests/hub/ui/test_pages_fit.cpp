// Every page of the console on the screens a counter has: a laptop's 1366 × 768 and a 1280 × 720
// monitor less its taskbar. The window must take that size, and every button of every page must
// be where the cashier can click it: inside the window, or brought into view by its page's
// scrolling. Each page is saved where ZENTAVO_SCREENSHOT_DIR says, when it says.

#include "console_driver.h"
#include "hub/agent_client.h"
#include "hub/sessions/session_engine.h"
#include "hub/store/database.h"
#include "hub/ui/pcs/pcs_page.h"
#include "hub/ui/pcs/unregistered_panel.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/shell/console.h"
#include "hub/ui/shell/shell.h"
#include "print_qt.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <gtest/gtest.h>

namespace {

namespace hub = zentavo::hub;
namespace ui = zentavo::ui;
namespace zt = zentavo::testing;

const zt::ScopedEnv NO_RELEASE_SERVICE("ZENTAVOHQ_RELEASE_API", QByteArray("http://127.0.0.1:9"));

struct Screen {
    const char* name;
    QSize size;
};
const Screen SCREENS[] = {{"1366x768", {1366, 768}}, {"1280x680", {1280, 680}}};

void save_shot(QWidget& widget, const QString& file) {
    const QString folder = qEnvironmentVariable("ZENTAVO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    EXPECT_TRUE(widget.grab().save(QDir(folder).filePath(file))) << file.toStdString();
}

// The scroll area nearest around `widget` inside `page`, or none.
QScrollArea* scroll_area_around(QWidget* widget, const QWidget* page) {
    for (QWidget* up = widget->parentWidget(); up && up != page->parentWidget();
         up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up))
            return area;
    return nullptr;
}

// `widget`'s rectangle in `window`'s coordinates.
QRect rect_in(const QWidget& widget, const QWidget& window) {
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

// What the cashier cannot reach of `page`, one line each: a button (its text) that stays outside
// the part of the window that shows the pages, even once its scroll area brought it into view,
// and a text box or list box shorter than its text needs.
QStringList unreachable(QWidget& page, const QWidget& window, const QRect& pages_rect) {
    QStringList faults;
    for (QPushButton* button : page.findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&page))
            continue;
        QRect shown = pages_rect;
        if (QScrollArea* area = scroll_area_around(button, &page)) {
            area->ensureWidgetVisible(button, 0, 0);
            QApplication::processEvents();
            shown &= rect_in(*area->viewport(), window);
        }
        if (!shown.contains(rect_in(*button, window)))
            faults << QStringLiteral("button \"%1\" at %2,%3 %4x%5, shown %6,%7 %8x%9")
                          .arg(button->text())
                          .arg(rect_in(*button, window).x())
                          .arg(rect_in(*button, window).y())
                          .arg(button->width())
                          .arg(button->height())
                          .arg(shown.x())
                          .arg(shown.y())
                          .arg(shown.width())
                          .arg(shown.height());
    }
    for (QWidget* box : page.findChildren<QWidget*>()) {
        const bool typed_in = qobject_cast<QLineEdit*>(box) || qobject_cast<QComboBox*>(box);
        if (typed_in && box->isVisibleTo(&page) && box->height() < box->minimumSizeHint().height())
            faults << QStringLiteral("box \"%1\" %2 px high of %3")
                          .arg(box->objectName())
                          .arg(box->height())
                          .arg(box->minimumSizeHint().height());
    }
    return faults;
}

// The console booted on loopback ports over a fresh store with what makes its pages long: PCs
// new to the hub waiting for a number, numbered PCs in a group, one running a session.
class PagesFit : public ::testing::Test {
protected:
    void SetUp() override {
        ui::theme::apply_app_theme(*qApp);
        qputenv("ZENTAVOHQ_ADMIN_PASSWORD", "fit-password");
        console = ui::_boot({.db_path = dir.file_std("hub.sqlite"),
                             .host = "127.0.0.1",
                             .tcp_port = 0,
                             .udp_port = 0,
                             .tray = ui::HubMainWindow::Tray::absent,
                             .on_quit = [] {}});
        console->ticker->stop();
        const hub::Group vip = store().create_group("VIP", 150);
        for (int n = 1; n <= 6; ++n) {
            const std::int64_t pc = connect_pc(n);
            if (n > 3)
                continue; // left new, waiting on the PCs page for a number
            store().assign_pc_number(pc, n, "");
            store().set_pc_group(pc, vip.id);
        }
        console->core->engine->start_session(store().get_pc_by_mac(mac_of(1))->id,
                                             {.mode = "rate", .minutes = 60, .rate_pkr = 100});
        console->window->showNormal();
        console->tick();
    }

    hub::Database& store() { return *console->core->runtime.store; }

    static std::string mac_of(int n) { return "02:00:00:00:03:" + std::to_string(10 + n); }

    std::int64_t connect_pc(int n) {
        agents.push_back(
            std::make_unique<zt::AgentClient>(console->core->runtime.server->bound_port()));
        agents.back()->hello(zt::hello_payload(mac_of(n), store().get_setting("zone_secret", "")));
        return store().get_pc_by_mac(mac_of(n))->id;
    }

    zt::TempDir dir;
    std::unique_ptr<ui::Console> console;
    std::vector<std::unique_ptr<zt::AgentClient>> agents;
};

TEST_F(PagesFit, TheWindowTakesACounterScreenAndEveryPageKeepsItsButtonsInReach) {
    ui::HubMainWindow& window = *console->window;
    ASSERT_GE(console->pages.pcs->new_pcs()->findChildren<QPushButton*>().size(), 3)
        << "the PCs new to the hub are not on the PCs page";
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
        EXPECT_LE(least.width(), screen.size.width()) << testing::PrintToString(least);
        EXPECT_LE(least.height(), screen.size.height()) << testing::PrintToString(least);
        window.resize(screen.size);
        QApplication::processEvents();
        EXPECT_EQ(window.size(), screen.size);
        EXPECT_TRUE(window.rect().contains(rect_in(*window.statusBar(), window)));

        QListWidget* sidebar = console->shell->sidebar();
        QStackedWidget* stack = console->shell->stack();
        for (int row = 0; row < sidebar->count(); ++row) {
            const QString title = sidebar->item(row)->text().section(" (", 0, 0);
            SCOPED_TRACE(title.toStdString());
            sidebar->setCurrentRow(row);
            console->tick();
            QApplication::processEvents();
            EXPECT_EQ(window.size(), screen.size);
            save_shot(window, QStringLiteral("fit-%1-%2.png").arg(screen.name, title.toLower()));
            const QRect pages_rect = rect_in(*stack, window) & window.rect();
            EXPECT_EQ(unreachable(*stack->currentWidget(), window, pages_rect), QStringList());
        }
    }
}

} // namespace
