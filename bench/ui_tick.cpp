// The console's whole one-second tick as it runs in the program: the boot task's console on
// loopback ports over a real store file, then tick() (tiles from the store, the wall, the header
// figures, the status line and the page refreshes) and the event processing that lays out and
// paints what changed. Half the PCs are in a session; the clock moves one second per tick.
#include "bench/zone_fixture.h"
#include "hub/store/database.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/shell/console.h"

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

void run(benchmark::State& bench, bool paint) {
    const int pcs = int(bench.range(0));
    QTemporaryDir dir;
    double clock = zentavo::hub::system_now();
    const std::string db_path = dir.filePath("hub.sqlite").toStdString();
    {
        zentavo::hub::Database store(db_path);
        zentavo::bench::fill_zone(store, pcs, clock);
    }
    const double heap_before = heap_in_use();
    const auto console = ui::_boot({.db_path = db_path,
                                    .host = "127.0.0.1",
                                    .tcp_port = 0,
                                    .udp_port = 0,
                                    .tray = ui::HubMainWindow::Tray::absent,
                                    .on_quit = [] {},
                                    .now = [&clock] { return clock; }});
    console->ticker->stop(); // the benchmark is the tick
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
