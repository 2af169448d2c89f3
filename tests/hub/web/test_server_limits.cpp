// What a slow, curious or hostile browser meets: static files only from inside the static folder,
// bounded bodies and heads, idle and half-sent requests closed, a bounded number of connections,
// and password checks that never hold the event loop.
#include "hub/web/turn_cache.h"
#include "web_harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zentavo;
using namespace zentavo::testing;

namespace {

void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// A static folder of its own beside a secret file, with a symbolic link out of it.
struct StaticFolder {
    TempDir dir;
    QString root = dir.path() + "/static";
    StaticFolder() {
        QDir().mkpath(root + "/sub");
        write_file(root + "/index.html", "<p>index</p>");
        write_file(root + "/login.html", "<p>login</p>");
        write_file(root + "/sub/page.css", "p{}");
        write_file(dir.path() + "/secret.txt", "SECRET");
        QFile::link(dir.path() + "/secret.txt", root + "/link.txt");
        QFile::link(dir.path(), root + "/up");
    }
};

} // namespace

TEST(WebLimits, StaticFiles_OnlyFromInsideTheFolder) {
    WebHub hub;
    StaticFolder folder;
    hub.app->set_static_dir(folder.root);
    EXPECT_EQ(hub.get("/static/sub/page.css").body, "p{}");
    EXPECT_EQ(hub.get("/login").body, "<p>login</p>");
    const char* refused[] = {
        "/static/../secret.txt",
        "/static/%2e%2e/secret.txt",
        "/static/%2E%2E/secret.txt",
        "/static/..%2fsecret.txt",
        "/static/%2e%2e%2fsecret.txt",
        "/static/sub/../../secret.txt",
        "/static/sub/%2e%2e/%2e%2e/secret.txt",
        "/static/..\\secret.txt",
        "/static/%5c..%5csecret.txt",
        "/static/link.txt",
        "/static/up/secret.txt",
        "/static/",
        "/static/sub",
        "/static/sub/",
        "/static//etc/passwd",
        "/static/%252e%252e/secret.txt",
        "/static/./sub/page.css",
        "/static/missing.js",
    };
    for (const char* path : refused) {
        const HttpReply reply = hub.get(path);
        EXPECT_EQ(reply.status, 404) << path;
        EXPECT_EQ(reply.body.find("SECRET"), std::string::npos) << path;
    }
}

TEST(WebLimits, StaticFiles_MissingPagesAreNotFound) {
    WebHub hub;
    hub.app->set_static_dir(QString(ZENTAVO_BINARY_ROOT) + "/no-such-folder");
    EXPECT_EQ(hub.get("/").status, 404);
    EXPECT_EQ(hub.get("/login").status, 404);
    EXPECT_EQ(hub.get("/static/app.css").status, 404);
}

TEST(WebLimits, Body_AtTheBoundIsServedAboveItIs413AndClosed) {
    web::WebLimits limits;
    WebHub hub(limits);
    const std::string cookie = hub.login();
    const std::string head = R"({"action":"message","pad":")";
    const std::string tail = "\"}";
    const std::string at_bound =
        head + std::string(limits.max_body_bytes - head.size() - tail.size(), 'x') + tail;
    // Served: the answer is the action's own (no PC 1 is known), not a refusal of the size.
    EXPECT_EQ(hub.post("/api/pc/1/action", at_bound, cookie).status, 404);

    HttpConnection announced(hub.port);
    const HttpReply large =
        announced.request(http_request("POST", "/api/pc/1/action", at_bound + " ", cookie));
    EXPECT_EQ(large.status, 413);
    EXPECT_TRUE(announced.wait_closed());

    // A body with no length given, sent in chunks that never end.
    HttpConnection chunked(hub.port);
    chunked.send_raw("POST /api/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk = "1000\r\n" + std::string(0x1000, 'y') + "\r\n";
    for (int i = 0; i < 40 && chunked.is_open(); ++i) {
        chunked.send_raw(chunk);
        QTest::qWait(2);
    }
    const HttpReply endless = chunked.read_reply();
    EXPECT_EQ(endless.status, 413);
    EXPECT_TRUE(chunked.wait_closed());
    EXPECT_EQ(hub.get("/api/state", cookie).status, 200) << "others are still served";
}

TEST(WebLimits, Head_TooLargeIs431AndClosed) {
    WebHub hub;
    HttpConnection connection(hub.port);
    connection.send_raw("GET / HTTP/1.1\r\nX-Filler: " + std::string(20 * 1024, 'h'));
    const HttpReply reply = connection.read_reply();
    EXPECT_EQ(reply.status, 431);
    EXPECT_TRUE(connection.wait_closed());
}

