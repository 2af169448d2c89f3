#include "hub/ui/shell/hub_gui.h"

#include "core/constants.h"
#include "core/errors.h"
#include "core/formatting.h"
#include "hub/controllers/packages_controller.h"
#include "hub/controllers/pc_registry.h"
#include "hub/controllers/reports_controller.h"
#include "hub/controllers/requests_controller.h"
#include "hub/store/database.h"
#include "hub/store/pc_label.h"
#include "hub/till/till.h"
#include "hub/ui/dashboard/dashboard_grid.h"
#include "hub/ui/dashboard/message_dialog.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/till/settle_box.h"

#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QWidgetAction>
#include <exception>

namespace zentavo::ui {

namespace {

bool is_running(const std::string& status) {
    return status == core::STATUS_ACTIVE || status == core::STATUS_WARNING ||
           status == core::STATUS_LOCKED;
}

constexpr std::int64_t EXTEND_CHOICES[] = {10, 30, 60};

constexpr const char* START_FAILED = "Could not start the session";
constexpr const char* NO_OPEN_SESSION = "it has no open session (it may have been ended elsewhere)";

constexpr const char* ALREADY_ENDED_TITLE = "Session already ended";
constexpr const char* PAYMENT_REFUSED_TITLE = "Payment not taken";
constexpr const char* PAYMENT_LEFT_OWING = "The session waits in the Unpaid list on the Till page.";

// Said when the session was settled elsewhere (the web companion, another click) between the
// confirmation and the settling: its bill was collected there, not here.
QString already_ended_text(const QString& label) {
    return label + " — this session was already ended elsewhere, so there is nothing to settle "
                   "or collect here.";
}

// The PC's name heads its menu, so that a click on the wrong tile shows before a choice is made.
void add_menu_title(QMenu& menu, const QString& title) {
    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("menuTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 700; padding: 6px 24px 4px 20px;")
            .arg(QLatin1String(theme::TEXT)));
    auto* action = new QWidgetAction(&menu);
    action->setText(title);
    action->setDefaultWidget(heading);
    action->setEnabled(false);
    menu.addAction(action);
    menu.addSeparator();
}

// An operation that reports failure by its result fails like one the engine refuses.
void refuse_unless(bool done, const char* reason) {
    if (!done)
        throw core::ValueError(reason);
}

} // namespace

HubGui::HubGui(viewmodel::DashboardModel& model, DashboardGrid& grid,
               viewmodel::SessionActions actions, HubGuiControllers controllers, QObject* parent)
    : QObject(parent)
    , model(model)
    , grid(grid)
    , actions(std::move(actions))
    , settings(controllers.settings)
    , unregistered(controllers.unregistered)
    , requests(controllers.requests)
    , packages(controllers.packages)
    , server(controllers.server)
    , audit(controllers.audit)
    , reports(controllers.reports)
    , till(controllers.till)
    , store_(controllers.store) {
    connect(&grid, &DashboardGrid::tile_clicked, this, &HubGui::on_tile);
}

void HubGui::refresh() {
    grid.set_tiles(model.tile_states());
}

QString HubGui::pc_label(const viewmodel::TileState& state) {
    return QString::fromStdString(hub::pc_label(state.pc_id, state.pc_number, state.name));
}

std::optional<viewmodel::TileState> HubGui::_current(std::int64_t pc_id) const {
    for (const viewmodel::TileState& state : model.tile_states())
        if (state.pc_id == pc_id)
            return state;
    return std::nullopt;
}

std::vector<hub::Package> HubGui::_active_packages() const {
    return packages ? packages->all_active() : std::vector<hub::Package>{};
}

void HubGui::on_tile(std::int64_t pc_id) {
    std::optional<viewmodel::TileState> state;
    try {
        state = _current(pc_id);
    } catch (const std::exception&) {
        return; // the tiles could not be computed: nothing opens
    }
    if (!state)
        return;
    if (state->status == core::STATUS_IDLE)
        _open_start_dialog(*state);
    else if (is_running(state->status))
        _show_session_menu(*state);
}

void HubGui::_open_start_dialog(const viewmodel::TileState& state) {
    std::vector<hub::Package> offered;
    try {
        offered = _active_packages();
    } catch (const std::exception&) {
        return; // like tiles that cannot be computed: the click opens nothing
    }
    StartSessionDialog dialog(state.rate_pkr, offered, pc_label(state), _payment_methods(),
                              grid.window());
    if (dialog.exec() == QDialog::Accepted)
        start_session_on(state.pc_id, dialog.values());
}

