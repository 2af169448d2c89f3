/*
 * Answers the web companion's HTTP requests: handleRequest copies what the routes need out of each
 * one and sends it down one of three paths. A login POST has its password checked on a thread pool
 * and its answer queued back to the app's own thread, a GET of /api/events becomes a live stream,
 * and the rest are answered on the spot by _answer, which checks the login and then routes by
 * path. The acts that change something replay a kept answer for a repeated request id, turn
 * refusals into status codes, drop the cached state before acting and have the streams check
 * afterwards. The free functions at the end find a port, open the listener and join the parts into
 * a running companion.
 */
#include "hub/web/web_app.h"

#include "core/assets.h"
#include "core/constants.h"
#include "core/errors.h"
#include "core/platform.h"
#include "hub/audit/audit_record.h"
#include "hub/common/whole_number.h"
#include "hub/controllers/repeat_extension.h"
#include "hub/sessions/session_engine.h"
#include "hub/store/database.h"
#include "hub/store/pc_label.h"
#include "hub/store/store_error.h"
#include "hub/till/till.h"
#include "hub/viewmodel/model.h"
#include "hub/web/api.h"
#include "hub/web/auth.h"
#include "hub/web/conditional_get.h"
#include "hub/web/connection_guard.h"
#include "hub/web/extend_offer.h"
#include "hub/web/till_api.h"
#include "hub/web/web_listener.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>
#include <algorithm>
#include <ostream>

