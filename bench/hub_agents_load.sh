#!/usr/bin/env bash
# Load of simulated agents against the headless hub, all on loopback: the time until every PC
# has its WELCOME, the hub's CPU share while they heartbeat every 3 s, and its resident memory.
#
#   bench/hub_agents_load.sh [build folder]      (defaults: build, PCS=1000, SAMPLE_S=30)
set -euo pipefail

build="$(cd "${1:-build}" && pwd)"
pcs="${PCS:-1000}"
sample_s="${SAMPLE_S:-30}"
hub_bin="$build/zentavohq-hub"
sim_bin="$build/tools/zentavohq-agent-sim"
command -v sqlite3 >/dev/null || { echo "needs the sqlite3 command" >&2; exit 1; }
for binary in "$hub_bin" "$sim_bin"; do
    [[ -x "$binary" ]] || { echo "missing $binary: build it first" >&2; exit 1; }
done

work="$(mktemp -d)"
hub_pid="" sim_pid=""
cleanup() {
    [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null || true
    [[ -n "$hub_pid" ]] && kill "$hub_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $3 seconds for a line matching $2 in file $1 and prints it.
wait_for_line() {
    local deadline=$((SECONDS + $3))
    while ((SECONDS < deadline)); do
        if grep -m1 -E "$2" "$1"; then return 0; fi
        sleep 0.05
    done
    echo "timed out waiting for \"$2\" in $1" >&2
    return 1
}

# User plus system CPU time of a process, in clock ticks.
cpu_ticks() {
    sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

memory_kb() {
    awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"
}

cd "$work"
ZENTAVOHQ_HUB_HOST=127.0.0.1 ZENTAVOHQ_HUB_TCP_PORT=0 ZENTAVOHQ_HUB_UDP_PORT=0 \
    ZENTAVOHQ_ADMIN_PASSWORD=load-bench "$hub_bin" >hub.out 2>hub.err &
hub_pid=$!
serving="$(wait_for_line hub.out 'agents on 127\.0\.0\.1:[0-9]+' 10)"
port="$(sed -E 's/.*agents on 127\.0\.0\.1:([0-9]+).*/\1/' <<<"$serving")"
rss_idle_kb="$(memory_kb "$hub_pid" VmRSS)"

# Starts the simulated PCs; sets welcome_s to the seconds until all had their WELCOME.
start_agents() {
    "$sim_bin" --host 127.0.0.1 --port "$port" --pcs "$pcs" >sim.out 2>sim.err &
    sim_pid=$!
    local welcomed
    welcomed="$(wait_for_line sim.err 'all [0-9]+ PCs welcomed after' 30)"
    welcome_s="$(sed -E 's/.*after ([0-9.]+) s.*/\1/' <<<"$welcomed")"
}

# First the PCs are new to the store; then the same PCs come back, as after a restart.
start_agents
register_s="$welcome_s"
kill -TERM "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
# The hub marks each PC offline with a durable write; let it finish before the PCs return.
for _ in $(seq 100); do
    [[ "$(sqlite3 zentavohq-hub.sqlite "SELECT count(*) FROM pcs WHERE status = 'active'")" == 0 ]] &&
        break
    sleep 0.1
done
start_agents

sleep 3 # one full heartbeat period before sampling
ticks_before="$(cpu_ticks "$hub_pid")"
start_ns="$(date +%s%N)"
sleep "$sample_s"
ticks_after="$(cpu_ticks "$hub_pid")"
end_ns="$(date +%s%N)"
connected="$(grep -c ' < {"type":"WELCOME"' sim.out || true)"
dropped="$(grep -c 'not connected' sim.err || true)"

hz="$(getconf CLK_TCK)"
cpu_percent="$(awk -v t="$((ticks_after - ticks_before))" -v hz="$hz" \
    -v ns="$((end_ns - start_ns))" 'BEGIN { printf "%.2f", 100 * t / hz / (ns / 1e9) }')"
rss_kb="$(memory_kb "$hub_pid" VmRSS)"
hwm_kb="$(memory_kb "$hub_pid" VmHWM)"
anon_kb="$(memory_kb "$hub_pid" RssAnon)"

kill -TERM "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
kill -TERM "$hub_pid"
hub_status=0
wait "$hub_pid" || hub_status=$?
hub_pid=""

cat <<REPORT
simulated PCs               $pcs ($connected welcomed, $dropped connection drops)
all WELCOMEs, new PCs       $register_s s   (goal: under 2 s)
all WELCOMEs, known PCs     $welcome_s s
hub CPU while heartbeating  $cpu_percent % of one core over ${sample_s} s   (goal: under 2 %)
hub resident memory         $((rss_kb / 1024)) MB now ($((anon_kb / 1024)) MB heap and stack), $((hwm_kb / 1024)) MB peak, $((rss_idle_kb / 1024)) MB before the agents   (goal: under 40 MB)
hub exit status after TERM  $hub_status
REPORT
