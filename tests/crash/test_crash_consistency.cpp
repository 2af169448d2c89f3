// Crash consistency of the data file: the console runs as a child process on one file under a
// scripted workload (sessions started, extended and ended through the web API, simulated agents
// asking for time that is approved automatically) and is killed with SIGKILL at many points,
// some of them with a request in flight. After every kill the file is checked while the hub is
// down, then the hub is started again on it:
// - PRAGMA integrity_check says ok;
// - every action that was answered as done is in the file, and one in flight is there whole or
//   not at all;
// - no open session is lost;
// - a session that lived through a kill and is ended later is billed from its stored start.
#include "core/constants.h"
#include "core/protocol.h"
#include "hub/sessions/session_pricing.h"
#include "hub/store/database.h"
#include "hub/store/models.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <SQLiteCpp/SQLiteCpp.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace zentavo::testing {
namespace {

using Json = nlohmann::ordered_json;

constexpr int PCS = 4;
constexpr const char* PASSWORD = "crash test pass";
constexpr int WAIT_MS = 20000;
constexpr int CONNECT_WAIT_MS = 2000;

int rounds() {
    const char* text = std::getenv("ZENTAVO_CRASH_ROUNDS");
    return text ? std::atoi(text) : 32;
}

double wall_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A port nothing listens on, below the system's range of ephemeral ports: while the console is
// down between a kill and its restart, the outgoing connections of whatever else runs on the
// machine (the rest of the suite) could take a port of that range and keep its web companion off.
int free_port() {
    int lowest_ephemeral = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> lowest_ephemeral;
    if (lowest_ephemeral <= 12000)
        lowest_ephemeral = 60000;
    std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> below(10000, lowest_ephemeral - 1);
    for (;;) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, quint16(below(pick))))
            return probe.serverPort();
    }
}

// One HTTP exchange on a fresh connection, blocking: the hub is another process.
// NOLINTNEXTLINE(bugprone-exception-escape): json's move is noexcept; the check misreads it.
struct Reply {
    int status = 0; // 0: no complete answer
    std::string set_cookie;
    Json body;
};

// The browser's side. Each request has a connection of its own, which the client resets once
// it has the answer: the hub's side then leaves no TIME_WAIT behind on the web port, so that
// the restarted console finds its port free again and comes up on the same one.
class WebClient {
public:
    explicit WebClient(int port)
        : port_(port) {}

    // Sends the request; returns false when the hub could not be reached.
    bool send(const std::string& method, const std::string& path, const std::string& body = "") {
        reset();
        socket_ = std::make_unique<QTcpSocket>();
        socket_->connectToHost("127.0.0.1", quint16(port_));
        if (!socket_->waitForConnected(CONNECT_WAIT_MS))
            return false;
        std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                              "Content-Type: application/json\r\n" +
                              "Content-Length: " + std::to_string(body.size()) + "\r\n";
        if (!cookie.empty())
            request += "Cookie: " + cookie + "\r\n";
        request += "\r\n" + body;
        socket_->write(request.data(), qint64(request.size()));
        return socket_->waitForBytesWritten(WAIT_MS);
    }