TEST(WebLimits, ExpectContinue_GetsTheInterimAnswer) {
    WebHub hub;
    HttpConnection connection(hub.port);
    const std::string body = R"({"user":"admin","password":"x"})";
    connection.send_raw(
        "POST /api/login HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection.interim_answers() > 0; }, 2000));
    connection.send_raw(body);
    EXPECT_EQ(connection.read_reply().status, 401);
    EXPECT_EQ(connection.interim_answers(), 1);
}

TEST(WebLimits, IdleAndHalfSentRequestsAreClosed) {
    web::WebLimits limits;
    limits.idle_timeout_ms = 300;
    WebHub hub(limits);

    HttpConnection idle(hub.port);
    // Started before the request, so the hub's idle time can only begin after it; a load that
    // slows the test only makes the time longer.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(idle.request("GET /login HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
    EXPECT_TRUE(idle.wait_closed());
    EXPECT_GE(clock.elapsed(), 250) << "closed before the idle time"; // a coarse timer: 5 % early

    HttpConnection half(hub.port);
    half.send_raw("GET /login HTTP/1.1\r\nHost: x\r\n"); // never finished
    EXPECT_TRUE(half.wait_closed());

    HttpConnection slow_body(hub.port);
    slow_body.send_raw("POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{");
    EXPECT_TRUE(slow_body.wait_closed());

    // A connection that keeps asking, each time well within the idle time, stays open past it.
    HttpConnection busy(hub.port);
    QElapsedTimer asking;
    asking.start();
    while (asking.elapsed() < 2 * limits.idle_timeout_ms) {
        ASSERT_EQ(busy.request("GET /login HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
        QTest::qWait(20);
    }
    EXPECT_TRUE(busy.is_open());
}

TEST(WebLimits, ConnectionClose_IsHonoured) {
    WebHub hub;
    HttpConnection connection(hub.port);
    const HttpReply reply = connection.request("GET /login HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("connection"), "close");
    EXPECT_TRUE(connection.wait_closed());
}

TEST(WebLimits, OpenConnectionsPerAddressAreBounded) {
    web::WebLimits limits;
    limits.max_connections_per_address = 4;
    WebHub hub(limits);
    std::vector<std::unique_ptr<HttpConnection>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(std::make_unique<HttpConnection>(hub.port));
    HttpConnection extra(hub.port);
    EXPECT_TRUE(extra.wait_closed()) << "the fifth connection is closed at once";
    for (auto& connection : held)
        EXPECT_TRUE(connection->is_open());
    EXPECT_EQ(held[0]->request("GET /login HTTP/1.1\r\n\r\n").status, 200);

    held.pop_back();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            HttpConnection again(hub.port);
            return again.request("GET /login HTTP/1.1\r\n\r\n").status == 200;
        },
        WEB_WAIT_MS))
        << "a freed place can be used again";
}

TEST(WebLimits, BurstOfLogins_AgentRequestsAreAnsweredWhileTheChecksRun) {
    WebHub hub({}, core::PASSWORD_ITERATIONS); // the real cost: about 100 ms per check
    hub.store.set_setting("auto_approve", "1");
    auto agent = hub.connect("aa:bb:cc:00:00:42");
    const std::string cookie = hub.login();
    ASSERT_EQ(hub.post("/api/pc/" + std::to_string(agent->pc_id()) + "/action",
                       R"({"action":"start","minutes":60,"rate_pkr":100})", cookie)
                  .status,
              200);
    ASSERT_EQ(agent->next_frame().type, core::START_SESSION);

    // Connections the hub has taken in and reads: each has had a page already.
    std::vector<std::unique_ptr<HttpConnection>> logins;
    for (int i = 0; i < 20; ++i) {
        logins.push_back(std::make_unique<HttpConnection>(hub.port));
        ASSERT_EQ(logins.back()->request(http_request("GET", "/login")).status, 200);
    }
    std::vector<std::optional<HttpReply>> replies(logins.size());
    const auto answered = [&] {
        std::size_t count = 0;
        for (std::size_t i = 0; i < logins.size(); ++i) {
            if (!replies[i])
                replies[i] = logins[i]->take_reply();
            count += replies[i].has_value();
        }
        return count;
    };

    // The twenty requests reach the hub together. Its two check threads need ten check times for
    // them, far more than the loop needs for an agent's line or a page; checks on the loop thread
    // would answer every login before the loop read anything else. So what is asked after the
    // first login answer must be answered before the last one.
    const std::string body =
        std::string(R"({"user":"admin","password":")") + OPERATOR_PASSWORD + "\"}";
    for (auto& login : logins)
        login->send_raw(http_request("POST", "/api/login", body));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered() > 0; }, 60000)) << "no login answered";
    agent->send(core::REQUEST_EXTEND, {{"minutes", 15}});
    EXPECT_EQ(agent->next_frame().type, core::EXTEND);
    EXPECT_LT(answered(), logins.size()) << "the extension waited for every password check";
    EXPECT_EQ(hub.get("/api/state", cookie).status, 200);
    EXPECT_LT(answered(), logins.size()) << "the state waited for every password check";

    ASSERT_TRUE(QTest::qWaitFor([&] { return answered() == logins.size(); }, 60000))
        << answered() << " of " << logins.size() << " logins answered";
    for (const std::optional<HttpReply>& reply : replies) {
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->header("set-cookie").rfind("zentavo_session=", 0), 0u);
    }
}

TEST(WebLimits, Accepting_OneLoopTurnTakesInAtMostItsShare) {
    web::WebLimits limits;
    limits.accepts_per_turn = 8;
    WebHub hub(limits);
    auto* listener = hub.app->findChild<QTcpServer*>();
    ASSERT_NE(listener, nullptr);
    int accepted = 0;
    int accepted_in_first_turn = -1;
    QObject::connect(listener, &QTcpServer::newConnection, [&] {
        if (accepted++ == 0)
            QTimer::singleShot(0, [&] { accepted_in_first_turn = accepted; });
    });
    // Forty connections complete in the system's queue before the loop runs again.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 40; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost("127.0.0.1", quint16(hub.port));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted == 40; }, WEB_WAIT_MS)) << accepted;
    EXPECT_GE(accepted_in_first_turn, 1);
    EXPECT_LE(accepted_in_first_turn, limits.accepts_per_turn);
}

TEST(WebLimits, TurnCache_ComputesOncePerLoopTurnAndAfterClear) {
    web::TurnCache cache;
    int computed = 0;
    const auto compute = [&] { return QByteArray::number(++computed); };
    EXPECT_EQ(cache.get(compute), "1");
    EXPECT_EQ(cache.get(compute), "1") << "the same turn";
    cache.clear();
    EXPECT_EQ(cache.get(compute), "2") << "after clear";
    QCoreApplication::processEvents();
    EXPECT_EQ(cache.get(compute), "3") << "the next turn";
}
