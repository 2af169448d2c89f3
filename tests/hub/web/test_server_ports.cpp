// The choice of the web port and the start of the companion as the console does it.
#include "web_harness.h"

#include <QTcpServer>
#include <gtest/gtest.h>
#include <sstream>

using namespace zentavo;
using namespace zentavo::testing;

namespace {

// Consecutive ports from first upwards: range(48080, 3) gives 48080, 48081 and 48082.
std::vector<int> range(int first, int count) {
    std::vector<int> ports;
    for (int i = 0; i < count; ++i)
        ports.push_back(first + i);
    return ports;
}

// A port of the loopback address left with a connection in TIME-WAIT on the listening side, as
// after a quick restart of the hub: the server closed first, then its listener; 0 when the
// connection could not be made.
int port_left_in_time_wait() {
    QTcpServer listener;
    // Port 0 lets the system pick a free port; serverPort() then tells which.
    if (!listener.listen(QHostAddress::LocalHost, 0))
        return 0;
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    if (!listener.waitForNewConnection(WEB_WAIT_MS))
        return 0;
    // The listener owns this socket as its parent, so it is not deleted here and must not be used
    // once the listener is gone.
    QTcpSocket* served = listener.nextPendingConnection();
    (void)QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; },
                          WEB_WAIT_MS);
    // The side that closes first is the one left in TIME-WAIT. Closing the served end first puts
    // that state on the listener's port instead of the client's.
    served->disconnectFromHost();
    (void)QTest::qWaitFor([&] { return client.state() != QAbstractSocket::ConnectedState; },
                          WEB_WAIT_MS);
    // The client must close too, or the served end would wait for its half of the close and not
    // reach the unconnected state.
    client.close();
    (void)QTest::qWaitFor([&] { return served->state() == QAbstractSocket::UnconnectedState; },
                          WEB_WAIT_MS);
    // Read before close(), after which serverPort() returns 0.
    const int port = listener.serverPort();
    listener.close();
    return port;
}

// The companion with `port` as its web_port setting comes up on that port, quietly, and serves.
void expect_companion_on_setting(WebHub& hub, int port) {
    // Stored before the start, because the companion reads its preferred port from the settings
    // while starting.
    hub.store.set_setting("web_port", std::to_string(port));
    std::ostringstream out;
    auto companion =
        web::start_web_companion(hub.store, hub.model, hub.engine, "10.0.0.2", out, "127.0.0.1");
    ASSERT_TRUE(companion);
    EXPECT_EQ(companion->port, port);
    // An empty notice and no output show that the first candidate was taken; a fallback to another
    // port fills both.
    EXPECT_EQ(companion->notice, "");
    EXPECT_EQ(out.str(), "");
    HttpConnection connection(port);
    // The 401 to a request without a cookie shows that the hub's own server answers on this port.
    EXPECT_EQ(connection.request("GET /api/state HTTP/1.1\r\n\r\n").status, 401);
}

// Holds ports on the loopback address for the length of a test.
struct PortHolder {
    // Held by pointer because a QTcpServer can be neither copied nor moved; destroying the holder
    // closes them all and frees the ports.
    std::vector<std::unique_ptr<QTcpServer>> held;
    bool hold(int port) {
        auto server = std::make_unique<QTcpServer>();
        // On failure the new server is dropped and nothing is added, so the caller can skip its
        // test when another program has the port.
        if (!server->listen(QHostAddress::LocalHost, quint16(port)))
            return false;
        held.push_back(std::move(server));
        return true;
    }
};

} // namespace

TEST(WebPorts, Candidates_PreferredFirstThenTheRange) {
    EXPECT_EQ(web::web_port_candidates(48080), range(48080, 10));
    // A preferred port outside the range is put in front of all ten, which makes eleven
    // candidates.
    std::vector<int> from_9000{9000};
    for (int port : range(48080, 10))
        from_9000.push_back(port);
    EXPECT_EQ(web::web_port_candidates(9000), from_9000);
    // A preferred port inside the range moves to the front and is not tried twice: 48085 leads and
    // is missing between 48084 and 48086.
    EXPECT_EQ(
        web::web_port_candidates(48085),
        (std::vector<int>{48085, 48080, 48081, 48082, 48083, 48084, 48086, 48087, 48088, 48089}));
}