namespace zentavo::web {

namespace {

using Method = QHttpServerRequest::Method;

QByteArray compact(const Json& value) {
    // A parser's error text may quote bytes of a body that is not UTF-8; they become U+FFFD.
    return QByteArray::fromStdString(value.dump(-1, ' ', true, Json::error_handler_t::replace));
}

HttpAnswer json_answer(int status, const Json& value) {
    return HttpAnswer::json(status, compact(value));
}

HttpAnswer error_answer(int status, const std::string& text) {
    return json_answer(status, Json{{"error", text}});
}

// `methods` goes into the Allow header as it stands, so callers pass the finished list, such as
// "GET, HEAD".
HttpAnswer method_not_allowed(const char* methods) {
    HttpAnswer answer = HttpAnswer::plain(405);
    answer.headers.emplace_back("Allow", methods);
    return answer;
}

HttpAnswer redirect(const QByteArray& location) {
    HttpAnswer answer = HttpAnswer::plain(302);
    answer.headers.emplace_back("Location", location);
    return answer;
}

// The API's answers are the hub's state of the moment (and who is logged in): no cache keeps one,
// its errors included.
void never_stored(HttpAnswer& answer) {
    // An answer that already carries a policy keeps it and gets no second header. The comparison
    // is case sensitive, so a handler that sets its own policy has to spell the name exactly this
    // way.
    const bool has_policy = std::ranges::any_of(
        answer.headers, [](const auto& header) { return header.first == "Cache-Control"; });
    if (!has_policy)
        answer.headers.emplace_back("Cache-Control", "no-store");
}

// Lists what is answered without a login; a path not matched here needs one, so a new route is
// closed until it is added. Apart from /static/ the match is exact: "/login/" is not public.
bool is_public(const QString& path) {
    return path == "/" || path == "/login" || path == "/api/login" || path.startsWith("/static/");
}

// Goes by what follows the last dot, in lower case: "app.min.js" gives js and "Logo.PNG" gives
// png. The caller passes the resolved path, so for a symbolic link the target's suffix decides.
QByteArray content_type_for(const QString& file) {
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == "html")
        return "text/html; charset=utf-8";
    if (suffix == "css")
        return "text/css; charset=utf-8";
    if (suffix == "js")
        return "text/javascript; charset=utf-8";
    if (suffix == "json")
        return "application/json; charset=utf-8";
    if (suffix == "svg")
        return "image/svg+xml";
    if (suffix == "png")
        return "image/png";
    if (suffix == "ico")
        return "image/x-icon";
    if (suffix == "webmanifest")
        return "application/manifest+json";
    return "application/octet-stream";
}

// A user name as typed at a failed login can be anything up to the body's limit; the audit log
// keeps enough of it to recognise.
constexpr std::size_t LOGGED_USER_BYTES = 64;

std::string logged_user(const std::string& user) {
    if (user.size() <= LOGGED_USER_BYTES)
        return user;
    // Reading user[end] is in range because the text is longer than the limit here. With 63 ASCII
    // bytes followed by a two-byte é, byte 64 is a continuation byte, so end steps back to 63, the
    // start of é, and stops: 63 bytes are kept, and the three of the ellipsis come on top of the
    // limit.
    std::size_t end = LOGGED_USER_BYTES;
    while (end > 0 && (static_cast<unsigned char>(user[end]) & 0xC0) == 0x80)
        --end;                                   // not inside a UTF-8 character
    return user.substr(0, end) + "\xe2\x80\xa6"; // U+2026, an ellipsis
}

bool wants_close(const QHttpServerRequest& request) {
    return request.value("Connection").trimmed().toLower() == "close";
}

// How the port probe binds, as the listener does: over connections of an earlier run still in
// TIME-WAIT, never over a live listener. Linux's address reuse is exactly that (it refuses a port
// that something listens on); on Windows address reuse would let a second listener share a live
// port, and there exclusive use is what keeps others off it.
QAbstractSocket::BindMode web_port_bind_mode() {
    return core::platform::IS_WINDOWS ? QAbstractSocket::DontShareAddress
                                      : QAbstractSocket::ReuseAddressHint;
}

// The console offers no start on an offline tile; the web refuses one, so that the two agree.
bool is_offline(const viewmodel::DashboardModel& model, std::int64_t pc_id) {
    // A PC without a tile counts as not offline; whether the PC exists at all is checked against
    // the store by the caller.
    return std::ranges::any_of(model.tile_states(), [pc_id](const viewmodel::TileState& tile) {
        return tile.pc_id == pc_id && tile.status == core::STATUS_OFFLINE;
    });
}

// The client's id for the act in the body, empty when it gives none (or the body is unreadable,
// which the act's own reading answers).
std::string request_id_of(const QByteArray& body) {
    // The `false` makes a parse error give a discarded value instead of an exception; that is no
    // object either, so unreadable text, arrays and bare numbers all end in the empty id.
    const Json parsed = Json::parse(body.toStdString(), nullptr, false);
    if (!parsed.is_object())
        return "";
    const auto id = parsed.find("request_id");
    return id == parsed.end() || id->is_null() ? "" : as_text(*id);
}

// A missing member means no. One that is present is read by yes_or_no, so an explicit false is
// also a no.
bool confirmed(const Json& body) {
    const auto confirm = body.find("confirm");
    return confirm != body.end() && yes_or_no(*confirm, "confirm");
}

// The refusals of an act, as the answer the browser gets; anything else goes on to the route's
// own handling (500, or 503 for a store that cannot write).
template <typename Act> HttpAnswer refusals_answered(Act&& act) {
    // Handlers are tried from top to bottom, so a type that derives from another one listed here
    // must stay above it or it would get the other's status.
    try {
        return act();
    } catch (const hub::NotConnected& error) { // a refusal, but of the PC's state, not the request
        return error_answer(409, error.what());
    } catch (const core::ValueError& error) {
        return error_answer(400, error.what());
    } catch (const MissingMember& error) {
        return error_answer(400, error.what());
    } catch (const UnknownPc& error) {
        return error_answer(404, error.what());
    } catch (const UnknownSession& error) {
        return error_answer(404, error.what());
    } catch (const ActionConflict& error) {
        return error_answer(409, error.what());
    } catch (const TillConflict& error) {
        return error_answer(409, error.what());
    }
}

} // namespace

// One request as the routes need it; the path is the decoded one, used alike by the access check
// and the routing so that the two can never disagree.
struct WebApp::Incoming {
    Method method;
    // Percent-decoded and without the query string.
    QString path;
    QByteArray body;
    // The value of the session cookie alone, empty when the request has none.
    std::string cookie;
    std::string address;
    // The client asked for the connection to be closed after the answer.
    bool close;
    QByteArray if_none_match;
    QByteArray if_modified_since;
};

