# shellcheck shell=bash disable=SC2154  # $work comes from the sourcing script
# Steps the package tests share: building the .deb and checking an installed, running console.
# Sourced by scripts/package_test.sh and scripts/clean_root_test.sh; uses their `fail`, their
# scratch folder $work and their array `started` of processes to kill on exit.

# Polls a command for up to $1 seconds.
wait_for() {
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# build_deb BUILD-DIR VERSION: builds the package into $work/out and sets $deb to its file.
build_deb() {
    cpack --config "$1/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; fail "cpack failed"; }
    local packages=("$work"/out/zentavohq-server_"$2"_*.deb)
    deb="${packages[0]}"
    [ -f "$deb" ] || fail "no zentavohq-server_${2}_<arch>.deb in $(ls "$work/out")"
}

# find_console TRACER-PID: sets $console_pid to the console that strace (TRACER-PID) started.
find_console() { console_pid="$(pgrep -P "$1" -x ZentavoHQ-Serve || true)"; [ -n "$console_pid" ]; }

# Sets $web_port to the loopback port of $console_pid's web companion.
find_web_port() {
    web_port="$(ss -Hltnp 2>/dev/null | grep "pid=$console_pid," |
        sed -n 's/^\S*\s*\S*\s*\S*\s*127\.0\.0\.1:\(4808[0-9]\)\s.*/\1/p' | head -n 1)"
    [ -n "$web_port" ]
}

# wait_for_console TRACER-PID: waits for the console that strace (TRACER-PID) started, logging
# to $work/console.log, and for its web companion; sets $console_pid and $web_port.
wait_for_console() {
    console_pid=""
    wait_for 10 find_console "$1" || { cat "$work/console.log"; fail "the console did not start"; }
    started+=("$console_pid")
    web_port=""
    wait_for 30 find_web_port || { cat "$work/console.log"; fail "the web companion did not come up"; }
}

# check_console_serves STATIC-DIR: the console on $web_port serves the login page and the style
# sheet from STATIC-DIR, the installed copy.
check_console_serves() {
    curl -sf "http://127.0.0.1:$web_port/login" -o "$work/login.html" || fail "GET /login failed"
    cmp -s "$work/login.html" "$1/login.html" || fail "GET /login did not serve the installed login.html"
    curl -sf "http://127.0.0.1:$web_port/static/app.css" -o "$work/app.css" || fail "GET /static/app.css"
    cmp -s "$work/app.css" "$1/app.css" || fail "GET /static/app.css did not serve the installed file"
}

# check_console_opened ICON: the console's trace in $work/console.strace shows it opened ICON.
check_console_opened() {
    grep -q "openat(AT_FDCWD, \"$1\", O_RDONLY[^)]*) = [0-9]" "$work/console.strace" ||
        fail "the console did not open the installed icon $1"
}