TEST(WebPorts, FindFreePort_SkipsTakenPorts) {
    PortHolder taken;
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int first = probe.serverPort();
    probe.close();
    // Between closing the probe and holding the port, another process may take it; the test is
    // then skipped, not failed.
    if (!taken.hold(first))
        GTEST_SKIP() << "port " << first << " went to someone else";
    // 0x10000 and -1 are no valid ports. Cut to 16 bits, 0x10000 would become 0, which means any
    // port, so such values have to be passed over. Two real ports follow in case one is in use.
    const auto found = web::find_free_port("127.0.0.1", {first, 0x10000, -1, first + 1, first + 2});
    ASSERT_TRUE(found);
    EXPECT_NE(*found, first);
    EXPECT_FALSE(web::find_free_port("127.0.0.1", {first}));
}

// One test for both, so that they never race each other for the range.
TEST(WebPorts, Companion_TakesTheNextFreePortOfTheRangeOrStaysOff) {
    WebHub hub;
    PortHolder taken;
    if (!taken.hold(48080) || !web::find_free_port("127.0.0.1", {48081}))
        GTEST_SKIP() << "48080 or 48081 is in use on this machine";
    std::ostringstream out;
    {
        // The companion lives only in this block; its end gives 48081 back, so the loop below can
        // hold that port.
        auto companion = web::start_web_companion(hub.store, hub.model, hub.engine, "192.0.2.7",
                                                  out, "127.0.0.1");
        ASSERT_TRUE(companion);
        EXPECT_EQ(companion->port, 48081);
        // The link shows the address passed in, although the server listens on 127.0.0.1.
        EXPECT_EQ(companion->url, "http://192.0.2.7:48081/");
        EXPECT_EQ(out.str(),
                  "ZentavoHQ: web port 48080 is not free; web companion on port 48081\n");
        EXPECT_EQ(companion->notice, "Web dashboard on port 48081 (port 48080 is not free)");
        HttpConnection connection(48081);
        EXPECT_EQ(connection.request("GET /login HTTP/1.1\r\n\r\n").status, 200);
    }
    // Takes 48081 to 48089; with 48080 already held, all ten ports of the range are in use.
    for (int port : range(48081, 9))
        if (!taken.hold(port))
            GTEST_SKIP() << "port " << port << " is in use on this machine";
    // Empties the stream so that the exact comparison below sees only the second start's message.
    out.str("");
    EXPECT_FALSE(
        web::start_web_companion(hub.store, hub.model, hub.engine, "10.0.0.2", out, "127.0.0.1"));
    EXPECT_EQ(out.str(), "ZentavoHQ: no free web port found; web companion disabled\n");
}

TEST(WebPorts, Companion_WebPortSettingIsTheFirstCandidate) {
    WebHub hub;
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int preferred = probe.serverPort();
    probe.close();
    expect_companion_on_setting(hub, preferred);
}

TEST(WebPorts, Companion_TakesItsPortOverAnEarlierRunsConnectionsInTimeWait) {
    WebHub hub;
    const int port = port_left_in_time_wait();
    ASSERT_NE(port, 0);
    QTcpSocket plain;
    // A plain bind that succeeds means no TIME-WAIT holds the port, and the test would prove
    // nothing, so it is skipped.
    if (plain.bind(QHostAddress::LocalHost, quint16(port), QAbstractSocket::DontShareAddress))
        GTEST_SKIP() << "no TIME-WAIT held port " << port << " against a plain bind";
    expect_companion_on_setting(hub, port);
}

TEST(WebPorts, FindFreePort_ALiveListenerKeepsItsPort) {
    // Each listening address is tried against both a loopback and an any-address search, since
    // either kind of overlap must count as taken.
    for (const QHostAddress& listening :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::AnyIPv4)}) {
        QTcpServer holder;
        ASSERT_TRUE(holder.listen(listening, 0));
        EXPECT_FALSE(web::find_free_port("127.0.0.1", {holder.serverPort()}))
            << listening.toString().toStdString();
        EXPECT_FALSE(web::find_free_port("0.0.0.0", {holder.serverPort()}))
            << listening.toString().toStdString();
    }
}

TEST(WebPorts, StartWebServer_ReportsTheSystemsReason) {
    WebHub hub;
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    try {
        web::start_web_server(*hub.app, "127.0.0.1", holder.serverPort());
        // Reached only if the start did not throw; a taken port must end in the exception below.
        FAIL() << "a taken port was listened on";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()), "");
    }
}
