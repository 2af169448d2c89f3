# shellcheck shell=bash
# Shared by the Windows proofs (prove.sh, prove_update.sh): their scratch folder, clean-up and
# messages, the installer's uninstall entry, a free loopback port, and the web API calls that
# find the agent's PC. Sourced first: proof_start NAME LABEL sets the rest up.

# wait_for SECONDS COMMAND..., shared with the Debian package tests.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/installed_checks.sh"

# proof_start NAME LABEL: makes the scratch folder $work, the list `started` of processes that
# stop_started ends, and the list `lasting` of those that live until the exit (an agent across
# the console's restarts); `fail` and `proved` then speak as NAME and LABEL.
proof_start() {
    proof_name="$1"
    proof_label="$2"
    work="$(mktemp -d "${TMPDIR:-/tmp}/zentavo-$1.XXXXXX")"
    started=()
    lasting=()
    step_start=$SECONDS
    trap proof_cleanup EXIT
}

stop_started() {
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    started=()
}

# Ends what the proof started, its Wine server and its X display ($xvfb), and removes $work
# unless ZENTAVO_PROOF_KEEP is set.
proof_cleanup() {
    stop_started
    for pid in "${lasting[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    [ -n "${ZENTAVO_PROOF_KEEP:-}" ] || rm -rf "$work"
}

fail() { echo "$proof_name: FAILED: $*" >&2; exit 1; }

# What a step proved, with the seconds it took since the step before.
proved() {
    echo "$proof_label ($((SECONDS - step_start)) s): $*"
    step_start=$SECONDS
}

APPID="{3E7A9D21-4F06-48C2-A1E5-90B4D2C7F3A8}"
UNINSTALL_KEY="HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${APPID}_is1"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

registry_value() {  # name: the value in the uninstall entry of $WINEPREFIX, 64-bit view
    wine reg query "$UNINSTALL_KEY" /v "$1" /reg:64 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$1 *REG_SZ *//p"
}

web_login() {  # password: logs in to $web as admin, the cookie in $work/cookies
    curl -sf -c "$work/cookies" -H 'Content-Type: application/json' \
        -d "{\"user\":\"admin\",\"password\":\"$1\"}" "$web/api/login" >/dev/null
}

pc_id() {  # sets $pc to the first PC of $web's /api/state
    curl -sf -b "$work/cookies" "$web/api/state" -o "$work/state.json" &&
        pc="$(python3 -c 'import json,sys; t=json.load(open(sys.argv[1])); print(t[0]["pc_id"] if t else "")' \
            "$work/state.json")" && [ -n "$pc" ]
}

# The console is the Wine process of this proof's own prefix: Wine runs the program apart from
# the `wine` that started it, so it is found by its name and its WINEPREFIX.
console_processes() {
    local pid
    for pid in $(pgrep -x ZentavoHQ-Serve); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
            echo "$pid"
    done
}
# The port the console's own process listens on (find_web_port of installed_checks.sh), never
# whatever answers in 48080-48089: another hub on this machine may hold a port there.
console_web_port() {
    # shellcheck disable=SC2034  # read by find_web_port
    for console_pid in $(console_processes); do
        find_web_port && return 0
    done
    return 1
}
