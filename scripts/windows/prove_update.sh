#!/usr/bin/env bash
# The self-update A -> B, proven under Wine on this machine:
#   prove_update.sh <linux-build-dir> <windows-build-dir>
# builds B (the same tree with its patch number raised) beside the cross build A, installs A
# silently into a fresh Wine prefix and opens a session on it, then serves on 127.0.0.1 a release
# listing of B's installer: first tampered, then signed by a foreign key (both refused while A
# keeps serving), then as released, which A downloads, checks, runs silently and quits for; B ends
# up installed and running with A's database and its open session. Each step prints what it
# proved. Binds the console's web port range 48080-48089: run it under
# `flock /tmp/zentavo-ports.lock` beside other tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/windows/wine_env.sh"
linux_build="$(cd "$1" && pwd)"
windows_build="$(cd "$2" && pwd)"
sim="$linux_build/tools/zentavohq-agent-sim"
[ -x "$sim" ] || { echo "prove_update: build the Linux tree first ($sim)" >&2; exit 1; }

source "$root/scripts/windows/proof_lib.sh"
proof_start prove_update "update proof"
REPO="zentavo-proof/releases"
PASSWORD="windows-update-pass"

# --- A and B, each staged, packaged and signed -------------------------------------------------
version_a="$(head -n 1 "$root/VERSION")"
version_b="$(echo "$version_a" | awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }')"
windows_build_b="$windows_build-b"
ZENTAVO_BUILD_TARGETS="ZentavoHQ-Server zentavohq-hub" BUILD_DIR="$windows_build_b" \
    "$root/scripts/windows/build.sh" -DZENTAVO_WERROR=ON "-DZENTAVO_VERSION_OVERRIDE=$version_b" \
    >"$work/build-b.log" 2>&1 || fail "the build of B failed: $(tail -20 "$work/build-b.log")"
openssl genpkey -algorithm ed25519 -out "$work/release.key" 2>/dev/null
openssl genpkey -algorithm ed25519 -out "$work/foreign.key" 2>/dev/null
public_key="$(openssl pkey -in "$work/release.key" -pubout -outform DER | tail -c 32 | base64)"
package() {  # build-dir version -> the signed installer in $work/out-<version>
    "$root/scripts/windows/stage.sh" "$1" "$work/stage-$2" >/dev/null
    ZENTAVO_INSTALLER_VERSION="$2" ZENTAVO_SIGNING_KEY="$work/release.key" \
        "$root/scripts/windows/installer.sh" "$work/stage-$2" "$work/out-$2" >/dev/null
}
package "$windows_build" "$version_a"
package "$windows_build_b" "$version_b"
setup_a="$work/out-$version_a/ZentavoHQ-Server-Setup-$version_a.exe"
setup_b="$work/out-$version_b/ZentavoHQ-Server-Setup-$version_b.exe"
# Not grep -q: it would end strings early, and pipefail would count that as a failure.
strings "$work/stage-$version_b/ZentavoHQ-Server.exe" | grep -x "$version_b" >/dev/null ||
    fail "B's program does not carry the version $version_b"
proved "A ($version_a) and B ($version_b, built again with the raised version) staged," \
    "packaged and signed with a test key"

# The two installers the hub must refuse: B with one byte changed past its "MZ" header under B's
# signature, and B as built under a signature of a foreign key.
mkdir -p "$work/tampered" "$work/foreign"
cp "$setup_b" "$work/tampered/"
tampered="$work/tampered/$(basename "$setup_b")"
offset=$(($(stat -c %s "$tampered") / 2))
byte="$(dd if="$tampered" bs=1 skip="$offset" count=1 2>/dev/null | od -An -tu1 | tr -d ' ')"
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
    dd of="$tampered" bs=1 seek="$offset" count=1 conv=notrunc 2>/dev/null
