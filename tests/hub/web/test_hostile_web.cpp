// The web port under hostile clients: a slowloris that dribbles its request, forged, tampered and
// expired cookies, malformed and oversized bodies and plain garbage. Each gets the answer the
// access check and the bounds give, and the companion keeps serving everyone else meanwhile.
#include "web_harness.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <random>
#include <string>
#include <vector>

using namespace zentavo;
using namespace zentavo::testing;
using namespace std::string_literals;

namespace {

// A connection from another loopback address: the bounds per address treat it as another
// browser.
std::unique_ptr<QTcpSocket> connect_from(const char* address, int port) {
    auto socket = std::make_unique<QTcpSocket>();
    EXPECT_TRUE(socket->bind(QHostAddress(address)));
    socket->connectToHost("127.0.0.1", quint16(port));
    EXPECT_TRUE(QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; },
                                WEB_WAIT_MS));
    return socket;
}

// The status of the one answer on a socket that asked with "Connection: close".
int status_of_answer(QTcpSocket& socket) {
    QByteArray bytes;
    (void)QTest::qWaitFor(
        [&] {
            bytes += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        WEB_WAIT_MS);
    bytes += socket.readAll();
    return bytes.startsWith("HTTP/1.1 ") ? bytes.mid(9, 3).toInt() : 0;
}

// A token over any body text, signed with the key: the claims behind a good signature.
std::string signed_token(const std::string& key, const std::string& claims) {
    const std::string body = web::urlsafe_b64encode(claims);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()),
         reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest, &length);
    return body + "." +
           web::urlsafe_b64encode(std::string(reinterpret_cast<char*>(digest), length));
}

} // namespace

TEST(HostileWeb, Slowloris_IsCutAtTheIdleTimeWhileOthersAreServed) {
    web::WebLimits limits;
    limits.idle_timeout_ms = 600;
    limits.max_connections_per_address = 8;
    WebHub hub(limits);
    const std::string cookie = hub.login();

    // The attacker takes every place its address has and dribbles one byte at a time.
    const std::string request = http_request("GET", "/api/state", "", cookie);
    std::vector<std::unique_ptr<HttpConnection>> slow;
    for (int i = 0; i < limits.max_connections_per_address; ++i)
        slow.push_back(std::make_unique<HttpConnection>(hub.port));
    QElapsedTimer clock;
    clock.start();
    std::size_t sent = 0;
    int served = 0;
    while (clock.elapsed() < 1500) {
        for (auto& connection : slow)
            if (connection->is_open() && sent < request.size() - 1)
                connection->send_raw(request.substr(sent, 1));
        ++sent;
        // Another browser is answered at once throughout.
        auto other = connect_from("127.0.0.2", hub.port);
        const std::string asked =
            http_request("GET", "/api/state", "", cookie, "Connection: close\r\n");
        other->write(asked.data(), qint64(asked.size()));
        EXPECT_EQ(status_of_answer(*other), 200);
        ++served;
        QTest::qWait(50);
    }
    for (auto& connection : slow) {
        EXPECT_FALSE(connection->is_open()) << "a dribbling request outlives the idle time";
        EXPECT_EQ(connection->read_reply(false, 10).status, 0) << "and it is never answered";
    }
    EXPECT_GE(served, 10);
    EXPECT_EQ(hub.get("/api/state", cookie).status, 200) << "its address may come back";
}