// For callers with a single clock: clocks_from builds the pair that the other constructor needs.
WebApp::WebApp(hub::Database& store, const viewmodel::DashboardModel& model,
               viewmodel::SessionActions actions, std::string token_key,
               std::function<double()> now, WebLimits limits)
    : WebApp(store, model, std::move(actions), std::move(token_key),
             hub::clocks_from(std::move(now)), limits) {}

// Two times are kept apart: now_ is the wall clock, used for records, the till and the login
// throttle, while token_now_ comes from steady_wall and is used to make and verify login tokens.
// streams_ gets a function for the login key instead of the key itself, so it can see a password
// changed later. It is also built from limits_, model_, now_ and token_now_, so the class must
// declare those before it.
WebApp::WebApp(hub::Database& store, const viewmodel::DashboardModel& model,
               viewmodel::SessionActions actions, std::string token_key, const hub::Clocks& clocks,
               WebLimits limits)
    : store_(store)
    , model_(model)
    , actions_(std::move(actions))
    , token_key_(std::move(token_key))
    , now_(clocks.wall)
    , token_now_(hub::steady_wall(clocks))
    , limits_(limits)
    , static_dir_(default_static_dir())
    , streams_(
          limits_, model_,
          [this] { return login_key(token_key_, store_.get_setting("admin_pass_hash", "")); }, now_,
          token_now_) {
    // Caps how many password checks run at once; further logins wait in the pool's queue.
    login_pool_.setMaxThreadCount(limits_.login_threads);
}

WebApp::~WebApp() {
    // Checks still queued are dropped; running ones finish, and their answers, queued to this
    // object, die with it.
    login_pool_.clear();
    // The pool's tasks hold a bare `this`, so the object may not go away while one is still
    // running.
    login_pool_.waitForDone();
}

void WebApp::set_static_dir(const QString& folder) {
    static_dir_ = folder;
}

// Returns true on every path, which tells the server that the request is taken; false would pass
// it on to missingHandler after something may already have been written to the socket.
bool WebApp::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // The guard is found as a child of the socket and may be absent. Once it has refused the
    // connection or the connection carries a stream, further requests on it are dropped without an
    // answer, since an answer would land in the middle of the stream's data.
    auto* guard = socket->findChild<ConnectionGuard*>();
    if (guard && (guard->refused() || guard->streaming()))
        return true;
    if (guard)
        guard->request_started();
    const bool head_only = request.method() == Method::Head;
    // A body of exactly the limit still passes. Without a guard to send the 413, the connection is
    // cut with no answer.
    if (request.body().size() > limits_.max_body_bytes) {
        if (guard)
            guard->refuse(413);
        else
            socket->abort();
        return true;
    }
    const Incoming in{request.method(),
                      request.url().path(),
                      request.body(),
                      cookie_value(request, SESSION_COOKIE),
                      request.remoteAddress().toString().toStdString(),
                      wants_close(request),
                      request.value("If-None-Match"),
                      request.value("If-Modified-Since")};
    // Login and the event stream leave here because neither fits a single answer returned at once:
    // the login's comes later from the pool, and the stream stays open. With other methods these
    // two paths go on to _route, which answers 405.
    if (in.path == "/api/login" && in.method == Method::Post) {
        _login(in, socket);
        return true;
    }
    if (in.path == "/api/events" && in.method == Method::Get) {
        _open_stream(in, socket);
        return true;
    }
    HttpAnswer answer = _answer(in);
    if (in.path.startsWith("/api/"))
        never_stored(answer);
    // Either side can ask for the close: the handler through its answer or the client through its
    // header.
    answer.close = answer.close || in.close;
    _send(socket, answer, head_only);
    return true;
}

void WebApp::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    _send(socket, HttpAnswer::plain(404), request.method() == Method::Head);
}

// With `close` set, disconnectFromHost still sends what was written before it closes, where
// abort() would lose the answer. The guard hears answer_sent only when the connection stays open,
// as the counterpart of request_started.
void WebApp::_send(QTcpSocket* socket, const HttpAnswer& answer, bool head_only) {
    socket->write(serialize(answer, head_only));
    if (answer.close) {
        socket->disconnectFromHost();
        return;
    }
    if (auto* guard = socket->findChild<ConnectionGuard*>())
        guard->answer_sent();
}

