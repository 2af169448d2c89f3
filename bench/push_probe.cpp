// Phones on the web companion: polling GET /api/state against holding a live stream of
// /api/events, side by side in one run. The boot task's console runs in this process on loopback
// (offscreen, a zone of numbered PCs, some of them in a session counting down, no agents), and
// every 3 s the console changes one session (an extension, or a session ended and a new one
// started on that PC). Four periods of the same length follow one another:
//   - no phone: the console alone;
//   - polling: each phone asks for GET /api/state every 2 s on its own keep-alive connection;
//   - streams: each phone holds one stream of /api/events and reads everything it sends;
//   - no phone again, so that a drift of the console's own cost over the run shows.
// Each phone is a thread of its own with an address of its own (127.0.0.10 and on). For each
// period: the bytes each phone received (heads included), and the process's CPU time less what
// the phones' own threads used, which is the hub's; both per phone and per minute. Linux only.
//
//   bench_push_probe [--pcs N] [--sessions N] [--phones N] [--seconds S]
//                                                            (defaults: 100, 60, 10, 60)
#include "bench/loopback_http.h"
#include "bench/probe_console.h"
#include "bench/zone_fixture.h"
#include "hub/store/database.h"
#include "hub/ui/shared/theme.h"
#include "hub/viewmodel/actions.h"

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace viewmodel = zentavo::viewmodel;

namespace hub = zentavo::hub;
namespace ui = zentavo::ui;
using namespace zentavo::bench;

constexpr const char* PASSWORD = "push-bench";
constexpr int TIMEOUT_MS = 10000;
constexpr int POLL_EVERY_MS = 2000; // as the page polled before it had the stream
constexpr int CHANGE_EVERY_MS = 3000;
constexpr int STREAMS_PER_LOGIN = 4; // the hub's bound of streams per login token

struct Options {
    int pcs = 100;
    int sessions = 60;
    int phones = 10;
    int seconds = 60;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--pcs")
            options.pcs = value;
        else if (name == "--sessions")
            options.sessions = value;
        else if (name == "--phones")
            options.phones = value;
        else if (name == "--seconds")
            options.seconds = value;
    }
    return options;
}

double cpu_seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The zone's first `pcs` PCs numbered, the even ones in a session (zone_fixture.h), then odd
// ones too until `sessions` are open.
void fill_store(hub::Database& store, const Options& options) {
    const double now = hub::system_now();
    fill_zone(store, options.pcs, now);
    int open = (options.pcs + 1) / 2;
    for (const hub::PC& pc : store.list_pcs()) {
        if (open >= options.sessions)
            break;
        if (!store.get_active_session(pc.id)) {
            store.create_session(pc.id, "rate", now - 60.0 * (open % 50), 60, 150);
            ++open;
        }
    }
}

// One period's phones: what they received and the CPU their own threads used.
struct Period {
    const char* name;
    std::atomic<std::size_t> bytes = 0;
    std::atomic<double> phone_cpu_s = 0;
    double process_cpu_s = 0;
    int changes = 0;
};

void add_phone_cpu(Period& period) {
    const double used = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    double total = period.phone_cpu_s;
    while (!period.phone_cpu_s.compare_exchange_weak(total, total + used)) {
    }
}

void poll_state(int port, const std::string& source, const std::string& cookie,
                Clock::time_point end, Period& period) {
    const std::string request = get_request("/api/state", cookie);
    int fd = -1;
    for (auto next = Clock::now(); next < end; next += std::chrono::milliseconds(POLL_EVERY_MS)) {
        std::this_thread::sleep_until(next);
        const auto deadline = Clock::now() + std::chrono::milliseconds(TIMEOUT_MS);
        if (fd < 0 || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
            if (fd >= 0)
                ::close(fd);
            fd = connect_and_send(source.c_str(), port, request, deadline);
        }
        if (fd < 0)
            continue;
        const HttpResult answer = read_answer(fd, deadline);
        period.bytes += answer.bytes;
        if (answer.status != 200) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd >= 0)
        ::close(fd);
    add_phone_cpu(period);
}

void hold_stream(int port, const std::string& source, const std::string& cookie,
                 Clock::time_point end, Period& period) {
    const int fd = connect_and_send(source.c_str(), port, get_request("/api/events", cookie),
                                    Clock::now() + std::chrono::milliseconds(TIMEOUT_MS));
    if (fd >= 0) {
        StreamCount count;
        read_stream(fd, end, count);
        period.bytes += count.bytes;
        if (count.closed)
            std::fprintf(stderr, "push probe: a stream from %s closed early\n", source.c_str());
        ::close(fd);
    }
    add_phone_cpu(period);
}

