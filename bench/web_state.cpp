// GET /api/state for a zone of 100 PCs: the cost of one state answer in process, and the
// server's throughput and latency under wrk (Debian's HTTP load generator) over loopback, with
// the agents connected and 60 sessions running.
#include "core/constants.h"
#include "core/protocol.h"
#include "hub/agents/agent_server.h"
#include "hub/sessions/session_engine.h"
#include "hub/store/database.h"
#include "hub/viewmodel/actions.h"
#include "hub/viewmodel/model.h"
#include "hub/web/api.h"
#include "hub/web/auth.h"
#include "hub/web/web_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace zentavo;

namespace {

namespace viewmodel = zentavo::viewmodel;

// SESSIONS has to stay at or below PCS, since each session takes a PC of its own.
constexpr int PCS = 100;
constexpr int SESSIONS = 60;

// Polls by running this thread's event loop in turns of up to 10 ms, so the hub, the web server
// and the client sockets in this process all move forward while it waits. It returns nothing on
// timeout; a caller that depends on the condition has to test it again, as BM_EventCheck does.
void wait_until(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeout_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A zone of 100 PCs with their agents connected and 60 sessions of all three modes running.
struct Zone {
    QTemporaryDir dir;
    hub::Database store{dir.filePath("zentavohq-hub.sqlite").toStdString()};
    hub::AgentServer server{store, core::zone_secret(), "127.0.0.1", 0};
    hub::SessionEngine engine{store, server};
    viewmodel::DashboardModel model{store, server};
    std::string key = web::new_signing_key();
    web::WebApp app{store, model, viewmodel::SessionActions(engine), key, hub::system_now};
    std::vector<std::unique_ptr<QTcpSocket>> agents;
    int port = 0;

    Zone() {
        server.start();
        for (int i = 0; i < PCS; ++i) {
            auto agent = std::make_unique<QTcpSocket>();
            // Connecting and writing only queue work here: the socket keeps the hello until the
            // connection is up, which happens once wait_until runs the event loop.
            agent->connectToHost("127.0.0.1", quint16(server.bound_port()));
            char mac[32];
            // The last two bytes are the index in hex, so each agent has its own address: 99 gives
            // 02:00:00:00:00:63.
            std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", i / 256, i % 256);
            agent->write(QByteArray::fromStdString(
                core::encode(core::HELLO, {{"protocol_version", core::PROTOCOL_VERSION},
                                           {"zone_secret", core::zone_secret()},
                                           {"mac", mac},
                                           {"hardware_id", "bench"},
                                           {"hostname", "PC-" + std::to_string(i)}})));
            agents.push_back(std::move(agent));
        }
        // This comes before the loop over list_pcs, as the store starts empty and this constructor
        // adds no PC to it directly.
        wait_until([&] { return server.connections().size() == PCS; }, 10000);
        const hub::Package package = store.create_package("Two hours", 120, 250);
        int started = 0;
        for (const hub::PC& pc : store.list_pcs()) {
            store.assign_pc_number(pc.id, pc.id, "");
            // Goes on instead of leaving the loop, so that PCs past the session limit still get
            // their number.
            if (started >= SESSIONS)
                continue;
            // The modes take turns by the count of sessions started: 0 is rate, 1 package, 2
            // prepaid, 3 rate again, which makes 20 of each for 60 sessions.
            const char* mode = started % 3 == 0 ? "rate" : started % 3 == 1 ? "package" : "prepaid";
            engine.start_session(pc.id, {.mode = mode,
                                         .minutes = 90,
                                         .rate_pkr = 100,
                                         .package_id = package.id,
                                         .prepaid_amount = 200});
            ++started;
        }
        // Port 0 lets the system pick a free port; the benchmarks read the real one from here.
        port = web::start_web_server(app, "127.0.0.1", 0)->serverPort();
    }
};

// Built on first use and then shared by the benchmarks in this process, so whatever one of them
// leaves open or changes in the zone is there for the next.
Zone& zone() {
    static Zone instance;
    return instance;
}

// Calls state_json directly, so no socket or HTTP handling is in this figure.
void BM_StatePayload100Pcs(benchmark::State& state) {
    Zone& z = zone();
    for (auto _ : state) {
        const std::string body = web::state_json(z.model);
        benchmark::DoNotOptimize(body.data());
    }
}
BENCHMARK(BM_StatePayload100Pcs)->Unit(benchmark::kMicrosecond);

// wrk runs as a child process for 10 s while this process serves on its own event loop.
void run_wrk(benchmark::State& state, const char* path) {
    const QString wrk = QStandardPaths::findExecutable("wrk");
    if (wrk.isEmpty()) {
        state.SkipWithError("wrk is not installed (apt-get install wrk)");
        return;
    }
    Zone& z = zone();
    // The token is made here with the zone's own key instead of through a login request.
    const std::string cookie =
        std::string(web::SESSION_COOKIE) + "=" +
        web::make_token(web::login_key(z.key, z.store.get_setting("admin_pass_hash", "")), "admin",
                        hub::system_now());
    // wrk needs at least as many connections as threads, so with -t2 the argument can't go below
    // 2.
    const int connections = static_cast<int>(state.range(0));
    QString output;
    for (auto _ : state) {
        QProcess load;
        load.start(wrk, {"-t2", "-c" + QString::number(connections), "-d10s", "--latency", "-H",
                         QString::fromStdString("Cookie: " + cookie),
                         QString("http://127.0.0.1:%1%2").arg(z.port).arg(path)});
        // Waiting has to go through the event loop: a blocking wait would stop the server that wrk
        // is measuring. The 30 s limit leaves room around the 10 s run.
        wait_until([&] { return load.state() == QProcess::NotRunning; }, 30000);
        output = QString::fromUtf8(load.readAllStandardOutput());
    }
    // Reads a number and its unit and gives milliseconds: "850.00us" becomes 0.85 and "1.20s"
    // becomes 1200. Without a match, as when wrk printed nothing, the result is -1.
    const auto figure = [&](const QString& pattern) {
        const auto match = QRegularExpression(pattern).match(output);
        return match.hasMatch()
                   ? match.captured(1).toDouble() * (match.captured(2) == "us"  ? 0.001
                                                     : match.captured(2) == "s" ? 1000.0
                                                                                : 1.0)
                   : -1.0;
    };
    const auto count = [&](const QString& pattern) {
        const auto match = QRegularExpression(pattern).match(output);
        return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
    };
    state.counters["answers_per_s"] = count(R"(Requests/sec:\s+([\d.]+))");
    state.counters["p50_ms"] = figure(R"(50%\s+([\d.]+)(us|ms|s))");
    state.counters["p99_ms"] = figure(R"(99%\s+([\d.]+)(us|ms|s))");
    // wrk prints this line only when there were such answers, so a missing line (-1) counts as 0.
    state.counters["errors"] = count(R"(Non-2xx or 3xx responses:\s+(\d+))") < 0
                                   ? 0
                                   : count(R"(Non-2xx or 3xx responses:\s+(\d+))");
    // A flag, not a count: 1 when wrk reported socket errors of whatever kind.
    state.counters["socket_errors"] = output.contains("Socket errors") ? 1 : 0;
}

void BM_StateUnderWrk(benchmark::State& state) {
    run_wrk(state, "/api/state");
}
// One iteration is already a full 10 s load, so the count is fixed instead of left to the library.
BENCHMARK(BM_StateUnderWrk)->Arg(4)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kSecond);

// The same server answering a small static file: the HTTP side's own ceiling.
void BM_LoginPageUnderWrk(benchmark::State& state) {
    run_wrk(state, "/login");
}
BENCHMARK(BM_LoginPageUnderWrk)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond);