// Public paths are routed with an empty user name. Without a valid login an API call gets 401,
// which a script can handle, while a page request is redirected to the login page. The login check
// stands inside the try because it reads the store and can fail like any route.
HttpAnswer WebApp::_answer(const Incoming& in) {
    try {
        if (is_public(in.path))
            return _route(in, "");
        const std::optional<std::string> user = _login_user(in);
        if (!user) {
            if (in.path.startsWith("/api/"))
                return error_answer(401, "unauthorized");
            return redirect("/login");
        }
        return _route(in, *user);
    } catch (const hub::StoreWriteError& error) {
        // Nothing was changed, and trying again once the file can be written may work.
        return error_answer(503, error.what());
    } catch (const std::exception&) {
        return HttpAnswer::plain(500);
    }
}

// A token counts only under the password hash stored now, so a new password ends every login
// made with the old one.
std::optional<std::string> WebApp::_login_user(const Incoming& in) const {
    const std::string key = login_key(token_key_, store_.get_setting("admin_pass_hash", ""));
    return verify_token(key, in.cookie, token_now_());
}

// Exact paths are tried first, then the ones with a variable part. A known path with the wrong
// method gets 405 and an unknown path 404. HEAD runs the same handler as GET; leaving out the body
// is up to _send.
HttpAnswer WebApp::_route(const Incoming& in, const std::string& user) {
    const bool get = in.method == Method::Get || in.method == Method::Head;
    const bool post = in.method == Method::Post;
    // Takes the handler as a function so that nothing is computed or changed when the method is
    // wrong.
    const auto only = [](bool allowed, const char* methods, auto&& handle) {
        return allowed ? handle() : method_not_allowed(methods);
    };

    if (in.path == "/")
        return only(get, "GET, HEAD", [&] { return _static_file("index.html", in); });
    if (in.path == "/login")
        return only(get, "GET, HEAD", [&] { return _static_file("login.html", in); });
    // mid(8) cuts off "/static/", which is eight characters long: "/static/css/app.css" becomes
    // "css/app.css".
    if (in.path.startsWith("/static/"))
        return only(get, "GET, HEAD", [&] { return _static_file(in.path.mid(8), in); });
    if (in.path == "/api/login") // a POST went to _login
        return method_not_allowed("POST");
    if (in.path == "/api/logout") {
        // The name and Path must be the ones _login set, or the browser would treat this as
        // another cookie and keep the first.
        return only(post, "POST", [] {
            HttpAnswer answer = json_answer(200, Json{{"ok", true}});
            answer.headers.emplace_back("Set-Cookie",
                                        QByteArray(SESSION_COOKIE) +
                                            "=; Expires=Thu, 01 Jan 1970 00:00:00 GMT; "
                                            "Max-Age=0; Path=/");
            return answer;
        });
    }
    if (in.path == "/api/state")
        return only(get, "GET, HEAD", [&] {
            // Phones that poll in the same event loop turn share one computed answer; the acts
            // below clear it.
            return HttpAnswer::json(200, state_answer_.get([this] {
                return QByteArray::fromStdString(state_json(model_));
            }));
        });
    if (in.path == "/api/events") // a GET went to _open_stream
        return method_not_allowed("GET");
    if (in.path == "/api/me")
        return only(get, "GET, HEAD", [&] { return json_answer(200, me_payload(store_, user)); });
    if (in.path == "/api/today")
        return only(get, "GET, HEAD", [&] {
            if (!takings_shown(store_))
                return error_answer(403, "takings are not shown on the phone");
            return json_answer(200, today_payload(store_, model_, now_()));
        });
    if (in.path == "/api/packages")
        return only(get, "GET, HEAD", [&] { return json_answer(200, packages_payload(store_)); });

    if (in.path == "/api/till")
        return only(get, "GET, HEAD",
                    [&] { return json_answer(200, till_payload(hub::Till(store_, now_))); });
    if (in.path == "/api/till/unpaid")
        return only(get, "GET, HEAD",
                    [&] { return json_answer(200, unpaid_payload(hub::Till(store_, now_))); });

    // The leading slash yields an empty first part: "/api/pc/7/action" splits into "", "api",
    // "pc", "7" and "action", hence five parts with the id at index 3.
    const QStringList parts = in.path.split('/');
    // is_till_act is part of the condition, so an unknown act falls through to the 404 at the end
    // and never reaches till_act.
    if (parts.size() == 4 && parts[1] == "api" && parts[2] == "till" &&
        is_till_act(parts[3].toStdString()))
        return only(post, "POST", [&] {
            return _once(in, user, [&] { return _till_act(in, parts[3].toStdString(), user); });
        });
    if (parts.size() == 5 && parts[1] == "api" && parts[2] == "pc" && parts[4] == "extend_offer")
        return only(get, "GET, HEAD", [&] {
            return refusals_answered([&] {
                const std::int64_t pc_id = hub::parse_whole_number(parts[3].toStdString());
                return json_answer(200, extend_offer(store_, pc_id));
            });
        });
    if (parts.size() == 5 && parts[1] == "api" && parts[2] == "pc" && !parts[3].isEmpty() &&
        parts[4] == "action")
        return only(post, "POST",
                    [&] { return _once(in, user, [&] { return _action(in, parts[3], user); }); });
    return HttpAnswer::plain(404);
}