using Phone = void (*)(int, const std::string&, const std::string&, Clock::time_point, Period&);

// Runs the period with one thread per phone (none for the console alone).
void run_period(Period& period, Phone phone, int phones, int port,
                const std::vector<std::string>& cookies, int seconds,
                const std::atomic<int>& changes) {
    const int changes_before = changes;
    const double cpu_before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; phone && i < phones; ++i)
        threads.emplace_back(phone, port, "127.0.0." + std::to_string(10 + i), cookies[i], end,
                             std::ref(period));
    std::this_thread::sleep_until(end);
    for (std::thread& thread : threads)
        thread.join();
    period.process_cpu_s = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_before;
    period.changes = changes - changes_before;
}

// `periods` begins and ends with the console alone; the phones' share is what their periods
// used above the mean of those two.
void report(const std::vector<Period*>& periods, const Options& options) {
    const double minutes = options.seconds / 60.0;
    const double alone =
        (periods.front()->process_cpu_s + periods.back()->process_cpu_s) / 2 / minutes;
    std::printf("%d PCs, %d in a session, %d phones, %d s a period\n", options.pcs,
                options.sessions, options.phones, options.seconds);
    std::printf("%-8s %8s %18s %16s %22s %24s\n", "period", "changes", "KB/phone/min",
                "hub CPU s/min", "hub CPU ms/phone/min", "above alone ms/phone/min");
    for (const Period* period : periods) {
        const double hub_cpu = (period->process_cpu_s - period->phone_cpu_s) / minutes;
        const bool phones = period != periods.front() && period != periods.back();
        std::printf("%-8s %8d %18.1f %16.3f %22.1f %24.1f\n", period->name, period->changes,
                    phones ? double(period->bytes) / 1024.0 / options.phones / minutes : 0.0,
                    hub_cpu, phones ? hub_cpu * 1000.0 / options.phones : 0.0,
                    phones ? (hub_cpu - alone) * 1000.0 / options.phones : 0.0);
    }
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    set_probe_environment(PASSWORD);
    QApplication app(argc, argv);
    ui::theme::apply_app_theme(app);
    const auto probe =
        boot_probe_console([&](hub::Database& store) { fill_store(store, options); });
    if (!probe)
        return 1;
    hub::Database& store = *probe->console->core->runtime.store;

    // The changes, on the console's thread as an operator's would be.
    std::vector<std::int64_t> in_session;
    for (const hub::PC& pc : store.list_pcs())
        if (store.get_active_session(pc.id))
            in_session.push_back(pc.id);
    std::atomic<int> changes = 0;
    QTimer change;
    QObject::connect(&change, &QTimer::timeout, [&] {
        const viewmodel::SessionActions actions(*probe->console->core->engine);
        const std::int64_t pc = in_session[std::size_t(changes) % in_session.size()];
        try {
            if (changes % 2 == 0) {
                // The engine extends only with the agent there; the zone has none.
                if (const auto session = store.get_active_session(pc))
                    store.add_extension(session->id, 10, "admin", hub::system_now(), 0);
            } else {
                actions.end(pc);
                store.create_session(pc, "rate", hub::system_now(), 60, 150);
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "push probe: change on PC %lld: %s\n", (long long)pc,
                         error.what());
        }
        ++changes;
    });
    change.start(CHANGE_EVERY_MS);

    Period alone{"alone"};
    Period polling{"polling"};
    Period streams{"streams"};
    Period alone_again{"alone"};
    std::thread driver([&] {
        const std::vector<std::string> cookies =
            log_in_phones(probe->web_port, PASSWORD, options.phones, STREAMS_PER_LOGIN, TIMEOUT_MS);
        if (int(cookies.size()) == options.phones) {
            run_period(alone, nullptr, 0, probe->web_port, cookies, options.seconds, changes);
            run_period(polling, poll_state, options.phones, probe->web_port, cookies,
                       options.seconds, changes);
            run_period(streams, hold_stream, options.phones, probe->web_port, cookies,
                       options.seconds, changes);
            run_period(alone_again, nullptr, 0, probe->web_port, cookies, options.seconds, changes);
        } else {
            std::fprintf(stderr, "push probe: the phones' logins failed\n");
        }
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    QApplication::exec();
    driver.join();
    report({&alone, &polling, &streams, &alone_again}, options);
    return 0;
}
