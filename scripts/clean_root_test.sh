#!/usr/bin/env bash
# Installs the Debian package on a clean Debian 12 (bookworm) root the way an operator does, and
# checks that the installed copy works there:
#   - `apt-get install ./zentavohq-server_<version>_<arch>.deb` (without recommended packages, so
#     the declared dependencies alone must be enough) pulls in Qt and every library the programs
#     and the Qt plugins they load need;
#   - the installed headless hub prints its version, runs on loopback at the ports given to it,
#     welcomes the installed simulated agent and stops with status 0 on SIGTERM;
#   - the installed console, offscreen, serves the installed web pages and opens the installed icon;
#   - the package's systemd unit is installed and disabled, its postinst made the account and the
#     data folder, and the unit passes `systemd-analyze verify`;
#   - the hub service, run as the installed unit says (scripts/lib/service_checks.sh): under
#     systemd, the root booted with systemd-nspawn, or where that is refused, as the unit's user
#     with the unit's command and environment in a chroot; a phone's web calls start, bill and
#     end a session across a restart, a second copy is refused, SIGTERM stops it within 2 s;
#   - `apt-get remove` (under systemd: stopping the running service first) and then a purge take
#     the programs away and leave the operator's databases, the service's included, and its
#     account.
# The root is a minimal debootstrap of bookworm from the Debian mirror this machine's apt uses. It
# is made once into a cache folder and copied for each run, so a run always starts from the clean
# root; the packages apt downloads are kept beside it, so a rerun downloads nothing. The programs
# run inside the chroot as an unprivileged operator (user zentavo); the checks (curl, ss, strace,
# sqlite3) run from this machine, which shares the chroot's loopback and processes.
# Needs root, debootstrap, cpack, dpkg-dev, strace, curl, ss, sqlite3 and systemd-analyze, and
# systemd-nspawn (package systemd-container) for the run under systemd; exits 77 (skipped) when
# not run as root or without debootstrap.
# Usage: scripts/clean_root_test.sh [build-dir]   (default: build)
#   ZENTAVO_CLEAN_ROOT_CACHE    cache folder (default: $XDG_CACHE_HOME/zentavohq/clean-root, or
#                               ~/.cache/zentavohq/clean-root); remove it to debootstrap anew.
#   ZENTAVO_CLEAN_ROOT_SYSTEMD  "no" runs the service the chroot way even where nspawn boots.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    echo "clean root test skipped: debootstrap and chroot need root"
    exit 77
fi

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(cd "${1:-$source_dir/build}" && pwd)"
version="$(head -n 1 "$source_dir/VERSION")"
arch="$(dpkg --print-architecture)"
cache="${ZENTAVO_CLEAN_ROOT_CACHE:-${XDG_CACHE_HOME:-${HOME:-$build_dir}/.cache}/zentavohq/clean-root}"
pristine="$cache/bookworm-minbase-$arch"
archives="$cache/apt-archives"
work="$(mktemp -d "${TMPDIR:-/tmp}/zentavohq-clean-root.XXXXXX")"
root="$work/root"
mounted=()
started=()
begin=$SECONDS
# shellcheck source=SCRIPTDIR/lib/installed_checks.sh
source "$source_dir/scripts/lib/installed_checks.sh"
# shellcheck source=SCRIPTDIR/lib/service_checks.sh
source "$source_dir/scripts/lib/service_checks.sh"

fail() {
    echo "clean root test FAILED: $*" >&2
    exit 1
}
step() { echo "== $* ($((SECONDS - begin)) s)"; }

unmount_root() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
    done
    mounted=()
}

cleanup() {
    for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    # A killed container's mounts go with its mount namespace; give it a moment to end.
    [ -z "${nspawn_pid:-}" ] || wait_for 10 eval '! kill -0 "$nspawn_pid" 2>/dev/null' || true
    unmount_root
    # Never delete through a mount that is still there: /dev would be the machine's own.
    if findmnt -rn -o TARGET | grep -qF "$work/"; then
        echo "clean root test: $work still has mounts; left in place" >&2
    else
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT

mount_in_root() { # mount_in_root TARGET MOUNT-ARGS...
    local target="$root/$1"
    shift
    mkdir -p "$target"
    mount "$@" "$target"
    mounted+=("$target")
}

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }

# Prints "URI SUITE" for every bookworm suite of this machine's apt sources, one-line and deb822.
bookworm_sources() {
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } print $i, $(i + 1) }' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk 'BEGIN { RS = ""; FS = "\n" }
            {
                types = uris = suites = ""; enabled = "yes"
                for (j = 1; j <= NF; j++) {
                    if ($j ~ /^[ \t]*#/ || $j !~ /:/) continue
                    key = tolower(substr($j, 1, index($j, ":") - 1)); value = substr($j, index($j, ":") + 1)
                    if (key == "types") types = value
                    else if (key == "uris") uris = value
                    else if (key == "suites") suites = value
                    else if (key == "enabled") enabled = tolower(value)
                }
                if (types !~ /(^|[ \t])deb([ \t]|$)/ || enabled ~ /no/) next
                nu = split(uris, u, /[ \t]+/); ns = split(suites, s, /[ \t]+/)
                for (a = 1; a <= nu; a++) for (b = 1; b <= ns; b++) if (u[a] != "" && s[b] != "") print u[a], s[b]
            }' "$file"
    done
}

# A TCP or UDP port ($1 = t or u) that nothing on this machine listens on, below the ephemeral
# range, where the outgoing connections of whatever else runs here would take it meanwhile.
free_port() {
    local port lowest
    read -r lowest _ </proc/sys/net/ipv4/ip_local_port_range
    [ "$lowest" -gt 12000 ] || lowest=60000
    while :; do
        port=$((10000 + RANDOM % (lowest - 10000)))
        ss -Hlan"$1" "sport = :$port" | grep -q . || { echo "$port"; return; }
    done
}

command -v debootstrap >/dev/null || {
    echo "clean root test skipped: debootstrap is missing (apt-get install debootstrap)"
    exit 77
}
for tool in chroot flock cpack dpkg-architecture dpkg-deb dpkg-shlibdeps strace curl ss sqlite3 findmnt \
    systemd-analyze; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done

sources="$(bookworm_sources | awk '$2 ~ /^bookworm(-updates|-security)?$/' | sort -u)"
mirror="$(awk '$2 == "bookworm" { print $1; exit }' <<<"$sources")"
[ -n "$mirror" ] || fail "this machine's apt sources name no bookworm mirror"

# One run at a time per cache: runs share the clean root and apt's downloaded packages.
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9

if [ ! -d "$pristine" ]; then
    step "debootstrap a minimal bookworm root into $pristine"
    rm -rf --one-file-system "$pristine.partial"
    debootstrap --variant=minbase --arch="$arch" bookworm "$pristine.partial" "$mirror" \
        >"$cache/debootstrap.log" 2>&1 || { tail -n 30 "$cache/debootstrap.log"; fail "debootstrap failed"; }
    mv "$pristine.partial" "$pristine"
    echo "debootstrap took $((SECONDS - begin)) s"
fi

step "build the package"
build_deb "$build_dir" "$version"

step "copy the clean root and point its apt at this machine's mirror"
cp -a "$pristine" "$root"
awk '{ print "deb", $1, $2, "main" }' <<<"$sources" >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
mkdir -p "$archives/partial"
mount_in_root proc -t proc proc
mount_in_root dev --bind /dev
mount_in_root dev/pts --bind /dev/pts
mount_in_root var/cache/apt/archives --bind "$archives"
in_root useradd --create-home --shell /bin/sh zentavo
operator_ids="$(in_root id -u zentavo):$(in_root id -g zentavo)"
# as_operator FOLDER [NAME=VALUE...] PROGRAM [ARGS...]: runs a program in the root as the
# operator, from FOLDER. An array, not a function, so that `&` starts the program itself and $!
# is its process.
as_operator=(chroot --userspec="$operator_ids" "$root" /usr/bin/env -i PATH=/usr/bin:/bin
    LC_ALL=C.UTF-8 HOME=/home/zentavo /bin/sh -c 'cd "$1" && shift && exec env "$@"' sh)