// Runs `act` at most once for a user and request id while the reply is kept, so a request resent
// after a lost answer does not take a payment twice. Refusals below 500 are kept too: a client
// that resends an extension with "confirm" needs a fresh id, or it gets the earlier 409 again. An
// exception from `act` leaves nothing kept.
HttpAnswer WebApp::_once(const Incoming& in, const std::string& user,
                         const std::function<HttpAnswer()>& act) {
    const std::string request_id = request_id_of(in.body);
    if (request_id.empty())
        return act();
    if (std::optional<HttpAnswer> earlier = replies_.find(user, request_id, now_()))
        return *earlier;
    HttpAnswer answer = act();
    if (answer.status < 500) // a store that could not write may take the same act later
        replies_.keep(user, request_id, answer, now_());
    return answer;
}

HttpAnswer WebApp::_till_act(const Incoming& in, const std::string& act, const std::string& user) {
    return refusals_answered([&] {
        const Json body = request_object(in.body.toStdString());
        hub::Till till(store_, now_);
        // Cleared before the act, so the next reader computes the state afresh even if the act
        // throws.
        state_answer_.clear();
        const Json answer = till_act(store_, till, act, body, hub::Actor::web(user));
        streams_.check();
        return json_answer(200, answer);
    });
}

// Checks run from the request to the state: the id, the body, the PC's existence, then the
// refusals that depend on the action. Nothing is changed until all of them have passed.
HttpAnswer WebApp::_action(const Incoming& in, const QString& pc_id_text, const std::string& user) {
    return refusals_answered([&] {
        const std::int64_t pc_id = hub::parse_whole_number(pc_id_text.toStdString());
        const Json body = request_object(in.body.toStdString());
        const std::optional<hub::PC> pc = store_.get_pc(pc_id);
        if (!pc)
            throw UnknownPc(pc_id);
        const auto action = body.find("action");
        // A missing action becomes an empty name and is left to dispatch to answer.
        const std::string name = action == body.end() ? "" : as_text(*action);
        if (name == "start" && is_offline(model_, pc_id))
            throw ActionConflict("PC " + std::to_string(pc_id) + " is offline");
        // Guards against two people extending the same PC shortly after each other. The first
        // request gets a 409 with confirm_needed and the text to show; the same request with
        // "confirm" true skips this check.
        if (name == "extend" && !confirmed(body))
            if (const auto recent = controllers::recent_extension(store_, pc_id, now_()))
                return json_answer(
                    409,
                    Json{{"error", controllers::recent_extension_text(hub::pc_label(*pc), *recent)},
                         {"confirm_needed", true}});
        const viewmodel::SessionActions actions = actions_.acting_as(hub::Actor::web(user));
        state_answer_.clear(); // the state this turn's later requests see includes the action
        const auto payment = body.find("payment");
        // A payment of null counts as none, so the session then ends through dispatch like any
        // other action. With a payment object the end and the payment go through end_with_payment
        // together.
        const Json answer = name == "end" && payment != body.end() && !payment->is_null()
                                ? end_with_payment(actions, store_, pc_id, *payment)
                                : dispatch(actions, pc_id, name, body);
        streams_.check(); // every phone sees the action before its own answer arrives
        return json_answer(200, answer);
    });
}

