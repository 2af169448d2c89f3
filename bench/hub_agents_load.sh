#!/usr/bin/env bash
# Load of simulated agents against the headless hub, all on loopback: the time until every PC
# has its WELCOME, the hub's CPU share and wake-ups while they heartbeat every 3 s, and its
# resident memory. One row per zone size, heartbeat mode and hub variant, each with a fresh hub
# in a fresh folder, all in one run so that the rows compare on the same machine and load.
#
#   bench/hub_agents_load.sh [build folder]
#
#   PCS       zone sizes                                   (default "250 1000 5000")
#   MODES     simulator heartbeats: "independent" (each PC on its own clock, as real agents)
#             and/or "lockstep" (every PC in the same instant)   (default both)
#   HUBS      hub variants: "epoll" (the agent sockets as the hub runs them on Linux),
#             "qt" (Qt's own sockets, as on other systems, on Qt's default glib dispatcher),
#             "qt-poll" (Qt's own sockets on Qt's poll dispatcher, QT_NO_GLIB=1),
#             "other" (the hub program at $OTHER_HUB, for example one built from an older
#             commit)                                      (default "epoll qt")
#   SAMPLE_S  seconds of heartbeats sampled per row        (default 20)
#   SIM_PCS   PCs per simulator process: a zone's PCs are split over several processes, each
#             with its range of the same PCs, so that the simulator keeps time (default 250)
set -euo pipefail

build="$(cd "${1:-build}" && pwd)"
pcs_list="${PCS:-250 1000 5000}"
modes="${MODES:-independent lockstep}"
hubs="${HUBS:-epoll qt}"
sample_s="${SAMPLE_S:-20}"
sim_pcs="${SIM_PCS:-250}"
hub_bin="$build/zentavohq-hub"
sim_bin="$build/tools/zentavohq-agent-sim"
command -v sqlite3 >/dev/null || { echo "needs the sqlite3 command" >&2; exit 1; }
for binary in "$hub_bin" "$sim_bin"; do
    [[ -x "$binary" ]] || { echo "missing $binary: build it first" >&2; exit 1; }
done

work="$(mktemp -d)"
hub_pid="" sim_pids=""
stop_processes() {
    local pid
    for pid in "$@"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}
cleanup() {
    stop_processes $sim_pids $hub_pid
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $3 seconds for a line matching $2 in file $1 and prints it.
wait_for_line() {
    local deadline=$((SECONDS + $3))
    while ((SECONDS < deadline)); do
        if grep -m1 -E "$2" "$1" 2>/dev/null; then return 0; fi
        sleep 0.05
    done
    echo "timed out waiting for \"$2\" in $1" >&2
    return 1
}

# User plus system CPU time of the processes and all their threads, in clock ticks.
cpu_ticks() {
    local pid
    for pid in "$@"; do sed 's/^.*) //' "/proc/$pid/stat"; done | awk '{ n += $12 + $13 } END { print n }'
}

# Times any thread of the process went to sleep and was woken again.
wakeups() {
    cat /proc/"$1"/task/*/status | awk '$1 == "voluntary_ctxt_switches:" { n += $2 } END { print n }'
}

memory_kb() {
    awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"
}

# The program and environment of a hub variant.
hub_command() {
    case "$1" in
    epoll) echo "ZENTAVOHQ_AGENT_SOCKETS=epoll $hub_bin" ;;
    qt) echo "ZENTAVOHQ_AGENT_SOCKETS=qt $hub_bin" ;;
    qt-poll) echo "ZENTAVOHQ_AGENT_SOCKETS=qt QT_NO_GLIB=1 $hub_bin" ;;
    other) echo "${OTHER_HUB:?set OTHER_HUB to the hub program of the variant other}" ;;
    *) echo "unknown hub variant $1" >&2; exit 1 ;;
    esac
}

# Starts $1 simulated PCs with the simulator flags $2, SIM_PCS to a process; sets welcome_s to
# the seconds until all had their WELCOME (the slowest process's figure).
start_agents() {
    local first count part=0
    sim_pids=""
    rm -f sim.*.out sim.*.err
    for ((first = 1; first <= $1; first += sim_pcs)); do
        count=$(($1 - first + 1 < sim_pcs ? $1 - first + 1 : sim_pcs))
        "$sim_bin" --host 127.0.0.1 --port "$port" --first-pc "$first" --pcs "$count" $2 \
            >"sim.$part.out" 2>"sim.$part.err" &
        sim_pids+=" $!"
        part=$((part + 1))
    done
    welcome_s=0
    local welcomed
    for ((part = part - 1; part >= 0; part--)); do
        welcomed="$(wait_for_line "sim.$part.err" 'all [0-9]+ PCs welcomed after' 120)"
        welcome_s="$(sed -E 's/.*after ([0-9.]+) s.*/\1/' <<<"$welcomed" |
            awk -v w="$welcome_s" '{ print ($1 > w ? $1 : w) }')"
    done
}

