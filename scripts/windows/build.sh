#!/usr/bin/env bash
# Cross-builds the whole tree for 64-bit Windows into build-windows/ (or $BUILD_DIR): the console,
# the headless hub, the simulator and the tests, from the same CMake files as the Linux build,
# against the MinGW prefix of scripts/windows/toolchain.sh (built first when missing). Extra
# arguments go to CMake's configure step; $ZENTAVO_BUILD_TARGETS (names separated by spaces)
# builds only those targets.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir="${BUILD_DIR:-build-windows}"
third_party="${ZENTAVO_THIRD_PARTY:-}"
[ -z "$third_party" ] && [ -d ../shared/third-party ] && third_party="$(cd ../shared/third-party && pwd)"
prefix="$(scripts/windows/toolchain.sh "$third_party" | tail -1)"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DZENTAVO_MINGW_PREFIX="$prefix" \
    -DZENTAVO_BUILD_BENCH=OFF "${launcher[@]}" "$@"
targets=()
[ -n "${ZENTAVO_BUILD_TARGETS:-}" ] && read -ra targets <<<"--target $ZENTAVO_BUILD_TARGETS"
cmake --build "$build_dir" --parallel "${ZENTAVO_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
echo "windows build: the console, the headless hub, the simulator and the tests built as .exe in $build_dir"
