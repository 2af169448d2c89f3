#include "hub/ui/shell/console.h"

#include "core/crashlog.h"
#include "core/formatting.h"
#include "hub/app/backup_restore.h"
#include "hub/app/data_folder.h"
#include "hub/app/update_check.h"
#include "hub/audit/audit_sentence.h"
#include "hub/common/environment.h"
#include "hub/controllers/audit_controller.h"
#include "hub/controllers/packages_controller.h"
#include "hub/controllers/pc_registry.h"
#include "hub/controllers/reports_controller.h"
#include "hub/controllers/requests_controller.h"
#include "hub/controllers/settings_controller.h"
#include "hub/ui/audit/audit_page.h"
#include "hub/ui/audit/audit_panel.h"
#include "hub/ui/dashboard/dashboard_grid.h"
#include "hub/ui/packages/packages_page.h"
#include "hub/ui/packages/packages_panel.h"
#include "hub/ui/pcs/pcs_page.h"
#include "hub/ui/pcs/pcs_wiring.h"
#include "hub/ui/pcs/unregistered_panel.h"
#include "hub/ui/reports/reports_panel.h"
#include "hub/ui/requests/requests_alerts.h"
#include "hub/ui/requests/requests_panel.h"
#include "hub/ui/settings/settings_panel.h"
#include "hub/ui/shared/panels.h"
#include "hub/ui/shared/store_banner.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/shell/app_icon.h"
#include "hub/ui/shell/hub_gui.h"
#include "hub/ui/shell/restore_dialog.h"
#include "hub/ui/shell/shell.h"
#include "hub/ui/till/till_controller.h"
#include "hub/ui/till/till_panel.h"
#include "hub/ui/updates/update_ui.h"
#include "hub/viewmodel/actions.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace zentavo::ui {

