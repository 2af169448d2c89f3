# shellcheck shell=bash disable=SC2154,SC2317
# ($root, $work and $started come from the sourcing script; use_chroot and use_systemd define
# the functions the checks call later.)
# The hub service on the clean root, run the way its installed systemd unit runs it, through the
# web companion as an operator's phone uses it. Sourced by scripts/clean_root_test.sh, which
# gives `fail`, `step`, `wait_for`, `free_port`, `in_root` and the array `started`.
#
# Two ways to run it, chosen by `use_systemd` or `use_chroot`:
#   systemd  the root booted with systemd-nspawn; the unit is started and stopped by systemctl;
#   chroot   the unit's User, Group, EnvironmentFile and ExecStart, read from the installed unit
#            file, run in a chroot with the environment systemd gives a service.
# Either way the checks are the same: a change to the unit is what is tested.

unit_path=/usr/lib/systemd/system/zentavohq-hub.service

# unit_value KEY: the last KEY= of the installed unit (a later assignment wins, as in systemd).
unit_value() { sed -n "s/^$1=//p" "$root$unit_path" | tail -n 1; }

read_unit() {
    [ -f "$root$unit_path" ] || fail "$unit_path is not installed"
    service_user="$(unit_value User)" service_group="$(unit_value Group)"
    read -ra service_command <<<"$(unit_value ExecStart)"
    service_data_dir=""
    local i
    for ((i = 1; i < ${#service_command[@]}; i++)); do
        [ "${service_command[i - 1]}" != --data-dir ] || service_data_dir="${service_command[i]}"
    done
    env_file="$(unit_value EnvironmentFile)"
    env_file="${env_file#-}"
    [ -n "$service_user" ] && [ -n "$service_group" ] && [ ${#service_command[@]} -gt 0 ] &&
        [ -n "$env_file" ] && [ -n "$service_data_dir" ] ||
        fail "the unit lacks User, Group, ExecStart with --data-dir, or EnvironmentFile"
}

# json_value FILE PATH: a member of the JSON answer in FILE (sqlite3's JSON functions).
json_value() { sqlite3 :memory: "SELECT json_extract(readfile('$1'), '$2')"; }

# tile_value PC-ID MEMBER: a member of the PC's tile in the last /api/state answer.
tile_value() {
    sqlite3 :memory: "SELECT json_extract(value, '\$.$2') FROM json_each(readfile('$work/api.json'))
        WHERE json_extract(value, '\$.pc_id') = $1"
}

# api METHOD PATH [JSON]: one call of the web companion with the login cookie; the answer goes
# to $work/api.json, and anything but 200 fails the test.
api() {
    local status
    status="$(curl -s -o "$work/api.json" -w '%{http_code}' -b "$work/cookies" -c "$work/cookies" \
        -X "$1" ${3:+-H 'Content-Type: application/json' --data "$3"} "${web_url%/}$2")" || true
    [ "$status" = 200 ] || fail "$1 $2 answered $status: $(cat "$work/api.json" 2>/dev/null)"
}

# The variables Debian's systemd gives the unit's process (HOME unless it is /, SHELL unless it
# is nologin or false), then those of its EnvironmentFile.
service_environment() {
    local account home shell
    account="$(in_box getent passwd "$service_user")" || fail "no user $service_user in the root"
    home="$(cut -d: -f6 <<<"$account")" shell="$(cut -d: -f7 <<<"$account")"
    printf '%s\n' PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        "USER=$service_user" "LOGNAME=$service_user"
    [ "$home" = / ] || echo "HOME=$home"
    case "$shell" in */nologin | */false) ;; *) echo "SHELL=$shell" ;; esac
    grep -Ev '^[[:space:]]*(#|$)' "$root$env_file" || true
}

# --- the chroot way -----------------------------------------------------------------------------

use_chroot() {
    in_box() { in_root "$@"; }
    service_ids="$(in_root id -u "$service_user"):$(in_root getent group "$service_group" | cut -d: -f3)"
    # As the unit's user, from /: chroot execs env, which execs the program, so $! is the program.
    start_service() {
        chroot --userspec="$service_ids" "$root" /usr/bin/env -i "${service_env[@]}" \
            "${service_command[@]}" >"$service_log" 2>"$service_log.err" &
        service_pid=$!
        started+=("$service_pid")
    }
    service_output() { cat "$service_log" "$service_log.err"; }
    service_running() { kill -0 "$service_pid" 2>/dev/null; }
    stop_service() {
        kill -TERM "$service_pid"
        wait "$service_pid" || fail "the service exited with status $? on SIGTERM: $(service_output)"
    }
    second_copy() {
        chroot --userspec="$service_ids" "$root" /usr/bin/env -i "${service_env[@]}" "${service_command[@]}"
    }
    start_sim() {
        "${as_operator[@]}" / zentavohq-agent-sim --host 127.0.0.1 --port "$1" >"$work/sim.log" 2>&1 &
        sim_pid=$!
        started+=("$sim_pid")
    }
    stop_sim() { kill -TERM "$sim_pid"; wait "$sim_pid" || true; }
}

# --- the systemd way ----------------------------------------------------------------------------

# boot_root: boots the root, systemd installed in it, in a container that shares this
# machine's network; sets $container_pid (its systemd) or fails with $boot_refusal.
boot_root() {
    boot_refusal=""
    unmount_root
    # No machine registration and no scope of its own: both need a system bus, which a machine
    # whose PID 1 is not systemd lacks.
    systemd-nspawn --boot --directory="$root" --machine="$(basename "$work" | tr -c 'a-zA-Z0-9\n' -)" \
        --register=no --keep-unit --console=pipe </dev/null >"$work/nspawn.log" 2>&1 &
    nspawn_pid=$!
    started+=("$nspawn_pid")
    local state=""
    container_pid=""
    for _ in $(seq 300); do
        kill -0 "$nspawn_pid" 2>/dev/null || break
        container_pid="$(pgrep -P "$nspawn_pid" | head -n 1 || true)"
        if [ -n "$container_pid" ]; then
            state="$(in_container systemctl is-system-running 2>/dev/null || true)"
            # A killed nspawn leaves its container running: killing the container's init first
            # ends everything in it.
            case "$state" in running | degraded) started=("$container_pid" "${started[@]}") && return 0 ;; esac
        fi
        sleep 0.1
    done
    boot_refusal="$(tr -d '\r' <"$work/nspawn.log" | grep -v '^$' | tail -n 3 | paste -sd'|')"
    [ -n "$boot_refusal" ] || boot_refusal="no boot within 30 s (system state: ${state:-none})"
    [ -z "$container_pid" ] || kill -KILL "$container_pid" 2>/dev/null || true
    kill -KILL "$nspawn_pid" 2>/dev/null || true
    wait "$nspawn_pid" 2>/dev/null || true
    return 1
}

in_container() {
    nsenter --target "$container_pid" --all /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        LC_ALL=C.UTF-8 "$@"
}

poweroff_root() {
    # What `systemctl poweroff` does, without first asking logind over a bus the root lacks.
    in_container systemctl start --no-block --job-mode=replace-irreversibly poweroff.target || true
    wait_for 30 eval '! kill -0 "$nspawn_pid" 2>/dev/null' || fail "the container did not power off"
}

use_systemd() {
    in_box() { in_container "$@"; }
    start_service() {
        in_container systemctl start zentavohq-hub.service || fail "systemctl start failed"
        service_run="$(in_container systemctl show -P InvocationID zentavohq-hub.service)"
    }
    service_output() { in_container journalctl -q -o cat "_SYSTEMD_INVOCATION_ID=$service_run"; }
    service_running() { [ "$(in_container systemctl show -P InvocationID zentavohq-hub.service)" = "$service_run" ]; }
    stop_service() {
        in_container systemctl stop zentavohq-hub.service || fail "systemctl stop failed"
        local result
        result="$(in_container systemctl show -P Result zentavohq-hub.service)"
        result+=" $(in_container systemctl show -P ExecMainStatus zentavohq-hub.service)"
        [ "$result" = "success 0" ] || fail "the service stopped with $result: $(service_output)"
    }
    # An operator's copy from a shell, as the unit's user with the unit's settings.
    second_copy() {
        in_container setpriv --reuid="$service_user" --regid="$service_group" --init-groups \
            env -i "${service_env[@]}" "${service_command[@]}"
    }
    start_sim() {
        in_container systemd-run --quiet --uid=zentavo --unit=zentavohq-test-sim \
            /usr/bin/zentavohq-agent-sim --host 127.0.0.1 --port "$1" || fail "the simulator did not start"
    }
    stop_sim() { in_container systemctl stop zentavohq-test-sim.service || true; }
}

# --- the checks ---------------------------------------------------------------------------------

# run_service NAME: starts the service, waits for its web companion and reads its address and,
# when it printed one, the first start's password into $web_url and $web_password.
run_service() {
    service_log="$work/service-$1.log"
    start_service
    web_url=""
    printed_web_url() {
        web_url="$(service_output | sed -n 's|^Web companion at \(http://[^ ]*\) (open it on a phone on this network)$|\1|p')"
        [ -n "$web_url" ] || ! service_running
    }
    wait_for 20 printed_web_url && [ -n "$web_url" ] ||
        fail "the service printed no web address: $(sleep 1 && service_output)"
    # The loop, and with it the answers, begins after the last start line.
    wait_for 10 curl -sf -o /dev/null "${web_url}login" || fail "$web_url does not answer"
    service_output >"$service_log.all"
    grep -qxF "ZentavoHQ hub service $version: data in $service_data_dir" "$service_log.all" ||
        fail "the first line does not name the version and the data folder: $(cat "$service_log.all")"
    grep -qxF "Agents on 127.0.0.1:$service_tcp_port, discovery on UDP port $service_udp_port" \
        "$service_log.all" || fail "the service is not on its ports: $(cat "$service_log.all")"
    web_password="$(sed -n 's/^Web login (shown only this once): user admin, password \(.*\)$/\1/p' \
        "$service_log.all")"
}

# timed_stop: stops the service, which must exit 0 within 2 s.
timed_stop() {
    local begin_ns end_ns
    begin_ns=$(date +%s%N)
    stop_service
    end_ns=$(date +%s%N)
    stop_ms=$(((end_ns - begin_ns) / 1000000))
    echo "the service stopped in $stop_ms ms, status 0"
    [ "$stop_ms" -le 2000 ] || fail "the service took $stop_ms ms to stop"
    service_output | grep -q ' stopped$' || fail "the service did not log that it stopped"
}

login() {
    api POST /api/login "{\"user\":\"admin\",\"password\":\"$1\"}"
}

# A connected PC's id from /api/state.
connected_pc() {
    api GET /api/state
    pc_id="$(sqlite3 :memory: "SELECT json_extract(value, '\$.pc_id') FROM json_each(readfile('$work/api.json'))
        WHERE json_extract(value, '\$.connected') LIMIT 1")"
    [ -n "$pc_id" ]
}

running_cost() {
    api GET /api/state
    cost="$(tile_value "$pc_id" cost_pkr)"
    [ "${cost:-0}" -gt 0 ]
}

check_service() {
    service_tcp_port="$(free_port t)" service_udp_port="$(free_port u)"
    # The test's settings, where the unit reads its own. The update check goes to a closed
    # loopback port instead of the release service.
    mkdir -p "$(dirname "$root$env_file")"
    printf '%s\n' "# written by the clean root test" ZENTAVOHQ_HUB_HOST=127.0.0.1 \
        "ZENTAVOHQ_HUB_TCP_PORT=$service_tcp_port" "ZENTAVOHQ_HUB_UDP_PORT=$service_udp_port" \
        ZENTAVOHQ_RELEASE_API=http://127.0.0.1:9 >"$root$env_file"
    readarray -t service_env < <(service_environment)
    local data_dir="$service_data_dir" database

    run_service first
    [ -n "$web_password" ] || fail "the first start printed no web password: $(cat "$service_log.all")"
    case "$web_url" in http://127.0.0.1:*/) ;; *) fail "the web address $web_url is not on 127.0.0.1" ;; esac
    curl -sf "${web_url}login" -o "$work/service-login.html" || fail "GET ${web_url}login failed"
    cmp -s "$work/service-login.html" "$root/usr/share/zentavohq/hub/web/static/login.html" ||
        fail "GET ${web_url}login did not serve the installed login.html"

    start_sim "$service_tcp_port"
    login "$web_password"
    wait_for 10 connected_pc || fail "no simulated PC joined the service: $(cat "$work/api.json")"
    api POST "/api/pc/$pc_id/action" '{"action":"start","minutes":60,"rate_pkr":36000}'
    wait_for 10 running_cost || fail "PC $pc_id shows no running cost: $(cat "$work/api.json")"
    started_at="$(tile_value "$pc_id" started_at)"
    echo "PC $pc_id in session since $started_at, Rs $cost so far"

    local refusal status=0
    refusal="$(second_copy 2>&1 >/dev/null)" || status=$?
    [ "$status" = 1 ] || fail "a second copy on $data_dir exited with $status: $refusal"
    [ "$refusal" = "zentavohq-hub: ZentavoHQ Server is already running on the data folder $data_dir" ] ||
        fail "a second copy said: $refusal"
    api GET /api/state # the first keeps serving

    timed_stop
    run_service again
    [ -z "$web_password" ] || fail "the second start printed the web password again"
    login "$(sed -n 's/^Web login (shown only this once): user admin, password \(.*\)$/\1/p' \
        "$work/service-first.log.all")"
    api GET /api/state
    [ "$(tile_value "$pc_id" started_at)" = "$started_at" ] ||
        fail "after the restart PC $pc_id's session is not the one started at $started_at: $(cat "$work/api.json")"
    api POST "/api/pc/$pc_id/action" '{"action":"end"}'
    local amount
    amount="$(json_value "$work/api.json" '$.amount_pkr')"
    [ "${amount:-0}" -gt 0 ] || fail "ending the session billed nothing: $(cat "$work/api.json")"
    timed_stop
    stop_sim

    database="$root$data_dir/zentavohq-hub.sqlite"
    [ "$(sqlite3 "$database" "SELECT ended_at IS NOT NULL, amount_pkr, CAST(started_at AS INTEGER)
        FROM sessions WHERE pc_id = $pc_id")" = "1|$amount|$started_at" ] ||
        fail "the stored session is not ended with Rs $amount: $(sqlite3 "$database" 'SELECT * FROM sessions')"
    echo "the session ended with Rs $amount, stored in ${database#"$root"}"
}
