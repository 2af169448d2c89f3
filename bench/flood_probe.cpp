// The console under a flood of web connections from one address. The boot task's console runs in
// this process on loopback (offscreen, a zone of PCs in the store, the web companion on
// 127.0.0.1); wrk floods /api/state from 127.0.0.1 with 16, 64, 256 and 1024 connections in
// turn, and meanwhile three probes measure what the flood does to everyone else:
//   - the console's one-second refresh: the longest time since its own tick timer last fired;
//   - discovery: the round trip of a DISCOVER datagram, from a thread of its own;
//   - another browser: GET /api/state from 127.0.0.2 on a new connection every 50 ms, from a
//     thread of its own, so the hub sees another address.
// Every probe is tagged with the flood level running when it was taken. Linux only (raw sockets
// in the probe threads and /proc for the memory).
//
// With --streams N, N phones (each from an address of its own, 127.0.0.10 and on) hold a live
// stream of /api/events through every level and read it, and the report says how many were
// still open at each level's end and how many events each got per second.
//
//   bench_flood_probe [--pcs N] [--seconds S] [--wrk PATH] [--streams N]
//                                                            (defaults: 100, 10, wrk, 0)
#include "bench/loopback_http.h"
#include "bench/probe_console.h"
#include "bench/zone_fixture.h"
#include "core/open_file_limit.h"
#include "core/protocol.h"
#include "hub/store/database.h"
#include "hub/ui/shared/theme.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace ui = zentavo::ui;
using namespace zentavo::bench;

constexpr const char* PASSWORD = "flood-bench";
constexpr int FLOOD_LEVELS[] = {16, 64, 256, 1024};
constexpr int PROBE_TIMEOUT_MS = 10000; // a probe that waits longer counts as this long
constexpr int OTHER_EVERY_MS = 50;
constexpr int DISCOVERY_EVERY_MS = 100;
constexpr int STREAMS_PER_LOGIN = 4; // the hub's bound of streams per login token

// The round trip of one DISCOVER to the hub's discovery port, or the probe timeout.
double discovery_round_trip(int fd, const sockaddr_in& hub, const std::string& frame) {
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(PROBE_TIMEOUT_MS);
    ::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&hub),
             sizeof hub);
    char answer[2048];
    while (wait_for(fd, POLLIN, deadline))
        if (::recv(fd, answer, sizeof answer, 0) > 0 && std::strstr(answer, "HUB_HERE"))
            return ms_since(start);
    return PROBE_TIMEOUT_MS;
}

long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:" && status >> value)
            return value;
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// The samples of one flood level.
struct Level {
    int connections = 0;
    std::vector<double> tick_gaps_ms;
    std::vector<double> discovery_ms;
    std::vector<double> other_ms;
    int other_failed = 0;
    long peak_rss_kb = 0;
    std::string wrk_summary;
    int streams_open = 0; // at the level's end
    std::size_t stream_events = 0;
};

double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

double longest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// wrk's answers per second and its error lines, on one line.
std::string wrk_summary(const std::string& output) {
    std::string summary;
    std::size_t at = 0;
    while (at < output.size()) {
        const std::size_t end = output.find('\n', at);
        std::string line = output.substr(at, end - at);
        at = end == std::string::npos ? output.size() : end + 1;
        line.erase(0, line.find_first_not_of(' '));
        if (line.rfind("Requests/sec", 0) == 0 || line.rfind("Socket errors", 0) == 0 ||
            line.rfind("Non-2xx", 0) == 0)
            summary += (summary.empty() ? "" : "; ") + line;
    }
    return summary;
}

std::string run_command(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
            output.append(chunk, got);
        ::pclose(pipe);
    }
    return output;
}

struct Options {
    int pcs = 100;
    int seconds = 10;
    std::string wrk = "wrk";
    int streams = 0;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--pcs")
            options.pcs = std::atoi(argv[i + 1]);
        else if (name == "--seconds")
            options.seconds = std::atoi(argv[i + 1]);
        else if (name == "--wrk")
            options.wrk = argv[i + 1];
        else if (name == "--streams")
            options.streams = std::atoi(argv[i + 1]);
    }
    return options;
}

