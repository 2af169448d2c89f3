#pragma once

#include "hub/app/hub_core.h"
#include "hub/app/hub_tick.h"
#include "hub/app/single_instance.h"
#include "hub/store/damaged_database.h"
#include "hub/ui/shell/main_window.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace zentavo::controllers {
class AuditController;
class PackagesController;
class PcRegistry;
class ReportsController;
class RequestsController;
class SettingsController;
class UnregisteredController;
} // namespace zentavo::controllers

namespace zentavo::ui {

class AuditPanel;
class DashboardGrid;
class HubGui;
class HubShell;
class PackagesPanel;
class PcsPage;
class ReportsPanel;
class RequestsPanel;
class SettingsPanel;
class StoreBanner;
class TillController;
class TillPanel;
class UnregisteredPanel;
class UpdateUi;

// How one run of the console starts. A port that is not given is the protocol's default; a
// port of 0 asks the system for a free one.
struct BootOptions {
    std::string db_path;
    std::string host = "0.0.0.0"; // agent server, discovery and web companion
    std::optional<int> tcp_port = std::nullopt;
    std::optional<int> udp_port = std::nullopt;
    HubMainWindow::Tray tray = HubMainWindow::Tray::system;
    // What Quit does; none ends the application's event loop.
    std::function<void()> on_quit = nullptr;
    // The wall clock of the engine and the view-model.
    std::function<double()> now = hub::system_now;
};

// The console's pages; a page that the start-up does not build is absent.
struct ConsolePages {
    SettingsPanel* settings = nullptr;
    RequestsPanel* requests = nullptr;
    PcsPage* pcs = nullptr;
    PackagesPanel* packages = nullptr;
    AuditPanel* audit = nullptr;
    ReportsPanel* reports = nullptr;
    TillPanel* till = nullptr;
};

// Everything the console holds for the whole run. Members go in reverse order: the tick and the
// command object before the widgets, the widgets before the controllers, the controllers before
// the hub's core (web companion, model, engine, runtime) they read.
struct Console {
    Console();
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Held to the very end, so that a copy started while this one closes still finds it.
    std::unique_ptr<app::SingleInstance> instance;
    std::unique_ptr<app::HubCore> core;
    // The controllers behind the pages: they hold the store or the engine and do the work.
    std::unique_ptr<controllers::PackagesController> packages;
    std::unique_ptr<controllers::AuditController> audit;
    std::unique_ptr<controllers::ReportsController> reports;
    std::unique_ptr<controllers::SettingsController> settings;
    std::unique_ptr<controllers::UnregisteredController> unregistered;
    std::unique_ptr<controllers::PcRegistry> registry;
    std::unique_ptr<controllers::RequestsController> requests;
    std::unique_ptr<TillController> till_page;
    std::unique_ptr<HubMainWindow> window; // owns the shell, the pages and the grid
    std::unique_ptr<HubGui> gui;
    std::unique_ptr<UpdateUi> updates;
    std::unique_ptr<app::HubTick> ticker;
    HubShell* shell = nullptr;
    StoreBanner* banner = nullptr; // shown while the data file refuses writes
    DashboardGrid* grid = nullptr;
    ConsolePages pages;

    // One tick now: the hub's reading, then show.
    void tick();
    // The reading on screen: the store's banner, tiles, header figures, status line and pages. A
    // page that cannot be read ends this refresh only.
    void show(const app::TickReading& reading);
};

// The boot task: makes sure no other console runs on the data folder, starts the hub runtime,
// builds the console and shows it as it was last left (maximised the first time), starts the
// one-second tick, arms the silent update check and, last, starts the web companion. Needs a
// QApplication. Throws AlreadyRunning when another copy runs on the data folder (that copy then
// brings its window to the front), else std::runtime_error naming the step that failed; nothing
// stays running then.
std::unique_ptr<Console> _boot(const BootOptions& options);

// The boot task; when it finds the database empty or damaged, `ask_restore` is told what was
// found. When it answers yes and there is a good backup, that backup is restored (the damaged
// file kept aside) and the boot runs again; otherwise the hub::DamagedDatabaseError goes on.
std::unique_ptr<Console>
boot_or_restore(const BootOptions& options,
                const std::function<bool(const hub::DamagedDatabaseError&)>& ask_restore);

// The desktop program: converges the installation, themes the application, runs the boot task
// on the event loop and serves it until the operator quits. Returns 0 after Quit (or at once
// when this copy handed over to the installed one, or found another copy running), 1 when the
// boot failed. A database found empty or damaged is shown in a RestoreDialog, which may restore
// its latest good backup and boot again. A failed boot prints its reason on standard error, then
// shows it in an error box, except on a platform where no one could see the box (offscreen,
// minimal): there it returns at once. A copy that found another running says so the same way.
int run_hub_gui(const std::string& db_path, const std::string& host = "0.0.0.0",
                std::optional<int> tcp_port = std::nullopt,
                std::optional<int> udp_port = std::nullopt);

// Whether a person can see a box on the Qt platform of that name: not on "offscreen" or
// "minimal", which draw nowhere, so that a box there would wait for ever for a click.
bool boxes_are_seen_on(const QString& platform);

// The program's main function: the database under console_data_dir() and run_hub_gui. The
// environment variables ZENTAVOHQ_HUB_HOST, ZENTAVOHQ_HUB_TCP_PORT and ZENTAVOHQ_HUB_UDP_PORT
// choose the bind address and the ports, as for the headless hub.
int hub_entry();

// Wires the pages' request signals to the commands of the gui; the packages and reports pages
// are optional. A command the store refuses is reported in a box of its page's prompts.
void connect_panels(HubGui& gui, SettingsPanel* settings, UnregisteredPanel* pcs,
                    RequestsPanel* requests, PackagesPanel* packages = nullptr,
                    ReportsPanel* reports = nullptr);

// Refills the pages' rows from the gui's controllers; the packages and audit pages are optional.
void refresh_panels(HubGui& gui, UnregisteredPanel* pcs, RequestsPanel* requests,
                    PackagesPanel* packages = nullptr, AuditPanel* audit = nullptr);

} // namespace zentavo::ui