cmp -s "$tampered" "$setup_b" && fail "the tampered copy equals B's installer"
cp "$setup_b.sig" "$tampered.sig"
cp "$setup_b" "$work/foreign/"
foreign="$work/foreign/$(basename "$setup_b")"
openssl pkeyutl -sign -rawin -inkey "$work/foreign.key" -in "$foreign" -out "$foreign.sig"

# --- A installed into a fresh prefix, with an open session -------------------------------------
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1
wineserver --wait
# Inno's setup runs silently under Wine only with an X display: one for the whole proof, so the
# installer that the hub starts finds it too.
Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
wait_for 30 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
wine "$setup_a" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /NOCANCEL >"$work/setup-a.log" 2>&1 ||
    fail "the silent install of A failed: $(cat "$work/setup-a.log")"
wineserver --wait
[ "$(registry_value DisplayVersion)" = "$version_a" ] || fail "A is not installed"
install_dir="$WINEPREFIX/drive_c/Program Files/ZentavoHQ Server"
db="$WINEPREFIX/drive_c/ProgramData/ZentavoHQ/zentavohq-hub.sqlite"
temp_dir="$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')"
temp_dir="$(winepath -u "$temp_dir" 2>/dev/null)"
proved "A installed silently: DisplayVersion $version_a"

agent_port="$(free_port)"
release_port="$(free_port)"
# On Qt's offscreen platform, named as prove.sh does; B, started by the installer, inherits it.
hub_env=(env WINEQT_QPA_PLATFORM=offscreen ZENTAVOHQ_ADMIN_PASSWORD="$PASSWORD"
    ZENTAVOHQ_HUB_HOST=127.0.0.1 ZENTAVOHQ_HUB_TCP_PORT="$agent_port" ZENTAVOHQ_HUB_UDP_PORT=0
    ZENTAVOHQ_RELEASE_API="http://127.0.0.1:$release_port" ZENTAVOHQ_RELEASE_REPO="$REPO"
    ZENTAVOHQ_UPDATE_PUBLIC_KEY="$public_key" ZENTAVOHQ_UPDATE_UNATTENDED=1)
# The web companion of the console running in this proof's prefix (A, later B), never another
# hub's on this machine.
find_console_web() {
    console_web_port && curl -sf -o /dev/null "http://127.0.0.1:$web_port/login" &&
        web="http://127.0.0.1:$web_port"
}
serve_release() {  # installer: lists it as v$version_b on $release_port, until stop_started
    python3 "$root/scripts/windows/release_server.py" "$REPO" "v$version_b" "$1" "$1.sig" \
        "$release_port" >"$work/release.log" 2>&1 &
    started+=($!)
    wait_for 30 grep -qx "$release_port" "$work/release.log" || fail "the release server did not start"
}
start_a() {  # log: A from the install folder, its output in the log
    "${hub_env[@]}" wine "C:\\Program Files\\ZentavoHQ Server\\ZentavoHQ-Server.exe" >"$1" 2>&1 &
    console=$!
    started+=($console)
    wait_for 60 find_console_web || fail "the console's web companion did not answer: $(cat "$1")"
}
stop_console() {
    stop_started
    wineserver -k 2>/dev/null || true
    wineserver --wait 2>/dev/null || true
}
open_sessions() { sqlite3 "$db" "SELECT id FROM sessions WHERE ended_at IS NULL"; }

# A with a simulated agent of the Linux build; a session started over the web API stays open.
start_a "$work/console-a.log"
"$sim" --host 127.0.0.1 --port "$agent_port" --pcs 1 >"$work/agent.log" 2>&1 &
agent=$!
lasting+=("$agent")
wait_for 30 grep -q '"WELCOME"' "$work/agent.log" || fail "A did not welcome the agent"
web_login "$PASSWORD" ||
    fail "the web login was refused"
wait_for 30 pc_id || fail "the agent's PC never showed in /api/state"
curl -sf -b "$work/cookies" -H 'Content-Type: application/json' \
    -d '{"action":"start","mode":"rate","minutes":60,"rate_pkr":120}' "$web/api/pc/$pc/action" \
    >/dev/null || fail "the web API did not start a session"