    // Reads the answer of the request sent last: its head, then Content-Length bytes.
    Reply receive() {
        QByteArray bytes;
        Reply reply;
        qsizetype end = -1;
        qint64 length = -1;
        while (length < 0 || bytes.size() < end + 4 + length) {
            if (!socket_->waitForReadyRead(WAIT_MS) && socket_->bytesAvailable() == 0)
                break;
            bytes += socket_->readAll();
            end = bytes.indexOf("\r\n\r\n");
            if (end >= 0 && length < 0) {
                for (const QByteArray& line : bytes.left(end).split('\n')) {
                    const QByteArray lower = line.toLower();
                    if (lower.startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                    if (lower.startsWith("set-cookie:"))
                        reply.set_cookie = line.mid(11).trimmed().split(';')[0].toStdString();
                }
            }
        }
        reset();
        if (end < 0 || length < 0 || bytes.size() < end + 4 + length)
            return Reply{};
        reply.status = bytes.left(end).split(' ').value(1).toInt();
        reply.body = Json::parse(bytes.mid(end + 4, length).toStdString(), nullptr, false);
        return reply;
    }

    Reply request(const std::string& method, const std::string& path,
                  const std::string& body = "") {
        return send(method, path, body) ? receive() : Reply{};
    }

    // Ends the connection with a reset (SO_LINGER of zero) rather than a close.
    void reset() {
        if (!socket_)
            return;
        if (socket_->socketDescriptor() >= 0) {
            const linger abortive{1, 0};
            setsockopt(int(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                       sizeof abortive);
        }
        socket_->abort();
        socket_.reset();
    }

    std::string cookie;

private:
    int port_;
    std::unique_ptr<QTcpSocket> socket_;
};

// What the test knows of one session from the answers it got.
struct Expected {
    std::string mode;
    std::int64_t minutes = 0;
    std::int64_t rate = 0;
    std::optional<std::int64_t> prepaid;
    int admin_extensions = 0;
    std::int64_t admin_extension_minutes = 0;
    std::optional<std::int64_t> amount; // answered by an end
    double start_answered_at = 0.0;     // wall clock when the start was answered
    double end_sent_at = 0.0;           // wall clock when the end was sent
    bool lived_through_kill = false;
};

enum class Op { Start, Extend, End };

struct InFlight {
    int pc = 0;
    Op op = Op::Start;
    Expected start; // for a start
    std::int64_t minutes = 0;
    double sent_at = 0.0;
};

struct Figures {
    int kills = 0;
    int kills_in_flight = 0;
    int in_flight_committed = 0;
    int answered_actions = 0;
    int recovered_sessions_ended = 0;
    int customer_extensions = 0;
};

class CrashConsistency : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("ZENTAVOHQ_ADMIN_PASSWORD", PASSWORD);
        hub::Database store(db_path);
        store.ensure_defaults();
        store.set_setting("auto_approve", "1");
        store.set_setting("rounding_step", "1");
        store.create_package("Hour", 60, 150);
        store.set_setting("web_port", std::to_string(web_port));
    }

    // What the console printed over all its runs so far; the folder goes with the test.
    std::string console_output() {
        std::string output;
        for (const char* name : {"console.out", "console.err"}) {
            QFile file(dir.file(name));
            if (file.open(QIODevice::ReadOnly))
                output += name + std::string(":\n") + file.readAll().toStdString();
        }
        return output;
    }

    // The console on the offscreen platform, on loopback, its update check pointed at a closed
    // loopback port; it is up once the web companion answers a login.
    void start_hub() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("ZENTAVOHQ_DATA_DIR", dir.path());
        environment.insert("ZENTAVOHQ_HUB_HOST", "127.0.0.1");
        environment.insert("ZENTAVOHQ_HUB_TCP_PORT", QString::number(agent_port));
        environment.insert("ZENTAVOHQ_HUB_UDP_PORT", "0");
        environment.insert("ZENTAVOHQ_RELEASE_API", "http://127.0.0.1:9");
        hub.setProcessEnvironment(environment);
        hub.setProgram(ZENTAVO_CONSOLE);
        hub.setStandardOutputFile(dir.file("console.out"), QIODevice::Append);
        hub.setStandardErrorFile(dir.file("console.err"), QIODevice::Append);
        hub.start();
        ASSERT_TRUE(hub.waitForStarted(WAIT_MS));