step "apt-get install ./$(basename "$deb")"
in_root apt-get -q update >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update failed"; }
in_root dpkg-query -W -f '${Package}\n' | sort >"$work/before.txt"
install_begin=$SECONDS
in_root DEBIAN_FRONTEND=noninteractive apt-get -q -y --no-install-recommends \
    install "./tmp/$(basename "$deb")" >>"$work/apt.log" 2>&1 ||
    { tail -n 40 "$work/apt.log"; fail "apt-get install failed"; }
install_seconds=$((SECONDS - install_begin))
in_root dpkg-query -W -f '${Package}\n' | sort >"$work/after.txt"
pulled="$(comm -13 "$work/before.txt" "$work/after.txt" | grep -vx zentavohq-server || true)"
echo "apt pulled in $(wc -l <<<"$pulled") packages in $install_seconds s:"
paste -sd' ' <<<"$pulled" | fold -s -w 96 | sed 's/^/  /'
[ "$(in_root dpkg-query -W -f '${db:Status-Abbrev}' zentavohq-server)" = "ii " ] ||
    fail "zentavohq-server is not installed in the root"
in_root apt-get -q check >>"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; fail "apt-get check"; }

step "the unit is installed and disabled, the service's account and data folder are there"
read_unit
[ -z "$(find "$root/etc/systemd" -name zentavohq-hub.service 2>/dev/null)" ] ||
    fail "the package enabled the unit: $(find "$root/etc/systemd" -name zentavohq-hub.service)"
account="$(in_root getent passwd zentavohq)" || fail "postinst made no user zentavohq"
[ "$(cut -d: -f6 <<<"$account")" = /var/lib/zentavohq ] || fail "zentavohq's home is not /var/lib/zentavohq: $account"
[ "$(cut -d: -f3 <<<"$account")" -lt 1000 ] || fail "zentavohq is not a system user: $account"
in_root getent group zentavohq >/dev/null || fail "postinst made no group zentavohq"
[ "$(in_root stat -c '%U:%G %a' /var/lib/zentavohq)" = "zentavohq:zentavohq 750" ] ||
    fail "/var/lib/zentavohq is $(in_root stat -c '%U:%G %a' /var/lib/zentavohq), not zentavohq:zentavohq 750"
[ "$service_user:$service_group" = zentavohq:zentavohq ] || fail "the unit runs as $service_user:$service_group"
# An upgrade runs postinst again: it keeps the account and the folder, whatever mode the
# operator gave it since.
in_root chmod 0700 /var/lib/zentavohq
in_root dpkg -i "/tmp/$(basename "$deb")" >>"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; fail "reinstalling failed"; }
[ "$(in_root getent passwd zentavohq)" = "$account" ] || fail "reinstalling changed the user: $(in_root getent passwd zentavohq)"
[ "$(in_root stat -c '%U:%G %a' /var/lib/zentavohq)" = "zentavohq:zentavohq 700" ] ||
    fail "reinstalling changed /var/lib/zentavohq to $(in_root stat -c '%U:%G %a' /var/lib/zentavohq)"
in_root chmod 0750 /var/lib/zentavohq
[ "$service_data_dir" = /var/lib/zentavohq ] && [ "$(unit_value StateDirectory)" = zentavohq ] ||
    fail "the unit keeps its data in $service_data_dir (StateDirectory=$(unit_value StateDirectory))"