void HubGui::_show_session_menu(const viewmodel::TileState& state) {
    const std::int64_t pc_id = state.pc_id;
    std::function<void()> chosen;
    QMenu menu(grid.window());
    add_menu_title(menu, pc_label(state));
    const auto add = [&menu, &chosen](const QString& text, std::function<void()> command) {
        connect(menu.addAction(text), &QAction::triggered, &menu,
                [&chosen, command = std::move(command)] { chosen = command; });
    };
    add("End and settle", [this, state] { _confirm_end(state); });
    for (const std::int64_t minutes : EXTEND_CHOICES)
        add(QStringLiteral("Extend +%1 min").arg(minutes),
            [this, pc_id, minutes] { extend_pc(pc_id, minutes); });
    // Only the one that changes something: an operator's lock holds until it is lifted.
    if (state.operator_locked)
        add("Unlock", [this, pc_id] { unlock_pc(pc_id); });
    else
        add("Lock", [this, pc_id] { lock_pc(pc_id); });
    add("Send message…", [this, pc_id] { _send_message_from_dialog(pc_id); });
    menu.exec(QCursor::pos());
    // The choice runs once the menu is gone, so its dialogs do not open over the menu.
    if (chosen)
        chosen();
}

void HubGui::_send_message_from_dialog(std::int64_t pc_id) {
    MessageDialog dialog(grid.window(), _label_of(pc_id));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const auto [text, speak] = dialog.values();
    if (!text.isEmpty())
        send_message(pc_id, text.toStdString(), speak);
}

void HubGui::start_session_on(std::int64_t pc_id, const StartSpec& answer) {
    const std::int64_t minutes = answer.minutes.value_or(0);
    const std::int64_t rate = answer.rate_pkr.value_or(0);
    if (answer.mode == core::MODE_RATE) {
        _schedule(pc_id, START_FAILED,
                  [this, pc_id, minutes, rate] { actions.start_rate(pc_id, minutes, rate); });
    } else if (answer.mode == core::MODE_PACKAGE) {
        const std::int64_t package_id = answer.package_id.value_or(0);
        if (package_id == 0)
            return;
        _schedule(pc_id, START_FAILED, [this, pc_id, package_id, rate] {
            actions.start_package(pc_id, package_id, rate);
        });
    } else if (answer.mode == core::MODE_PREPAID) {
        const std::int64_t amount = answer.prepaid_amount.value_or(0);
        const std::string method = answer.payment_method.value_or(hub::PAYMENT_CASH);
        _schedule(pc_id, START_FAILED, [this, pc_id, minutes, rate, amount, method] {
            actions.start_prepaid(pc_id, minutes, rate, amount, method);
        });
    }
}

void HubGui::start_pc(std::int64_t pc_id, std::int64_t minutes, std::int64_t rate_pkr) {
    _schedule(pc_id, START_FAILED,
              [this, pc_id, minutes, rate_pkr] { actions.start(pc_id, minutes, rate_pkr); });
}

void HubGui::end_pc(std::int64_t pc_id) {
    _schedule(pc_id, "Could not end the session", [this, pc_id] { actions.end(pc_id); });
}

void HubGui::extend_pc(std::int64_t pc_id, std::int64_t minutes) {
    _schedule(pc_id, "Could not extend the session", [this, pc_id, minutes] {
        refuse_unless(actions.extend(pc_id, minutes), NO_OPEN_SESSION);
    });
}

void HubGui::lock_pc(std::int64_t pc_id) {
    _schedule(pc_id, "Could not lock the PC", [this, pc_id] { actions.lock(pc_id); });
}

void HubGui::unlock_pc(std::int64_t pc_id) {
    _schedule(pc_id, "Could not unlock the PC", [this, pc_id] { actions.unlock(pc_id); });
}

void HubGui::send_message(std::int64_t pc_id, const std::string& text, bool speak) {
    _schedule(pc_id, "Could not send the message", [this, pc_id, text, speak] {
        refuse_unless(actions.message(pc_id, text, speak),
                      "its agent is not connected, so the message was not delivered");
    });
}