        web.cookie.clear();
        const std::string credentials = Json{{"user", "admin"}, {"password", PASSWORD}}.dump();
        Reply login;
        for (int tries = 0; tries < 600 && login.status != 200; ++tries) {
            ASSERT_EQ(hub.state(), QProcess::Running) << "the console ended: " << console_output();
            login = web.request("POST", "/api/login", credentials);
            if (login.status != 200)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(login.status, 200) << "the console's web companion did not come up on port "
                                     << web_port << ": " << console_output();
        web.cookie = login.set_cookie;

        agents.setProgram(ZENTAVO_AGENT_SIM);
        agents.setArguments({"--pcs", QString::number(PCS), "--seed", "7", "--host", "127.0.0.1",
                             "--port", QString::number(agent_port), "--request-extend", "1",
                             "--every", "0.25"});
        agents.setStandardOutputFile(QProcess::nullDevice());
        agents.start();
        ASSERT_TRUE(agents.waitForStarted(WAIT_MS));
        // Wait for the agents, so that commands also travel to them.
        for (int tries = 0; tries < 200; ++tries) {
            const Reply state = web.request("GET", "/api/state");
            ASSERT_EQ(state.status, 200);
            int connected = 0;
            for (const Json& tile : state.body)
                connected += tile["connected"].get<bool>();
            if (connected == PCS)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        FAIL() << "the simulated agents did not connect";
    }

    void kill_hub() {
        hub.kill();
        ASSERT_TRUE(hub.waitForFinished(WAIT_MS));
        web.reset(); // a request in flight: its connection must not linger on the web port
        agents.kill();
        ASSERT_TRUE(agents.waitForFinished(WAIT_MS));
        ++figures.kills;
    }

    bool open(int pc) const {
        const auto found = sessions.find(pc);
        return found != sessions.end() && !found->second.empty() && !found->second.back().amount;
    }

    std::string action_path(int pc) const { return "/api/pc/" + std::to_string(pc) + "/action"; }

    // Picks the next action for a random PC: an idle PC gets a start in a random mode, a PC with
    // an open session an extension or an end.
    InFlight next_action(std::string& body) {
        InFlight action;
        action.pc = 1 + int(random() % PCS);
        if (!open(action.pc)) {
            action.op = Op::Start;
            Expected& start = action.start;
            start.rate = 600 + 60 * std::int64_t(random() % 10);
            switch (random() % 3) {
            case 0:
                start.mode = core::MODE_RATE;
                start.minutes = 10 + std::int64_t(random() % 50);
                body =
                    Json{{"action", "start"}, {"minutes", start.minutes}, {"rate_pkr", start.rate}}
                        .dump();
                break;
            case 1:
                start.mode = core::MODE_PACKAGE;
                start.minutes = 60;
                body = Json{{"action", "start"},
                            {"mode", "package"},
                            {"package_id", 1},
                            {"rate_pkr", start.rate}}
                           .dump();
                break;
            default:
                start.mode = core::MODE_PREPAID;
                start.minutes = 30;
                start.prepaid = 250;
                body = Json{
                    {"action", "start"},
                    {"mode", "prepaid"},
                    {"minutes", 30},
                    {"rate_pkr", start.rate},
                    {"prepaid_amount",
                     250}}.dump();
            }
        } else if (random() % 2 == 0) {
            action.op = Op::Extend;
            action.minutes = 1 + std::int64_t(random() % 20);
            // Each one meant, however soon after another: the hub asks about a second one.
            body =
                Json{{"action", "extend"}, {"minutes", action.minutes}, {"confirm", true}}.dump();
        } else {
            action.op = Op::End;
            body = Json{{"action", "end"}}.dump();
        }
        return action;
    }

    void record_answer(const InFlight& action, const Reply& reply) {
        ASSERT_EQ(reply.status, 200) << reply.body.dump();
        ++figures.answered_actions;
        std::vector<Expected>& list = sessions[action.pc];
        switch (action.op) {
        case Op::Start:
            list.push_back(action.start);
            list.back().start_answered_at = wall_now();
            break;
        case Op::Extend:
            ++list.back().admin_extensions;
            list.back().admin_extension_minutes += action.minutes;
            break;
        case Op::End:
            ASSERT_TRUE(reply.body["amount_pkr"].is_number()) << reply.body.dump();
            list.back().amount = reply.body["amount_pkr"].get<std::int64_t>();
            list.back().end_sent_at = action.sent_at;
            if (list.back().lived_through_kill)
                ++figures.recovered_sessions_ended;
            break;
        }
    }

    // One round: a few answered actions, then a kill, half the time with one more in flight.
    void run_round() {
        const int answered = int(random() % 12);
        for (int i = 0; i < answered; ++i) {
            std::string body;
            InFlight action = next_action(body);
            action.sent_at = wall_now();
            record_answer(action, web.request("POST", action_path(action.pc), body));
            if (HasFatalFailure())
                return;
        }
        in_flight.reset();
        if (random() % 2 == 0) {
            std::string body;
            InFlight action = next_action(body);
            action.sent_at = wall_now();
            ASSERT_TRUE(web.send("POST", action_path(action.pc), body));
            // Anywhere from before the hub has read the request to after it has answered.
            const unsigned long delay_us = random() % 2 ? random() % 600 : random() % 4000;
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            in_flight = action;
            ++figures.kills_in_flight;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 300000));
        }
        kill_hub();
    }

    // The file, read while the hub is down, against everything that was answered.
    void check_file() {
        SQLite::Database file(db_path, SQLite::OPEN_READONLY);
        ASSERT_EQ(file.execAndGet("PRAGMA integrity_check").getString(), "ok");
        SQLite::Statement dangling(file, "PRAGMA foreign_key_check");
        ASSERT_FALSE(dangling.executeStep()) << "a row points at a row that is not there";
        const hub::Rounding rounding{1, "nearest"};

        for (int pc = 1; pc <= PCS; ++pc) {
            std::vector<hub::Session> rows;
            SQLite::Statement query(file, "SELECT id, mode, started_at, ended_at, planned_minutes, "
                                          "rate_pkr, package_minutes, package_price, "
                                          "prepaid_amount, used_minutes, amount_pkr FROM sessions "
                                          "WHERE pc_id = ? ORDER BY id");
            query.bind(1, pc);
            while (query.executeStep()) {
                hub::Session row;
                row.id = query.getColumn(0).getInt64();
                row.pc_id = pc;
                row.mode = query.getColumn(1).getString();
                row.started_at = query.getColumn(2).getDouble();
                if (!query.getColumn(3).isNull())
                    row.ended_at = query.getColumn(3).getDouble();
                row.planned_minutes = query.getColumn(4).getInt64();
                row.rate_pkr = query.getColumn(5).getInt64();
                if (!query.getColumn(6).isNull())
                    row.package_minutes = query.getColumn(6).getInt64();
                if (!query.getColumn(7).isNull())
                    row.package_price = query.getColumn(7).getInt64();
                if (!query.getColumn(8).isNull())
                    row.prepaid_amount = query.getColumn(8).getInt64();
                if (!query.getColumn(9).isNull())
                    row.used_minutes = query.getColumn(9).getDouble();
                if (!query.getColumn(10).isNull())
                    row.amount_pkr = query.getColumn(10).getInt64();
                rows.push_back(row);
            }

            std::vector<Expected>& list = sessions[pc];
            const bool start_in_flight =
                in_flight && in_flight->pc == pc && in_flight->op == Op::Start;
            if (start_in_flight && rows.size() == list.size() + 1) {
                list.push_back(in_flight->start); // committed, though never answered
                list.back().start_answered_at = wall_now();
                ++figures.in_flight_committed;
            }
            ASSERT_EQ(rows.size(), list.size()) << "PC " << pc << ": sessions answered as started";

            for (std::size_t i = 0; i < rows.size(); ++i) {
                const hub::Session& row = rows[i];
                Expected& expected = list[i];
                SCOPED_TRACE("PC " + std::to_string(pc) + " session " + std::to_string(row.id));
                EXPECT_EQ(row.mode, expected.mode);
                EXPECT_EQ(row.planned_minutes, expected.minutes);
                EXPECT_EQ(row.rate_pkr, expected.rate);
                EXPECT_EQ(row.prepaid_amount, expected.prepaid);

                SQLite::Statement extensions(file,
                                             "SELECT minutes, source, created_at, cost_pkr, "
                                             "granted_after_s FROM extensions WHERE session_id = ? "
                                             "ORDER BY id");
                extensions.bind(1, row.id);
                int admin = 0;
                std::int64_t admin_minutes = 0;
                std::int64_t cost = 0;
                std::vector<hub::ExtensionGrant> grants;
                while (extensions.executeStep()) {
                    const std::int64_t minutes = extensions.getColumn(0).getInt64();
                    grants.push_back(
                        {.minutes = double(minutes),
                         .granted_after_minutes = extensions.getColumn(4).getDouble() / 60.0});
                    const std::string source = extensions.getColumn(1).getString();
                    const double created_at = extensions.getColumn(2).getDouble();
                    EXPECT_GE(created_at, row.started_at);
                    EXPECT_LE(created_at, row.ended_at.value_or(created_at));
                    EXPECT_EQ(extensions.getColumn(3).getInt64(),
                              std::llround(minutes / 60.0 * double(row.rate_pkr)));
                    cost += extensions.getColumn(3).getInt64();
                    if (source == "admin") {
                        ++admin;
                        admin_minutes += minutes;
                    } else {
                        EXPECT_EQ(source, "customer");
                    }
                }
                const bool last = i + 1 == rows.size();
                const bool extend_in_flight =
                    last && in_flight && in_flight->pc == pc && in_flight->op == Op::Extend;
                if (extend_in_flight && admin == expected.admin_extensions + 1) {
                    ++expected.admin_extensions;
                    expected.admin_extension_minutes += in_flight->minutes;
                    ++figures.in_flight_committed;
                }
                EXPECT_EQ(admin, expected.admin_extensions) << "extensions answered as done";
                EXPECT_EQ(admin_minutes, expected.admin_extension_minutes);

                const bool end_in_flight =
                    last && in_flight && in_flight->pc == pc && in_flight->op == Op::End;
                if (end_in_flight && row.ended_at && !expected.amount) {
                    expected.amount = row.amount_pkr;
                    expected.end_sent_at = in_flight->sent_at;
                    ++figures.in_flight_committed;
                }
                if (!expected.amount) {
                    EXPECT_FALSE(row.ended_at) << "an open session was lost";
                    expected.lived_through_kill = true;
                    continue;
                }
                ASSERT_TRUE(row.ended_at) << "a session answered as ended is open in the file";
                ASSERT_TRUE(row.used_minutes && row.amount_pkr);
                EXPECT_EQ(*row.amount_pkr, *expected.amount);
                // Billed from the stored start: the minutes run from started_at to ended_at,
                // across any kill and restart in between, and the bill is of those minutes.
                EXPECT_NEAR(*row.used_minutes, (*row.ended_at - row.started_at) / 60.0, 1e-6);
                EXPECT_LE(row.started_at, expected.start_answered_at + 0.001);
                EXPECT_GE(*row.ended_at, expected.end_sent_at - 0.001);
                const std::int64_t bill = hub::session_bill(row,
                                                            {.used_minutes = *row.used_minutes,
                                                             .extensions = grants,
                                                             .extension_cost_pkr = cost},
                                                            rounding);
                EXPECT_EQ(*row.amount_pkr, bill);
            }
        }
        SQLite::Statement customer(file,
                                   "SELECT COUNT(*) FROM extensions WHERE source = 'customer'");
        ASSERT_TRUE(customer.executeStep());
        figures.customer_extensions = customer.getColumn(0).getInt();
        in_flight.reset();
    }

    TempDir dir;
    std::string db_path = dir.file_std("zentavohq-hub.sqlite");
    int agent_port = free_port();
    int web_port = free_port();
    QProcess hub;
    QProcess agents;
    WebClient web{web_port};
    std::mt19937 random{20240611};
    std::map<int, std::vector<Expected>> sessions;
    std::optional<InFlight> in_flight;
    Figures figures;
};