// One check of the live streams with N of them open and nothing to send: what the streams cost
// the loop four times a second, whatever the phones.
void BM_EventCheck(benchmark::State& state) {
    Zone& z = zone();
    const std::string key = web::login_key(z.key, z.store.get_setting("admin_pass_hash", ""));
    std::vector<std::unique_ptr<QTcpSocket>> phones;
    for (int i = 0; i < state.range(0); ++i) {
        auto phone = std::make_unique<QTcpSocket>();
        phone->connectToHost("127.0.0.1", quint16(z.port));
        // A login of its own for every four phones (one token holds only a few streams): made a
        // second apart, as logins of one second share their token.
        const int login_second = i / 4;
        const std::string cookie = std::string(web::SESSION_COOKIE) + "=" +
                                   web::make_token(key, "admin", hub::system_now() - login_second);
        phone->write(QByteArray::fromStdString(
            "GET /api/events HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n"));
        phones.push_back(std::move(phone));
    }
    wait_until([&] { return z.app.streams().open_count() == int(phones.size()); }, 10000);
    if (z.app.streams().open_count() != int(phones.size()))
        state.SkipWithError("the streams did not open");
    for (auto _ : state) {
        z.app.streams().check();
        state.PauseTiming();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        for (const auto& phone : phones)
            phone->readAll();
        state.ResumeTiming();
    }
    phones.clear();
    wait_until([&] { return z.app.streams().open_count() == 0; }, 10000);
}
BENCHMARK(BM_EventCheck)->Arg(1)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);

// Uses the same model as BM_StatePayload100Pcs, so the two figures can be set side by side.
void BM_TilesOnly(benchmark::State& state) {
    Zone& z = zone();
    for (auto _ : state)
        benchmark::DoNotOptimize(z.model.tile_states());
}
BENCHMARK(BM_TilesOnly)->Unit(benchmark::kMicrosecond);

} // namespace

// The application object comes before the benchmarks run, because the zone's sockets and the wrk
// process need its event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
