/*
 * Runs the scheduled update check against a small HTTP server on loopback and compares what
 * reaches the event log. The fixture points ZENTAVOHQ_RELEASE_API at that server; a test then sets
 * the answer, schedules a check on a context object and waits. Server and tests share one thread,
 * so requests are read and answered only while a test turns the Qt event loop through QTest. The
 * server's request count tells a test that a check has begun, and the captured log stream tells
 * what came of it.
 */
#include "core/version.h"
#include "hub/app/event_log.h"
#include "hub/app/log_lines.h"
#include "hub/app/update_notice.h"
#include "hub/store/database.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zentavo::app {
namespace {

using zentavo::testing::log_line_at;

// The log's clock is fixed to this value, so an expected line can be built with its time stamp and
// compared as text.
constexpr double NOW = 1'800'000'000.0;

// A release service on loopback that gives every request the same answer, at once or, while
// held, once released.
class ReleaseService {
public:
    ReleaseService() {
        // Port 0 lets the system pick a free port, so api() gives a usable address only once this
        // call has succeeded.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(&server_);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The blank line ends the request's headers. While one socket still waits for
                    // its answer, a further request is neither counted nor answered.
                    if (!socket->readAll().contains("\r\n\r\n") || waiting_)
                        return;
                    // Counted before the answer goes out, so a test can wait on asked() while the
                    // answer is held.
                    ++asked_;
                    waiting_ = socket;
                    answer_unless_held();
                });
            }
        });
    }

    QByteArray api() const {
        return "http://127.0.0.1:" + QByteArray::number(server_.serverPort());
    }
    void answer_with(QByteArray status, QByteArray body) {
        status_ = std::move(status);
        body_ = std::move(body);
    }
    void hold() { held_ = true; }
    void release() {
        // Cleared first, because answer_unless_held returns at once while the flag is set.
        held_ = false;
        answer_unless_held();
    }
    int asked() const { return asked_; }

private:
    // Reached both when a request arrives and on release. Status and body are read here, so a held
    // request gets the values set last.
    void answer_unless_held() {
        if (held_ || !waiting_)
            return;
        waiting_->write("HTTP/1.1 " + status_ +
                        "\r\nContent-Type: application/json\r\nContent-Length: " +
                        QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
        // Qt sends the bytes still queued before it closes the connection, so the answer is not
        // cut off.
        waiting_->disconnectFromHost();
        waiting_ = nullptr;
    }

    QTcpServer server_;
    QByteArray status_ = "200 OK";
    QByteArray body_ = "[]";
    // Turns null by itself if the socket is destroyed while held, and then nothing is written.
    QPointer<QTcpSocket> waiting_;
    bool held_ = false;
    int asked_ = 0;
};

// A listing of one published release with the hub's installer.
QByteArray listing_of(const std::string& tag) {
    const std::string installer = "ZentavoHQ-Server-Setup-" + tag + ".exe";
    const nlohmann::json asset = {{"name", installer},
                                  {"browser_download_url", "https://example.invalid/" + installer},
                                  {"size", 4242}};
    // Pairs led by a string become a JSON object, while the braces around asset make an array of
    // one.
    const nlohmann::json release = {
        {"tag_name", tag}, {"draft", false}, {"prerelease", false}, {"assets", {asset}}};
    return QByteArray::fromStdString(nlohmann::json::array({release}).dump());
}

class UpdateNotice : public ::testing::Test {
protected:
    ReleaseService service;
    // Needs the server's port, so service has to be declared above it. In the same way, log comes
    // after the store and stream it is given.
    const zentavo::testing::ScopedEnv api{"ZENTAVOHQ_RELEASE_API", service.api()};
    zentavo::testing::TempDir dir;
    hub::Database store{dir.file_std("zentavohq-hub.sqlite")};
    std::ostringstream out;
    EventLog log{store, out, [] { return NOW; }};
    // Optional so that a test can destroy the context in mid-test and put a new one in its place.
    std::optional<QObject> context{std::in_place};

