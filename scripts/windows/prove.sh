#!/usr/bin/env bash
# The Windows release, proven under Wine on this machine:
#   prove.sh <linux-build-dir> <windows-build-dir>
# stages the cross build, compiles and signs the installer, installs it silently into a fresh
# Wine prefix, runs the installed console against a simulated agent of the Linux build and bills
# a session started over the web API, runs the installed headless hub against agents, and
# uninstalls, keeping the database. Each step prints what it proved. Binds the console's web
# port range 48080-48089: run it under `flock /tmp/zentavo-ports.lock` beside other tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/windows/toolchain_versions.sh"
source "$root/scripts/windows/wine_env.sh"
linux_build="$(cd "$1" && pwd)"
windows_build="$(cd "$2" && pwd)"
sim="$linux_build/tools/zentavohq-agent-sim"
[ -x "$sim" ] || { echo "prove: build the Linux tree first ($sim)" >&2; exit 1; }

source "$root/scripts/windows/proof_lib.sh"
proof_start prove "windows proof"
PASSWORD="windows-proof-pass"

# --- the installer -------------------------------------------------------------------------
openssl genpkey -algorithm ed25519 -out "$work/release.key" 2>/dev/null
public_key="$(openssl pkey -in "$work/release.key" -pubout -outform DER | tail -c 32 | base64)"
"$root/scripts/windows/stage.sh" "$windows_build" "$work/stage"
version="$(head -n 1 "$root/VERSION")"
ZENTAVO_SIGNING_KEY="$work/release.key" "$root/scripts/windows/installer.sh" \
    "$work/stage" "$work/out" "/DUpdatePublicKey=$public_key"
setup="$work/out/ZentavoHQ-Server-Setup-$version.exe"
openssl pkey -in "$work/release.key" -pubout -out "$work/release.pub" 2>/dev/null
openssl pkeyutl -verify -pubin -inkey "$work/release.pub" -rawin -in "$setup" \
    -sigfile "$setup.sig" >/dev/null || fail "the installer's signature does not verify"
proved "ZentavoHQ-Server-Setup-$version.exe compiled by ISCC under Wine, its .sig verifies"

# --- silent install into a fresh prefix ------------------------------------------------------
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1
wineserver --wait
# Inno's setup runs silently under Wine only with an X display to make its (hidden) windows on.
xvfb-run -a wine "$setup" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /NOCANCEL >"$work/setup.log" 2>&1 ||
    fail "the silent install failed: $(cat "$work/setup.log")"
wineserver --wait
install_location="$(registry_value InstallLocation)"
installed_version="$(registry_value DisplayVersion)"
[ -n "$install_location" ] || fail "no InstallLocation under $UNINSTALL_KEY"
[ "$installed_version" = "$version" ] || fail "DisplayVersion is \"$installed_version\", not $version"
install_dir="$WINEPREFIX/drive_c/Program Files/ZentavoHQ Server"
[ -f "$install_dir/ZentavoHQ-Server.exe" ] || fail "no ZentavoHQ-Server.exe under Program Files"
data_dir="$WINEPREFIX/drive_c/ProgramData/ZentavoHQ"
[ -d "$data_dir" ] || fail "the installer made no C:\\ProgramData\\ZentavoHQ"
proved "silent install: uninstall key ${APPID}_is1 with InstallLocation \"$install_location\"" \
    "and DisplayVersion $installed_version, the program under Program Files, the data folder made"

# --- the installed console, a Linux agent and a session billed over the web -------------------
agent_port="$(free_port)"
# Everything on loopback: the agents' ports, and the update check, which finds nothing there.
# On Qt's offscreen platform. Wine hands a Windows program no QT_* variable of the Unix
# environment (it would mislead a Windows Qt): WINEQT_QPA_PLATFORM arrives as QT_QPA_PLATFORM.
hub_env=(env WINEQT_QPA_PLATFORM=offscreen ZENTAVOHQ_ADMIN_PASSWORD="$PASSWORD"
    ZENTAVOHQ_HUB_HOST=127.0.0.1 ZENTAVOHQ_HUB_TCP_PORT="$agent_port" ZENTAVOHQ_HUB_UDP_PORT=0
    ZENTAVOHQ_RELEASE_API="http://127.0.0.1:$(free_port)")
"${hub_env[@]}" wine "C:\\Program Files\\ZentavoHQ Server\\ZentavoHQ-Server.exe" \
    >"$work/console.log" 2>&1 &
started+=($!)
db="$data_dir/zentavohq-hub.sqlite"
web_port=""
wait_for 60 console_web_port ||
    fail "the console's web companion did not come up: $(cat "$work/console.log")"
