#include "hub/app/service.h"

#include "core/open_file_limit.h"
#include "core/platform.h"
#include "core/version.h"
#include "hub/app/backup_restore.h"
#include "hub/app/data_folder.h"
#include "hub/app/event_log.h"
#include "hub/app/hub_core.h"
#include "hub/app/hub_tick.h"
#include "hub/app/single_instance.h"
#include "hub/app/update_notice.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace zentavo::app {

namespace {

constexpr const char* PROGRAM = "zentavohq-hub";

void print_line(const std::string& text) {
    std::cout << text << std::endl;
}

void print_failure(const std::string& reason) {
    std::cerr << PROGRAM << ": " << reason << std::endl;
}

// What the operator needs once: where the data is, where agents and phones reach the hub, and
// the web login's first password.
void print_start(const HubCore& core, const std::filesystem::path& data_dir) {
    print_line(std::string("ZentavoHQ hub service ") + core::VERSION + ": data in " +
               path_text(data_dir));
    print_line("Agents on " + core.host + ":" + std::to_string(core.runtime.server->bound_port()) +
               ", discovery on UDP port " + std::to_string(core.runtime.discovery->bound_port()));
    if (core.web)
        print_line("Web companion at " + core.web->url + " (open it on a phone on this network)");
    if (core.initial_admin_password)
        print_line("Web login (shown only this once): user " +
                   core.runtime.store->get_setting("admin_user", "admin") + ", password " +
                   *core.initial_admin_password);
}

// The web companion's own lines about its port become log lines; a start without it says why.
void start_web_logged(HubCore& core, EventLog& log) {
    std::ostringstream said;
    start_web(core, said);
    std::string line;
    for (std::istringstream lines(said.str()); std::getline(lines, line);)
        log.write(line);
    if (!core.web)
        log.write("web companion not running: no phone can reach this hub");
}

} // namespace

std::string already_running_text(const std::filesystem::path& data_dir) {
    return std::string(ALREADY_RUNNING) + " on the data folder " + path_text(data_dir);
}

int run_service(const ServiceOptions& options) {
    // A request during the start ends the loop as soon as it runs. Posted, so that it may come
    // from any thread; the first one names the stop.
    std::string stopped_by;
    std::optional<core::platform::StopRequests> stop_requests;
    stop_requests.emplace([&stopped_by](const char* request) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&stopped_by, request] {
                if (stopped_by.empty())
                    stopped_by = request;
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    });
    core::raise_open_file_limit();

    const std::filesystem::path data_dir = prepared_data_dir(options.data_dir);
    // One hub per data folder, decided before any port is taken.
    SingleInstance instance(QString::fromStdString(path_text(data_dir)));
    if (!instance.is_first()) {
        print_failure(already_running_text(data_dir));
        return 1;
    }
    const auto boot = [&] {
        return boot_core({.db_path = path_text(data_dir / DB_FILE),
                          .host = options.host,
                          .tcp_port = options.tcp_port,
                          .udp_port = options.udp_port});
    };
    std::unique_ptr<HubCore> core;
    try {
        try {
            core = boot();
        } catch (const hub::DamagedDatabaseError& damaged) {
            if (!options.restore_latest_backup || !damaged.latest_good_backup()) {
                print_failure(damaged.what() + service_restore_hint(damaged));
                return 1;
            }
            print_line(restore_latest_backup(damaged, hub::system_now()));
            core = boot();
        }
    } catch (const std::exception& error) {
        print_failure(error.what());
        return 1;
    }
    EventLog log(*core->runtime.store, std::cerr);
    start_web_logged(*core, log);
    print_start(*core, data_dir);
    core->initial_admin_password.reset();

    // A console or a second service on this folder has been turned away; say so where the
    // operator reads this one's log, since no window of this copy can come to the front.
    QObject::connect(&instance, &SingleInstance::knocked, &instance, [&log] {
        log.write("another copy tried to start on this data folder and was turned away");
    });
    HubTick tick(*core);
    QObject::connect(&tick, &HubTick::ticked, &tick, [&log](const TickReading& reading) {
        log.catch_up();
        log.note_connections(reading.tiles);
    });
    tick.start();
    QObject::connect(
        core->backups.get(), &BackupSchedule::backup_made, &tick,
        [&log](const QString& path) { log.write("backup made: " + path.toStdString()); });
    QObject::connect(core->backups.get(), &BackupSchedule::backup_failed, &tick,
                     [&log](const QString& reason) { log.write(reason.toStdString()); });
    QObject context;
    if (options.update_check_delay_ms)
        schedule_update_notice(context, log, *options.update_check_delay_ms);

    QCoreApplication::exec();
    // What was recorded before the stop comes before it in the log.
    log.catch_up();
    log.write("stopping (" + stopped_by + ")");
    stop_requests.reset();
    int status = 0;
    try {
        core->web.reset();
        core->backups.reset();
        core->runtime.shutdown();
    } catch (const std::exception& error) {
        print_failure(error.what());
        status = 1;
    }
    log.write("stopped");
    return status;
}

} // namespace zentavo::app
