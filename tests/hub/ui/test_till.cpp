/*
 * Plays the operator at the hub console: clicks tiles and Till page buttons, answers the windows
 * that open, then compares what was shown with what the till and the store recorded. A modal
 * window blocks the code that opened it, so each test hands its answers over beforehand as
 * ModalScript steps, one per window in the order they open, and checks the results once the click
 * has run its course. The fixture's engine, till and dashboard model share one movable clock,
 * which lets an hour be billed without waiting. Payments made from a tile or straight through the
 * till reach the Till page after refresh(); those made with the page's own buttons must show by
 * themselves.
 */
#include "console_driver.h"
#include "core/errors.h"
#include "core/formatting.h"
#include "hub/agent_client.h"
#include "hub/agents/agent_server.h"
#include "hub/sessions/session_engine.h"
#include "hub/store/database.h"
#include "hub/till/till.h"
#include "hub/ui/dashboard/dashboard_grid.h"
#include "hub/ui/dashboard/start_session_dialog.h"
#include "hub/ui/dashboard/tile.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/shell/hub_gui.h"
#include "hub/ui/till/settle_box.h"
#include "hub/ui/till/shift_dialogs.h"
#include "hub/ui/till/shift_summary_box.h"
#include "hub/ui/till/till_controller.h"
#include "hub/ui/till/till_panel.h"
#include "hub/ui/till/unpaid_dialogs.h"
#include "print_qt.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace viewmodel = zentavo::viewmodel;

namespace {

namespace core = zentavo::core;
namespace hub = zentavo::hub;
namespace ui = zentavo::ui;
namespace zt = zentavo::testing;
namespace theme = ui::theme;
using zt::answer_box;
using zt::ModalScript;
using zt::pick_menu_item;
using zt::run_in_loop;
using zt::SeenBox;

// How the operator answers the settle box's payment form; a null method means "Not paid now".
struct Answer {
    // Tested first: while it is null the form is not filled and the fields below go unused.
    const char* method = nullptr;
    std::optional<int> amount = std::nullopt; // none: keep the bill
    const char* reason = "";
    // Decides what becomes of the rest of the bill. Rs 80 on a bill of Rs 100 leaves Rs 20 owing
    // without it; with it, and a reason, the Rs 20 is booked as a discount.
    bool discount = false;
};

// What the settle box offered before it was answered.
struct SeenOffer {
    // Plain copies of the widgets' state, so a test can compare them after the box is gone.
    QStringList methods;
    int amount = 0;
    bool reason_enabled = false;
    bool take_enabled = false;
    // Empty while the form hides its refusal label.
    QString refusal;
};

// Sets the fields as an operator would but presses nothing; the caller decides between the
// buttons. The method must not be null here.
void fill_payment(ui::PaymentForm& form, const Answer& answer) {
    // findText gives -1 for a method the box does not list, which leaves the box with no choice
    // instead of keeping the old one.
    form.method_box()->setCurrentIndex(form.method_box()->findText(answer.method));
    if (answer.amount)
        form.amount_box()->setValue(*answer.amount);
    // Set even when false, so the form ends up as the answer says whatever it held before.
    form.discount_box()->setChecked(answer.discount);
    form.reason_box()->setText(answer.reason);
}

// Reads the form without changing it, so it can be called before and after filling to see how the
// form reacted.
SeenOffer offer_of(const ui::PaymentForm& form, const QPushButton& take) {
    SeenOffer seen;
    for (int i = 0; i < form.method_box()->count(); ++i)
        seen.methods << form.method_box()->itemText(i);
    seen.amount = form.amount_box()->value();
    seen.reason_enabled = form.reason_box()->isEnabled();
    seen.take_enabled = take.isEnabled();
    // isHidden tells whether the label itself was hidden, whatever the state of the windows around
    // it; a hidden label's old text is not reported as a refusal.
    seen.refusal = form.refusal_label()->isHidden() ? QString() : form.refusal_label()->text();
    return seen;
}

// A step that answers the settle box: notes what it offered at first and once filled in, then
// takes the payment when the box lets it, else leaves the session unpaid.
ModalScript::Step answer_settle_box(Answer answer,
                                    const std::shared_ptr<std::vector<SeenOffer>>& seen,
                                    const std::shared_ptr<bool>& done) {
    // Everything is captured by value because the step runs long after this function has returned;
    // the shared pointers let the test read what the step wrote.
    return [answer, seen, done](QWidget* widget) {
        // The cast gives null when some other window opened. The flag is set before that is
        // checked, so it says that the step ran, and the assertion below names the wrong window.
        auto* box = qobject_cast<ui::SettleBox*>(widget);
        *done = true;
        // ASSERT in a lambda returns from this step only; the test that started it goes on.
        ASSERT_NE(box, nullptr) << widget->windowTitle().toStdString();
        ASSERT_NE(box->payment_form(), nullptr);
        // The first note is the untouched form. An unpaid answer leaves just this one, a filled
        // form leaves two, which is why tests check for a size of 2 before reading index 1.
        seen->push_back(offer_of(*box->payment_form(), *box->take_button()));
        if (!answer.method) {
            box->not_paid_button()->click();
            return;
        }
        fill_payment(*box->payment_form(), answer);
        // Noted before any button is pressed, so it shows how the form judged the answer.
        seen->push_back(offer_of(*box->payment_form(), *box->take_button()));
        // Clicking a disabled button does nothing in Qt, and the modal box would then stay open;
        // the other button gives it a way to close.
        if (box->take_button()->isEnabled())
            box->take_button()->click();
        else
            box->not_paid_button()->click();
    };
}

// The texts of the labels of that name, in order.
QStringList texts_of(const QWidget& parent, const char* name) {
    // The search goes through nested widgets too, and takes labels whose object name matches
    // exactly.
    QStringList texts;
    for (const QLabel* label : parent.findChildren<QLabel*>(name))
        texts << label->text();
    return texts;
}

QColor text_color(const QLabel& label) {
    // The palette colour of the role the label draws its text with, so the test compares colours
    // and not style text.
    return label.palette().color(label.foregroundRole());
}

// What the close summary showed, kept for the test to compare after it closed.
struct ShiftSummaryText {
    // Captions and figures are two lists that pair by index: "Paid out" at 2 goes with the figure
    // at 2. The difference has a label of its own and is in neither list.
    QString title;
    QStringList captions;
    QStringList figures;
    QString difference;
    QColor difference_color;
    QString actions;
};

// A live hub with the console over it: a real store file, the agent server, the engine, the
// till on the same clock, the command object with the till, and the Till page wired to it.
class TillConsole : public ::testing::Test {
protected:
    void SetUp() override {
        // The cast holds only if the running application object is a QApplication, which must
        // exist before the fixture is set up.
        theme::apply_app_theme(*static_cast<QApplication*>(QCoreApplication::instance()));
        qputenv("ZENTAVOHQ_ADMIN_PASSWORD", "test-password");
        store.ensure_defaults();
        // Cash is not named here, yet the forms offer it first: the tests expect Cash, Card,
        // JazzCash.
        store.set_setting("payment_methods", "Card, JazzCash");
        // The server was given port 0, so the system picks a free one; the agents ask for
        // bound_port() and can connect only after this.
        server.start();
        // Passes what the agents send on to the engine, the link that joins the two parts made
        // separately below.
        server.on_message = [this](std::int64_t pc_id, const core::Message& message) {
            engine.handle_agent_message(pc_id, message);
        };
        // The expected texts are written with "Rs", so the currency is set before the page is
        // filled.
        core::set_currency("PKR");
        // Stands in for the file dialog: notes the question and answers at once, so saving opens
        // no window that a script would have to answer.
        prompts.save_path = [this](QWidget*, const QString&, const QString& suggested,
                                   const QString& filter) {
            asked_to_save.emplace_back(suggested, filter);
            return save_to;
        };
        // Messages of the page go to a list instead of a box. Warnings share it, so the place in
        // the list gives the order of both kinds together.
        prompts.inform = [this](QWidget*, const QString& title, const QString& text) {
            told.push_back({title, text});
        };
        prompts.warn = prompts.inform;
        // The prompts are replaced before the page is wired, so the wiring gets the recording
        // ones.
        ui::connect_till_page(controller, page, prompts);
        // Connected before the first refresh, so the list of counts starts with whatever that
        // refresh reports.
        QObject::connect(&page, &ui::TillPanel::count_changed,
                         [this](int count) { counts.push_back(count); });
        refresh();
    }

