#!/usr/bin/env bash
# Builds with warnings as errors and runs the whole test suite, then builds the suite again with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/) and runs it there: any sanitizer
# report fails the test that made it. The long runs (fuzzing, soak) are scripts/fuzz.sh and
# bench/soak.sh. Last, when the MinGW prefix is cached (scripts/setup.sh --test builds it), the
# Windows stage: the cross build, its suite under Wine, the installer and the self-update
# (scripts/windows/test.sh); without the prefix one line says why it was skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
# From scratch the three builds and the Windows proofs take about 12 GB; a disk short of that
# otherwise shows only as a compiler's "No space left on device" half-way through.
free_gb=$(( $(df -Pk . | awk 'NR == 2 { print $4 }') / 1024 / 1024 ))
if [ "$free_gb" -lt 12 ]; then
    echo "test: warning: $free_gb GB free here; a run from scratch needs about 12 GB" >&2
fi
BUILD_DIR=build scripts/build.sh -DZENTAVO_WERROR=ON
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300

# Without -Werror: GCC misreports -Wmaybe-uninitialized under the sanitizers, and the build
# above already holds the warnings. -O1 with line tables only builds in two thirds of the time
# and still reports every finding with its source line.
BUILD_DIR=build-asan scripts/build.sh -DZENTAVO_SANITIZE=ON -DZENTAVO_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The MinGW compile check has nothing to sanitize.
ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)" --timeout 600 \
    --exclude-regex '^windows_platform_compiles$'

if ! command -v wine >/dev/null; then
    echo "test: skipped the Windows stage: Wine is not installed (scripts/setup.sh --test installs it)"
elif reason="$(scripts/windows/toolchain.sh --check 2>&1 >/dev/null)"; then
    env -u ASAN_OPTIONS -u UBSAN_OPTIONS LINUX_BUILD_DIR=build scripts/windows/test.sh
else
    echo "test: skipped the Windows stage: ${reason#toolchain: }"
fi
