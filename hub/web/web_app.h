#pragma once

#include "hub/sessions/session_engine.h"
#include "hub/viewmodel/actions.h"
#include "hub/web/action_replies.h"
#include "hub/web/event_streams.h"
#include "hub/web/http_answer.h"
#include "hub/web/login_throttle.h"
#include "hub/web/turn_cache.h"
#include "hub/web/web_limits.h"

#include <QAbstractHttpServer>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTcpServer;

namespace zentavo::hub {
class Database;
} // namespace zentavo::hub

namespace zentavo::viewmodel {
class DashboardModel;
} // namespace zentavo::viewmodel

namespace zentavo::web {

inline constexpr int DEFAULT_WEB_PORT = 48080;
inline constexpr int WEB_PORT_COUNT = 10; // 48080 to 48089
inline constexpr const char* SESSION_COOKIE = "zentavo_session";

// The web companion: the pages, the JSON API and the access check in front of every route, on
// the hub's event loop. Login password checks run on a small thread pool and are answered when
// done, so the loop keeps serving agents, the tick and other requests meanwhile.
class WebApp : public QAbstractHttpServer {
    Q_OBJECT
public:
    // Login tokens are dated by the wall time at construction plus the steady time since: the
    // key is made anew at each start, so no token outlives the process, and a wall clock set
    // back or forward neither refuses a login nor lengthens it.
    WebApp(hub::Database& store, const viewmodel::DashboardModel& model,
           viewmodel::SessionActions actions, std::string token_key, const hub::Clocks& clocks,
           WebLimits limits = {});
    // A wall clock alone is also the steady clock (hub::clocks_from).
    WebApp(hub::Database& store, const viewmodel::DashboardModel& model,
           viewmodel::SessionActions actions, std::string token_key, std::function<double()> now,
           WebLimits limits = {});
    ~WebApp() override;

    const WebLimits& limits() const { return limits_; }
    // The live GET /api/events streams.
    EventStreams& streams() { return streams_; }
    // The folder the pages and /static/ files come from; the asset rule's by default.
    const QString& static_dir() const { return static_dir_; }
    void set_static_dir(const QString& folder);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Incoming;
    HttpAnswer _answer(const Incoming& in);
    // The user name of the request's valid login token; none without one.
    std::optional<std::string> _login_user(const Incoming& in) const;
    // `user` is the login's user name, empty on a public path.
    HttpAnswer _route(const Incoming& in, const std::string& user);
    // The act's answer, or, for a request_id the user sent before, that first answer again
    // without acting twice.
    HttpAnswer _once(const Incoming& in, const std::string& user,
                     const std::function<HttpAnswer()>& act);
    // POST /api/till/<act> on behalf of the web login `user`.
    HttpAnswer _till_act(const Incoming& in, const std::string& act, const std::string& user);
    // The action runs on behalf of the web login `user`.
    HttpAnswer _action(const Incoming& in, const QString& pc_id_text, const std::string& user);
    // The file with its validators, or 304 when the request's conditions show the browser's
    // copy is current.
    HttpAnswer _static_file(const QString& relative, const Incoming& in) const;
    // GET /api/events: the stream, or the answer that refuses it.
    void _open_stream(const Incoming& in, QTcpSocket* socket);
    void _login(const Incoming& in, QTcpSocket* socket);
    void _send(QTcpSocket* socket, const HttpAnswer& answer, bool head_only);

    hub::Database& store_;
    const viewmodel::DashboardModel& model_;
    viewmodel::SessionActions actions_;
    std::string token_key_;
    std::function<double()> now_;
    std::function<double()> token_now_; // what login tokens are issued and checked at
    WebLimits limits_;
    QString static_dir_;
    LoginThrottle throttle_;
    TurnCache state_answer_; // the state's JSON, once per event loop turn
    ActionReplies replies_;
    QThreadPool login_pool_;
    EventStreams streams_;
};

// The static folder by the asset rule: "hub", "web", "static" under the asset root.
QString default_static_dir();

// The value of the named cookie from all Cookie headers (several arrive joined by ", "), or
// empty text.
std::string cookie_value(const QHttpServerRequest& request, const std::string& name);

// The web application around the store, the dashboard model, its own session actions and the
// signing key; `now` is the clock in seconds since the epoch.
std::unique_ptr<WebApp> create_web_app(hub::Database& store, const viewmodel::DashboardModel& model,
                                       viewmodel::SessionActions actions, std::string token_key,
                                       std::function<double()> now = hub::system_now);

// Starts serving on host (a numeric address) and port. Returns the listening socket (owned by the
// app); throws std::runtime_error with the system's text when the port cannot be had. Like the
// port probe, it binds over an earlier run's connections in TIME-WAIT, never over a live listener.
QTcpServer* start_web_server(WebApp& app, const QString& host, int port);

// The first port of `ports` that a fresh IPv4 socket can bind on host, or none. Connections of an
// earlier run still in TIME-WAIT on a port do not make it taken; a live listener does.
std::optional<int> find_free_port(const QString& host, const std::vector<int>& ports);

// The preferred port first, then 48080 to 48089 without it.
std::vector<int> web_port_candidates(int preferred);

// The running companion that the console keeps for the whole run.
struct WebCompanion {
    std::unique_ptr<WebApp> app;
    int port = 0;
    std::string url; // http://<LAN address>:<port>/
    // For the console when the companion is not on its preferred port: which port it took and
    // why; empty otherwise.
    std::string notice;
};

// The console's start of the companion: a fresh signing key, the app over the console's store,
// model and engine, the first free candidate port (the web_port setting first, fallback 48080)
// on `host`, all interfaces unless a test says otherwise. When no port is free or the start
// fails, one line goes to `out` and the result is none; when it falls back from the preferred
// port, one line to `out` says which port it took. `clocks` are the hub's, the ones its engine
// and model run on, so that logins, tokens and the throttle keep the same time as the rest.
std::optional<WebCompanion>
start_web_companion(hub::Database& store, const viewmodel::DashboardModel& model,
                    hub::SessionEngine& engine, const std::string& lan_address, std::ostream& out,
                    const QString& host = "0.0.0.0", const hub::Clocks& clocks = {});

} // namespace zentavo::web