    // A connected PC with that number and name.
    std::int64_t connected_pc(int number, const std::string& name) {
        // The last byte comes from the number, so each number gives a different address: 1 ends in
        // 11 and 9 ends in 19. Numbers 0 to 89 keep it at two digits.
        const std::string mac = "02:00:00:00:01:" + std::to_string(10 + number);
        // The client is kept in the fixture, so the PC stays connected after this method returns.
        agents.push_back(std::make_unique<zt::AgentClient>(server.bound_port()));
        agents.back()->hello(zt::hello_payload(mac, store.get_setting("zone_secret", "")));
        // The hello has to have put the PC in the store by now, because the result is used without
        // a check; the number and name are given only after that.
        const std::int64_t pc = store.get_pc_by_mac(mac)->id;
        store.assign_pc_number(pc, number, name);
        return pc;
    }

    // The same, running a rate session of Rs 100 an hour.
    std::int64_t running_pc(int number, const std::string& name) {
        const std::int64_t pc = connected_pc(number, name);
        // The 180 minutes are more than the furthest the tests move the clock, 5400 seconds or 90
        // minutes, so the sessions do not reach their limit before a test ends them.
        engine.start_session(pc, {.mode = "rate", .minutes = 180, .rate_pkr = 100});
        return pc;
    }

    // Needs a running session, since the result is used unchecked; read the id before ending the
    // session if it is wanted afterwards.
    std::int64_t session_of(std::int64_t pc) { return store.get_active_session(pc)->id; }

