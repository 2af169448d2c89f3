#!/usr/bin/env bash
# The long fuzzing run (not part of scripts/test.sh): builds the libFuzzer targets with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz, then runs each for
# FUZZ_SECONDS (default 60) over its corpus in tests/fuzz/corpus/<target>/. Inputs that reach
# new code collect in build-fuzz/corpus/<target>/ (kept between runs). A crash stops the
# run with the crashing input saved as build-fuzz/crashes/<target>/crash-*; copy it into the
# corpus folder so that the normal test suite replays it, and fix the fault.
#
# Usage: scripts/fuzz.sh [target...]   (default: all: decode verify_password verify_token web_request)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build-fuzz
seconds="${FUZZ_SECONDS:-60}"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(decode verify_password verify_token web_request)

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZENTAVO_FUZZ=ON -DZENTAVO_SANITIZE=ON -DZENTAVO_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export QT_QPA_PLATFORM=offscreen
for target in "${targets[@]}"; do
    corpus="tests/fuzz/corpus/$target"
    crashes="$build_dir/crashes/$target"
    work="$build_dir/corpus/$target"
    mkdir -p "$work" "$crashes"
    echo "== fuzz_$target: ${seconds}s over $corpus"
    # Qt keeps caches alive across the web requests, so a leak scan would run after nearly
    # every input and cost ten times the request; the sanitized test suite checks leaks there.
    options=()
    [ "$target" != web_request ] || options=(-detect_leaks=0)
    status=0
    "$build_dir/tests/fuzz/fuzz_$target" "${options[@]}" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=4096 -max_len=70000 -print_final_stats=1 \
        -artifact_prefix="$crashes/" "$work" "$corpus" >"$build_dir/fuzz_$target.log" 2>&1 || status=$?
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)' \
        "$build_dir/fuzz_$target.log" || true
    if [ "$status" -ne 0 ]; then
        echo "fuzz_$target found a fault; see $build_dir/fuzz_$target.log and $crashes/" >&2
        exit 1
    fi
done