    // What the log says once the release service answered one more check and its outcome had
    // time to arrive.
    std::vector<std::string> lines_after_the_check(int asked_before) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return service.asked() == asked_before + 1; }, 10000));
        // A fixed wait, since a check that logs nothing gives no sign to wait for.
        QTest::qWait(300);
        return zentavo::testing::take_lines(out);
    }
};

const std::string AVAILABLE = " is available: install it from the console's Check for Updates";

TEST_F(UpdateNotice, SaysWhatTheReleaseServiceAnsweredAndNothingWhenCurrent) {
    struct Case {
        QByteArray status;
        QByteArray body;
        std::string line; // the start of the one line logged; empty: nothing logged
        std::string holds = {};
    };
    // The leading v of a tag is not shown, and a tag of two parts such as 999.1 is accepted. The
    // running version and an older one both stay silent.
    const Case cases[] = {
        {"200 OK", listing_of("v999.0.0"), "ZentavoHQ Server 999.0.0" + AVAILABLE},
        {"200 OK", listing_of("999.1"), "ZentavoHQ Server 999.1" + AVAILABLE},
        {"200 OK", listing_of(std::string("v") + core::VERSION), ""},
        {"200 OK", listing_of("v0.0.1"), ""},
        // Qt words the HTTP error, with the address asked and the status's reason phrase.
        {"503 Service Unavailable", "{}",
         "update check failed: request failed: ", "Service Unavailable"},
        {"200 OK", R"([{"tag_name": 7}])", "update check failed: release tag is not text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString() + " " + c.body.toStdString());
        service.answer_with(c.status, c.body);
        // The count runs on across the cases, so each one waits for its own starting count plus
        // one.
        const int asked_before = service.asked();
        schedule_update_notice(*context, log, 0);
        const std::vector<std::string> lines = lines_after_the_check(asked_before);
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(lines[0].rfind(log_line_at(NOW, c.line), 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.holds), std::string::npos) << lines[0];
    }
}

TEST_F(UpdateNotice, WaitsItsDelayAndTheLoopKeepsTurningWhileTheCheckWaits) {
    service.answer_with("200 OK", listing_of("v999.0.0"));
    service.hold();
    int turns = 0;
    QTimer turning;
    QObject::connect(&turning, &QTimer::timeout, [&turns] { ++turns; });
    turning.start(10);

    // Started before the check is scheduled, so the time measured cannot come out shorter than the
    // delay.
    QElapsedTimer since_scheduled;
    since_scheduled.start();
    schedule_update_notice(*context, log, 300);
    ASSERT_TRUE(QTest::qWaitFor([this] { return service.asked() == 1; }, 10000));
    EXPECT_GE(since_scheduled.elapsed(), 300);
    const int turns_when_asked = turns;
    QTest::qWait(300);
    // A 10 ms timer has room for about 30 turns in 300 ms; asking for more than 5 leaves slack for
    // a busy machine.
    EXPECT_GT(turns, turns_when_asked + 5) << "the loop ran on while the answer was held";
    EXPECT_TRUE(out.str().empty());

    service.release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !out.str().empty(); }, 10000));
    EXPECT_EQ(zentavo::testing::take_lines(out),
              (std::vector<std::string>{log_line_at(NOW, "ZentavoHQ Server 999.0.0" + AVAILABLE)}));
}

TEST_F(UpdateNotice, IsDroppedWithItsContext) {
    service.answer_with("200 OK", listing_of("v999.0.0"));
    schedule_update_notice(*context, log, 100);
    // Destroyed before the loop has turned, so the 100 ms delay cannot have run out yet.
    context.reset();
    QTest::qWait(400);
    EXPECT_EQ(service.asked(), 0) << "a check never started";

    context.emplace();
    service.hold();
    schedule_update_notice(*context, log, 0);
    // The first half made no request, so a count of 1 can only be the second check.
    ASSERT_TRUE(QTest::qWaitFor([this] { return service.asked() == 1; }, 10000));
    // Has to come before release, so that the answer finds the context already gone.
    context.reset();
    service.release();
    QTest::qWait(400);
    EXPECT_TRUE(out.str().empty()) << "an answer after the context went is not logged";
}

} // namespace
} // namespace zentavo::app