    // "End and settle" from the tile's menu, Yes, then the settle box answered (after
    // `before_answer`, when given, has run with it open) and the `after` steps; what it offered.
    std::vector<SeenOffer> end_and_answer(std::int64_t pc, const Answer& answer,
                                          std::vector<ModalScript::Step> after = {},
                                          const ModalScript::Step& before_answer = nullptr) {
        // The grid has to hold the PC's current tile before it is looked up, and the tile's menu
        // depends on the session the engine has just started.
        gui.refresh();
        ui::PcTile* tile = grid.tiles().at(pc);
        // Shared because the steps are copied into the script and write to these from inside the
        // windows.
        auto seen = std::make_shared<std::vector<SeenOffer>>();
        auto answered = std::make_shared<bool>(false);
        auto boxes = std::make_shared<std::vector<SeenBox>>();
        ModalScript::Step settle = answer_settle_box(answer, seen, answered);
        // Both parts are joined into one step because they act on the same window; as two steps
        // the second would wait for another window.
        if (before_answer)
            settle = [before_answer, settle](QWidget* box) {
                before_answer(box);
                settle(box);
            };
        // The order is that of the windows: the tile's menu, the yes or no question, the settle
        // box, then whatever the test expects to follow.
        std::vector<ModalScript::Step> steps = {pick_menu_item("End and settle"),
                                                answer_box(boxes, QMessageBox::Yes), settle};
        for (ModalScript::Step& step : after)
            steps.push_back(std::move(step));
        ModalScript script(std::move(steps));
        // Waits for the gui's tasks as well as the script: the last window can be answered while
        // the work it started is still running, and the store would be read too early.
        run_in_loop([tile] { QTest::mouseClick(tile, Qt::LeftButton); },
                    [&] { return script.finished() && gui.running_tasks() == 0; });
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(*answered) << "the settle box did not open";
        EXPECT_EQ(script.unexpected(), 0);
        return *seen;
    }

    // Clicks a button of the Till page while the steps answer the windows that open.
    void click_on_page(QPushButton* button, std::vector<ModalScript::Step> steps) {
        // The script is made before the click so that it is ready when the first window opens. An
        // empty list of steps means that no window may open.
        ModalScript script(std::move(steps));
        run_in_loop([button] { button->click(); }, [&] { return script.finished(); });
        // Gives the event loop 20 ms more, so that a window opening after the last step is still
        // counted as unexpected.
        QTest::qWait(20);
        EXPECT_TRUE(script.finished()) << "a window the test waited for did not open";
        EXPECT_EQ(script.unexpected(), 0) << "a window opened that the test did not expect";
    }

    // The button with that text on the unpaid row of that PC.
    QPushButton* unpaid_button(const QString& pc_label, const QString& text) {
        // Rows are found by the PC's label and not by position, so a test does not depend on how
        // the page sorts them.
        for (QWidget* row : page.unpaid_rows())
            if (row->findChild<QLabel*>("unpaidPc")->text() == pc_label)
                for (QPushButton* button : row->findChildren<QPushButton*>())
                    if (button->text() == text)
                        return button;
        ADD_FAILURE() << "no " << text.toStdString() << " on the row of " << pc_label.toStdString();
        return nullptr;
    }

    // Fills the page from the till again. Needed after a change made through a tile or directly on
    // the till.
    void refresh() { ui::refresh_till_page(controller, page); }

