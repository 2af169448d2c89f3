// The console's money screens at a laptop's 1366 × 768, with real sessions on simulated agents:
// the settle box as a part payment and a discount are typed, the Till page with a shift, a
// pay-out and a part-paid session, the close, the Reports page's takings and the status bar's
// clock notice. Each screen is saved where ZENTAVO_SCREENSHOT_DIR says, and must show every
// label whole and keep its buttons where they were.

#include "console_driver.h"
#include "hub/agent_client.h"
#include "hub/sessions/session_engine.h"
#include "hub/store/database.h"
#include "hub/till/till.h"
#include "hub/ui/dashboard/dashboard_grid.h"
#include "hub/ui/dashboard/tile.h"
#include "hub/ui/reports/reports_panel.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/shell/console.h"
#include "hub/ui/shell/hub_gui.h"
#include "hub/ui/shell/shell.h"
#include "hub/ui/till/settle_box.h"
#include "hub/ui/till/shift_dialogs.h"
#include "hub/ui/till/shift_summary_box.h"
#include "hub/ui/till/till_panel.h"
#include "print_qt.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

namespace hub = zentavo::hub;
namespace ui = zentavo::ui;
namespace zt = zentavo::testing;
using zt::ModalScript;
using zt::pick_menu_item;
using zt::run_in_loop;

const zt::ScopedEnv NO_RELEASE_SERVICE("ZENTAVOHQ_RELEASE_API", QByteArray("http://127.0.0.1:9"));
const QSize LAPTOP(1366, 768);

// The visible labels under `widget` that show less than their text: narrower than one line of
// it, or, wrapped, shorter than its lines need.
QStringList cut_labels(const QWidget& widget) {
    QStringList cut;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&widget) || label->text().isEmpty())
            continue;
        const bool fits = label->wordWrap()
                              ? label->height() >= label->heightForWidth(label->width())
                              : label->width() >= label->sizeHint().width();
        if (!fits)
            cut << label->text();
    }
    return cut;
}

