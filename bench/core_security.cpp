// verify_password must cost no more than the PBKDF2 it wraps: parsing and Base64 of the stored
// string are noise next to 200000 iterations (the ratio of the two stays within 1.1).
#include "core/security.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <limits>
#include <openssl/evp.h>
#include <string>

using namespace zentavo::core;

namespace {

const std::string password = "zone-admin-\xc3\xa9";
const std::string salt = "0123456789abcdef";

void raw_pbkdf2(int iterations) {
    unsigned char key[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()),
                      static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof key, key);
    benchmark::DoNotOptimize(key);
}

void VerifyPassword(benchmark::State& state) {
    const std::string stored = hash_password(password, salt, static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(verify_password(password, stored));
}
BENCHMARK(VerifyPassword)->Arg(PASSWORD_ITERATIONS)->Unit(benchmark::kMillisecond);

void RawPbkdf2(benchmark::State& state) {
    for (auto _ : state)
        raw_pbkdf2(static_cast<int>(state.range(0)));
}
BENCHMARK(RawPbkdf2)->Arg(PASSWORD_ITERATIONS)->Unit(benchmark::kMillisecond);

// Both side by side in every iteration, so that load from other processes hits them alike; the
// counter is the ratio of their fastest runs.
void VerifyOverRaw(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    const int iterations = static_cast<int>(state.range(0));
    const std::string stored = hash_password(password, salt, iterations);
    double fastest_verify = std::numeric_limits<double>::max();
    double fastest_raw = std::numeric_limits<double>::max();
    for (auto _ : state) {
        const auto start = clock::now();
        benchmark::DoNotOptimize(verify_password(password, stored));
        const auto middle = clock::now();
        raw_pbkdf2(iterations);
        const auto end = clock::now();
        fastest_verify =
            std::min(fastest_verify, std::chrono::duration<double>(middle - start).count());
        fastest_raw = std::min(fastest_raw, std::chrono::duration<double>(end - middle).count());
    }
    state.counters["ratio"] = fastest_verify / fastest_raw;
}
BENCHMARK(VerifyOverRaw)->Arg(PASSWORD_ITERATIONS)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