# One row: a fresh hub of variant $3, $1 PCs heartbeating in mode $2.
measure() {
    local pcs="$1" mode="$2" hub="$3" sim_flags=""
    [[ "$mode" == lockstep ]] && sim_flags="--lockstep"
    rm -rf "$work/run" && mkdir "$work/run" && cd "$work/run"
    env ZENTAVOHQ_HUB_HOST=127.0.0.1 ZENTAVOHQ_HUB_TCP_PORT=0 ZENTAVOHQ_HUB_UDP_PORT=0 \
        ZENTAVOHQ_ADMIN_PASSWORD=load-bench $(hub_command "$hub") >hub.out 2>hub.err &
    hub_pid=$!
    local serving
    serving="$(wait_for_line hub.out 'agents on 127\.0\.0\.1:[0-9]+' 10)"
    port="$(sed -E 's/.*agents on 127\.0\.0\.1:([0-9]+).*/\1/' <<<"$serving")"
    local rss_idle_kb
    rss_idle_kb="$(memory_kb "$hub_pid" VmRSS)"

    # First the PCs are new to the store; then the same PCs come back, as after a restart.
    start_agents "$pcs" "$sim_flags"
    local register_s="$welcome_s"
    stop_processes $sim_pids
    # The hub marks each PC offline with a durable write; let it finish before the PCs return.
    for _ in $(seq 600); do
        [[ "$(sqlite3 zentavohq-hub.sqlite "SELECT count(*) FROM pcs WHERE status = 'active'")" == 0 ]] &&
            break
        sleep 0.1
    done
    start_agents "$pcs" "$sim_flags"

    sleep 3 # one full heartbeat period before sampling
    local ticks_before sim_ticks_before wakes_before start_ns
    ticks_before="$(cpu_ticks "$hub_pid")"
    sim_ticks_before="$(cpu_ticks $sim_pids)"
    wakes_before="$(wakeups "$hub_pid")"
    start_ns="$(date +%s%N)"
    sleep "$sample_s"
    local ticks_after sim_ticks_after wakes_after end_ns
    ticks_after="$(cpu_ticks "$hub_pid")"
    sim_ticks_after="$(cpu_ticks $sim_pids)"
    wakes_after="$(wakeups "$hub_pid")"
    end_ns="$(date +%s%N)"
    local connected dropped rss_kb
    connected="$(cat sim.*.out | grep -c ' < {"type":"WELCOME"' || true)"
    dropped="$(cat sim.*.err | grep -c 'not connected' || true)"
    rss_kb="$(memory_kb "$hub_pid" VmRSS)"

    stop_processes $sim_pids
    sim_pids=""
    kill -TERM "$hub_pid"
    local hub_status=0
    wait "$hub_pid" || hub_status=$?
    hub_pid=""

    awk -v pcs="$pcs" -v mode="$mode" -v hub="$hub" -v hz="$(getconf CLK_TCK)" \
        -v s="$(((end_ns - start_ns) / 1000000))" -v t="$((ticks_after - ticks_before))" \
        -v st="$((sim_ticks_after - sim_ticks_before))" -v w="$((wakes_after - wakes_before))" \
        -v reg="$register_s" -v known="$welcome_s" -v ok="$connected" -v drops="$dropped" \
        -v rss="$((rss_kb / 1024))" -v idle="$((rss_idle_kb / 1024))" -v exit_status="$hub_status" \
        'BEGIN { s /= 1000;
                 printf "| %5d | %-11s | %-7s | %6.2f %% | %6.0f | %6.2f %% | %6.2f s | %6.2f s | %4d MB (%d idle) | %d welcomed, %d drops, exit %d |\n",
                        pcs, mode, hub, 100 * t / hz / s, w / s, 100 * st / hz / s, reg, known,
                        rss, idle, ok, drops, exit_status }'
    cd "$work"
}

echo "sample ${sample_s} s per row, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| PCs | heartbeats | hub | hub CPU | hub wakes/s | simulator CPU | all WELCOMEs, new PCs | known PCs | hub memory | check |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for pcs in $pcs_list; do
    for mode in $modes; do
        for hub in $hubs; do
            measure "$pcs" "$mode" "$hub"
        done
    done
done
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