HttpAnswer WebApp::_static_file(const QString& relative, const Incoming& in) const {
    // Only a plain file inside the folder: no "." or ".." segment, no backslash, and after
    // resolving symbolic links still inside the folder.
    const QStringList segments = relative.split('/');
    // An empty segment is refused as well, so "/static/" alone and doubled slashes give 404. A
    // zero character would cut the name short in the system's file calls.
    for (const QString& segment : segments)
        if (segment.isEmpty() || segment == "." || segment == ".." || segment.contains('\\') ||
            segment.contains(QChar(0)))
            return HttpAnswer::plain(404);
    // canonicalFilePath is empty for something that does not exist, hence the isEmpty checks
    // below. The slash added to root matters: without it a neighbouring folder "static2" would
    // pass as lying inside "static".
    const QString root = QFileInfo(static_dir_).canonicalFilePath();
    const QFileInfo file(static_dir_ + "/" + relative);
    const QString resolved = file.canonicalFilePath();
    if (root.isEmpty() || resolved.isEmpty() || !resolved.startsWith(root + "/") ||
        !QFileInfo(resolved).isFile())
        return HttpAnswer::plain(404);
    QFile content(resolved);
    if (!content.open(QIODevice::ReadOnly))
        return HttpAnswer::plain(404);
    HttpAnswer answer;
    answer.content_type = content_type_for(resolved);
    answer.body = content.readAll();
    // The validators are computed from the content, so the file is read even when the answer turns
    // out to be 304. Only the body is dropped then; ETag and Last-Modified still go out.
    const Validators validators = validators_of(answer.body, QFileInfo(resolved).lastModified());
    if (is_not_modified(validators, in.if_none_match, in.if_modified_since)) {
        answer.status = 304;
        answer.body.clear();
    }
    answer.headers.emplace_back("ETag", validators.etag);
    answer.headers.emplace_back("Last-Modified", validators.last_modified);
    // Asked again every time, so that an updated hub's pages are seen at once.
    answer.headers.emplace_back("Cache-Control", "no-cache");
    return answer;
}

// The order matters: the login is checked first, then the room, and only then is the socket handed
// to streams_. Until that point a plain answer can still be sent on it.
void WebApp::_open_stream(const Incoming& in, QTcpSocket* socket) {
    try {
        if (!_login_user(in)) {
            _send(socket, error_answer(401, "unauthorized"), false);
            return;
        }
        if (!streams_.has_room(in.cookie)) {
            // The page polls GET /api/state instead, so the bounds never leave a phone blind.
            HttpAnswer answer = error_answer(503, "too many live streams; polling instead");
            answer.headers.emplace_back("Retry-After", "30");
            answer.close = true;
            _send(socket, answer, false);
            return;
        }
        streams_.open(socket, in.cookie);
        // Tells the guard that the connection now carries a stream; its streaming() is what makes
        // handleRequest ignore later requests on this socket.
        if (auto* guard = socket->findChild<ConnectionGuard*>())
            guard->stream_started();
    } catch (const hub::StoreWriteError& error) {
        _send(socket, error_answer(503, error.what()), false);
    } catch (const std::exception&) {
        _send(socket, HttpAnswer::plain(500), false);
    }
}