wait_for 30 curl -sf -o "$work/login.html" "http://127.0.0.1:$web_port/login" ||
    fail "the console's web companion on port $web_port did not answer: $(cat "$work/console.log")"
[ -f "$db" ] || fail "the console made no C:\\ProgramData\\ZentavoHQ\\zentavohq-hub.sqlite"
cmp -s "$work/login.html" "$install_dir/hub/web/static/login.html" ||
    fail "GET /login did not serve the installed login.html"
proved "the installed console made C:\\ProgramData\\ZentavoHQ\\zentavohq-hub.sqlite and serves" \
    "the installed login page on 127.0.0.1:$web_port, the port its own process listens on"

"$sim" --host 127.0.0.1 --port "$agent_port" --pcs 1 >"$work/agent.log" 2>&1 &
started+=($!)
wait_for 30 grep -q '"WELCOME"' "$work/agent.log" ||
    fail "the console did not welcome the Linux agent: $(cat "$work/agent.log")"
proved "a simulated agent of the Linux build went through HELLO and WELCOME with the console"

web="http://127.0.0.1:$web_port"
web_login "$PASSWORD" ||
    fail "the web login was refused"
wait_for 30 pc_id || fail "the agent's PC never showed in /api/state: $(cat "$work/state.json")"
action() {  # json body
    curl -sf -b "$work/cookies" -H 'Content-Type: application/json' -d "$1" \
        "$web/api/pc/$pc/action"
}
action '{"action":"start","mode":"rate","minutes":30,"rate_pkr":120}' >/dev/null ||
    fail "the web API did not start a session"
wait_for 30 grep -q '"START_SESSION"' "$work/agent.log" ||
    fail "the agent was not told of the session: $(tail -5 "$work/agent.log")"
sleep 2
ended="$(action '{"action":"end"}')" || fail "the web API did not end the session"
amount="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["amount_pkr"])' "$ended")"
[ "$amount" != "None" ] || fail "the ended session was not billed: $ended"
rows="$(sqlite3 "$db" "SELECT COUNT(*) FROM sessions WHERE pc_id = $pc AND ended_at IS NOT NULL")"
[ "$rows" = 1 ] || fail "the database holds $rows ended sessions of the PC, not 1"
proved "a session started over the web API reached the agent and was billed $amount PKR;" \
    "the console's database holds it"
stop_started
wineserver -k 2>/dev/null || true
wineserver --wait 2>/dev/null || true

# --- the installed headless hub takes agents -------------------------------------------------
mkdir -p "$work/headless"
agent_port="$(free_port)"
(cd "$work/headless" && env ZENTAVOHQ_HUB_HOST=127.0.0.1 ZENTAVOHQ_HUB_TCP_PORT="$agent_port" \
    ZENTAVOHQ_HUB_UDP_PORT=0 wine "C:\\Program Files\\ZentavoHQ Server\\zentavohq-hub.exe" \
    >"$work/headless.log" 2>&1) &
started+=($!)
wait_for 60 grep -q 'agents on 127.0.0.1:' "$work/headless.log" ||
    fail "the installed headless hub did not start: $(cat "$work/headless.log")"
"$sim" --host 127.0.0.1 --port "$agent_port" --pcs 3 --duration 3 >"$work/headless-agents.log" 2>&1 ||
    fail "the simulated agents failed against the headless hub"
[ "$(grep -c '"WELCOME"' "$work/headless-agents.log")" -ge 3 ] ||
    fail "the headless hub did not welcome three agents: $(cat "$work/headless-agents.log")"
[ -f "$work/headless/zentavohq-hub.sqlite" ] || fail "the headless hub kept no database"
proved "the installed headless hub welcomed three simulated agents and keeps its database"
stop_started
wineserver -k 2>/dev/null || true
wineserver --wait 2>/dev/null || true

# --- uninstall keeps the database ------------------------------------------------------------
xvfb-run -a wine "C:\\Program Files\\ZentavoHQ Server\\unins000.exe" /VERYSILENT /SUPPRESSMSGBOXES \
    /NORESTART >"$work/uninstall.log" 2>&1 || fail "the silent uninstall failed"
wineserver --wait
wait_for 30 test ! -f "$install_dir/ZentavoHQ-Server.exe" || fail "the program is still installed"
[ -z "$(registry_value InstallLocation)" ] || fail "the uninstall key is still there"
[ "$(sqlite3 "$db" "SELECT COUNT(*) FROM sessions")" = 1 ] ||
    fail "the database did not survive the uninstall"
proved "uninstalled: the program and its uninstall key are gone, the database and its session stay"
