#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it the way an operator meets it:
#   - the package's name, version (from VERSION) and library dependencies, which apt resolves;
#   - its systemd unit of the hub service, and maintainer scripts that make the service's account
#     and never enable nor start the unit (checked as text here; scripts/clean_root_test.sh runs
#     them on a real Debian root);
#   - installed into a scratch root with `dpkg --root` (a real dpkg install and removal, with its
#     own package database, that leaves the machine's packages alone), run from there;
#   - the installed headless hub serves an installed simulated agent and stops on SIGTERM;
#   - the installed console, offscreen, serves the installed web pages and opens the installed
#     icon (not the source tree's, which the programs fall back to in a development run);
#   - removing the package leaves the operator's database, which lives in the data folder;
#   - the Windows installer script keeps the contract the self-update relies on (no Inno Setup
#     here, so its text is checked against the updater's configuration).
# The programs run from the scratch root against the machine's own libraries, which the
# package's dependencies name. Needs dpkg-dev (dpkg-shlibdeps), strace, curl, ss and sqlite3.
# The updater's constants come from hub/app/update_check.h, or where it is not, hub/ui/updates.h.
# Usage: scripts/package_test.sh [build-dir]   (default: build)
set -euo pipefail

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(cd "${1:-$source_dir/build}" && pwd)"
version="$(head -n 1 "$source_dir/VERSION")"
work="$(mktemp -d "${TMPDIR:-/tmp}/zentavohq-package-test.XXXXXX")"
root="$work/root"
started=()
# shellcheck source=SCRIPTDIR/lib/installed_checks.sh
source "$source_dir/scripts/lib/installed_checks.sh"

cleanup() {
    for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "package test FAILED: $*" >&2
    exit 1
}
step() { echo "== $*"; }

for tool in cpack dpkg-deb dpkg-shlibdeps strace curl ss sqlite3; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh --test installs it)"
done

step "check the installer script against the updater's configuration"
iss="$source_dir/installer/zentavohq-server.iss"
updates_header=hub/app/update_check.h
[ -f "$source_dir/$updates_header" ] || updates_header=hub/ui/updates.h
updates_value() { sed -n "s/.*constexpr const char\* $1 = \"\(.*\)\";/\1/p" "$source_dir/$updates_header"; }
appid="$(updates_value APPID)" exe_name="$(updates_value EXE_NAME)" asset="$(updates_value ASSET_MATCH)"
if [ -z "$appid" ] || [ -z "$exe_name" ] || [ -z "$asset" ]; then
    fail "$updates_header has no APPID, EXE_NAME or ASSET_MATCH"
fi
grep -qxF "AppId={$appid" "$iss" || fail "the installer's AppId is not $appid (written {$appid)"
grep -qF "\\Uninstall\\${appid}_is1'" "$iss" || fail "the installer looks for another uninstall entry"
grep -qxF "#define AppExeName \"$exe_name\"" "$iss" || fail "the installer's program file is not $exe_name"
grep -Eq "^OutputBaseFilename=.*$asset" "$iss" || fail "the installer's name does not hold $asset"
grep -qF '"..\VERSION"' "$iss" || fail "the installer does not take its version from VERSION"

step "build the package"
build_deb "$build_dir" "$version"

step "check the package's control fields"
[ "$(dpkg-deb -f "$deb" Package)" = zentavohq-server ] || fail "wrong package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6httpserver6 \
    libsqlite3-0 libssl3; do
    grep -Eq "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done
# apt must find every dependency among Debian's packages (a dry run: nothing is installed).
apt-get -s -o Debug::NoLocking=1 install "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt cannot install the package"; }
grep -q '^Inst zentavohq-server' "$work/apt.log" || { cat "$work/apt.log"; fail "apt did not plan it"; }
grep -Eq "(^|, )adduser( |,|$)" <<<"$depends" || fail "Depends lacks adduser, which postinst uses: $depends"