// Works in three steps: this thread reads the body, the throttle and the stored credential; a pool
// thread only checks the password; this thread then records the result and answers. The slow check
// thus never holds up other requests.
void WebApp::_login(const Incoming& in, QTcpSocket* socket) {
    std::string user;
    std::string password;
    try {
        const Json body = request_object(in.body.toStdString());
        const auto user_member = body.find("user");
        const auto password_member = body.find("password");
        // A missing user or password becomes an empty text and goes through the normal check, so
        // it ends as an ordinary login attempt and not as a 400.
        user = user_member == body.end() ? "" : as_text(*user_member);
        password = password_member == body.end() ? "" : as_text(*password_member);
    } catch (const core::ValueError& error) {
        _send(socket, error_answer(400, error.what()), false);
        return;
    }
    // Comes before the credential is read and the pool is used, so an address that has to wait
    // costs no password check.
    if (const std::optional<int> wait = throttle_.retry_after(in.address, now_())) {
        HttpAnswer answer = error_answer(429, "too many failed logins; try again later");
        answer.headers.emplace_back("Retry-After", QByteArray::number(*wait));
        _send(socket, answer, false);
        return;
    }
    OperatorCredential credential;
    try {
        credential = read_operator_credential(store_);
    } catch (const std::exception&) {
        _send(socket, HttpAnswer::plain(500), false);
        return;
    }
    // The browser may hang up while the check runs; the pointer then turns null instead of
    // dangling.
    QPointer<QTcpSocket> target(socket);
    const bool close = in.close;
    const std::string address = in.address;
    // Everything the worker needs is captured by value, so it touches neither the store nor the
    // socket.
    login_pool_.start([this, target, close, address, user, password, credential] {
        const bool accepted = credential_accepts(credential, user, password);
        // Queued to this object, so the lambda runs in the app's own thread, where the store, the
        // throttle and the socket are used.
        QMetaObject::invokeMethod(
            this,
            [this, target, close, address, user, accepted, pass_hash = credential.pass_hash] {
                HttpAnswer answer;
                std::optional<std::string> unrecorded;
                try {
                    // The address and the name typed, never the password.
                    hub::record_change(
                        store_, now_(), std::nullopt,
                        accepted ? hub::audit_event::web_login : hub::audit_event::web_login_failed,
                        {{"user", logged_user(user)}, {"address", address}},
                        accepted ? hub::Actor::web(user) : hub::Actor{hub::Origin::web});
                } catch (const hub::StoreWriteError& error) {
                    unrecorded = error.what();
                }
                // Only an accepted login is turned into a 503 by a failed record; a wrong password
                // still gets its 401 below and still counts for the throttle.
                if (accepted && unrecorded) {
                    // No login goes unrecorded: no session is handed out.
                    answer = error_answer(503, *unrecorded);
                } else if (accepted) {
                    throttle_.record_success(address);
                    answer = json_answer(200, Json{{"ok", true}});
                    // Signed under the hash the password was checked against, not the one stored
                    // now: if the password was changed while the check ran, the new cookie does
                    // not verify.
                    answer.headers.emplace_back(
                        "Set-Cookie",
                        QByteArray(SESSION_COOKIE) + "=" +
                            QByteArray::fromStdString(
                                make_token(login_key(token_key_, pass_hash), user, token_now_())) +
                            "; HttpOnly; Path=/; SameSite=Lax");
                } else {
                    throttle_.record_failure(address, now_());
                    answer = error_answer(401, "invalid credentials");
                }
                answer.close = close;
                // With the socket gone only the answer is lost; the audit record and the
                // throttle's count are already made.
                if (target)
                    _send(target, answer, false);
            },
            Qt::QueuedConnection);
    });
}

QString default_static_dir() {
    return QString::fromStdString(core::asset_path("hub", "web", "static").string());
}

// Looks through every Cookie header and returns the first match, so an empty result means either
// no such cookie or one with an empty value. Names are compared exactly.
std::string cookie_value(const QHttpServerRequest& request, const std::string& name) {
    for (const auto& [header, value] : request.headers()) {
        if (header.toLower() != "cookie")
            continue;
        for (const QByteArray& piece : value.split(';')) {
            for (QByteArray pair : piece.split(',')) {
                pair = pair.trimmed();
                const qsizetype equals = pair.indexOf('=');
                // Only the first equals sign separates name from value, so "a=b=c" gives "b=c" for
                // a. A piece with no name before the sign is skipped.
                if (equals > 0 && pair.left(equals).trimmed().toStdString() == name)
                    return pair.mid(equals + 1).trimmed().toStdString();
            }
        }
    }
    return "";
}

std::unique_ptr<WebApp> create_web_app(hub::Database& store, const viewmodel::DashboardModel& model,
                                       viewmodel::SessionActions actions, std::string token_key,
                                       std::function<double()> now) {
    return std::make_unique<WebApp>(store, model, std::move(actions), std::move(token_key),
                                    std::move(now));
}