TEST(HostileWeb, ForgedTamperedAndExpiredCookies_AreRefused) {
    WebHub hub;
    const std::string good = web::make_token(hub.key, "admin", hub.now);
    const std::string body = good.substr(0, good.find('.'));
    const std::string signature = good.substr(good.find('.') + 1);
    std::string flipped_body = body;
    flipped_body[3] = flipped_body[3] == 'A' ? 'B' : 'A';
    std::string flipped_signature = signature;
    flipped_signature[5] = flipped_signature[5] == 'A' ? 'B' : 'A';
    const auto at = [](double iat) {
        return R"({"user":"admin","iat":)" + std::to_string(std::int64_t(iat)) + "}";
    };

    const std::vector<std::pair<std::string, std::string>> refused = {
        {"empty", ""},
        {"no dot", body + signature},
        {"body changed", flipped_body + "." + signature},
        {"signature changed", body + "." + flipped_signature},
        {"signature without padding", body + "." + signature.substr(0, signature.size() - 1)},
        {"third part", good + ".x"},
        {"other key", web::make_token(web::new_signing_key(), "admin", hub.now)},
        {"expired", web::make_token(hub.key, "admin", hub.now - web::TOKEN_MAX_AGE_S - 1)},
        {"from the future", web::make_token(hub.key, "admin", hub.now + 2)},
        {"user not text", signed_token(hub.key, R"({"user":5,"iat":1700000000})")},
        {"no user", signed_token(hub.key, R"({"iat":1700000000})")},
        {"iat as text", signed_token(hub.key, R"({"user":"admin","iat":"1700000000"})")},
        {"iat huge", signed_token(hub.key, R"({"user":"admin","iat":1e308})")},
        {"claims not JSON", signed_token(hub.key, R"({"user":"admin",)")},
        {"claims a list", signed_token(hub.key, R"(["admin",1700000000])")},
        {"body not Base64", "%%%%." + signature},
        {"very long", std::string(8000, 'A') + "." + signature},
    };
    for (const auto& [what, token] : refused) {
        const std::string cookie = std::string(web::SESSION_COOKIE) + "=" + token;
        const HttpReply api = hub.get("/api/state", cookie);
        EXPECT_EQ(api.status, 401) << what;
        EXPECT_EQ(api.body, R"({"error":"unauthorized"})") << what;
        const HttpReply page = hub.get("/reports", cookie);
        EXPECT_EQ(page.status, 302) << what;
        EXPECT_EQ(page.header("location"), "/login") << what;
        EXPECT_EQ(hub.post("/api/pc/1/action", R"({"action":"lock"})", cookie).status, 401) << what;
    }
    // The same signing path with sound claims is accepted, so the refusals above are the claims'.
    EXPECT_EQ(hub.get("/api/state",
                      std::string(web::SESSION_COOKIE) + "=" + signed_token(hub.key, at(hub.now)))
                  .status,
              200);
}

TEST(HostileWeb, MalformedLengthsAndOversizedBodies_AreRefusedAndClosed) {
    web::WebLimits limits;
    WebHub hub(limits);
    const std::string cookie = hub.login();
    const std::string head =
        "POST /api/pc/1/action HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n";
    const struct {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"length past the bound", head + "Content-Length: 1000000000000\r\n\r\n{", 413},
        {"length beyond 64 bits", head + "Content-Length: 99999999999999999999999\r\n\r\n{", 400},
        {"negative length", head + "Content-Length: -5\r\n\r\n", 400},
        {"length not a number", head + "Content-Length: twelve\r\n\r\n", 400},
        {"body past the bound without a length",
         head + "Transfer-Encoding: chunked\r\n\r\n" + "20000\r\n" + std::string(0x20000, 'z'),
         413},
    };
    for (const auto& c : cases) {
        HttpConnection connection(hub.port);
        const HttpReply reply = connection.request(c.request);
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_TRUE(connection.wait_closed()) << c.what;
    }

    // Bodies that are no readable JSON are the browser's fault: 400, with a text that is
    // itself valid JSON.
    for (const std::string& body :
         {std::string(R"({"action":"extend","minutes":1e999})"),
          std::string("{\"action\":\"lock\",\"x\":\"\xff\xfe\"}"), std::string("\xff{")}) {
        const HttpReply reply = hub.post("/api/pc/1/action", body, cookie);
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_FALSE(nlohmann::json::parse(reply.body, nullptr, false).is_discarded())
            << reply.body;
    }

    // Many uploads at once, each just past the bound: every one is refused, none is buffered
    // whole, and an action still runs.
    std::vector<std::unique_ptr<HttpConnection>> uploads;
    const std::string big(limits.max_body_bytes + limits.max_head_bytes + 1024, 'b');
    const std::string upload = head + "Transfer-Encoding: chunked\r\n\r\n" + big;
    for (int i = 0; i < 16; ++i) {
        uploads.push_back(std::make_unique<HttpConnection>(hub.port));
        uploads.back()->send_raw(upload);
    }
    for (auto& upload : uploads)
        EXPECT_EQ(upload->read_reply().status, 413);
    // The action's own answer: no PC 1 is known.
    EXPECT_EQ(hub.post("/api/pc/1/action", R"({"action":"lock"})", cookie).status, 404);
}