namespace {

// The window's size and state as the operator last left it, beside the store it shows.
constexpr const char* WINDOW_STATE_FILE = "zentavohq-window.ini";

// The sidebar's pages in their order; a page the start-up did not build is left out.
std::vector<ShellPage> page_table(QWidget* dashboard, const ConsolePages& pages) {
    const std::vector<ShellPage> table = {
        {QStringLiteral("▦"), "Dashboard", dashboard},
        {QStringLiteral("⧗"), "Requests", pages.requests},
        {QStringLiteral("¤"), "Till", pages.till},
        {QStringLiteral("🖥"), "PCs", pages.pcs},
        {QStringLiteral("🎫"), "Packages", pages.packages},
        {QStringLiteral("📈"), "Reports", pages.reports},
        {QStringLiteral("🛡"), "Audit", pages.audit},
        {QStringLiteral("⚙"), "Settings", pages.settings},
    };
    std::vector<ShellPage> built;
    for (const ShellPage& entry : table)
        if (entry.page)
            built.push_back(entry);
    return built;
}

// The dashboard page: the wall in a frameless scroll area that sizes it to fit.
QScrollArea* dashboard_page(DashboardGrid* grid) {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(grid);
    return area;
}

// The one time the operator sees the generated web password: after the window is up.
void show_initial_password(QWidget* window, const std::string& user, const std::string& password) {
    QMessageBox box(QMessageBox::Information, "Web dashboard password",
                    QStringLiteral("This is the first start of ZentavoHQ Server. The web "
                                   "dashboard's login is:\n\nUser:  %1\nPassword:  %2\n\nWrite "
                                   "it down now: it is shown only this once. You can change it "
                                   "on the Settings page.")
                        .arg(QString::fromStdString(user), QString::fromStdString(password)),
                    QMessageBox::Ok, window);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

// Standard error first, for a service manager's log or a terminal; then the box, where someone
// can see it.
void report_boot_failure(const std::string& reason) {
    const std::string title = core::crash_box_title("Server");
    std::cerr << title << ": " << reason << std::endl;
    if (boxes_are_seen_on(QGuiApplication::platformName()))
        QMessageBox::critical(nullptr, QString::fromStdString(title),
                              QString::fromStdString(reason));
}

// The running copy has already brought its window to the front; this one only says why it ends.
void report_already_running() {
    std::cerr << app::ALREADY_RUNNING << std::endl;
    if (boxes_are_seen_on(QGuiApplication::platformName()))
        QMessageBox::information(nullptr, QStringLiteral("ZentavoHQ Server"), app::ALREADY_RUNNING);
}

// Once, on the tick that saw it: bills go on counting the time played.
QString clock_step_notice(double step_s) {
    return QStringLiteral("The system clock was set %1 %2; running sessions are billed for the "
                          "time played.")
        .arg(step_s < 0 ? QStringLiteral("back") : QStringLiteral("forward"))
        .arg(QString::fromStdString(hub::duration_phrase(std::fabs(step_s) / 60.0)));
}

} // namespace

bool boxes_are_seen_on(const QString& platform) {
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

Console::Console() = default;
Console::~Console() = default;

void Console::tick() {
    ticker->tick();
}

void Console::show(const app::TickReading& reading) {
    banner->show_failures(reading.write_failure, reading.backup_failure);
    if (reading.clock_step_s)
        window->statusBar()->showMessage(clock_step_notice(*reading.clock_step_s), 120000);
    if (!reading.tiles_read)
        return; // the tiles and figures keep what they last showed
    try {
        grid->set_tiles(reading.tiles);
        shell->set_kpis(reading.summary);
        window->set_connection_status(QStringLiteral("Server at %1  ·  %2/%3 gaming PCs connected")
                                          .arg(core->server_address)
                                          .arg(reading.summary.online)
                                          .arg(reading.summary.total));
        refresh_panels(*gui, pages.pcs->new_pcs(), pages.requests, pages.packages, pages.audit);
        refresh_pcs_page(*pages.pcs, *registry);
        refresh_till_page(*till_page, *pages.till);
    } catch (const std::exception&) {
        // The rest of this refresh is skipped; the next tick reads everything afresh.
    }
}

std::unique_ptr<Console> _boot(const BootOptions& options) {
    auto console = std::make_unique<Console>();
    Console& c = *console;
    const QString data_folder = QFileInfo(QString::fromStdString(options.db_path)).absolutePath();

    // One console per data folder, decided before any port is taken.
    c.instance = std::make_unique<app::SingleInstance>(data_folder);
    if (!c.instance->is_first())
        throw app::AlreadyRunning();

    // 1-7. The hub's core (store, agent server, discovery, engine, view-model, till), the tile
    // wall, the controllers and the command object.
    c.core = app::boot_core({.db_path = options.db_path,
                             .host = options.host,
                             .tcp_port = options.tcp_port,
                             .udp_port = options.udp_port,
                             .now = options.now});
    app::HubCore& core = *c.core;
    hub::Database& store = *core.runtime.store;
    auto* grid = new DashboardGrid;
    QScrollArea* dashboard = dashboard_page(grid); // owns the grid from here on
    c.grid = grid;
    c.packages = std::make_unique<controllers::PackagesController>(store, options.now);
    c.audit = std::make_unique<controllers::AuditController>(store);
    c.reports = std::make_unique<controllers::ReportsController>(store, options.now);
    c.settings = std::make_unique<controllers::SettingsController>(store, options.now);
    c.unregistered = std::make_unique<controllers::UnregisteredController>(store, options.now);
    c.registry =
        std::make_unique<controllers::PcRegistry>(store, *core.runtime.server, options.now);
    c.requests = std::make_unique<controllers::RequestsController>(
        *core.engine, viewmodel::SessionActions(*core.engine), store, options.now);
    c.till_page = std::make_unique<TillController>(*core.till, store);
    c.gui = std::make_unique<HubGui>(*core.model, *grid, viewmodel::SessionActions(*core.engine),
                                     HubGuiControllers{.settings = c.settings.get(),
                                                       .unregistered = c.unregistered.get(),
                                                       .requests = c.requests.get(),
                                                       .packages = c.packages.get(),
                                                       .server = core.runtime.server.get(),
                                                       .audit = c.audit.get(),
                                                       .reports = c.reports.get(),
                                                       .store = &store,
                                                       .till = core.till.get()});

    // 8-11. The pages, filled and wired.
    c.pages = ConsolePages{.settings = new SettingsPanel,
                           .requests = new RequestsPanel,
                           .pcs = new PcsPage(nullptr, options.now),
                           .packages = new PackagesPanel,
                           .audit = new AuditPanel(nullptr, options.now),
                           .reports = new ReportsPanel,
                           .till = new TillPanel};
    c.pages.settings->set_values(c.settings->get_all());
    connect_panels(*c.gui, c.pages.settings, c.pages.pcs->new_pcs(), c.pages.requests,
                   c.pages.packages, c.pages.reports);
    connect_pcs_page(*c.pages.pcs, *c.registry, *grid, c.pages.settings);
    c.pages.packages->set_rows(c.packages->all());
    refresh_audit_page(*c.audit, *c.pages.audit);
    connect_audit_page(*c.audit, *c.pages.audit);
    // 12. The reports page's exports, through save dialogs; the till's dialogs.
    connect_report_exports(*c.gui, *c.pages.reports);
    connect_till_page(*c.till_page, *c.pages.till);

    // 13-16. The dashboard page, the shell with the page table, the window, shown as it was last
    // left.
    c.shell = new HubShell(page_table(dashboard, c.pages));
    c.banner = new StoreBanner;
    c.shell->set_banner(c.banner);
    Console* self = console.get();
    const std::function<void()> quit =
        options.on_quit ? options.on_quit : [] { QCoreApplication::exit(0); };
    c.window = std::make_unique<HubMainWindow>(
        c.shell,
        [self] {
            if (self->updates)
                self->updates->check_interactively();
        },
        quit, nullptr, options.tray);
    c.window->set_session_count([&store] { return int(store.list_active_sessions().size()); });
    c.window->remember_state_in(QDir(data_folder).filePath(WINDOW_STATE_FILE));
    c.window->show_as_last_left();
    QObject::connect(c.instance.get(), &app::SingleInstance::knocked, c.window.get(),
                     &HubMainWindow::show_from_tray);
    connect_request_alerts(*c.pages.requests, *c.shell, *c.window, store,
                           [] { QApplication::beep(); });
    QObject::connect(c.pages.till, &TillPanel::count_changed, c.shell,
                     [shell = c.shell, page = c.pages.till](int unpaid) {
                         shell->set_page_count(page, unpaid);
                     });

    // 17. The one-second tick, once at once.
    c.ticker = std::make_unique<app::HubTick>(core);
    QObject::connect(c.ticker.get(), &app::HubTick::ticked, c.window.get(),
                     [self](const app::TickReading& reading) { self->show(reading); });
    c.ticker->start();

    // 18. The silent update check, once, a few seconds after start.
    c.updates = std::make_unique<UpdateUi>(app::hub_update_controller(), c.window.get(), quit,
                                           [self] { self->window->set_update_available(true); });
    QTimer::singleShot(app::SILENT_CHECK_DELAY_MS, c.updates.get(), &UpdateUi::check_silently);

    // 19. Last, the web companion; without it the window's web commands say it is not running.
    app::start_web(core, std::cout);
    if (core.web) {
        c.window->set_web_url(QString::fromStdString(core.web->url));
        c.window->set_web_notice(QString::fromStdString(core.web->notice));
    }

    if (core.initial_admin_password) {
        QTimer::singleShot(0, c.window.get(),
                           [window = c.window.get(),
                            user = store.get_setting("admin_user", "admin"),
                            password = *core.initial_admin_password] {
                               show_initial_password(window, user, password);
                           });
        core.initial_admin_password.reset();
    }
    return console;
}

std::unique_ptr<Console>
boot_or_restore(const BootOptions& options,
                const std::function<bool(const hub::DamagedDatabaseError&)>& ask_restore) {
    try {
        return _boot(options);
    } catch (const hub::DamagedDatabaseError& damaged) {
        if (!ask_restore(damaged) || !damaged.latest_good_backup())
            throw;
        std::cout << app::restore_latest_backup(damaged, options.now()) << std::endl;
    }
    return _boot(options);
}

int run_hub_gui(const std::string& db_path, const std::string& host, std::optional<int> tcp_port,
                std::optional<int> udp_port) {
    if (converge_at_start())
        return 0;

    static int argc = 0;
    std::unique_ptr<QApplication> own_app;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        own_app = std::make_unique<QApplication>(argc, nullptr);
        app = own_app.get();
    }
    theme::apply_app_theme(*app);
    QApplication::setWindowIcon(application_icon());
    QApplication::setQuitOnLastWindowClosed(false);

    std::unique_ptr<Console> console;
    int status = 0;
    QTimer::singleShot(0, app, [&] {
        try {
            console = boot_or_restore(
                {.db_path = db_path, .host = host, .tcp_port = tcp_port, .udp_port = udp_port},
                [](const hub::DamagedDatabaseError& damaged) {
                    // The dialog is the report, also when there is nothing to restore.
                    std::cerr << damaged.what() << std::endl;
                    if (!boxes_are_seen_on(QGuiApplication::platformName()))
                        return false;
                    return RestoreDialog(damaged).exec() == QDialog::Accepted;
                });
        } catch (const hub::DamagedDatabaseError&) {
            status = 1;
            QCoreApplication::exit(1);
        } catch (const app::AlreadyRunning&) {
            report_already_running();
            QCoreApplication::exit(0);
        } catch (const std::exception& error) {
            report_boot_failure(error.what());
            status = 1;
            QCoreApplication::exit(1);
        }
    });
    QApplication::exec();
    console.reset();
    return status;
}

int hub_entry() {
    return run_hub_gui(app::path_text(app::console_db_path()), hub::host_from_environment(),
                       hub::port_from_environment("ZENTAVOHQ_HUB_TCP_PORT"),
                       hub::port_from_environment("ZENTAVOHQ_HUB_UDP_PORT"));
}

void connect_panels(HubGui& gui, SettingsPanel* settings, UnregisteredPanel* pcs,
                    RequestsPanel* requests, PackagesPanel* packages, ReportsPanel* reports) {
    QObject::connect(settings, &SettingsPanel::saved, &gui,
                     [&gui, settings] { _on_saved(gui, *settings); });
    QObject::connect(pcs, &UnregisteredPanel::assign_requested, &gui,
                     [&gui, pcs](std::int64_t pc_id, std::int64_t number, const QString& name) {
                         run_or_warn(pcs->prompts(), pcs, QStringLiteral("PC not assigned"),
                                     [&] { gui.assign_pc(pc_id, number, name.toStdString()); });
                     });
    QObject::connect(requests, &RequestsPanel::approve_requested, &gui, &HubGui::approve_request);
    QObject::connect(requests, &RequestsPanel::deny_requested, &gui, &HubGui::deny_request);
    if (packages)
        connect_packages_page(gui, *packages);
    if (reports)
        QObject::connect(
            reports, &ReportsPanel::range_requested, &gui,
            [&gui, reports](double start, double end) { _on_range(gui, *reports, start, end); });
}

void refresh_panels(HubGui& gui, UnregisteredPanel* pcs, RequestsPanel* requests,
                    PackagesPanel* packages, AuditPanel* audit) {
    if (gui.requests && requests)
        requests->set_rows(gui.requests->waiting());
    if (gui.unregistered && pcs)
        pcs->set_rows(gui.unregistered->unregistered());
    if (packages && gui.packages)
        packages->set_rows(gui.packages->all());
    if (audit && gui.audit)
        refresh_audit_page(*gui.audit, *audit);
}

} // namespace zentavo::ui
