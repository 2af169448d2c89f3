#!/usr/bin/env bash
# The Windows stage of the test command: cross-builds the tree (scripts/windows/build.sh), runs
# its test suite under Wine through CTest, then proves the installer (scripts/windows/prove.sh)
# and the self-update from it to a newer build (scripts/windows/prove_update.sh) against the
# Linux build in build/ (or $LINUX_BUILD_DIR). Each step says what it proved, then its time.
set -euo pipefail
cd "$(dirname "$0")/../.."
windows_build="${BUILD_DIR:-build-windows}"
linux_build="${LINUX_BUILD_DIR:-build}"
stage_start=$SECONDS
step() {  # name command...
    local name="$1" start=$SECONDS
    shift
    "$@"
    echo "windows stage: $name passed in $((SECONDS - start)) s"
}

# The tests left out under Wine, each with its reason, are listed in tests/windows/left_out.txt.
left_out="$(sed -n 's/^\([^#][^ ]*\)  #.*/\1/p' tests/windows/left_out.txt | paste -sd '|')"
suite_under_wine() {
    local log="$windows_build/windows-suite.log" status=0
    # Tests that bind the fixed web or agent ports take the machine-wide lock, as on Linux.
    flock /tmp/zentavo-ports.lock \
        ctest --test-dir "$windows_build" --output-on-failure --parallel "$(nproc)" --timeout 300 \
        --exclude-regex "$left_out" >"$log" 2>&1 || status=$?
    # The failures with their output, the skipped tests and the summary; not a line per pass.
    grep -Ev '^ *(Start +[0-9]+: |[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed )' "$log" || true
    [ "$status" = 0 ] || return "$status"
    echo "windows stage: every test .exe ran under Wine: $(grep -o '[0-9]* tests failed out of [0-9]*' "$log");" \
        "left out: the $(grep -c '^[^#]' tests/windows/left_out.txt) patterns of tests/windows/left_out.txt"
}

step "the cross build" env BUILD_DIR="$windows_build" scripts/windows/build.sh -DZENTAVO_WERROR=ON
step "the test suite under Wine" suite_under_wine
step "the installer proof" flock /tmp/zentavo-ports.lock \
    scripts/windows/prove.sh "$linux_build" "$windows_build"
step "the self-update proof" flock /tmp/zentavo-ports.lock \
    scripts/windows/prove_update.sh "$linux_build" "$windows_build"
echo "windows stage: every step passed in $((SECONDS - stage_start)) s"
