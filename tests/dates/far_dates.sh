#!/usr/bin/env bash
# The test programs that read the clock or "today", run again with the machine's clock moved to
# far dates by libfaketime (Debian's faketime):
#   far_dates.sh [--one-at-a-time] <build-dir> <test-program>...
# Each date is a start: the clock moves on from it, so a test that waits sees time pass. The
# steady clocks are left alone, so Qt's timers work as ever. --one-at-a-time for programs that
# take the web port range; otherwise two run at once. Exits 77 (skipped) without libfaketime.
set -euo pipefail
jobs=2
if [ "${1:-}" = "--one-at-a-time" ]; then
    jobs=1
    shift
fi
build="$(cd "$1" && pwd)"
shift
programs=("$@")

library="$(dpkg -L libfaketime 2>/dev/null | grep '/libfaketime\.so\.1$' | head -n 1 || true)"
if [ -z "$library" ] || [ ! -f "$library" ]; then
    echo "far dates: skipped: libfaketime is not installed (scripts/setup.sh --test installs faketime)"
    exit 77
fi

# Each as "zone|local start": a 29 February at midday; the last half-minute of a year in the
# zone the day tests pin (Karachi), so a test's day ends while it runs when it is slow; and ten
# years on. The zone is the program's own from its start, as the machine's would be.
dates=("UTC|2028-02-29 12:00:00" "Asia/Karachi|2027-12-31 23:59:30" "UTC|2037-01-04 12:00:00")

faked() {  # zone start command...: the command on the clock moved to start in zone
    local zone="$1" start="$2"
    shift 2
    env TZ="$zone" LD_PRELOAD="$library" FAKETIME="@$start" FAKETIME_DONT_FAKE_MONOTONIC=1 "$@"
}

# The clock must really move, or every run below proves nothing.
for entry in "${dates[@]}"; do
    zone="${entry%%|*}"
    start="${entry#*|}"
    seen="$(faked "$zone" "$start" date '+%Y-%m-%d %H:%M')"
    [ "$seen" = "${start:0:16}" ] ||
        { echo "far dates: FAILED: libfaketime did not move the clock to $start (saw $seen)" >&2; exit 1; }
done

logs="$(mktemp -d "${TMPDIR:-/tmp}/zentavo-far-dates.XXXXXX")"
trap 'rm -rf "$logs"' EXIT
export QT_QPA_PLATFORM=offscreen

run_one() {  # zone start program: its output in $logs, a .failed beside it when it fails
    local log="$logs/$3 at ${2//[: ]/-} in ${1//\//-}"
    faked "$1" "$2" timeout 120 "$build/tests/$3" >"$log.log" 2>&1 || echo "$?" >"$log.failed"
}

began=$SECONDS
for entry in "${dates[@]}"; do
    for program in "${programs[@]}"; do
        [ -x "$build/tests/$program" ] ||
            { echo "far dates: FAILED: no test program $build/tests/$program" >&2; exit 1; }
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
        run_one "${entry%%|*}" "${entry#*|}" "$program" &
    done
done
wait

failed=0
for marker in "$logs"/*.failed; do
    [ -e "$marker" ] || continue
    failed=$((failed + 1))
    name="$(basename "$marker" .failed)"
    echo "far dates: FAILED: $name (exit $(cat "$marker")):"
    grep -E '^\[  FAILED  \]|Failure$|^Expected|^  Actual|Which is' "${marker%.failed}.log" | head -n 40 ||
        tail -n 20 "${marker%.failed}.log"
done
runs=$((${#programs[@]} * ${#dates[@]}))
echo "far dates: $((runs - failed)) passed, $failed failed: ${#programs[@]} programs at ${#dates[@]}" \
    "dates in $((SECONDS - began)) s"
[ "$failed" = 0 ]