step "check the hub service's unit and the maintainer scripts"
dpkg-deb -x "$deb" "$work/files"
unit="$work/files/usr/lib/systemd/system/zentavohq-hub.service"
[ -f "$unit" ] || fail "the package holds no /usr/lib/systemd/system/zentavohq-hub.service"
for line in User=zentavohq Group=zentavohq StateDirectory=zentavohq \
    EnvironmentFile=-/etc/default/zentavohq-hub Restart=on-failure WantedBy=multi-user.target \
    'ExecStart=/usr/bin/zentavohq-hub --service --data-dir /var/lib/zentavohq'; do
    grep -qxF "$line" "$unit" || fail "the unit lacks $line"
done
dpkg-deb -e "$deb" "$work/control"
dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - >"$work/control.txt"
for script in postinst prerm postrm; do
    file="$work/control/$script"
    [ -f "$file" ] || fail "the package has no $script"
    grep -Eq "^-rwxr-xr-x root/root .* \./$script$" "$work/control.txt" ||
        fail "$script is not root's with mode 0755: $(grep "$script" "$work/control.txt")"
    [ "$(head -n 1 "$file")" = "#!/bin/sh" ] || fail "$script is not a /bin/sh script"
    sh -n "$file" || fail "$script is not valid sh"
    # The operator enables the service; a package that starts it would run a hub unasked.
    if grep -Eq 'systemctl[^#]* (enable|start|restart|reenable)|deb-systemd-helper +enable' "$file"; then
        fail "$script enables or starts a unit: $(grep -E 'systemctl|deb-systemd' "$file")"
    fi
    # systemctl only where systemd runs (not in a chroot, a container's build, an installer).
    unguarded="$(awk '/^[[:space:]]*#/ { next } /\[ -d \/run\/systemd\/system \]/ { guarded = 1 }
        /systemctl/ && !guarded { print }' "$file")"
    [ -z "$unguarded" ] || fail "$script calls systemctl where systemd may not run: $unguarded"
done
grep -q 'adduser --system' "$work/control/postinst" || fail "postinst makes no system user"

step "install into a scratch root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The scratch root's package database is empty, so the libraries count as missing there.
dpkg_root() { dpkg --root="$root" --force-depends --force-not-root "$@" >>"$work/dpkg.log" 2>&1; }
# dpkg runs the maintainer scripts chrooted into the root, which has no shell; run outside it
# they would make users on this machine. So the scratch root gets the package's files as they
# are and the same control fields, without the scripts; the clean root test runs those.
dpkg-deb -R "$deb" "$work/unpacked"
rm "$work/unpacked/DEBIAN/postinst" "$work/unpacked/DEBIAN/prerm" "$work/unpacked/DEBIAN/postrm"
dpkg-deb --root-owner-group -b "$work/unpacked" "$work/without-scripts.deb" >>"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; fail "dpkg-deb -b failed"; }
dpkg_root -i "$work/without-scripts.deb" || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }

installed=(
    usr/bin/ZentavoHQ-Server usr/bin/zentavohq-hub usr/bin/zentavohq-agent-sim
    usr/share/zentavohq/assets/icons/zentavohq.ico
    usr/share/zentavohq/hub/web/static/index.html usr/share/zentavohq/hub/web/static/login.html
    usr/share/applications/zentavohq-server.desktop
    usr/share/icons/hicolor/256x256/apps/zentavohq.png
    usr/lib/systemd/system/zentavohq-hub.service
)
for file in "${installed[@]}"; do
    [ -f "$root/$file" ] || fail "$file is not installed"
done
desktop="$root/usr/share/applications/zentavohq-server.desktop"
grep -qx 'Exec=ZentavoHQ-Server' "$desktop" || fail "the menu entry does not start ZentavoHQ-Server"
grep -qx 'Icon=zentavohq' "$desktop" || fail "the menu entry does not name the zentavohq icon"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
bin="$root/usr/bin"

