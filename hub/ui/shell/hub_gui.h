#pragma once

#include "hub/controllers/settings_controller.h"
#include "hub/reports/revenue_report.h"
#include "hub/store/models.h"
#include "hub/ui/dashboard/start_session_dialog.h"
#include "hub/viewmodel/actions.h"
#include "hub/viewmodel/model.h"

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::hub {
class Database;
class AgentServer;
class Till;
} // namespace zentavo::hub

namespace zentavo::controllers {
class AuditController;
class PackagesController;
class ReportsController;
class RequestsController;
class SettingsController;
class UnregisteredController;
} // namespace zentavo::controllers

namespace zentavo::ui {

class DashboardGrid;

// The optional members of HubGui; each absent one leaves its commands doing nothing.
struct HubGuiControllers {
    controllers::SettingsController* settings = nullptr;
    controllers::UnregisteredController* unregistered = nullptr;
    controllers::RequestsController* requests = nullptr;
    controllers::PackagesController* packages = nullptr;
    hub::AgentServer* server = nullptr;
    controllers::AuditController* audit = nullptr;
    controllers::ReportsController* reports = nullptr;
    // Where the settle box reads the terms a session was started on.
    const hub::Database* store = nullptr;
    // Where money is taken: without it the settle box only shows the bill.
    hub::Till* till = nullptr;
};

// The console's command object: turns a click on a PC tile into the start dialog, the session
// menu or nothing, and carries one command per page signal. Every session operation runs as a
// task queued on the event loop, so a click never waits for an agent; a task that fails tells
// the operator why in a warning box. The controllers belong to the console start-up, not to this
// object.
class HubGui : public QObject {
public:
    HubGui(viewmodel::DashboardModel& model, DashboardGrid& grid, viewmodel::SessionActions actions,
           HubGuiControllers controllers = {}, QObject* parent = nullptr);

    viewmodel::DashboardModel& model;
    DashboardGrid& grid;
    viewmodel::SessionActions actions;
    controllers::SettingsController* settings;
    controllers::UnregisteredController* unregistered;
    controllers::RequestsController* requests;
    controllers::PackagesController* packages;
    hub::AgentServer* server; // kept for the console; no command reads it
    controllers::AuditController* audit;
    controllers::ReportsController* reports;
    hub::Till* till;

    // Recomputes the tiles and hands them to the grid.
    void refresh();
    // An idle PC opens the start dialog, a running one the session menu, any other nothing.
    void on_tile(std::int64_t pc_id);
    // Schedules the start that the start dialog's answer names, a prepaid one with its money
    // taken in the till by the answer's method (Cash when it names none); a package start without
    // a package and an unknown mode do nothing.
    void start_session_on(std::int64_t pc_id, const StartSpec& answer);

    // PC commands: each schedules its session operation and returns at once; a refusal shows
    // its reason once the operation has run.
    void start_pc(std::int64_t pc_id, std::int64_t minutes, std::int64_t rate_pkr);
    void end_pc(std::int64_t pc_id);
    void extend_pc(std::int64_t pc_id, std::int64_t minutes);
    void lock_pc(std::int64_t pc_id);
    void unlock_pc(std::int64_t pc_id);
    void send_message(std::int64_t pc_id, const std::string& text, bool speak = false);

    // Page commands; each does nothing when the console has no controller for it.
    // Stores the settings page's values, switches the money symbol when they name a currency,
    // and stores a new password's hash when one is given. Throws core::ValueError, storing
    // nothing, for a value outside what its readers accept.
    void save_settings(const controllers::SettingsValues& values,
                       const std::string& new_password = "");
    void assign_pc(std::int64_t pc_id, std::int64_t number, const std::string& name);
    // Schedules the approval: the request is taken and the session extended as "admin".
    void approve_request(std::int64_t pc_id);
    void deny_request(std::int64_t pc_id);
    void create_package(const std::string& name, std::int64_t minutes, std::int64_t price_pkr);
    void update_package(std::int64_t package_id, const std::string& name, std::int64_t minutes,
                        std::int64_t price_pkr);
    void deactivate_package(std::int64_t package_id);
    void reactivate_package(std::int64_t package_id);
    // The report of [start, end), remembered as the last loaded one; none without a controller.
    std::optional<hub::Report> load_report(double start, double end);
    // Write the last loaded report, exactly as loaded; nothing without a controller or a loaded
    // report. Throw hub::ReportError when the file cannot be written. The PDF carries the brand
    // setting.
    void export_report_csv(const std::string& path);
    void export_report_pdf(const std::string& path);
    const std::optional<hub::Report>& last_report() const { return last_report_; }

    // Scheduled tasks not yet finished.
    std::size_t running_tasks() const { return running_tasks_; }

    // The label the console's own dialogs give a PC, as hub::pc_label names it.
    static QString pc_label(const viewmodel::TileState& state);

private:
    std::optional<viewmodel::TileState> _current(std::int64_t pc_id) const;
    std::vector<hub::Package> _active_packages() const;
    void _open_start_dialog(const viewmodel::TileState& state);
    void _show_session_menu(const viewmodel::TileState& state);
    void _send_message_from_dialog(std::int64_t pc_id);
    void _confirm_end(const viewmodel::TileState& state);
    // Settles the session and shows the settle box with the session's terms; without a store,
    // the mode and rate of the state at click time. With a till and money left to collect, the
    // box asks for the payment and the till takes it; "Not paid now" leaves the session owing.
    void _end_and_report(const viewmodel::TileState& state, const QString& label);
    // The till's methods, Cash first; Cash alone without a till.
    std::vector<std::string> _payment_methods() const;
    // The PC's label for a box, from its current state when there is one.
    QString _label_of(std::int64_t pc_id) const;
    // Queues the operation on the running event loop; without one it is dropped unrun. When it
    // throws, a warning box titled failure_title names the PC and gives the error's text.
    void _schedule(std::int64_t pc_id, const QString& failure_title,
                   std::function<void()> operation);

    const hub::Database* store_;
    std::size_t running_tasks_ = 0;
    std::optional<hub::Report> last_report_;
};

} // namespace zentavo::ui
