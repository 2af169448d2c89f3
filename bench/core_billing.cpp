// session_amount is called for every open session on every one-second refresh.
#include "core/billing.h"

#include <benchmark/benchmark.h>

using namespace zentavo::core;

namespace {

// Times the rate-mode call alone. DoNotOptimize keeps the compiler from dropping a call whose
// result nobody reads.
void SessionAmount_Rate(benchmark::State& state) {
    double minutes = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(session_amount(MODE_RATE, minutes, 100));
        // Varies the argument between calls with fractional minutes: 0, 0.37, 0.74 and so on up to
        // about 600.14, the first value not below 600, after which the sweep restarts at 0.
        minutes = minutes < 600 ? minutes + 0.37 : 0;
    }
}
BENCHMARK(SessionAmount_Rate);

void SessionAmount_PackageWithOverage(benchmark::State& state) {
    // With a 60-minute package the sweep below crosses the boundary early: 59.94 is still inside
    // and 60.31 is past it, so roughly nine calls in ten have overage.
    const BillingTerms terms{.package_minutes = 60, .package_price = 150, .rounding = "up"};
    double minutes = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(session_amount(MODE_PACKAGE, minutes, 100, terms));
        minutes = minutes < 600 ? minutes + 0.37 : 0;
    }
}
BENCHMARK(SessionAmount_PackageWithOverage);

void SessionAmount_Prepaid(benchmark::State& state) {
    // The minutes stay fixed here, so every iteration repeats the same call.
    const BillingTerms terms{.prepaid_amount = 95};
    for (auto _ : state)
        benchmark::DoNotOptimize(session_amount(MODE_PREPAID, 42, 100, terms));
}
BENCHMARK(SessionAmount_Prepaid);

} // namespace

BENCHMARK_MAIN();
