// The store reads that the console's one-second refresh makes: two settings, the PC list, and
// for every PC its open session and, when it has one, the session's extension minutes.
// Arguments (see bench/store_fixture.h): number of PCs (half of them in a session), ended sessions
// of history per PC.
#include "bench/store_fixture.h"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

using zentavo::bench::StoreFixture;

BENCHMARK_DEFINE_F(StoreFixture, RefreshTick)(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(store_->get_setting("rounding_step", "10"));
        benchmark::DoNotOptimize(store_->get_setting("rounding_mode", "nearest"));
        std::int64_t minutes = 0;
        for (const auto& pc : store_->list_pcs()) {
            if (const auto session = store_->get_active_session(pc.id))
                minutes += store_->total_extension_minutes(session->id);
        }
        benchmark::DoNotOptimize(minutes);
    }
}

BENCHMARK_DEFINE_F(StoreFixture, ListPcs)(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(store_->list_pcs());
}

BENCHMARK_DEFINE_F(StoreFixture, ActiveSessionsOfAllPcs)(benchmark::State& state) {
    for (auto _ : state)
        for (std::int64_t id = 1; id <= state.range(0); ++id)
            benchmark::DoNotOptimize(store_->get_active_session(id));
}

BENCHMARK_DEFINE_F(StoreFixture, ExtensionMinutesOfOpenSessions)(benchmark::State& state) {
    const auto first_open = state.range(0) * state.range(1) + 1;
    for (auto _ : state)
        for (std::int64_t id = first_open; id < first_open + state.range(0) / 2; ++id)
            benchmark::DoNotOptimize(store_->total_extension_minutes(id));
}

BENCHMARK_DEFINE_F(StoreFixture, GetSetting)(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(store_->get_setting("rounding_step", "10"));
}

BENCHMARK_REGISTER_F(StoreFixture, RefreshTick)->Apply(StoreFixture::sizes);
BENCHMARK_REGISTER_F(StoreFixture, ListPcs)->Apply(StoreFixture::sizes);
BENCHMARK_REGISTER_F(StoreFixture, ActiveSessionsOfAllPcs)->Apply(StoreFixture::sizes);
BENCHMARK_REGISTER_F(StoreFixture, ExtensionMinutesOfOpenSessions)->Apply(StoreFixture::sizes);
BENCHMARK_REGISTER_F(StoreFixture, GetSetting)->Args({100, 0})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
