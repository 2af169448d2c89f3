#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine: wine_run.sh <mingw-prefix> <program.exe> [args].
# CMake's CMAKE_CROSSCOMPILING_EMULATOR (cmake/mingw-w64-x86_64.cmake), so CTest and gtest's
# test discovery run each .exe through it. The DLLs come from the prefix and MinGW's runtime,
# Qt's plug-ins from the prefix (beside its DLLs); GUI programs run on Qt's offscreen platform,
# named with the fonts in the Wine prefix's environment. The Wine prefix ($ZENTAVO_WINEPREFIX,
# default beside the MinGW prefix) is made on first use, once, even when CTest starts many tests
# at a time.
set -euo pipefail
mingw_prefix="$1"
shift
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/wine_env.sh"
zentavo_wine_env "$mingw_prefix"
# Wine makes windows (a message box, say) only on an X display: ZENTAVO_WINE_DISPLAY=xvfb gives
# the program one of Xvfb's, in a prefix of its own, since a Wine server's desktop stays on the
# display it started with.
display=()
if [ "${ZENTAVO_WINE_DISPLAY:-}" = xvfb ]; then
    display=(xvfb-run -a)
    export WINEPREFIX="$WINEPREFIX-display"
    (unset WINEPATH && zentavo_wine_prefix)
else
    # One Wine server for a whole test run, kept a minute after its last program, so that each
    # program starts in a second instead of bringing up a server of its own.
    wineserver -p60 </dev/null >/dev/null 2>&1 || true
fi
# Wine's services, started with a program, outlive it and keep its output open: CTest would
# wait for them. The program's output goes through files, which they may keep.
output="$(mktemp)"
errors="$(mktemp)"
trap 'rm -f "$output" "$errors"' EXIT
# Now and then, with many programs starting at once, Wine's launcher fails before the program
# runs at all ("ShellExecuteEx failed: Internal error."): that start is tried again.
for attempt in 1 2 3; do
    status=0
    "${display[@]}" wine "$@" </dev/null >"$output" 2>"$errors" || status=$?
    [ "$status" != 0 ] && grep -qs '^ShellExecuteEx failed' "$output" "$errors" || break
    echo "wine_run: Wine's launcher failed to start $1 (attempt $attempt); starting it again" >&2
done
cat "$output"
cat "$errors" >&2
exit "$status"