TEST_F(CrashConsistency, SigkillAtManyPoints_LosesNothingAnswered) {
    for (int round = 0; round < rounds(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        start_hub();
        ASSERT_FALSE(HasFatalFailure());
        run_round();
        ASSERT_FALSE(HasFatalFailure());
        check_file();
        ASSERT_FALSE(HasFatalFailure());
    }
    // Last, every session still open lived through at least one kill: end each one and check
    // that it is billed from its stored start.
    start_hub();
    ASSERT_FALSE(HasFatalFailure());
    for (int pc = 1; pc <= PCS; ++pc) {
        if (!open(pc))
            continue;
        InFlight end{pc, Op::End, {}, 0, wall_now()};
        record_answer(end, web.request("POST", action_path(pc), Json{{"action", "end"}}.dump()));
    }
    kill_hub();
    check_file();

    int sessions_seen = 0;
    for (const auto& [pc, list] : sessions)
        sessions_seen += int(list.size());
    std::printf("crash consistency: %d kills (%d with a request in flight, %d of those "
                "committed), %d answered actions, %d sessions, %d ended after a kill, "
                "%d customer extensions\n",
                figures.kills, figures.kills_in_flight, figures.in_flight_committed,
                figures.answered_actions, sessions_seen, figures.recovered_sessions_ended,
                figures.customer_extensions);
    EXPECT_GE(figures.kills, 30);
    EXPECT_GT(figures.recovered_sessions_ended, 0);
    EXPECT_GT(figures.customer_extensions, 0);
}

} // namespace
} // namespace zentavo::testing