// The flood and the probes of everyone else, off the console's thread. Level 0 is the quiet
// run before any flood.
class Flood {
public:
    Flood(const Options& options, int web_port, int discovery_port)
        : options_(options)
        , web_port_(web_port)
        , discovery_port_(discovery_port) {
        levels_.resize(1 + std::size(FLOOD_LEVELS));
        for (std::size_t level = 1; level < levels_.size(); ++level)
            levels_[level].connections = FLOOD_LEVELS[level - 1];
    }

    // Called on the console's thread at every firing of its tick timer.
    void tick_fired() { last_tick_ms_ = clock_ms(); }

    // Runs every level, then quits the application.
    void run() {
        const std::string cookie = log_in(web_port_, PASSWORD, PROBE_TIMEOUT_MS);
        if (cookie.empty()) {
            std::fprintf(stderr, "flood probe: login failed\n");
            _quit();
            return;
        }
        const std::vector<std::string> phones = log_in_phones(web_port_, PASSWORD, options_.streams,
                                                              STREAMS_PER_LOGIN, PROBE_TIMEOUT_MS);
        if (int(phones.size()) != options_.streams) {
            std::fprintf(stderr, "flood probe: the phones' logins failed\n");
            _quit();
            return;
        }
        std::thread streams([this, phones] { _hold_streams(phones); });
        std::thread discovery([this] { _probe_discovery(); });
        std::thread other([this, cookie] { _probe_other(cookie); });
        std::thread memory([this] { _sample_tick_and_memory(); });
        std::this_thread::sleep_for(std::chrono::seconds(options_.seconds));
        for (std::size_t level = 1; level < levels_.size(); ++level) {
            level_ = int(level);
            const std::string output = run_command(
                options_.wrk + " -t4 -c" + std::to_string(levels_[level].connections) + " -d" +
                std::to_string(options_.seconds) + "s --timeout 5s -H 'Cookie: " + cookie +
                "' http://127.0.0.1:" + std::to_string(web_port_) + "/api/state 2>&1");
            std::lock_guard lock(mutex_);
            levels_[level].wrk_summary = wrk_summary(output);
        }
        // One more second, so that what the last level left behind is measured with it.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        done_ = true;
        streams.join();
        discovery.join();
        other.join();
        memory.join();
        _quit();
    }