// The returned listener is created with the app as its parent. Throws std::runtime_error with the
// system's reason when the port cannot be opened.
QTcpServer* start_web_server(WebApp& app, const QString& host, int port) {
    // The system's queue has room for a burst from one client, so that others' connections wait
    // there for their turn instead of being dropped and retried a second or more later.
    std::string reason;
    const std::intptr_t descriptor = core::platform::listening_socket(
        host.toStdString(), port, app.limits().listen_backlog, reason);
    if (descriptor < 0)
        throw std::runtime_error(reason);
    auto* listener = new WebListener(app.limits(), &app);
    // Until the listener has taken the descriptor it still belongs to this function, so a failure
    // has to release both. The error text is read before the listener is deleted.
    if (!listener->setSocketDescriptor(qintptr(descriptor))) {
        reason = listener->errorString().toStdString();
        delete listener;
        core::platform::reset_socket(descriptor);
        throw std::runtime_error(reason);
    }
    app.bind(listener);
    return listener;
}

std::optional<int> find_free_port(const QString& host, const std::vector<int>& ports) {
    for (const int port : ports) {
        // Port 0 would bind to whatever the system picks and so look free. A number above 65535
        // would wrap in the cast below: 70000 would probe port 4464.
        if (port <= 0 || port > 65535)
            continue;
        QTcpSocket probe;
        const bool bound =
            probe.bind(QHostAddress(host), static_cast<quint16>(port), web_port_bind_mode());
        // The probe has to let go of the port before the caller can listen on it.
        probe.close();
        if (bound)
            return port;
    }
    return std::nullopt;
}

// The preferred port comes first and is not repeated: if it lies within the default range the list
// has WEB_PORT_COUNT entries, otherwise one more. It is not range-checked here; find_free_port
// skips an impossible one.
std::vector<int> web_port_candidates(int preferred) {
    std::vector<int> ports{preferred};
    for (int port = DEFAULT_WEB_PORT; port < DEFAULT_WEB_PORT + WEB_PORT_COUNT; ++port)
        if (port != preferred)
            ports.push_back(port);
    return ports;
}

// A port that cannot be had is no error for the hub: the reason goes to `out`, the result is empty
// and the hub runs on without the companion.
std::optional<WebCompanion> start_web_companion(hub::Database& store,
                                                const viewmodel::DashboardModel& model,
                                                hub::SessionEngine& engine,
                                                const std::string& lan_address, std::ostream& out,
                                                const QString& host, const hub::Clocks& clocks) {
    auto app = std::make_unique<WebApp>(store, model, viewmodel::SessionActions(engine),
                                        new_signing_key(), clocks);
    int preferred = DEFAULT_WEB_PORT;
    try {
        preferred = static_cast<int>(hub::parse_whole_number(
            store.get_setting("web_port", std::to_string(DEFAULT_WEB_PORT))));
    } catch (const core::ValueError&) {
        // Not a whole number: the hub never writes this setting, so fall back to the default.
    }
    const auto port = find_free_port(host, web_port_candidates(preferred));
    if (!port) {
        out << "ZentavoHQ: no free web port found; web companion disabled" << std::endl;
        return std::nullopt;
    }
    // The port was free when probed, but another program can take it before the listener opens, so
    // a failure here is still possible.
    try {
        start_web_server(*app, host, *port);
    } catch (const std::runtime_error& error) {
        out << "ZentavoHQ: web companion failed to start on port " << *port << ": " << error.what()
            << std::endl;
        return std::nullopt;
    }
    // Stays empty when the companion got the port it prefers.
    std::string notice;
    if (*port != preferred) {
        out << "ZentavoHQ: web port " << preferred << " is not free; web companion on port "
            << *port << std::endl;
        notice = "Web dashboard on port " + std::to_string(*port) + " (port " +
                 std::to_string(preferred) + " is not free)";
    }
    // The address shown is built from lan_address, not from `host`, which only says where to
    // listen.
    return WebCompanion{std::move(app), *port,
                        "http://" + lan_address + ":" + std::to_string(*port) + "/", notice};
}

} // namespace zentavo::web