step "every library of the programs and of the Qt plugins they load is there"
plugins="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/qt6/plugins"
for binary in /usr/bin/ZentavoHQ-Server /usr/bin/zentavohq-hub /usr/bin/zentavohq-agent-sim \
    "$plugins/platforms/libqoffscreen.so" "$plugins/platforms/libqxcb.so" \
    "$plugins/imageformats/libqico.so" "$plugins/tls/libqopensslbackend.so"; do
    [ -e "$root/$binary" ] || fail "$binary is not in the root"
    missing="$(in_root ldd "$binary" | grep 'not found' || true)"
    [ -z "$missing" ] || fail "$binary lacks libraries: $missing"
done

step "run the installed headless hub"
[ "$("${as_operator[@]}" / zentavohq-hub --version)" = "zentavohq-hub $version" ] || fail "zentavohq-hub --version"
"${as_operator[@]}" / zentavohq-hub --help | grep -q '^Usage:' || fail "zentavohq-hub --help"
in_root install -d -o zentavo -g zentavo /srv/zentavohq
tcp_port="$(free_port t)" udp_port="$(free_port u)"
"${as_operator[@]}" /srv/zentavohq ZENTAVOHQ_HUB_HOST=127.0.0.1 ZENTAVOHQ_HUB_TCP_PORT="$tcp_port" \
    ZENTAVOHQ_HUB_UDP_PORT="$udp_port" ZENTAVOHQ_ADMIN_PASSWORD=clean-root-test zentavohq-hub \
    >"$work/hub.log" 2>&1 &
hub_pid=$!
started+=("$hub_pid")
wait_for 10 grep -q "agents on 127.0.0.1:$tcp_port, discovery on UDP port $udp_port" "$work/hub.log" ||
    { cat "$work/hub.log"; fail "the hub did not start on ports $tcp_port and $udp_port"; }
"${as_operator[@]}" / zentavohq-agent-sim --host 127.0.0.1 --port "$tcp_port" --duration 1.5 \
    >"$work/sim.log" 2>&1 || { cat "$work/sim.log"; fail "the simulator failed"; }
grep -q '"WELCOME"' "$work/sim.log" || { cat "$work/sim.log"; fail "the hub did not welcome the agent"; }
kill -TERM "$hub_pid"
wait "$hub_pid" || { cat "$work/hub.log"; fail "the hub did not exit 0 on SIGTERM"; }
hub_database="$root/srv/zentavohq/zentavohq-hub.sqlite"
[ -s "$hub_database" ] || fail "the headless hub kept no database in its working folder"

step "run the installed console offscreen"
# The update check goes to a closed loopback port instead of the release service.
strace -f -qq -e trace=openat -o "$work/console.strace" \
    chroot --userspec="$operator_ids" "$root" /usr/bin/env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 \
    HOME=/home/zentavo QT_QPA_PLATFORM=offscreen ZENTAVOHQ_HUB_HOST=127.0.0.1 \
    ZENTAVOHQ_HUB_TCP_PORT=0 ZENTAVOHQ_HUB_UDP_PORT=0 ZENTAVOHQ_ADMIN_PASSWORD=clean-root-test \
    ZENTAVOHQ_RELEASE_API=http://127.0.0.1:9 /usr/bin/ZentavoHQ-Server >"$work/console.log" 2>&1 &
tracer_pid=$!
started+=("$tracer_pid")
wait_for_console "$tracer_pid"
check_console_serves "$root/usr/share/zentavohq/hub/web/static"
check_console_opened /usr/share/zentavohq/assets/icons/zentavohq.ico
kill -TERM "$console_pid"
wait "$tracer_pid" || true
console_database="$(find "$root/home/zentavo" -name zentavohq-hub.sqlite)"
[ -n "$console_database" ] || fail "the console created no database under the operator's home"

step "install systemd in the root and check the unit with systemd-analyze verify"
installed="$(in_root dpkg-query -L zentavohq-server | grep -v '^/\.$')"
systemd_way=""
if [ "${ZENTAVO_CLEAN_ROOT_SYSTEMD:-}" = no ]; then
    why="ZENTAVO_CLEAN_ROOT_SYSTEMD=no"
elif ! command -v systemd-nspawn >/dev/null; then
    why="systemd-nspawn is missing (package systemd-container)"
