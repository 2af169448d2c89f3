// The web companion's whole request handling, one request per input, over a loopback connection
// to a real WebApp (store, agent server, engine and dashboard model behind it): Qt's HTTP parser,
// the connection guard, the access check with its cookie, routing by path, the static folder and
// the JSON bodies of login and the actions.
//
// Input: byte 0 picks the method and whether a valid session cookie goes first in the Cookie
// header; the rest is "<request target>\n<more cookies>\n<body>". Checked beyond not crashing:
// no answer carries a file from outside the static folder, and without the valid cookie no answer
// gives state or runs an action.
#include "core/constants.h"
#include "core/security.h"
#include "hub/agents/agent_server.h"
#include "hub/sessions/session_engine.h"
#include "hub/store/database.h"
#include "hub/viewmodel/actions.h"
#include "hub/viewmodel/model.h"
#include "hub/web/auth.h"
#include "hub/web/web_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

namespace viewmodel = zentavo::viewmodel;

using namespace zentavo;

constexpr const char* OUTSIDE_SECRET = "FUZZ-SECRET-OUTSIDE-THE-STATIC-FOLDER";
constexpr const char* METHODS[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS"};
constexpr int ANSWER_WAIT_MS = 2000;

// A folder on a RAM disk when there is one: every store write syncs.
QString scratch_root() {
    return QDir("/dev/shm").exists() ? "/dev/shm" : QDir::tempPath();
}

void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        std::abort();
}

struct Hub {
    QTemporaryDir dir{scratch_root() + "/zentavo-fuzz-XXXXXX"};
    hub::Database store{dir.filePath("hub.sqlite").toStdString()};
    hub::AgentServer server{store, core::zone_secret(), "127.0.0.1", 0};
    double now = 1'700'000'000.0;
    hub::SessionEngine engine{store, server, [this] { return now; }};
    viewmodel::DashboardModel model{store, server, [this] { return now; }};
    std::string key = web::new_signing_key();
    std::unique_ptr<web::WebApp> app;
    quint16 port = 0;

    Hub() {
        store.ensure_defaults();
        store.set_setting("admin_user", "admin");
        store.set_setting("admin_pass_hash", core::hash_password("pw", std::nullopt, 1));
        for (const char* mac : {"02:00:00:00:00:01", "02:00:00:00:00:02"})
            store.resolve_or_create(mac, "hw", "host");
        store.create_package("Hour", 60, 150);
        server.start();
        server.on_message = [this](std::int64_t pc_id, const core::Message& message) {
            engine.handle_agent_message(pc_id, message);
        };
        web::WebLimits limits;
        limits.idle_timeout_ms = 50; // a request the parser never completes costs no more
        app = std::make_unique<web::WebApp>(
            store, model, viewmodel::SessionActions(engine), key, [this] { return now; }, limits);
        const QString folder = dir.filePath("static");
        QDir().mkpath(folder);
        write_file(folder + "/index.html", "<!doctype html><title>index</title>");
        write_file(folder + "/login.html", "<!doctype html><title>login</title>");
        write_file(folder + "/app.js", "void 0;");
        write_file(dir.filePath("secret.txt"), OUTSIDE_SECRET);
        app->set_static_dir(folder);
        port = web::start_web_server(*app, "127.0.0.1", 0)->serverPort();
    }
};

Hub* the_hub = nullptr;

std::string take_line(std::string& rest) {
    const std::size_t end = rest.find('\n');
    std::string line = rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    std::erase(line, '\r');
    return line;
}

QByteArray exchange(const QByteArray& request) {
    QTcpSocket socket;
    QByteArray answer;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(ANSWER_WAIT_MS, &loop, &QEventLoop::quit);
    socket.connectToHost("127.0.0.1", the_hub->port);
    loop.exec();
    answer += socket.readAll();
    return answer;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    the_hub = new Hub();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // Time moves on so that failed logins age out of the throttle now and then.
    the_hub->now += 100.0;
    const bool with_token = data[0] & 1;
    const std::string method = METHODS[(data[0] >> 1) % std::size(METHODS)];
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string target = take_line(rest);
    const std::string cookies = take_line(rest);
    const std::string& body = rest;

    std::string cookie;
    if (with_token)
        cookie = std::string(web::SESSION_COOKIE) + "=" +
                 web::make_token(the_hub->key, "admin", the_hub->now);
    if (!cookies.empty())
        cookie += (cookie.empty() ? "" : "; ") + cookies;
    std::string request = method + " " + (target.empty() ? "/" : target) +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!cookie.empty())
        request += "Cookie: " + cookie + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;

    const QByteArray answer = exchange(QByteArray::fromStdString(request));
    if (answer.contains(OUTSIDE_SECRET) || answer.contains("SQLite format 3"))
        std::abort();
    if (!with_token && answer.startsWith("HTTP/1.1 200")) {
        const QByteArray answer_body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        const bool logged_in = answer.contains("Set-Cookie: zentavo_session=");
        if (answer_body.startsWith("[") || (answer_body.startsWith("{\"ok\"") && !logged_in))
            std::abort();
    }
    return 0;
}
