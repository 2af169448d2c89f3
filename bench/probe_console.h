// The console that the probes run against: the boot task's console in the probe's own process,
// offscreen, its agent server, discovery and web companion on loopback, over a store file in a
// temporary folder filled by the probe, its window at 1600 x 900.
#pragma once

#include "hub/store/database.h"
#include "hub/ui/shell/console.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace zentavo::bench {

// Before the QApplication: the offscreen platform, the admin password (so no first-start box)
// and an update check that stays on this machine.
inline void set_probe_environment(const char* admin_password) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZENTAVOHQ_ADMIN_PASSWORD", admin_password);
    qputenv("ZENTAVOHQ_RELEASE_API", "http://127.0.0.1:9");
}

struct ProbeConsole {
    QTemporaryDir dir;
    int web_port = 0;
    std::unique_ptr<ui::Console> console;
};

// Needs the QApplication. None, after a line on standard error, when the web companion did not
// start on its port.
inline std::unique_ptr<ProbeConsole>
boot_probe_console(const std::function<void(hub::Database&)>& fill_store) {
    auto probe = std::make_unique<ProbeConsole>();
    const std::string db_path = probe->dir.filePath("zentavohq-hub.sqlite").toStdString();
    {
        QTcpServer free_port;
        free_port.listen(QHostAddress::LocalHost, 0);
        probe->web_port = free_port.serverPort();
    }
    {
        hub::Database store(db_path);
        fill_store(store);
        store.set_setting("web_port", std::to_string(probe->web_port));
    }
    probe->console = ui::_boot({.db_path = db_path,
                                .host = "127.0.0.1",
                                .tcp_port = 0,
                                .udp_port = 0,
                                .tray = ui::HubMainWindow::Tray::absent,
                                .on_quit = [] {}});
    if (!probe->console->core->web || probe->console->core->web->port != probe->web_port) {
        std::fprintf(stderr, "probe: the web companion is not on port %d\n", probe->web_port);
        return nullptr;
    }
    probe->console->window->showNormal();
    probe->console->window->resize(1600, 900);
    return probe;
}

} // namespace zentavo::bench