TEST(HostileWeb, GarbageOnTheWebPort_EndsOnlyThatConnection) {
    web::WebLimits limits;
    limits.idle_timeout_ms = 500;
    WebHub hub(limits);
    const std::string cookie = hub.login();
    std::mt19937 random(5);
    std::vector<std::string> garbage = {
        "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"s, // a TLS client hello, NULs and all
        "GET\r\n\r\n",
        "GET / HTTP/9.9\r\n\r\n",
        "GET /api/state HTTP/1.1\r\nCookie: \xff\xfe\r\n\r\n",
        std::string(3000, '\0'),
        "GET " + std::string(12000, '/') + " HTTP/1.1\r\n\r\n",
    };
    std::string noise(8192, '\0');
    for (char& byte : noise)
        byte = char(random());
    garbage.push_back(noise);

    for (const std::string& bytes : garbage) {
        HttpConnection connection(hub.port);
        connection.send_raw(bytes);
        // Whatever the parser makes of it (an unknown version passes as HTTP/1.1), the
        // connection ends within the idle time and nothing else is disturbed.
        (void)connection.read_reply(false, 200);
        EXPECT_TRUE(connection.wait_closed(limits.idle_timeout_ms + 3000));
        EXPECT_EQ(hub.get("/api/state", cookie).status, 200) << "the companion is still up";
    }
}

TEST(HostileWeb, FloodFromOneAddress_OnlyTheCapIsServedAndAnotherAddressIsAnswered) {
    web::WebLimits limits;
    limits.idle_timeout_ms = 60000; // the served connections wait while the others are made
    WebHub hub(limits);
    const std::string cookie = hub.login();
    std::vector<std::unique_ptr<HttpConnection>> flood;
    for (int i = 0; i < 200; ++i)
        flood.push_back(std::make_unique<HttpConnection>(hub.port));
    for (auto& connection : flood)
        connection->send_raw(http_request("GET", "/api/state", "", cookie));

    // Connected after the flood, so the hub meets it behind all 200.
    auto other = connect_from("127.0.0.2", hub.port);
    const std::string asked =
        http_request("GET", "/api/state", "", cookie, "Connection: close\r\n");
    other->write(asked.data(), qint64(asked.size()));
    EXPECT_EQ(status_of_answer(*other), 200);

    const std::size_t cap = std::size_t(limits.max_connections_per_address);
    for (std::size_t i = 0; i < cap; ++i)
        EXPECT_EQ(flood[i]->read_reply().status, 200) << "connection " << i;
    for (std::size_t i = cap; i < flood.size(); ++i) {
        EXPECT_TRUE(flood[i]->wait_closed(limits.refusal_hold_ms + WEB_WAIT_MS))
            << "connection " << i;
        EXPECT_EQ(flood[i]->read_reply(false, 0).status, 0) << "connection " << i;
    }
    for (std::size_t i = 0; i < cap; ++i)
        EXPECT_TRUE(flood[i]->is_open()) << "connection " << i;
}

TEST(HostileWeb, MalformedRequestLines_Get400WithAReasonAndAreClosed) {
    WebHub hub;
    const char* malformed[] = {
        "GARBAGE\r\n\r\n",
        "GET\r\n\r\n",
        "GET /\r\n\r\n",
        "GET / HTTP/1.1 more\r\n\r\n",
        "GET / FTP/1.1\r\n\r\n",
        "GET / HTTP/1\r\n\r\n",
        "G{T / HTTP/1.1\r\n\r\n",
        "\r\n\r\n",
        "GET /a\x01z HTTP/1.1\r\n\r\n",
    };
    for (const char* request : malformed) {
        HttpConnection connection(hub.port);
        const HttpReply reply = connection.request(request);
        EXPECT_EQ(reply.status, 400) << request;
        EXPECT_EQ(reply.body, "400: the first line must be a method, a path and HTTP/1.1")
            << request;
        EXPECT_TRUE(connection.wait_closed()) << request;
    }
    // Sound lines pass the check, however the later parts of the request come.
    HttpConnection sound(hub.port);
    EXPECT_EQ(sound.request("GET  /login  HTTP/1.0\r\n\r\n").status, 200);
    const std::string body = "{\"user\":\"admin\",\r\n\"password\":\"wrong\"}";
    // The second request's head arrives with the first, its body (a line break inside) later.
    sound.send_raw("GET /login HTTP/1.1\r\n\r\nPOST /api/login HTTP/1.1\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n");
    EXPECT_EQ(sound.read_reply().status, 200);
    QTest::qWait(50);
    sound.send_raw(body);
    EXPECT_EQ(sound.read_reply().status, 401);
    EXPECT_TRUE(sound.is_open());
}
