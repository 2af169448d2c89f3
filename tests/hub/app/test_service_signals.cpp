/*
 * Runs the service as a child process and checks how it ends on a stop signal: twice on one data
 * folder with a session open, then once while its update check hangs on a silent server. Each
 * start is a new process, so whatever the second start knows about the first has come through the
 * files in that folder. The tests look at the time taken, the exit status and the last lines on
 * the error output. The first test also opens the store file itself, both while the service runs
 * and after it has gone.
 */
#include "core/constants.h"
#include "hub/agent_client.h"
#include "hub/app/service_process.h"
#include "support/temp_dir.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::testing {
namespace {

// How long a stop may take, from the request to the exit: the loop's end and every closing step.
constexpr int STOP_BUDGET_MS = 2000;

// The milliseconds from the signal to the exit; none when it did not end.
std::optional<qint64> stop_with(ServiceProcess& hub, int signal_number) {
    // The clock starts before the signal goes out, so the result can't come out shorter than the
    // real stop.
    QElapsedTimer since_signal;
    since_signal.start();
    ::kill(static_cast<pid_t>(hub.process.processId()), signal_number);
    if (!hub.wait_for_exit())
        return std::nullopt;
    return since_signal.elapsed();
}

// The first PC's tile as /api/state shows it.
nlohmann::json first_tile(ServiceProcess& hub, const std::string& cookie) {
    const HttpReply reply = hub.state(cookie);
    // With exceptions switched off, a body that isn't JSON gives a discarded value, which is no
    // array, so the caller gets a null value instead of a parse exception.
    const nlohmann::json tiles = nlohmann::json::parse(reply.body, nullptr, false);
    return tiles.is_array() && !tiles.empty() ? tiles[0] : nlohmann::json();
}

// Each stop request, then the next start on the same folder: the session started before the
// first stays open in the file and on the phone, with its start time.
TEST(ServiceSignals, EachStopRequestEndsItWithinTwoSecondsAndTheOpenSessionOutlivesIt) {
    TempDir dir;
    const QString data_dir = dir.file("zone");
    prepare_web_port(data_dir);
    const std::string db_path = dir.file_std("zone/zentavohq-hub.sqlite");
    std::string password;
    // Empty until the first pass has stored a session, so it also tells the two passes apart.
    std::optional<double> started_at;

    // The order matters: the SIGTERM pass creates the password and the session that the SIGINT
    // pass then relies on.
    for (const int signal_number : {SIGTERM, SIGINT}) {
        const std::string signal_name = signal_number == SIGTERM ? "SIGTERM" : "SIGINT";
        SCOPED_TRACE(signal_name);
        const bool first_start = !started_at;
        ServiceProcess hub(service_arguments(data_dir));
        ASSERT_TRUE(hub.wait_until_serving()) << hub.err();
        // The password is printed on the first start only, so it is kept in a variable outside the
        // loop for the second login.
        EXPECT_EQ(hub.out_lines().size(), first_start ? 4u : 3u);
        EXPECT_EQ(hub.printed_password().has_value(), first_start) << "shown only once";
        if (first_start)
            password = hub.printed_password().value_or("");
        const std::string cookie = hub.login(password);
        ASSERT_FALSE(cookie.empty()) << "the first start's password stays";

        // The agent says HELLO with the same MAC in both passes. The request path and the store
        // lookups below count on that PC having id 1.
        AgentClient agent(hub.tcp_port);
        ASSERT_EQ(
            core::decode(agent.hello(hello_payload("00:1A:2B:3C:4D:5E", core::zone_secret()))).type,
            core::WELCOME);
        if (first_start) {
            // The start is posted only once the web state shows the PC as connected; a WELCOME on
            // the agent's side doesn't prove that yet.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return first_tile(hub, cookie).value("connected", false); },
                                SERVICE_WAIT_MS));
            const HttpReply started = hub.request(
                http_request("POST", "/api/pc/1/action",
                             R"({"action":"start","minutes":60,"rate_pkr":120})", cookie));
            ASSERT_EQ(started.status, 200) << started.body;
            ASSERT_TRUE(hub.wait_for_err("rate session started by web user admin"));
            // This second connection to the file lives only inside the branch, so it is closed
            // again before the service is told to stop.
            hub::Database store(db_path);
            const std::optional<hub::Session> session = store.get_active_session(1);
            ASSERT_TRUE(session);
            started_at = session->started_at;
        } else {
            const nlohmann::json tile = first_tile(hub, cookie);
            EXPECT_EQ(tile.value("mode", ""), "rate") << tile.dump();
            // The tile gives whole seconds and the store a fraction, hence the floor: a stored
            // 1700000000.7 must show as 1700000000. The default of 0 makes a missing start time
            // fail.
            EXPECT_EQ(tile.value("started_at", std::int64_t{0}),
                      static_cast<std::int64_t>(std::floor(*started_at)))
                << tile.dump();
        }

        const std::optional<qint64> stop_ms = stop_with(hub, signal_number);
        ASSERT_TRUE(stop_ms) << "still running";
        EXPECT_LT(*stop_ms, STOP_BUDGET_MS);
        EXPECT_EQ(hub.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(hub.process.exitCode(), 0) << hub.err();
        const std::vector<std::string> texts = hub.err_texts();
        // Guards the size() - 2 index in the next check.
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[texts.size() - 2], "stopping (" + signal_name + ")");
        EXPECT_EQ(texts.back(), "stopped");
        EXPECT_TRUE(agent.wait_closed());

        hub::Database store(db_path);
        const std::optional<hub::Session> session = store.get_active_session(1);
        ASSERT_TRUE(session) << "the session is still open in the file";
        // Exact equality of doubles is meant here: the value is read back from the same row, not
        // computed again.
        EXPECT_EQ(session->started_at, *started_at);
        EXPECT_FALSE(session->ended_at);
    }
}

TEST(ServiceSignals, AStopWhileTheUpdateCheckWaitsForItsAnswerIsAsQuick) {
    QTcpServer silent_release_service; // takes the check's connection and never answers
    // Port 0 lets the system pick a free port, which is read back for the service's environment.
    ASSERT_TRUE(silent_release_service.listen(QHostAddress::LocalHost, 0));
    TempDir dir;
    const QString data_dir = dir.file("zone");
    prepare_web_port(data_dir);
    ServiceProcess hub(
        service_arguments(data_dir),
        {{"ZENTAVOHQ_RELEASE_API",
          QStringLiteral("http://127.0.0.1:%1").arg(silent_release_service.serverPort())}});
    ASSERT_TRUE(hub.wait_until_serving()) << hub.err();
    // The signal must not go out before the check has connected; otherwise the stop would be quick
    // without a pending request and the test would show nothing.
    ASSERT_TRUE(silent_release_service.waitForNewConnection(SERVICE_WAIT_MS));

    const std::optional<qint64> stop_ms = stop_with(hub, SIGTERM);
    ASSERT_TRUE(stop_ms) << "still running";
    EXPECT_LT(*stop_ms, STOP_BUDGET_MS);
    EXPECT_EQ(hub.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(hub.process.exitCode(), 0) << hub.err();
    EXPECT_EQ(hub.err_texts().back(), "stopped");
}

} // namespace
} // namespace zentavo::testing
