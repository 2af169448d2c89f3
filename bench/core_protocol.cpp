// Frame encoding, decoding and stream framing at the sizes the hub sees: the WELCOME it writes
// on every connection and the HEARTBEAT every agent sends every three seconds.
#include "core/protocol.h"

#include <benchmark/benchmark.h>
#include <string>

using namespace zentavo::core;

namespace {

Payload welcome_payload() {
    Payload config;
    config["admin_user"] = "admin";
    config["admin_pass_hash"] = "pbkdf2_sha256$200000$MDEyMzQ1Njc4OWFiY2RlZg==$"
                                "Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=";
    config["brand"] = "ZentavoHQ \xc3\xa9";
    config["warn_thresholds"] = "10,5";
    config["voice_lang"] = "en";
    config["currency"] = "PKR";
    Payload payload;
    payload["pc_id"] = 17;
    payload["pc_number"] = 4;
    payload["registered"] = true;
    payload["config"] = config;
    return payload;
}

void Encode_Welcome(benchmark::State& state) {
    const Payload payload = welcome_payload();
    for (auto _ : state)
        benchmark::DoNotOptimize(encode(WELCOME, payload));
}
BENCHMARK(Encode_Welcome);

void Encode_Heartbeat(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(encode(HEARTBEAT));
}
BENCHMARK(Encode_Heartbeat);

void Decode_Welcome(benchmark::State& state) {
    const std::string line = encode(WELCOME, welcome_payload());
    for (auto _ : state)
        benchmark::DoNotOptimize(decode(line));
}
BENCHMARK(Decode_Welcome);

void Decode_Heartbeat(benchmark::State& state) {
    const std::string line = encode(HEARTBEAT);
    for (auto _ : state)
        benchmark::DoNotOptimize(decode(line));
}
BENCHMARK(Decode_Heartbeat);

// One read of the given number of heartbeat frames in a single chunk.
void Feed_Heartbeats(benchmark::State& state) {
    std::string chunk;
    for (int i = 0; i < state.range(0); ++i)
        chunk += encode(HEARTBEAT);
    FrameBuffer buffer;
    for (auto _ : state)
        benchmark::DoNotOptimize(buffer.feed(chunk));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(chunk.size()));
}
BENCHMARK(Feed_Heartbeats)->Arg(1)->Arg(64);

// A WELCOME-sized frame arriving in 16-byte pieces: the pending line is rescanned only from
// where the last search stopped.
void Feed_SmallPieces(benchmark::State& state) {
    const std::string frame = encode(WELCOME, welcome_payload());
    FrameBuffer buffer;
    for (auto _ : state) {
        for (std::size_t at = 0; at < frame.size(); at += 16)
            benchmark::DoNotOptimize(buffer.feed(std::string_view(frame).substr(at, 16)));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}
BENCHMARK(Feed_SmallPieces);

// A peer that never sends a line feed: each 4 KiB read until the bound refuses the line.
void Feed_UnterminatedUntilRefused(benchmark::State& state) {
    const std::string chunk(4096, 'x');
    for (auto _ : state) {
        FrameBuffer buffer;
        try {
            for (;;)
                buffer.feed(chunk);
        } catch (const FrameTooLong&) {
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(MAX_LINE_BYTES));
}
BENCHMARK(Feed_UnterminatedUntilRefused);

} // namespace

BENCHMARK_MAIN();
