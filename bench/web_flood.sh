#!/usr/bin/env bash
# The console under a flood of web connections from one address, all on loopback: runs
# bench_flood_probe (bench/flood_probe.cpp), which boots the console in its own process with its
# web companion on 127.0.0.1, lets wrk flood /api/state from 127.0.0.1 with 16, 64, 256 and 1024
# connections in turn, and meanwhile measures the console's tick gap, the discovery round trip
# and the latency of another address (127.0.0.2). A long command, not part of the tests.
#
#   bench/web_flood.sh [build folder] [build folder to compare with]
#
# With a second folder (a build of the code before a change, with this bench/ folder copied in),
# both run in turn, the other one first, so that their figures come from the same minutes.
# SECONDS_PER_LEVEL (default 10) is each level's length, PCS (default 100) the zone's size.
# STREAMS (default "0") lists how many phones hold a live stream of /api/events through every
# level, one run each: each phone from an address of its own (127.0.0.10 and on, since one
# address has at most 32 connections), and the probe reports how many stayed open and what they
# received. STREAMS="0 50" gives the side-by-side figures in bench/README.md.
set -euo pipefail

command -v wrk >/dev/null || { echo "needs wrk (scripts/setup.sh --test installs it)" >&2; exit 1; }
builds=("$(cd "${1:-build}" && pwd)")
if [[ -n "${2:-}" ]]; then
    builds=("$(cd "$2" && pwd)" "${builds[0]}")
fi
for build in "${builds[@]}"; do
    [[ -x "$build/bench/bench_flood_probe" ]] ||
        { echo "missing $build/bench/bench_flood_probe: build it first" >&2; exit 1; }
done

# wrk's 1024 connections and the hub's side of them need more descriptors than the usual 1024.
ulimit -n "$(ulimit -Hn)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for streams in ${STREAMS:-0}; do
    for build in "${builds[@]}"; do
        echo "== $build, $streams phones holding streams"
        if ! QT_QPA_PLATFORM=offscreen "$build/bench/bench_flood_probe" \
            --pcs "${PCS:-100}" --seconds "${SECONDS_PER_LEVEL:-10}" --streams "$streams" \
            2>probe.err; then
            cat probe.err >&2
            exit 1
        fi
    done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
