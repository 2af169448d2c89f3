// The console's whole one-second tick as it runs in the program: the boot task's console on
// loopback ports over a real store file, then tick() (tiles from the store, the wall, the header
// figures, the status line and the page refreshes) and the event processing that lays out and
// paints what changed. Half the PCs are in a session; the clock moves one second per tick.
#include "hub/db.h"
#include "hub/ui/app.h"
#include "hub/ui/theme.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>

namespace {

namespace ui = zentavo::ui;

// Bytes the heap holds now; the console's widgets, style data and backing store all live there.
double heap_in_use() {
    return double(mallinfo2().uordblks);
}

// A store with `pcs` numbered PCs; even ones have a session started up to an hour ago, a few of
// which are ending soon or over.
void fill_zone(zentavo::hub::Database& store, int pcs, double now) {
    for (int i = 0; i < pcs; ++i) {
        const auto pc = store.resolve_or_create(QStringLiteral("02:00:00:00:%1:%2")
                                                    .arg(i / 256, 2, 16, QLatin1Char('0'))
                                                    .arg(i % 256, 2, 16, QLatin1Char('0'))
                                                    .toStdString(),
                                                "hw", "GAMER");
        store.assign_pc_number(pc.id, i + 1, "");
        if (i % 2 == 0)
            store.create_session(pc.id, "rate", now - 600.0 - (37 * i) % 3300, 60, 150);
    }
}

void run(benchmark::State& bench, bool paint) {
    const int pcs = int(bench.range(0));
    QTemporaryDir dir;
    double clock = zentavo::hub::system_now();
    const std::string db_path = dir.filePath("hub.sqlite").toStdString();
    {
        zentavo::hub::Database store(db_path);
        fill_zone(store, pcs, clock);
    }
    const double heap_before = heap_in_use();
    const auto console = ui::_boot({.db_path = db_path,
                                    .host = "127.0.0.1",
                                    .tcp_port = 0,
                                    .udp_port = 0,
                                    .tray = ui::HubMainWindow::Tray::absent,
                                    .on_quit = [] {},
                                    .now = [&clock] { return clock; }});
    console->timer->stop(); // the benchmark is the tick
    console->window->showNormal();
    console->window->resize(1600, 900);
    QApplication::processEvents();
    const double console_bytes = heap_in_use() - heap_before;
    for (auto _ : bench) {
        clock += 1.0;
        console->tick();
        if (paint)
            QApplication::processEvents();
    }
    bench.counters["pcs"] = pcs;
    bench.counters["console_MB"] = console_bytes / 1e6;
}

// The tick as the program runs it, layout and paint included.
void BM_Tick(benchmark::State& bench) {
    run(bench, true);
}

// tick() alone: the store reads, the view-model and the widget updates, before layout and paint.
void BM_TickWithoutPaint(benchmark::State& bench) {
    run(bench, false);
}

BENCHMARK(BM_Tick)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickWithoutPaint)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No first-start box, and an update check that stays on this machine.
    qputenv("ZENTAVOHQ_ADMIN_PASSWORD", "bench-password");
    qputenv("ZENTAVOHQ_RELEASE_API", "http://127.0.0.1:9");
    QApplication app(argc, argv);
    ui::theme::apply_app_theme(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
