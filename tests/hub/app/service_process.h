#pragma once

// The windowless hub as an operator starts it, `zentavohq-hub --service --data-dir DIR`, here on
// loopback with free agent and discovery ports, the web companion on a port the test chose, and
// a release service that is not there. Every wait keeps this test's event loop running, so that
// loopback agents and web clients of the test are served meanwhile.

#include "hub/app/data_folder.h"
#include "hub/store/database.h"
#include "hub/web/web_harness.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace zentavo::testing {

inline constexpr int SERVICE_WAIT_MS = 10000;

// A loopback port that nothing listens on now.
inline int closed_port() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// A data folder whose store is to start its web companion on a free loopback port rather than
// on the 48080..48089 that other tests need: the setting is in place before the first start,
// and nothing else is, so that the service still makes the web login's password.
inline int prepare_web_port(const QString& data_dir) {
    const int port = closed_port();
    QDir().mkpath(data_dir);
    hub::Database store(app::path_text(app::as_path(data_dir) / app::DB_FILE));
    store.set_setting("web_port", std::to_string(port));
    store.close();
    return port;
}

// The service's command line on a data folder.
inline QStringList service_arguments(const QString& data_dir) {
    return {"--service", "--data-dir", data_dir};
}

class ServiceProcess {
public:
    // `environment` goes over the defaults: loopback, free ports, no admin password, and a
    // release service on a loopback port that nothing answers on.
    explicit ServiceProcess(const QStringList& arguments,
                            const std::vector<std::pair<QString, QString>>& environment = {}) {
        QProcessEnvironment settings = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"ZENTAVOHQ_ADMIN_PASSWORD", "ZENTAVOHQ_DATA_DIR"})
            settings.remove(name);
        settings.insert("ZENTAVOHQ_HUB_HOST", "127.0.0.1");
        settings.insert("ZENTAVOHQ_HUB_TCP_PORT", "0");
        settings.insert("ZENTAVOHQ_HUB_UDP_PORT", "0");
        settings.insert("ZENTAVOHQ_RELEASE_API",
                        QStringLiteral("http://127.0.0.1:%1").arg(closed_port()));
        for (const auto& [name, value] : environment)
            settings.insert(name, value);
        process.setProcessEnvironment(settings);
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out_ += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err_ += process.readAllStandardError(); });
        process.start(ZENTAVO_BINARY_ROOT "/zentavohq-hub", arguments);
    }
    // Asked to stop first, so that it leaves no channel of its one-copy guard behind; where
    // that is not heard (a console program on Windows), ended.
    ~ServiceProcess() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(2000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Waits for the start's lines on standard output up to the web companion's address, and
    // reads the ports and the address from them; false when they did not come.
    bool wait_until_serving() {
        const std::regex agents("Agents on 127\\.0\\.0\\.1:(\\d+), discovery on UDP port (\\d+)");
        const std::regex web("Web companion at http://127\\.0\\.0\\.1:(\\d+)/ \\(open it on a "
                             "phone on this network\\)");
        if (!QTest::qWaitFor([this] { return out_.contains("Web companion at"); }, SERVICE_WAIT_MS))
            return false;
        QTest::qWait(100); // the password's line, when there is one, comes with it
        std::smatch match;
        for (const std::string& line : out_lines()) {
            if (std::regex_match(line, match, agents)) {
                tcp_port = std::stoi(match[1]);
                udp_port = std::stoi(match[2]);
            } else if (std::regex_match(line, match, web)) {
                web_port = std::stoi(match[1]);
            }
        }
        return tcp_port && web_port;
    }

    // The password of the "Web login (shown only this once)" line; none without that line.
    std::optional<std::string> printed_password() const {
        const std::string prefix = "Web login (shown only this once): user admin, password ";
        for (const std::string& line : out_lines())
            if (line.rfind(prefix, 0) == 0)
                return line.substr(prefix.size());
        return std::nullopt;
    }

    std::vector<std::string> out_lines() const { return lines_of(out_); }
    // Standard error's lines that carry a time stamp, without it.
    std::vector<std::string> err_texts() const { return err_lines(true); }
    // Standard error's lines that carry none.
    std::vector<std::string> unstamped_err_lines() const { return err_lines(false); }
    std::string out() const { return out_.toStdString(); }
    std::string err() const { return err_.toStdString(); }
    // Waits for a line of standard error that holds `text`.
    bool wait_for_err(const std::string& text, int timeout_ms = SERVICE_WAIT_MS) {
        return QTest::qWaitFor([&] { return err_.contains(QByteArray::fromStdString(text)); },
                               timeout_ms);
    }
    bool wait_for_exit(int timeout_ms = SERVICE_WAIT_MS) {
        return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; },
                               timeout_ms);
    }

    // The web API as a phone uses it.
    HttpReply request(const std::string& bytes) {
        HttpConnection connection(web_port);
        return connection.request(bytes);
    }
    // The Cookie header of a login with the password, empty when it was refused.
    std::string login(const std::string& password) {
        const HttpReply reply =
            request(http_request("POST", "/api/login",
                                 nlohmann::json{{"user", "admin"}, {"password", password}}.dump()));
        const std::string set_cookie = reply.header("set-cookie");
        return reply.status == 200 ? set_cookie.substr(0, set_cookie.find(';')) : "";
    }
    HttpReply state(const std::string& cookie) {
        return request(http_request("GET", "/api/state", "", cookie));
    }

    QProcess process;
    int tcp_port = 0;
    int udp_port = 0;
    int web_port = 0;

private:
    std::vector<std::string> err_lines(bool stamped) const {
        const std::regex stamp("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (.*)");
        std::vector<std::string> lines;
        std::smatch match;
        for (const std::string& line : lines_of(err_)) {
            const bool has_stamp = std::regex_match(line, match, stamp);
            if (has_stamp == stamped)
                lines.push_back(has_stamp ? match[1].str() : line);
        }
        return lines;
    }
    static std::vector<std::string> lines_of(const QByteArray& text) {
        std::vector<std::string> lines;
        for (const QByteArray& line : text.split('\n'))
            if (!line.isEmpty())
                lines.push_back(line.trimmed().toStdString());
        return lines;
    }

    QByteArray out_;
    QByteArray err_;
};

} // namespace zentavo::testing