step "--version and --help"
for program in zentavohq-hub zentavohq-agent-sim; do
    [ "$("$bin/$program" --version)" = "$program $version" ] || fail "$program --version"
    "$bin/$program" --help | grep -q '^Usage:' || fail "$program --help"
done
if "$bin/zentavohq-hub" stray-argument 2>/dev/null; then fail "zentavohq-hub took an argument"; fi

step "run the installed headless hub and a simulated agent against it"
mkdir -p "$work/headless"
(cd "$work/headless" &&
    exec env ZENTAVOHQ_HUB_HOST=127.0.0.1 ZENTAVOHQ_HUB_TCP_PORT=0 ZENTAVOHQ_HUB_UDP_PORT=0 \
        ZENTAVOHQ_ADMIN_PASSWORD=package-test "$bin/zentavohq-hub" >"$work/hub.log" 2>&1) &
hub_pid=$!
started+=("$hub_pid")
wait_for 10 grep -q 'agents on 127.0.0.1:' "$work/hub.log" || { cat "$work/hub.log"; fail "hub did not start"; }
hub_port="$(sed -n 's/.*agents on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$work/hub.log")"
"$bin/zentavohq-agent-sim" --host 127.0.0.1 --port "$hub_port" --duration 1.5 >"$work/sim.log" 2>&1 ||
    { cat "$work/sim.log"; fail "the simulator failed"; }
grep -q '"WELCOME"' "$work/sim.log" || { cat "$work/sim.log"; fail "the hub did not welcome the agent"; }
kill -TERM "$hub_pid"
wait "$hub_pid" || fail "the hub did not stop cleanly on SIGTERM"
[ -s "$work/headless/zentavohq-hub.sqlite" ] || fail "the headless hub kept no database in its folder"

step "run the installed console offscreen"
mkdir -p "$work/home"
printf '\n<!-- installed copy -->\n' >>"$root/usr/share/zentavohq/hub/web/static/login.html"
# The operator's defaults: no data folder chosen, so the console picks its own under HOME. The
# update check goes to a closed loopback port instead of the release service.
env -u PROGRAMDATA -u ZENTAVOHQ_DATA_DIR -u XDG_DATA_HOME -u LOCALAPPDATA \
    HOME="$work/home" QT_QPA_PLATFORM=offscreen ZENTAVOHQ_HUB_HOST=127.0.0.1 \
    ZENTAVOHQ_HUB_TCP_PORT=0 ZENTAVOHQ_HUB_UDP_PORT=0 ZENTAVOHQ_ADMIN_PASSWORD=package-test \
    ZENTAVOHQ_RELEASE_API=http://127.0.0.1:9 \
    strace -f -qq -e trace=openat -o "$work/console.strace" "$bin/ZentavoHQ-Server" \
    >"$work/console.log" 2>&1 &
tracer_pid=$!
started+=("$tracer_pid")
wait_for_console "$tracer_pid"

check_console_serves "$root/usr/share/zentavohq/hub/web/static"
check_console_opened "$root/usr/share/zentavohq/assets/icons/zentavohq.ico"

kill -TERM "$console_pid"
wait "$tracer_pid" || true
database="$(find "$work/home" -name zentavohq-hub.sqlite)"
[ -n "$database" ] || fail "the console created no database under the operator's home"
[ -z "$(find "$root" -name '*.sqlite*')" ] || fail "a database lies in the install folder"

step "remove the package"
dpkg_root -r zentavohq-server || { cat "$work/dpkg.log"; fail "dpkg -r failed"; }
for file in "${installed[@]}"; do
    [ ! -e "$root/$file" ] || fail "$file is still there after removal"
done
[ ! -e "$root/usr/share/zentavohq" ] || fail "usr/share/zentavohq is still there after removal"
settings="$(sqlite3 "$database" 'SELECT count(*) FROM settings')" ||
    fail "the operator's database is unreadable after removal"
[ "$settings" -gt 0 ] || fail "the operator's database lost its settings"
echo "package test passed: $(basename "$deb")"