else
    systemd_way=try
fi
in_root DEBIAN_FRONTEND=noninteractive apt-get -q -y --no-install-recommends install systemd \
    >>"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; fail "apt-get install systemd failed"; }
# With the root's own targets, so that only the unit's own faults are reported; any line fails.
verified="$(systemd-analyze verify --man=no --root="$root" "$unit_path" 2>&1)" ||
    fail "systemd-analyze verify: $verified"
[ -z "$verified" ] || fail "systemd-analyze verify: $verified"

if [ -n "$systemd_way" ]; then
    step "boot the root with systemd-nspawn"
    if boot_root; then
        systemd_way=yes
        [ "$(in_container systemctl is-enabled zentavohq-hub.service || true)" = disabled ] ||
            fail "the unit is not disabled after boot"
        [ "$(in_container systemctl is-active zentavohq-hub.service || true)" = inactive ] ||
            fail "the unit runs though no one started it"
    else
        systemd_way=""
        why="systemd-nspawn did not boot the root: $boot_refusal"
    fi
fi
if [ -n "$systemd_way" ]; then
    echo "the service runs under systemd: the root booted with systemd-nspawn"
    use_systemd
else
    echo "the service runs the unit's command as its user in a chroot, not under systemd: $why"
    use_chroot
fi

step "run the hub service as its unit runs it"
check_service

step "apt-get remove zentavohq-server, then purge it"
if [ -n "$systemd_way" ]; then
    # The running service is stopped by prerm, and systemd forgets the unit.
    in_container systemctl start zentavohq-hub.service || fail "systemctl start failed"
    in_container DEBIAN_FRONTEND=noninteractive apt-get -q -y remove zentavohq-server >>"$work/apt.log" 2>&1 ||
        { tail -n 20 "$work/apt.log"; fail "apt-get remove failed"; }
    [ "$(in_container systemctl is-active zentavohq-hub.service || true)" = inactive ] ||
        fail "the service still runs after removal"
    [ "$(in_container systemctl show -P LoadState zentavohq-hub.service)" = not-found ] ||
        fail "systemd still knows the unit after removal"
    in_container dpkg --purge zentavohq-server >>"$work/apt.log" 2>&1 || fail "dpkg --purge failed"
    poweroff_root
else
    in_root DEBIAN_FRONTEND=noninteractive apt-get -q -y remove zentavohq-server >>"$work/apt.log" 2>&1 ||
        { tail -n 20 "$work/apt.log"; fail "apt-get remove failed"; }
    in_root dpkg --purge zentavohq-server >>"$work/apt.log" 2>&1 || fail "dpkg --purge failed"
fi
# What follows holds after the purge too: the package's files are gone, the zone's data is not.
purged="$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${db:Status-Abbrev}' zentavohq-server 2>/dev/null || true)"
case "$purged" in "" | un* | pn*) ;; *) fail "zentavohq-server is not purged: $purged" ;; esac
while read -r path; do
    [ -d "$root/$path" ] || [ ! -e "$root/$path" ] || fail "$path is still there after removal"
done <<<"$installed"
[ ! -e "$root/usr/share/zentavohq" ] || fail "/usr/share/zentavohq is still there after removal"
grep -q '^zentavohq:' "$root/etc/passwd" || fail "removal took the service's user away"
service_database="$root/var/lib/zentavohq/zentavohq-hub.sqlite"
[ "$(sqlite3 "$service_database" 'SELECT count(*) FROM sessions WHERE amount_pkr > 0')" -gt 0 ] ||
    fail "the service's database lost its session after removal"
for database in "$console_database" "$hub_database" "$service_database"; do
    settings="$(sqlite3 "$database" 'SELECT count(*) FROM settings')" ||
        fail "${database#"$root"} is unreadable after removal"
    [ "$settings" -gt 0 ] || fail "${database#"$root"} lost its settings"
done
echo "clean root test passed: $(basename "$deb") on bookworm, $((SECONDS - begin)) s"