    void report() const {
        std::printf("%-12s %10s %12s %12s %12s %12s %10s %8s  %s\n", "connections", "tick gap",
                    "disc. p50", "disc. max", "other p50", "other p99", "other max", "RSS MB",
                    "wrk");
        for (const Level& level : levels_)
            std::printf(
                "%-12s %8.0f ms %9.1f ms %9.1f ms %9.1f ms %9.1f ms %7.0f ms %8ld  %s%s\n",
                level.connections ? std::to_string(level.connections).c_str() : "none",
                longest(level.tick_gaps_ms), percentile(level.discovery_ms, 0.5),
                longest(level.discovery_ms), percentile(level.other_ms, 0.5),
                percentile(level.other_ms, 0.99), longest(level.other_ms), level.peak_rss_kb / 1024,
                level.wrk_summary.c_str(),
                level.other_failed
                    ? (" (other address: " + std::to_string(level.other_failed) + " failed)")
                          .c_str()
                    : "");
        if (options_.streams == 0)
            return;
        std::printf("%-12s %14s %22s\n", "connections", "streams open", "events/s per stream");
        for (const Level& level : levels_)
            std::printf("%-12s %8d of %-3d %22.2f\n",
                        level.connections ? std::to_string(level.connections).c_str() : "none",
                        level.streams_open, options_.streams,
                        double(level.stream_events) / options_.streams / options_.seconds);
    }

private:
    // Opens every phone's stream, then reads them all until the end, counting each level's
    // events and, at each level's end, the streams still open.
    void _hold_streams(const std::vector<std::string>& cookies) {
        std::vector<pollfd> fds;
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            const std::string source = "127.0.0." + std::to_string(10 + i);
            const int fd =
                connect_and_send(source.c_str(), web_port_, get_request("/api/events", cookies[i]),
                                 Clock::now() + std::chrono::milliseconds(PROBE_TIMEOUT_MS));
            fds.push_back({fd, POLLIN, 0});
        }
        std::vector<StreamCount> counts(fds.size());
        int level = level_;
        while (!done_) {
            ::poll(fds.data(), nfds_t(fds.size()), 100);
            std::size_t events = 0;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const std::size_t before = counts[i].events;
                read_stream(fds[i].fd, Clock::now(), counts[i]);
                events += counts[i].events - before;
                if (counts[i].closed) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                }
            }
            const int open = int(std::count_if(fds.begin(), fds.end(),
                                               [](const pollfd& one) { return one.fd >= 0; }));
            std::lock_guard lock(mutex_);
            levels_[std::size_t(level)].stream_events += events;
            levels_[std::size_t(level)].streams_open = open;
            level = level_;
        }
        for (const pollfd& one : fds)
            if (one.fd >= 0)
                ::close(one.fd);
    }

    void _probe_discovery() {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in hub = loopback("127.0.0.1", discovery_port_);
        const std::string frame = zentavo::core::encode(zentavo::core::DISCOVER);
        while (!done_) {
            const int level = level_;
            const double round_trip = discovery_round_trip(fd, hub, frame);
            _record(level, &Level::discovery_ms, round_trip);
            std::this_thread::sleep_for(std::chrono::milliseconds(DISCOVERY_EVERY_MS));
        }
        ::close(fd);
    }

    void _probe_other(const std::string& cookie) {
        const std::string request =
            "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
            "\r\nConnection: close\r\n\r\n";
        while (!done_) {
            const int level = level_;
            const auto start = Clock::now();
            const HttpResult answer = http_once("127.0.0.2", web_port_, request, PROBE_TIMEOUT_MS);
            _record(level, &Level::other_ms, ms_since(start));
            if (answer.status != 200) {
                std::lock_guard lock(mutex_);
                ++levels_[std::size_t(level)].other_failed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(OTHER_EVERY_MS));
        }
    }

    // Every 100 ms: the resident memory, and how long ago the console's tick last fired (with
    // the 1 s interval, what exceeds it is the tick's lateness). Sampled from here, a tick that
    // never comes still counts, at the level that waits for it.
    void _sample_tick_and_memory() {
        while (!done_) {
            const long rss = resident_kb();
            const double since_tick = last_tick_ms_ != 0 ? clock_ms() - last_tick_ms_ : 0;
            {
                std::lock_guard lock(mutex_);
                Level& level = levels_[std::size_t(level_.load())];
                level.peak_rss_kb = std::max(level.peak_rss_kb, rss);
                level.tick_gaps_ms.push_back(since_tick);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    static double clock_ms() {
        return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
    }

    void _record(int level, std::vector<double> Level::*samples, double value) {
        std::lock_guard lock(mutex_);
        (levels_[std::size_t(level)].*samples).push_back(value);
    }

    static void _quit() {
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }

    Options options_;
    int web_port_;
    int discovery_port_;
    std::vector<Level> levels_;
    std::atomic<int> level_ = 0;
    std::atomic<bool> done_ = false;
    std::mutex mutex_;
    std::atomic<double> last_tick_ms_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    set_probe_environment(PASSWORD);
    zentavo::core::raise_open_file_limit(); // as the console does; wrk inherits it
    QApplication app(argc, argv);
    ui::theme::apply_app_theme(app);

    const auto probe = boot_probe_console([&](zentavo::hub::Database& store) {
        fill_zone(store, options.pcs, zentavo::hub::system_now());
    });
    if (!probe)
        return 1;
    const auto& console = probe->console;

    Flood flood(options, probe->web_port, console->core->runtime.discovery->bound_port());
    QObject::connect(console->ticker.get(), &zentavo::app::HubTick::ticked, console->window.get(),
                     [&flood] { flood.tick_fired(); });
    std::thread driver([&flood] { flood.run(); });
    QApplication::exec();
    driver.join();
    flood.report();
    return 0;
}