    // Members are built top to bottom and destroyed in reverse, and most take a reference to
    // earlier ones. The directory comes first because the store's file lives in it; the agents
    // come last, so they go before the server.
    zt::TempDir dir;
    hub::Database store{dir.file_std("hub.sqlite")};
    hub::AgentServer server{store, core::zone_secret(), "127.0.0.1", 0};
    // Seconds added to the real time. Tests set it to a total and do not add to it: 3600 and later
    // 5400 means an hour and a half since the start.
    double clock_ahead = 0.0;
    // Reads clock_ahead at each call, so one assignment moves the engine, the till and the
    // dashboard together. With separate clocks the bill and the shift times could disagree.
    std::function<double()> clock = [this] { return hub::system_now() + clock_ahead; };
    hub::SessionEngine engine{store, server, clock};
    hub::Till till{store, clock};
    viewmodel::DashboardModel model{store, server, clock};
    ui::DashboardGrid grid;
    ui::HubGui gui{
        model, grid, viewmodel::SessionActions(engine), {.store = &store, .till = &till}};
    ui::TillController controller{till, store};
    ui::TillPanel page;
    std::vector<int> counts; // every count the page gave the sidebar
    // The page's save dialog answers save_to; what it was asked and every box it showed are kept.
    ui::Prompts prompts = ui::Prompts::qt_boxes();
    // The path given back as the operator's choice; set it before clicking the button that saves.
    QString save_to;
    std::vector<std::pair<QString, QString>> asked_to_save; // suggested name, filter
    std::vector<SeenBox> told;
    std::vector<std::unique_ptr<zt::AgentClient>> agents;
};

TEST_F(TillConsole, TheOpenShiftDialogRefusesABlankNameAndAFloatBelowZero) {
    EXPECT_EQ(page.shift_state()->text(), "No shift is open");
    EXPECT_FALSE(page.open_button()->isHidden());
    EXPECT_TRUE(page.close_button()->isHidden());

    struct Typed {
        const char* name;
        const char* float_text;
        const char* refusal; // null: OK is enabled
    };
    // The rows are typed into the same dialog one after another. The last one is still in the
    // fields when OK is clicked, so it must be an accepted one, and the shift checked below is
    // built from it.
    const Typed typed[] = {
        {"", "500", "Enter the operator's name."},
        {"   ", "500", "Enter the operator's name."},
        {"Ayesha", "-50", "The opening float must be a whole number, 0 or more."},
        {"Ayesha", "abc", "The opening float must be a whole number, 0 or more."},
        {"Ayesha", "", "The opening float must be a whole number, 0 or more."},
        {"Ayesha", "0", nullptr},
        {" Ayesha ", "500", nullptr},
    };
    click_on_page(page.open_button(), {[&](QWidget* widget) {
                      auto* dialog = qobject_cast<ui::OpenShiftDialog*>(widget);
                      ASSERT_NE(dialog, nullptr);
                      EXPECT_EQ(dialog->windowTitle(), "Open shift");
                      // Sent as it opens: from then on each reason shows as soon as it applies.
                      QTest::keyClick(dialog, Qt::Key_Return);
                      for (const Typed& t : typed) {
                          SCOPED_TRACE(std::string(t.name) + " / " + t.float_text);
                          dialog->name_box()->setText(t.name);
                          dialog->float_box()->setText(t.float_text);
                          // The button and the refusal label have to agree: OK is enabled exactly
                          // when no reason is shown.
                          EXPECT_EQ(dialog->ok_button()->isEnabled(), t.refusal == nullptr);
                          EXPECT_EQ(dialog->refusal_label()->isHidden(), t.refusal == nullptr);
                          if (t.refusal) {
                              EXPECT_EQ(dialog->refusal_label()->text(), t.refusal);
                          }
                      }
                      dialog->ok_button()->click();
                  }});

    const std::optional<hub::Shift> shift = till.open_shift();
    ASSERT_TRUE(shift);
    // Typed with a blank on either side, so the name is stored trimmed.
    EXPECT_EQ(shift->operator_name, "Ayesha");
    EXPECT_EQ(shift->opening_float_pkr, 500);
    // Read without a refresh: the page has to follow its own dialog.
    EXPECT_EQ(page.shift_state()->text(),
              "Ayesha's shift, open since " + ui::till_time_text(shift->opened_at));
    EXPECT_EQ(page.findChild<QLabel*>("shiftFigures")->text(),
              "Float Rs 500  ·  Cash so far Rs 0  ·  Paid out Rs 0");
    EXPECT_TRUE(page.open_button()->isHidden());
    EXPECT_FALSE(page.close_button()->isHidden());
}

TEST_F(TillConsole, EndingASessionTakesThePaymentByMethodAndADifferentAmountNeedsAReason) {
    // Opened before the sessions end, so that their payments belong to this shift.
    till.open("Ayesha", 500);
    const std::int64_t bar = running_pc(1, "Bar 1");
    const std::int64_t corner = running_pc(2, "Corner");
    // Taken now, because the session is no longer active once it has ended.
    const std::int64_t corner_session = session_of(corner);
    clock_ahead = 3600; // an hour at Rs 100

    const std::vector<SeenOffer> cash = end_and_answer(bar, {.method = "Cash"});
    ASSERT_EQ(cash.size(), 2u);
    EXPECT_EQ(cash[0].methods, (QStringList{"Cash", "Card", "JazzCash"}));
    EXPECT_EQ(cash[0].amount, 100);
    // The amount still equals the bill, so there is nothing to explain.
    EXPECT_FALSE(cash[0].reason_enabled);
    EXPECT_TRUE(cash[0].take_enabled);

    // Rs 80 by card is a part payment: the session stays owing the rest, which the page settles.
    const std::vector<SeenOffer> part = end_and_answer(corner, {.method = "Card", .amount = 80});
    ASSERT_EQ(part.size(), 2u);
    EXPECT_TRUE(part[1].take_enabled);
    ASSERT_EQ(till.unpaid().size(), 1u);
    EXPECT_EQ(till.unpaid()[0].session_id, corner_session);
    // An hour at Rs 100 less the Rs 80 paid.
    EXPECT_EQ(till.unpaid()[0].owed_pkr, 20);

    // The payments came through the tiles, so the page has not been told of them.
    refresh();
    ASSERT_EQ(page.unpaid_rows().size(), 1u);
    EXPECT_EQ(page.unpaid_rows()[0]->findChild<QLabel*>("unpaidOwed")->text(), "Rs 20 owed");
    EXPECT_EQ(page.unpaid_rows()[0]->findChild<QLabel*>("unpaidParts")->text(),
              "Rs 80 paid in part");
    click_on_page(unpaid_button("Corner", "Settle"), {[](QWidget* widget) {
                      auto* dialog = qobject_cast<ui::SettleUnpaidDialog*>(widget);
                      ASSERT_NE(dialog, nullptr);
                      EXPECT_EQ(dialog->findChild<QLabel*>("formHeading")->text(),
                                "Corner owes Rs 20 (Rs 80 paid in part)");
                      // The form starts from the Rs 20 still owed, not from the full bill of Rs
                      // 100.
                      EXPECT_EQ(dialog->payment_form()->amount_box()->value(), 20);
                      fill_payment(*dialog->payment_form(), {.method = "Card"});
                      ASSERT_TRUE(dialog->ok_button()->isEnabled());
                      dialog->ok_button()->click();
                  }});

    const hub::ShiftSummary summary = till.summary(till.open_shift()->id);
    // Three payments under two methods: Cash 100 from the first PC, and Card 80 + 20 from the
    // second.
    EXPECT_EQ(summary.taken_by_method,
              (std::map<std::string, std::int64_t>{{"Card", 100}, {"Cash", 100}}));
    // Only the Cash method counts as cash in the drawer; the card's Rs 100 is left out.
    EXPECT_EQ(summary.cash_taken_pkr, 100);
    EXPECT_EQ(summary.discounts_pkr, 0);
    ASSERT_EQ(summary.payments.size(), 3u);
    // Payments are in the order they were taken: index 0 is the cash, 1 the Rs 80 and 2 the Rs 20
    // that cleared the debt.
    EXPECT_EQ(summary.payments[1].kind, hub::payment_kind::part);
    EXPECT_EQ(summary.payments[2].kind, hub::payment_kind::settle);
    EXPECT_TRUE(till.unpaid().empty());
    EXPECT_EQ(page.findChild<QLabel*>("shiftFigures")->text(),
              "Float Rs 500  ·  Cash so far Rs 100  ·  Paid out Rs 0");
}

TEST_F(TillConsole, PayOutTakesCashFromTheDrawerWithAReasonAndNoMoreThanItHolds) {
    // Paid with no shift open: the page shows the "No shift" drawer.
    const std::int64_t bar = running_pc(1, "Bar 1");
    clock_ahead = 3600;
    end_and_answer(bar, {.method = "Cash"});
    refresh();
    // With no shift there is no drawer to pay out of, so the button is not offered.
    EXPECT_TRUE(page.pay_out_button()->isHidden());
    EXPECT_FALSE(page.no_shift_drawer()->isHidden());
    EXPECT_EQ(page.no_shift_drawer()->text(),
              "No shift: Rs 100 cash in 1 payment taken with no shift open since the last close.");

    till.open("Ayesha", 500);
    refresh();
    EXPECT_FALSE(page.pay_out_button()->isHidden());
    struct Typed {
        const char* amount;
        const char* reason;
        const char* refusal; // null: OK is enabled
    };
    // 501 is one rupee more than the drawer's 500, which pins the limit. The last row is the one
    // that is sent.
    const Typed typed[] = {
        {"", "Milk", "The amount paid out must be a whole number above 0."},
        {"0", "Milk", "The amount paid out must be a whole number above 0."},
        {"-5", "Milk", "The amount paid out must be a whole number above 0."},
        {"501", "Milk", "The drawer should hold Rs 500: pay out no more than that."},
        {"120", " ", "Give a reason for paying money out of the drawer."},
        {"120", "Milk for the tea", nullptr},
    };
    click_on_page(page.pay_out_button(), {[&](QWidget* widget) {
                      auto* dialog = qobject_cast<ui::PayOutDialog*>(widget);
                      ASSERT_NE(dialog, nullptr);
                      // The float alone: the Rs 100 taken before the shift opened is not part of
                      // this drawer.
                      EXPECT_EQ(dialog->findChild<QLabel*>("formHeading")->text(),
                                "The drawer should hold Rs 500.");
                      // Sent as it opens: from then on each reason shows as soon as it applies.
                      QTest::keyClick(dialog, Qt::Key_Return);
                      for (const Typed& t : typed) {
                          SCOPED_TRACE(std::string(t.amount) + " / " + t.reason);
                          dialog->amount_box()->setText(t.amount);
                          dialog->reason_box()->setText(t.reason);
                          EXPECT_EQ(dialog->ok_button()->isEnabled(), t.refusal == nullptr);
                          if (t.refusal) {
                              EXPECT_EQ(dialog->refusal_label()->text(), t.refusal);
                          }
                      }
                      // Saved into the build directory, and a failure to write it fails the test.
                      EXPECT_TRUE(
                          dialog->grab().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/pay-out.png")));
                      dialog->ok_button()->click();
                  }});

    const std::vector<hub::PaidOut> paid_outs = store.shift_paid_outs(till.open_shift()->id);
    ASSERT_EQ(paid_outs.size(), 1u);
    EXPECT_EQ(paid_outs[0].amount_pkr, 120);
    EXPECT_EQ(paid_outs[0].kind, hub::paid_out_kind::petty_cash);
    EXPECT_EQ(paid_outs[0].reason, "Milk for the tea");
    EXPECT_EQ(page.findChild<QLabel*>("shiftFigures")->text(),
              "Float Rs 500  ·  Cash so far Rs 0  ·  Paid out Rs 120");
    // Rs 500 float + Rs 0 cash - Rs 120 paid out.
    EXPECT_EQ(till.summary(till.open_shift()->id).expected_cash_pkr, 380);
}

// The methods were changed on the Settings page while the box was open: the session has ended,
// so the refusal says where it now waits.
TEST_F(TillConsole, APaymentTheTillRefusesLeavesTheSessionOwingAndSaysWhy) {
    const std::int64_t bar = running_pc(1, "Bar 1");
    clock_ahead = 3600;
    auto boxes = std::make_shared<std::vector<SeenBox>>();
    // Runs after the box was built with Card in its list and before the form is filled, so the box
    // still offers a method that the till no longer accepts.
    const auto drop_card = [this](QWidget*) { store.set_setting("payment_methods", ""); };
    // The extra step answers the message that follows the settle box.
    const std::vector<SeenOffer> offered =
        end_and_answer(bar, {.method = "Card"}, {answer_box(boxes)}, drop_card);
    ASSERT_EQ(offered.size(), 2u);
    ASSERT_EQ(boxes->size(), 1u);
    EXPECT_EQ(boxes->at(0).title, "Payment not taken");
    EXPECT_TRUE(boxes->at(0).text.startsWith("Bar 1 — "));
    EXPECT_TRUE(
        boxes->at(0).text.endsWith(" The session waits in the Unpaid list on the Till page."));
    ASSERT_EQ(till.unpaid().size(), 1u);
    // The full hour is still owed: the refused payment left nothing booked.
    EXPECT_EQ(till.unpaid()[0].owed_pkr, 100);
}

TEST_F(TillConsole, APrepaidStartTakesItsMoneyByTheMethodChosenInTheStartDialog) {
    till.open("Ayesha", 0);
    const std::int64_t pc = connected_pc(5, "Booth");
    // The PC has only connected, so its tile appears with this refresh.
    gui.refresh();
    ui::PcTile* tile = grid.tiles().at(pc);
    QStringList offered;
    // One step is enough: clicking the tile of an idle PC opens the start dialog directly, with no
    // menu before it.
    ModalScript script({[&offered](QWidget* widget) {
        auto* dialog = qobject_cast<ui::StartSessionDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        // Chosen by the item's data and not by its text, so the wording of the list can change.
        dialog->mode_box()->setCurrentIndex(dialog->mode_box()->findData("prepaid"));
        dialog->prepaid_box()->setValue(300);
        for (int i = 0; i < dialog->method_box()->count(); ++i)
            offered << dialog->method_box()->itemText(i);
        dialog->method_box()->setCurrentIndex(dialog->method_box()->findText("JazzCash"));
        dialog->accept();
    }});
    run_in_loop([tile] { QTest::mouseClick(tile, Qt::LeftButton); },
                [&] { return script.finished() && gui.running_tasks() == 0; });
    EXPECT_EQ(script.unexpected(), 0);
    EXPECT_EQ(offered, (QStringList{"Cash", "Card", "JazzCash"}));

    // The session is still running: prepaid money is booked at the start and not at the end.
    ASSERT_TRUE(store.get_active_session(pc));
    const hub::ShiftSummary summary = till.summary(till.open_shift()->id);
    ASSERT_EQ(summary.payments.size(), 1u);
    EXPECT_EQ(summary.payments[0].session_id, session_of(pc));
    EXPECT_EQ(summary.payments[0].kind, "prepaid");
    EXPECT_EQ(summary.taken_by_method, (std::map<std::string, std::int64_t>{{"JazzCash", 300}}));
    // The Rs 300 came by JazzCash, so the drawer gained nothing.
    EXPECT_EQ(summary.cash_taken_pkr, 0);
}

TEST_F(TillConsole, NotPaidNowWaitsOnTheTillPageUntilItIsSettledOrWrittenOff) {
    till.open("Bilal", 0);
    const std::int64_t bar = running_pc(1, "Bar 1");
    const std::int64_t corner = running_pc(2, "Corner");
    // The first PC is ended after one hour, which makes Rs 100; the second runs on for half an
    // hour more, which makes Rs 150.
    clock_ahead = 3600;
    // An empty answer has no method, so the box is left with "Not paid now".
    end_and_answer(bar, {});
    clock_ahead = 5400; // an hour and a half for the corner
    end_and_answer(corner, {});
    EXPECT_FALSE(store.get_active_session(bar));
    refresh();

    QStringList pcs, owed, ended;
    for (QWidget* row : page.unpaid_rows()) {
        pcs << row->findChild<QLabel*>("unpaidPc")->text();
        owed << row->findChild<QLabel*>("unpaidOwed")->text();
        ended << row->findChild<QLabel*>("unpaidEnded")->text();
    }
    EXPECT_EQ(pcs, (QStringList{"Bar 1", "Corner"}));
    EXPECT_EQ(owed, (QStringList{"Rs 100 owed", "Rs 150 owed"}));
    EXPECT_EQ(ended.at(1), "ended " + ui::till_time_text(till.unpaid().at(1).ended_at));
    // The last count sent out; earlier refreshes may have sent others, so only the newest is
    // compared.
    EXPECT_EQ(counts.back(), 2);

    click_on_page(unpaid_button("Bar 1", "Settle"), {[](QWidget* widget) {
                      auto* dialog = qobject_cast<ui::SettleUnpaidDialog*>(widget);
                      ASSERT_NE(dialog, nullptr);
                      EXPECT_EQ(dialog->findChild<QLabel*>("formHeading")->text(),
                                "Bar 1 owes Rs 100");
                      EXPECT_EQ(dialog->payment_form()->amount_box()->value(), 100);
                      // Nothing is filled in: the form opens with the whole debt and Cash chosen,
                      // as the summary below confirms.
                      dialog->ok_button()->click();
                  }});
    EXPECT_EQ(counts.back(), 1);

    // A write-off needs a reason; Cancel changes nothing.
    click_on_page(unpaid_button("Corner", "Write off"), {[](QWidget* widget) {
                      auto* dialog = qobject_cast<ui::WriteOffDialog*>(widget);
                      ASSERT_NE(dialog, nullptr);
                      // Disabled from the start because the reason is blank; the text saying so is
                      // checked only after Return is pressed.
                      EXPECT_FALSE(dialog->ok_button()->isEnabled());
                      // Sent as it opens: from then on each reason shows as soon as it applies.
                      QTest::keyClick(dialog, Qt::Key_Return);
                      EXPECT_EQ(dialog->refusal_label()->text(),
                                "Give a reason for writing this off.");
                      dialog->reject();
                  }});
    // Stops here if Cancel wrote the debt off, since the next step needs the row to be there.
    ASSERT_EQ(till.unpaid().size(), 1u);
    click_on_page(unpaid_button("Corner", "Write off"), {[](QWidget* widget) {
                      auto* dialog = qobject_cast<ui::WriteOffDialog*>(widget);
                      ASSERT_NE(dialog, nullptr);
                      dialog->reason_box()->setText("Left without paying");
                      ASSERT_TRUE(dialog->ok_button()->isEnabled());
                      dialog->ok_button()->click();
                  }});

    EXPECT_TRUE(till.unpaid().empty());
    EXPECT_TRUE(page.unpaid_rows().empty());
    EXPECT_EQ(counts.back(), 0);
    const hub::ShiftSummary summary = till.summary(till.open_shift()->id);
    // The written-off Rs 150 is not money taken, so it appears under no method and only in its own
    // total.
    EXPECT_EQ(summary.taken_by_method, (std::map<std::string, std::int64_t>{{"Cash", 100}}));
    EXPECT_EQ(summary.write_offs_pkr, 150);
}

TEST_F(TillConsole, ClosingShortShowsTheDifferenceInRedWithTheShiftsFigures) {
    till.open("Ayesha", 500);
    const std::int64_t bar = running_pc(1, "Bar 1");
    const std::int64_t corner = running_pc(2, "Corner");
    const std::int64_t den = running_pc(3, "Den");
    clock_ahead = 3600;
    end_and_answer(bar, {.method = "Cash"});
    // The Rs 20 not paid is a discount here, so nothing stays owing; without the tick it would be
    // a part payment.
    end_and_answer(corner, {.method = "Card", .amount = 80, .reason = "Regular", .discount = true});
    end_and_answer(den, {});
    refresh();

    // Stays empty if the summary never opened, which the check after the click reports before any
    // of its fields are read.
    std::optional<ShiftSummaryText> seen;
    click_on_page(
        page.close_button(),
        {[](QWidget* widget) {
             auto* dialog = qobject_cast<ui::CloseShiftDialog*>(widget);
             ASSERT_NE(dialog, nullptr);
             // Sent as it opens: from then on each reason shows as soon as it applies.
             QTest::keyClick(dialog, Qt::Key_Return);
             // Empty, negative and not a number: all three get the same refusal and keep OK
             // disabled.
             for (const char* bad : {"", "-1", "five hundred"}) {
                 dialog->counted_box()->setText(bad);
                 EXPECT_FALSE(dialog->ok_button()->isEnabled()) << bad;
                 EXPECT_EQ(dialog->refusal_label()->text(),
                           "The counted cash must be a whole number, 0 or more.");
             }
             // Rs 50 less than the Rs 600 the drawer should hold.
             dialog->counted_box()->setText("550");
             dialog->note_box()->setText("Drawer checked twice");
             dialog->ok_button()->click();
         },
         [&seen, this](QWidget* widget) {
             auto* box = qobject_cast<ui::ShiftSummaryBox*>(widget);
             ASSERT_NE(box, nullptr) << widget->windowTitle().toStdString();
             const QLabel* difference = box->findChild<QLabel*>("shiftDifference");
             seen = ShiftSummaryText{.title = box->windowTitle(),
                                     .captions = texts_of(*box, "shiftCaption"),
                                     .figures = texts_of(*box, "shiftFigure"),
                                     .difference = difference->text(),
                                     .difference_color = text_color(*difference),
                                     .actions = box->findChild<QLabel*>("shiftActions")->text()};
             EXPECT_TRUE(box->grab().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/shift-close.png")));
             // One dialog offers both kinds; the file's ending chooses.
             save_to = dir.file("closed.csv");
             box->save_button()->click();
             // Saving leaves the summary open, so the step has to close it itself.
             EXPECT_TRUE(box->isVisible());
             box->accept();
         }});

    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->title, "Shift closed");
    EXPECT_EQ(seen->captions,
              (QStringList{"Opening float", "Cash taken", "Paid out", "Expected cash", "Counted",
                           "Card", "Cash", "Discounts", "Write-offs", "Unpaid sessions"}));
    // Expected cash is 500 + 100 - 0 = 600 against 550 counted. Card shows the Rs 80 paid,
    // Discounts the other Rs 20, and the last figure is the one session left unpaid at Rs 100.
    EXPECT_EQ(seen->figures, (QStringList{"Rs 500", "Rs 100", "Rs 0", "Rs 600", "Rs 550", "Rs 80",
                                          "Rs 100", "Rs 20", "Rs 0", "1 · Rs 100"}));
    EXPECT_EQ(seen->difference, "Rs 50 short");
    EXPECT_EQ(seen->difference_color, QColor(theme::DANGER));
    // The console ended the three sessions by hand: the audit's own sentences say so.
    EXPECT_EQ(seen->actions.count("session ended by the console"), 3)
        << seen->actions.toStdString();

    EXPECT_FALSE(till.open_shift());
    EXPECT_EQ(page.shift_state()->text(), "No shift is open");
    ASSERT_EQ(page.past_rows().size(), 1u);
    const QLabel* past = page.past_rows()[0]->findChild<QLabel*>("pastDifference");
    EXPECT_EQ(past->text(), "Rs 50 short");
    EXPECT_EQ(page.past_rows()[0]->findChild<QLabel*>("pastOperator")->text(), "Ayesha");

    // The report from the summary, then the past shift's PDF from its row.
    const hub::Shift closed = page.view().past.at(0).shift;
    // The local day on which the shift was opened, with the fraction of a second cut off; it
    // becomes part of the suggested file name.
    const QString day =
        QDateTime::fromSecsSinceEpoch(qint64(closed.opened_at)).toString("yyyy-MM-dd");
    ASSERT_EQ(asked_to_save.size(), 1u);
    // The suggestion ends in .pdf although a CSV was saved, because the name is proposed before
    // the operator picks.
    EXPECT_EQ(asked_to_save[0].first, QStringLiteral("shift-%1-%2.pdf").arg(closed.id).arg(day));
    EXPECT_EQ(asked_to_save[0].second, "PDF (*.pdf);;CSV (*.csv)");
    QFile csv(dir.file("closed.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(csv.readAll().contains("Ayesha"));
    // Changed before the second save, so it does not go to the CSV's path.
    save_to = dir.file("past.pdf");
    // The page's prompts are the recording ones, so no window may open. If no button had this
    // text, the count of save questions below would stay at 1.
    for (QPushButton* button : page.past_rows()[0]->findChildren<QPushButton*>())
        if (button->text() == "Report (PDF)")
            click_on_page(button, {});
    ASSERT_EQ(asked_to_save.size(), 2u);
    EXPECT_EQ(asked_to_save[1].second, "PDF (*.pdf)");
    QFile pdf(dir.file("past.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // These five characters begin a PDF file, so this tells a real PDF from text saved under that
    // name.
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF-"));
    // One message for the CSV and one for the PDF; index 1 is the later one.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].title, "Report saved");
    EXPECT_EQ(told[1].text, "The shift report is saved to:\n\n" + dir.file("past.pdf"));

    // The pictures in docs/; copied there by hand when the look changes.
    till.open("Bilal", 1000);
    refresh();
    page.resize(980, 620);
    page.show();
    // Lets the pending layout and paint events run, so the page is drawn at its new size.
    QApplication::processEvents();
    EXPECT_TRUE(page.grab().save(QStringLiteral(ZENTAVO_BINARY_ROOT "/till.png")));
}

TEST(ShiftDifference, ShortIsRedOverIsGreenAndZeroIsExact) {
    // This test does not use the fixture, so it sets the currency its texts need.
    core::set_currency("PKR");
    // The cases lie on both sides of zero, with -1 as the smallest shortfall. No value is a case
    // of its own: a drawer that was not counted is not the same as an exact one.
    const struct {
        std::optional<std::int64_t> difference;
        ui::ShiftDifference shown;
    } cases[] = {
        {-200, {"Rs 200 short", theme::DANGER}},
        {-1, {"Rs 1 short", theme::DANGER}},
        {50, {"Rs 50 over", theme::GOOD}},
        {0, {"exact", theme::TEXT}},
        {std::nullopt, {"not counted", theme::MUTED}},
    };
    for (const auto& c : cases) {
        const ui::ShiftDifference shown = ui::shift_difference(c.difference);
        EXPECT_EQ(shown.text, c.shown.text);
        // The colours are C strings, so their characters are compared and not their addresses.
        EXPECT_STREQ(shown.color, c.shown.color) << shown.text.toStdString();
    }
}

// The engine's own refusal, as it words it: none when it did what was asked.
std::optional<QString> refusal_of(const std::function<void()>& operation) {
    // Only a ValueError counts as a refusal. Any other exception passes through and fails the
    // test, so a different fault is not taken for one.
    try {
        operation();
    } catch (const core::ValueError& error) {
        return QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

TEST_F(TillConsole, WithAShiftRequiredStartAndEndWithoutOneShowTheEnginesRefusal) {
    // Started before the setting is switched on, because a start without a shift is refused after
    // that.
    const std::int64_t bar = running_pc(1, "Bar 1");
    const std::int64_t spare = connected_pc(9, "Spare");
    store.set_setting("require_shift", "1");

    auto boxes = std::make_shared<std::vector<SeenBox>>();
    gui.refresh();
    ui::PcTile* tile = grid.tiles().at(bar);
    {
        // The third step expects a message where the settle box would otherwise open. The block
        // ends this script before the next one is made.
        ModalScript script({pick_menu_item("End and settle"), answer_box(boxes, QMessageBox::Yes),
                            answer_box(boxes)});
        run_in_loop([tile] { QTest::mouseClick(tile, Qt::LeftButton); },
                    [&] { return script.finished() && gui.running_tasks() == 0; });
    }
    ASSERT_TRUE(store.get_active_session(bar)) << "the session ended without a shift";
    // Asks the engine directly for the same thing and compares the words, so the test holds when
    // the refusal is reworded. The session is still active, so both calls meet the same state.
    const std::optional<QString> end_refusal = refusal_of([&] { engine.settle_session(bar); });
    ASSERT_TRUE(end_refusal) << "the engine ended a session without a shift";
    // Index 0 is the yes or no question and index 1 the refusal.
    ASSERT_EQ(boxes->size(), 2u);
    EXPECT_EQ(boxes->at(1).title, "Could not end the session");
    EXPECT_EQ(boxes->at(1).text, "Bar 1 — " + *end_refusal);

    // Emptied so that the start's message is found at index 0.
    boxes->clear();
    {
        ModalScript script({answer_box(boxes)});
        // The same 60 minutes at Rs 100 as the direct call below, so both are refused for the same
        // reason.
        run_in_loop([&] { gui.start_pc(spare, 60, 100); },
                    [&] { return gui.running_tasks() == 0; });
    }
    EXPECT_FALSE(store.get_active_session(spare));
    const std::optional<QString> start_refusal = refusal_of(
        [&] { engine.start_session(spare, {.mode = "rate", .minutes = 60, .rate_pkr = 100}); });
    ASSERT_TRUE(start_refusal) << "the engine started a session without a shift";
    ASSERT_EQ(boxes->size(), 1u);
    EXPECT_EQ(boxes->at(0).title, "Could not start the session");
    EXPECT_EQ(boxes->at(0).text, "Spare — " + *start_refusal);

    // With a shift open both go through.
    till.open("Ayesha", 0);
    // The same call that was refused above now throws nothing; the open shift is what changed.
    EXPECT_EQ(refusal_of([&] { engine.settle_session(bar); }), std::nullopt);
}

} // namespace
