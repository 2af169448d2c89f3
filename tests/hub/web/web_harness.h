#pragma once

// The web companion under test: the test hub of engine_harness.h (a real store file, agent
// server and session engine on loopback, on a clock the test sets), the dashboard model, and the
// web server on an ephemeral loopback port. The HTTP client speaks raw bytes over its own
// connections, so tests control every byte of a request, and every wait keeps the event loop
// (and so the servers) running.

#include "core/security.h"
#include "hub/engine_harness.h"
#include "hub/viewmodel/actions.h"
#include "hub/viewmodel/model.h"
#include "hub/web/auth.h"
#include "hub/web/web_app.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zentavo::testing {

inline constexpr int WEB_WAIT_MS = WAIT_MS; // how long the HTTP client waits for an answer
inline constexpr const char* OPERATOR_PASSWORD = "counter pass";

struct HttpReply {
    int status = 0; // 0: no complete answer before the connection closed or the time ran out
    std::multimap<std::string, std::string> headers; // names in lower case
    std::string body;
    bool closed = false; // the server closed the connection after (or instead of) answering

    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? "" : found->second;
    }
};

// One keep-alive connection to the web server.
class HttpConnection {
public:
    explicit HttpConnection(int port) {
        QObject::connect(&socket_, &QTcpSocket::readyRead,
                         [this] { buffer_ += socket_.readAll(); });
        socket_.connectToHost("127.0.0.1", quint16(port));
        // Until connected or refused: a connection the hub resets at once may pass its connected
        // state between two looks.
        (void)QTest::qWaitFor(
            [this] {
                const QAbstractSocket::SocketState state = socket_.state();
                return state != QAbstractSocket::HostLookupState &&
                       state != QAbstractSocket::ConnectingState;
            },
            WEB_WAIT_MS);
    }

    void send_raw(const std::string& bytes) {
        socket_.write(bytes.data(), qint64(bytes.size()));
        socket_.flush();
    }

    // Waits for one whole answer (head, then Content-Length bytes; no body for HEAD).
    HttpReply read_reply(bool head_request = false, int timeout_ms = WEB_WAIT_MS) {
        HttpReply reply;
        (void)QTest::qWaitFor([&] { return _take(reply, head_request) || !is_open(); }, timeout_ms);
        if (reply.status == 0)
            _take(reply, head_request);
        reply.closed = !is_open();
        return reply;
    }

    HttpReply request(const std::string& bytes, bool head_request = false) {
        send_raw(bytes);
        return read_reply(head_request);
    }

    // The answer that has already arrived whole, without running the loop; none before that.
    std::optional<HttpReply> take_reply() {
        HttpReply reply;
        if (!_take(reply, false))
            return std::nullopt;
        reply.closed = !is_open();
        return reply;
    }

    bool is_open() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    // "100 Continue" answers seen so far, after a read.
    int interim_answers() {
        HttpReply ignored;
        _take(ignored, false);
        return interim_answers_;
    }
    bool wait_closed(int timeout_ms = WEB_WAIT_MS) {
        return QTest::qWaitFor([this] { return !is_open(); }, timeout_ms);
    }

private:
    bool _take(HttpReply& reply, bool head_request) {
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        HttpReply parsed;
        parsed.status = lines[0].split(' ').value(1).toInt();
        qint64 length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            const std::string name = lines[i].left(colon).trimmed().toLower().toStdString();
            const std::string value = lines[i].mid(colon + 1).trimmed().toStdString();
            parsed.headers.emplace(name, value);
            if (name == "content-length")
                length = std::stoll(value);
        }
        if (parsed.status == 100) { // interim answer: count it and wait for the real one
            buffer_.remove(0, end + 4);
            ++interim_answers_;
            return false;
        }
        const qint64 body_length = head_request ? 0 : length;
        if (buffer_.size() < end + 4 + body_length)
            return false;
        parsed.body = buffer_.mid(end + 4, body_length).toStdString();
        buffer_.remove(0, end + 4 + body_length);
        reply = std::move(parsed);
        return true;
    }

    QTcpSocket socket_;
    QByteArray buffer_;
    int interim_answers_ = 0;
};

inline std::string http_request(const std::string& method, const std::string& path,
                                const std::string& body = "", const std::string& cookie = "",
                                const std::string& extra_headers = "") {
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!cookie.empty())
        request += "Cookie: " + cookie + "\r\n";
    if (!body.empty() || method == "POST")
        request +=
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n";
    return request + extra_headers + "\r\n" + body;
}

struct WebHub : Hub {
    viewmodel::DashboardModel model{store, server, engine, [this] { return now; }};
    std::string signing_key; // the app's own, made anew at each start
    std::string key;         // what its tokens are signed with under the password set at start
    std::unique_ptr<web::WebApp> app;
    int port = 0;

    // Quick hashes by default; the real count where the cost of a login matters.
    explicit WebHub(web::WebLimits limits = {}, int iterations = 1000) {
        store.set_setting("admin_user", "admin");
        store.set_setting("admin_pass_hash",
                          core::hash_password(OPERATOR_PASSWORD, std::nullopt, iterations));
        start_web(limits);
    }

    // A fresh application with a fresh key on a new port, as after a restart of the hub.
    void start_web(web::WebLimits limits = {}) {
        app.reset();
        signing_key = web::new_signing_key();
        key = web::login_key(signing_key, store.get_setting("admin_pass_hash", ""));
        app = std::make_unique<web::WebApp>(
            store, model, viewmodel::SessionActions(engine), signing_key, [this] { return now; },
            limits);
        port = web::start_web_server(*app, "127.0.0.1", 0)->serverPort();
    }

    HttpReply request(const std::string& bytes, bool head_request = false) {
        HttpConnection connection(port);
        return connection.request(bytes, head_request);
    }
    HttpReply get(const std::string& path, const std::string& cookie = "") {
        return request(http_request("GET", path, "", cookie));
    }
    HttpReply post(const std::string& path, const std::string& body,
                   const std::string& cookie = "") {
        return request(http_request("POST", path, body, cookie));
    }

    // Logs in and returns the Cookie header value that the browser would send back.
    std::string login() {
        const HttpReply reply = post("/api/login", R"({"user":"admin","password":")" +
                                                       std::string(OPERATOR_PASSWORD) + "\"}");
        const std::string set_cookie = reply.header("set-cookie");
        return set_cookie.substr(0, set_cookie.find(';'));
    }
};

} // namespace zentavo::testing
