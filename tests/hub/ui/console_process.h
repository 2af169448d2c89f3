#pragma once

#include <QProcessEnvironment>
#include <QString>

// The console program as its tests start it: on the offscreen platform, loopback only, with a
// known web password and a release service that never answers.
namespace zentavo::testing {

inline const QString CONSOLE_PROGRAM = ZENTAVO_BINARY_ROOT "/ZentavoHQ-Server";

inline QProcessEnvironment console_environment(const QString& data_dir, int agent_port) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("ZENTAVOHQ_DATA_DIR", data_dir);
    environment.insert("ZENTAVOHQ_HUB_HOST", "127.0.0.1");
    environment.insert("ZENTAVOHQ_HUB_TCP_PORT", QString::number(agent_port));
    environment.insert("ZENTAVOHQ_HUB_UDP_PORT", "0");
    environment.insert("ZENTAVOHQ_ADMIN_PASSWORD", "known-password");
    environment.insert("ZENTAVOHQ_RELEASE_API", "http://127.0.0.1:9");
    return environment;
}

} // namespace zentavo::testing