// Saves the picture where ZENTAVO_SCREENSHOT_DIR says, when it says.
void save_shot(QWidget& widget, const QString& file) {
    const QString folder = qEnvironmentVariable("ZENTAVO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    EXPECT_TRUE(widget.grab().save(QDir(folder).filePath(file))) << file.toStdString();
}

ModalScript::Step yes() {
    return [](QWidget* widget) { zt::click_box_button(widget, QMessageBox::Yes); };
}

// The console booted on loopback ports over a fresh store, on a clock the test moves, its window
// at a laptop's size.
class MoneyScreens : public ::testing::Test {
protected:
    void SetUp() override {
        ui::theme::apply_app_theme(*qApp);
        qputenv("ZENTAVOHQ_ADMIN_PASSWORD", "screens-password");
        console = ui::_boot({.db_path = dir.file_std("hub.sqlite"),
                             .host = "127.0.0.1",
                             .tcp_port = 0,
                             .udp_port = 0,
                             .tray = ui::HubMainWindow::Tray::absent,
                             .on_quit = [] {},
                             .now = [this] { return hub::system_now() + ahead; }});
        console->ticker->stop();
        store().set_setting("payment_methods", "Card, JazzCash");
        console->window->showNormal();
        console->window->resize(LAPTOP);
    }

    hub::Database& store() { return *console->core->runtime.store; }
    hub::Till& till() { return *console->core->till; }

    // A connected PC with that number running a rate session of Rs 100 an hour.
    std::int64_t running_pc(int number, std::int64_t planned_minutes = 180) {
        const std::string mac = "02:00:00:00:02:" + std::to_string(10 + number);
        agents.push_back(
            std::make_unique<zt::AgentClient>(console->core->runtime.server->bound_port()));
        agents.back()->hello(zt::hello_payload(mac, store().get_setting("zone_secret", "")));
        const std::int64_t pc = store().get_pc_by_mac(mac)->id;
        store().assign_pc_number(pc, number, "");
        console->core->engine->start_session(
            pc, {.mode = "rate", .minutes = planned_minutes, .rate_pkr = 100});
        return pc;
    }

    // "End and settle" from the PC's tile, Yes, then `answer` with the settle box open.
    void end_and_settle(std::int64_t pc, const std::function<void(ui::SettleBox&)>& answer) {
        console->tick();
        ui::PcTile* tile = console->grid->tiles().at(pc);
        bool answered = false;
        ModalScript script({pick_menu_item("End and settle"), yes(), [&](QWidget* widget) {
                                answered = true;
                                auto* box = qobject_cast<ui::SettleBox*>(widget);
                                ASSERT_NE(box, nullptr) << widget->windowTitle().toStdString();
                                answer(*box);
                            }});
        run_in_loop([tile] { QTest::mouseClick(tile, Qt::LeftButton); },
                    [&] { return script.finished() && console->gui->running_tasks() == 0; });
        EXPECT_TRUE(answered) << "the settle box did not open";
        EXPECT_EQ(script.unexpected(), 0);
    }

    // Shows the sidebar's page of that title with the hub's latest reading.
    void show_page(const QString& title) {
        QListWidget* sidebar = console->shell->sidebar();
        for (int row = 0; row < sidebar->count(); ++row)
            if (sidebar->item(row)->text().section(" (", 0, 0).trimmed() == title)
                sidebar->setCurrentRow(row);
        console->tick();
        QApplication::processEvents();
    }

    zt::TempDir dir;
    double ahead = 0;
    std::unique_ptr<ui::Console> console;
    std::vector<std::unique_ptr<zt::AgentClient>> agents;
};

// The wall as the counter sees it: a tile of each kind, every text on it whole.
TEST_F(MoneyScreens, TheWallShowsEachTilesNumberTermsAndRequestWhole) {
    hub::SessionEngine& engine = *console->core->engine;
    const std::int64_t rate = running_pc(1);
    store().assign_pc_number(rate, 1, "Corner rig");
    const hub::Package evening = store().create_package("Evening 2h", 120, 300);
    const std::int64_t package = running_pc(2);
    engine.end_session(package);
    engine.start_session(package, {.mode = "package",
                                   .minutes = 120,
                                   .rate_pkr = 100,
                                   .package_id = evening.id,
                                   .package_minutes = 120,
                                   .package_price = 300});
    const std::int64_t asking = running_pc(3);
    agents.back()->send(zentavo::core::REQUEST_EXTEND, {{"minutes", 30}});
    ASSERT_TRUE(run_in_loop([] {}, [&] { return engine.pending_requests().contains(asking); }));
    const std::int64_t locked = running_pc(4);
    engine.lock(locked);
    const std::int64_t prepaid = running_pc(5);
    engine.end_session(prepaid);
    engine.start_session(
        prepaid, {.mode = "prepaid", .minutes = 90, .rate_pkr = 100, .prepaid_amount = 150});
    const std::int64_t offline = store().resolve_or_create("02:00:00:00:02:99", "hw", "host").id;
    store().assign_pc_number(offline, 6, "");
    show_page("Dashboard");
    ui::PcTile* asking_tile = console->grid->tiles().at(asking);
    EXPECT_TRUE(asking_tile->findChild<QLabel*>("request")->isVisible());
    EXPECT_EQ(console->grid->tiles().at(package)->findChild<QLabel*>("terms")->text(),
              "Package · Evening 2h");
    for (const std::int64_t pc : {rate, package, asking, locked, prepaid, offline}) {
        ui::PcTile* tile = console->grid->tiles().at(pc);
        EXPECT_TRUE(cut_labels(*tile).isEmpty()) << cut_labels(*tile).join(", ").toStdString();
    }
    save_shot(*console->window, "wall_tiles.png");
}

// Typing less than the bill shows "Part payment: … still owed", ticking Discount takes it away
// again: the box keeps its size, so "Take payment" stays under the cashier's pointer.
TEST_F(MoneyScreens, TheSettleBoxKeepsItsSizeAndButtonsAsThePartPaymentLineComesAndGoes) {
    const std::int64_t pc = running_pc(1);
    ahead = 3600; // an hour at Rs 100
    end_and_settle(pc, [](ui::SettleBox& box) {
        ui::PaymentForm& form = *box.payment_form();
        QApplication::processEvents();
        save_shot(box, "settle-box.png");
        const QSize size = box.size();
        const QRect take = box.take_button()->geometry();
        struct Typed {
            const char* shot;
            int amount;
            bool discount;
            const char* reason;
        };
        for (const Typed& typed : {Typed{"settle-part-payment.png", 70, false, ""},
                                   Typed{"settle-nothing-taken.png", 0, false, ""},
                                   Typed{"settle-discount.png", 70, true, "Regular"},
                                   Typed{"settle-more.png", 120, false, ""}}) {
            SCOPED_TRACE(typed.shot);
            form.amount_box()->setValue(typed.amount);
            form.discount_box()->setChecked(typed.discount);
            form.reason_box()->setText(typed.reason);
            QApplication::processEvents();
            save_shot(box, typed.shot);
            EXPECT_EQ(box.size(), size);
            EXPECT_EQ(box.take_button()->geometry(), take);
            EXPECT_EQ(cut_labels(box), QStringList());
        }
        EXPECT_EQ(form.note_label()->isHidden(), true);
        form.amount_box()->setValue(70);
        form.reason_box()->clear();
        form.discount_box()->setChecked(false);
        QApplication::processEvents();
        EXPECT_EQ(form.note_label()->text(), "Part payment: Rs 30 still owed");
        box.take_button()->click();
    });
    ASSERT_EQ(till().unpaid().size(), 1u);
    EXPECT_EQ(till().unpaid()[0].owed_pkr, 30);
}

// A PC left locked after its time ran out and then extended: the box says the locked time was
// not billed, and every line of its breakdown is whole.
TEST_F(MoneyScreens, TheSettleBoxShowsTheLockedTimeThatWasNotBilled) {
    const std::int64_t pc = running_pc(1, 30);
    ahead = 90 * 60;
    console->tick();
    ASSERT_TRUE(console->core->engine->extend_session(pc, 60));
    end_and_settle(pc, [](ui::SettleBox& box) {
        QApplication::processEvents();
        save_shot(box, "settle-locked.png");
        QStringList captions;
        for (const QLabel* caption : box.findChildren<QLabel*>("settleCaption"))
            captions << caption->text();
        EXPECT_TRUE(captions.contains("Locked, not billed (h:mm:ss)"))
            << captions.join(" | ").toStdString();
        EXPECT_EQ(cut_labels(box), QStringList());
        box.not_paid_button()->click();
    });
}

// An evening at the till: money taken before the shift opened, a shift with a pay-out, one
// session paid in part; the Till page and the Reports page at a laptop's size show each figure
// whole, and the close's summary does too.
TEST_F(MoneyScreens, TheTillAndReportsPagesShowEveryFigureWholeAtALaptopsSize) {
    const std::int64_t early = running_pc(1);
    ahead = 3600;
    end_and_settle(early, [](ui::SettleBox& box) { box.take_button()->click(); });
    till().open("Ayesha", 500);
    const std::int64_t part = running_pc(2);
    const std::int64_t discount = running_pc(3);
    ahead = 2 * 3600;
    end_and_settle(part, [](ui::SettleBox& box) {
        box.payment_form()->amount_box()->setValue(80);
        box.take_button()->click();
    });
    end_and_settle(discount, [](ui::SettleBox& box) {
        box.payment_form()->amount_box()->setValue(50);
        box.payment_form()->discount_box()->setChecked(true);
        box.payment_form()->reason_box()->setText("Regular");
        box.take_button()->click();
    });
    till().pay_out(120, "Milk for the tea");

    show_page("Till");
    ui::TillPanel& page = *console->pages.till;
    save_shot(*console->window, "till-page.png");
    ASSERT_EQ(page.unpaid_rows().size(), 1u);
    EXPECT_FALSE(page.no_shift_drawer()->isHidden());
    EXPECT_EQ(cut_labels(page), QStringList());

    {
        ModalScript pay_out({[](QWidget* widget) {
            auto* dialog = qobject_cast<ui::PayOutDialog*>(widget);
            ASSERT_NE(dialog, nullptr);
            const QSize size = dialog->size();
            const QRect ok = dialog->ok_button()->geometry();
            dialog->amount_box()->setText("9999");
            QApplication::processEvents();
            save_shot(*dialog, "pay-out-refused.png");
            EXPECT_EQ(dialog->size(), size);
            EXPECT_EQ(dialog->ok_button()->geometry(), ok);
            EXPECT_EQ(cut_labels(*dialog), QStringList());
            dialog->reject();
        }});
        run_in_loop([&] { page.pay_out_button()->click(); }, [&] { return pay_out.finished(); });
        EXPECT_TRUE(pay_out.finished());
    }

    ModalScript close({[](QWidget* widget) {
                           auto* dialog = qobject_cast<ui::CloseShiftDialog*>(widget);
                           ASSERT_NE(dialog, nullptr);
                           dialog->counted_box()->setText("600");
                           QApplication::processEvents();
                           save_shot(*dialog, "close-shift.png");
                           EXPECT_EQ(cut_labels(*dialog), QStringList());
                           dialog->ok_button()->click();
                       },
                       [](QWidget* widget) {
                           QApplication::processEvents();
                           save_shot(*widget, "shift-summary.png");
                           EXPECT_EQ(cut_labels(*widget), QStringList());
                           // The count is set against the expected cash and the no-shift cash,
                           // and the summary shows what the two come to.
                           QStringList texts;
                           for (const QLabel* label : widget->findChildren<QLabel*>())
                               texts << label->text();
                           const qsizetype drawer = texts.indexOf("Drawer should hold");
                           ASSERT_GE(drawer, 0) << texts.join(" | ").toStdString();
                           EXPECT_TRUE(texts.contains("Rs 610")) << texts.join(" | ").toStdString();
                           widget->close();
                       }});
    run_in_loop([&] { page.close_button()->click(); }, [&] { return close.finished(); });
    EXPECT_TRUE(close.finished());
    EXPECT_EQ(close.unexpected(), 0);

    show_page("Reports");
    run_in_loop([&] { console->pages.reports->show_button()->click(); },
                [&] { return console->gui->running_tasks() == 0; });
    QApplication::processEvents();
    save_shot(*console->window, "reports-page.png");
    EXPECT_EQ(cut_labels(*console->pages.reports), QStringList());
}

// The clock set back an hour: the status bar says so once, in words a cashier follows, whole.
TEST_F(MoneyScreens, TheClockNoticeFitsTheStatusBar) {
    show_page("Dashboard");
    console->show({.clock_step_s = -3600.0});
    QApplication::processEvents();
    save_shot(*console->window, "clock-set-back.png");
    QStatusBar* bar = console->window->statusBar();
    const QString notice = bar->currentMessage();
    EXPECT_FALSE(notice.isEmpty());
    EXPECT_LE(bar->fontMetrics().horizontalAdvance(notice), bar->width());
}

} // namespace