session="$(open_sessions)"
[ -n "$session" ] || fail "A's database holds no open session"
proved "A runs from the install folder, welcomed an agent, and holds open session $session"
stop_console

# --- refused: a tampered installer and a foreign signature -------------------------------------
# The console's output under Wine is not relied on (a crashed run left its log empty): what it
# did is read from the release server's log, its process, its temporary folder and the registry.
served() { grep -q "GET /download/$1 " "$work/release.log"; }  # file name
console_state() { kill -0 "$console" 2>/dev/null && echo "A still runs" || echo "A has ended"; }
refused() {  # installer what
    local name
    name="$(basename "$1")"
    serve_release "$1"
    start_a "$work/console-$2.log"
    wait_for 90 served "$name" ||
        fail "A read the listing but never asked for the $2 installer ($(console_state)):"             "$(cat "$work/release.log")"
    wait_for 30 served "$name.sig" || fail "A never asked for the $2 installer's signature"
    sleep 5
    [ ! -e "$temp_dir/$name" ] && [ ! -e "$temp_dir/$name.part" ] ||
        fail "the $2 installer was left in the temporary folder"
    curl -sf -o /dev/null "$web/login" || fail "A stopped serving after the $2 installer"
    kill -0 "$console" 2>/dev/null || fail "A ended after the $2 installer"
    [ "$(registry_value DisplayVersion)" = "$version_a" ] || fail "the $2 installer ran"
    proved "the $2 installer and its signature were downloaded and refused: nothing left in" \
        "%TEMP%, DisplayVersion still $version_a, A still serving $web"
    stop_console
}
refused "$tampered" tampered
refused "$foreign" foreign-signed

# --- B as released: downloaded, checked, run silently; A quits and B runs ----------------------
serve_release "$setup_b"
start_a "$work/console-update.log"
wait_for 120 served "$(basename "$setup_b").sig" ||
    fail "A never downloaded B and its signature ($(console_state)): $(cat "$work/release.log")"
wait_for 60 bash -c "! kill -0 $console 2>/dev/null" || fail "A did not quit once B's installer ran"
proved "A found v$version_b on 127.0.0.1:$release_port, downloaded and checked it, started it" \
    "silently and quit"
is_b_installed() { [ "$(registry_value DisplayVersion)" = "$version_b" ]; }
wait_for 180 is_b_installed || fail "DisplayVersion is \"$(registry_value DisplayVersion)\", not $version_b"
cmp -s "$install_dir/ZentavoHQ-Server.exe" "$work/stage-$version_b/ZentavoHQ-Server.exe" ||
    fail "the installed program is not B's"
web=""
wait_for 120 find_console_web || fail "B is not running: no web companion answers"
proved "B installed: DisplayVersion $version_b, the installed program is B's build, and it" \
    "serves $web"
web_login "$PASSWORD" ||
    fail "B refused A's admin password"
curl -sf -b "$work/cookies" "$web/api/state" -o "$work/state-b.json" || fail "B gave no state"
[ "$(open_sessions)" = "$session" ] || fail "A's open session $session is not open in B's database"
proved "B's /api/state: $(cat "$work/state-b.json")"
# The installer started B through Explorer: B took the agent back on the port A was told of in
# its environment, so that environment came through the update.
agent_back() {
    curl -sf -b "$work/cookies" "$web/api/state" -o "$work/state-b.json" &&
        python3 -c 'import json,sys; sys.exit(not json.load(open(sys.argv[1]))[0]["connected"])' \
            "$work/state-b.json"
}
wait_for 60 agent_back || fail "B did not take the agent back on A's agent port"
proved "B took the agent back on port $agent_port: the installer's restart kept A's environment"
proved "B opened A's database: session $session is still open, A's password logs in"
kill "$agent" 2>/dev/null || true