void HubGui::_confirm_end(const viewmodel::TileState& state) {
    const QString label = pc_label(state);
    const auto answer = QMessageBox::question(
        nullptr, "End session",
        "End and settle the session on " + label +
            "?\n\nThis stops the timer and settles the bill. The PC then locks until you start "
            "a new session.",
        QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        _schedule(state.pc_id, "Could not end the session",
                  [this, state, label] { _end_and_report(state, label); });
}

void HubGui::_end_and_report(const viewmodel::TileState& state, const QString& label) {
    SettleTerms terms{.mode = state.mode, .rate_pkr = state.rate_pkr};
    if (store_)
        if (const std::optional<SettleTerms> open = open_session_terms(*store_, state.pc_id))
            terms = *open;
    std::optional<std::int64_t> session_id;
    if (store_)
        if (const std::optional<hub::Session> open = store_->get_active_session(state.pc_id))
            session_id = open->id;
    const std::optional<hub::Settlement> settled = actions.settle(state.pc_id);
    if (!settled) {
        QMessageBox::information(nullptr, ALREADY_ENDED_TITLE, already_ended_text(label));
        return;
    }
    std::optional<SettlePaymentOffer> offer;
    if (till && session_id && settled->to_collect_pkr > 0)
        offer = SettlePaymentOffer{.methods = _payment_methods(),
                                   .to_collect_pkr = settled->to_collect_pkr};
    SettleBox box(label, settle_summary(*settled, terms), offer);
    box.exec();
    const std::optional<PaymentEntry> payment = box.payment();
    if (!payment)
        return;
    // The session has ended whatever the till says: a refused payment leaves it owing.
    std::optional<QString> refusal;
    try {
        till->settle(*session_id, payment->method, payment->amount_pkr, payment->reason,
                     hub::Actor::console(), payment->discount);
    } catch (const std::exception& error) {
        refusal = QString::fromUtf8(error.what());
    }
    if (refusal)
        QMessageBox::warning(nullptr, PAYMENT_REFUSED_TITLE,
                             label + " — " + *refusal + " " + PAYMENT_LEFT_OWING);
}

std::vector<std::string> HubGui::_payment_methods() const {
    if (!till)
        return {hub::PAYMENT_CASH};
    try {
        return till->payment_methods();
    } catch (const std::exception&) {
        return {hub::PAYMENT_CASH}; // the setting could not be read: Cash is always there
    }
}

void HubGui::save_settings(const controllers::SettingsValues& values,
                           const std::string& new_password) {
    if (!settings)
        return;
    settings->update(values);
    if (const auto currency = values.find("currency");
        currency != values.end() && !currency->second.empty())
        core::set_currency(currency->second);
    if (!new_password.empty())
        settings->set_admin_password(new_password);
}

void HubGui::assign_pc(std::int64_t pc_id, std::int64_t number, const std::string& name) {
    if (unregistered)
        unregistered->assign(pc_id, number, name);
}

void HubGui::approve_request(std::int64_t pc_id) {
    if (requests)
        _schedule(pc_id, "Could not approve the request",
                  [this, pc_id] { requests->approve(pc_id); });
}

void HubGui::deny_request(std::int64_t pc_id) {
    if (requests)
        requests->deny(pc_id);
}

void HubGui::create_package(const std::string& name, std::int64_t minutes, std::int64_t price_pkr) {
    if (packages)
        packages->create(name, minutes, price_pkr);
}

void HubGui::update_package(std::int64_t package_id, const std::string& name, std::int64_t minutes,
                            std::int64_t price_pkr) {
    if (packages)
        packages->update(package_id, name, minutes, price_pkr);
}

void HubGui::deactivate_package(std::int64_t package_id) {
    if (packages)
        packages->deactivate(package_id);
}

void HubGui::reactivate_package(std::int64_t package_id) {
    if (packages)
        packages->reactivate(package_id);
}

std::optional<hub::Report> HubGui::load_report(double start, double end) {
    if (!reports)
        return std::nullopt;
    last_report_ = reports->report_for(start, end);
    return last_report_;
}

void HubGui::export_report_csv(const std::string& path) {
    if (reports && last_report_)
        reports->export_csv(path, *last_report_);
}

void HubGui::export_report_pdf(const std::string& path) {
    if (reports && last_report_)
        reports->export_pdf(path, *last_report_);
}

QString HubGui::_label_of(std::int64_t pc_id) const {
    try {
        if (const std::optional<viewmodel::TileState> state = _current(pc_id))
            return pc_label(*state);
    } catch (const std::exception&) {
        // The tiles cannot be computed; the record id still names the PC.
    }
    return QString::fromStdString(hub::pc_label(pc_id, std::nullopt, std::nullopt));
}

void HubGui::_schedule(std::int64_t pc_id, const QString& failure_title,
                       std::function<void()> operation) {
    if (QThread::currentThread()->loopLevel() == 0)
        return;
    ++running_tasks_;
    // This object is the timer's context: a task still queued when the console goes is dropped.
    QTimer::singleShot(0, this, [this, pc_id, failure_title, operation = std::move(operation)] {
        // The box opens after the handler has left, so no exception is alive in its loop.
        std::optional<QString> reason;
        try {
            operation();
        } catch (const std::exception& error) {
            reason = QString::fromUtf8(error.what());
        }
        if (reason)
            QMessageBox::warning(nullptr, failure_title, _label_of(pc_id) + " — " + *reason);
        --running_tasks_;
    });
}

} // namespace zentavo::ui
