// The dashboard's one-second refresh, driven through the real widgets on the offscreen
// platform: set_tiles on a wall of N PCs (half in session) inside a scrolling window, then the
// event processing that lays out and paints what changed.
#include "core/formatting.h"
#include "hub/ui/dashboard/dashboard_grid.h"
#include "hub/ui/dashboard/tile.h"
#include "hub/ui/shared/theme.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

namespace viewmodel = zentavo::viewmodel;

using viewmodel::TileState;
using zentavo::ui::DashboardGrid;

constexpr int FRAMES = 120; // two minutes of ticks, cycled

// One tick's states: even PCs are in session (a few ending soon or locked), odd ones idle
// or offline. Each tick takes a second off every countdown.
std::vector<viewmodel::TileState> tick_states(int pcs, int tick, bool flip_statuses) {
    std::vector<viewmodel::TileState> tiles;
    tiles.reserve(size_t(pcs));
    for (int i = 0; i < pcs; ++i) {
        viewmodel::TileState state;
        state.pc_id = i + 1;
        state.pc_number = i + 1;
        state.connected = i % 7 != 1;
        if (i % 2 == 0) {
            const double allowance = 3600.0;
            const double elapsed = 600.0 + (37 * i) % 3300 + tick;
            state.remaining_seconds = std::max(0.0, allowance - elapsed);
            state.progress = std::min(1.0, elapsed / allowance);
            state.cost_pkr = std::int64_t(elapsed / 60.0) * 2;
            state.status = state.remaining_seconds <= 0     ? "locked"
                           : state.remaining_seconds <= 600 ? "warning"
                                                            : "active";
            if (flip_statuses && tick % 2 == 1 && state.status == "active")
                state.status = "warning";
        } else {
            state.status = state.connected ? "idle" : "offline";
        }
        tiles.push_back(state);
    }
    return tiles;
}

struct Console {
    explicit Console(int pcs) {
        area.setWidgetResizable(true);
        area.setWidget(grid);
        area.resize(1600, 900);
        area.show();
        grid->set_tiles(tick_states(pcs, 0, false));
        QApplication::processEvents();
    }
    QScrollArea area;
    DashboardGrid* grid = new DashboardGrid;
};

void run(benchmark::State& bench, bool flip_statuses, bool process_events) {
    const int pcs = int(bench.range(0));
    std::vector<std::vector<viewmodel::TileState>> frames;
    for (int tick = 1; tick <= FRAMES; ++tick)
        frames.push_back(tick_states(pcs, tick, flip_statuses));
    Console console(pcs);
    size_t frame = 0;
    for (auto _ : bench) {
        console.grid->set_tiles(frames[frame]);
        if (process_events)
            QApplication::processEvents();
        frame = (frame + 1) % frames.size();
    }
    bench.counters["tiles"] = pcs;
}

// The tick as it runs: countdowns and bills move, statuses mostly stay.
void BM_Refresh(benchmark::State& bench) {
    run(bench, false, true);
}

// set_tiles alone, without the layout and paint that follow it.
void BM_RefreshSetTilesOnly(benchmark::State& bench) {
    run(bench, false, false);
}

// Worst case for comparison: every running tile changes status, and so restyles, each tick.
void BM_RefreshEveryTileRestyled(benchmark::State& bench) {
    run(bench, true, true);
}

// The operator scrolling: each step moves the wall down by one row of cards (back to the top
// at the end), so a row of cards goes out of reach and one comes in, then the paint.
void BM_ScrollOneRow(benchmark::State& bench) {
    const int pcs = int(bench.range(0));
    Console console(pcs);
    QScrollBar* bar = console.area.verticalScrollBar();
    const int row = zentavo::ui::PcTile::HEIGHT + DashboardGrid::SPACING;
    for (auto _ : bench) {
        bar->setValue(bar->value() + row > bar->maximum() ? 0 : bar->value() + row);
        QApplication::processEvents();
    }
    bench.counters["tiles"] = pcs;
}

BENCHMARK(BM_Refresh)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshSetTilesOnly)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshEveryTileRestyled)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollOneRow)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zentavo::ui::theme::apply_app_theme(app);
    zentavo::core::set_currency("PKR");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
