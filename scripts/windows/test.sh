#!/usr/bin/env bash
# The Windows stage of the test command: cross-builds the tree (scripts/windows/build.sh), runs
# its test suite under Wine through CTest, then proves the installer (scripts/windows/prove.sh)
# and the self-update from it to a newer build (scripts/windows/prove_update.sh) against the
# Linux build in build/ (or $LINUX_BUILD_DIR). Prints the time of each step.
set -euo pipefail
cd "$(dirname "$0")/../.."
windows_build="${BUILD_DIR:-build-windows}"
linux_build="${LINUX_BUILD_DIR:-build}"
timed() {  # name command...
    local name="$1" start=$SECONDS
    shift
    "$@"
    echo "windows stage: $name took $((SECONDS - start)) s"
}
timed "the cross build" env BUILD_DIR="$windows_build" scripts/windows/build.sh -DZENTAVO_WERROR=ON
# The tests left out under Wine, each with its reason, are listed in tests/windows/left_out.txt.
left_out="$(sed -n 's/^\([^#][^ ]*\)  #.*/\1/p' tests/windows/left_out.txt | paste -sd '|')"
echo "windows stage: $(grep -c '^[^#]' tests/windows/left_out.txt) patterns of tests left out under Wine (tests/windows/left_out.txt)"
# Tests that bind the fixed web or agent ports take the machine-wide lock, as on Linux.
timed "the test suite under Wine" flock /tmp/zentavo-ports.lock \
    ctest --test-dir "$windows_build" --output-on-failure --parallel "$(nproc)" --timeout 300 \
    --exclude-regex "$left_out"
timed "the installer proof" flock /tmp/zentavo-ports.lock \
    scripts/windows/prove.sh "$linux_build" "$windows_build"
timed "the self-update proof" flock /tmp/zentavo-ports.lock \
    scripts/windows/prove_update.sh "$linux_build" "$windows_build"
