#!/usr/bin/env bash
# Soak of the console with its web companion, all on loopback (a long command, not part of
# scripts/test.sh): PCS simulated agents (default 1000) stay connected for DURATION_S seconds
# (default 600) while a browser-like client polls /api/state once a second and runs one command
# a second (start, message, extend, lock, unlock, end in turn over the PCs), and a probe asks for
# a small page every PROBE_MS milliseconds (default 50).
#
# It reports: agents dropped (reconnects and the fewest connected PCs any poll saw), commands
# answered and the frames the agents received for them, the hub's resident memory at the start
# and the end (and every 10 s in rss.csv), /api/state latency and the longest probe answer. The
# console exposes no tick counter, so the probe stands in for it: the loop serves the probe
# between ticks, and its longest wait bounds the longest tick from above.
#
#   bench/soak.sh [build folder]     (default: build; needs ZentavoHQ-Server, the simulator,
#                                     curl and sqlite3)
# Results stay in the folder printed at the end.
set -euo pipefail

build="$(cd "${1:-build}" && pwd)"
pcs="${PCS:-1000}"
duration_s="${DURATION_S:-600}"
probe_ms="${PROBE_MS:-50}"
hub_bin="$build/ZentavoHQ-Server"
sim_bin="$build/tools/zentavohq-agent-sim"
for binary in "$hub_bin" "$sim_bin"; do
    [[ -x "$binary" ]] || { echo "missing $binary: build it first" >&2; exit 1; }
done
for tool in curl sqlite3; do
    command -v "$tool" >/dev/null || { echo "soak needs $tool" >&2; exit 1; }
done

work="$(mktemp -d -t zentavo-soak.XXXXXX)"
hub_pid="" sim_pid="" probe_pid=""
cleanup() {
    for pid in "$probe_pid" "$sim_pid" "$hub_pid"; do
        [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap cleanup EXIT
cd "$work"

# A loopback port that nothing listens on.
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 30000))
        (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
}
agent_port="$(free_port)"
web_port="$(free_port)"
[[ "$web_port" != "$agent_port" ]] || web_port=$((agent_port + 1))

# The web companion takes its first candidate port from the web_port setting.
sqlite3 zentavohq-hub.sqlite \
    "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
     INSERT INTO settings VALUES ('web_port', '$web_port');"

password="soak-$RANDOM$RANDOM"
QT_QPA_PLATFORM=offscreen ZENTAVOHQ_DATA_DIR="$work" ZENTAVOHQ_HUB_HOST=127.0.0.1 \
    ZENTAVOHQ_HUB_TCP_PORT="$agent_port" ZENTAVOHQ_HUB_UDP_PORT=0 \
    ZENTAVOHQ_RELEASE_API=http://127.0.0.1:9 ZENTAVOHQ_ADMIN_PASSWORD="$password" \
    "$hub_bin" >hub.out 2>hub.err &
hub_pid=$!

base="http://127.0.0.1:$web_port"
for ((i = 0; i < 200; ++i)); do
    curl -s -o /dev/null --max-time 1 "$base/login" && break
    sleep 0.1
done
curl -s -f -o /dev/null -c cookies -H 'Content-Type: application/json' \
    -d "{\"user\":\"admin\",\"password\":\"$password\"}" "$base/api/login" ||
    { echo "login failed; see $work/hub.err" >&2; exit 1; }

rss_kb() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$hub_pid/status"; }
connected_in() { grep -o '"connected":true' "$1" | wc -l; }
state() { curl -s -b cookies -o "$1" -w '%{http_code} %{time_total}\n' "$base/api/state"; }

"$sim_bin" --host 127.0.0.1 --port "$agent_port" --pcs "$pcs" >sim.out 2>sim.err &
sim_pid=$!
for ((i = 0; i < 600; ++i)); do
    state state.json >/dev/null
    [[ "$(connected_in state.json)" -eq "$pcs" ]] && break
    sleep 0.1
done
[[ "$(connected_in state.json)" -eq "$pcs" ]] ||
    { echo "only $(connected_in state.json) of $pcs PCs connected" >&2; exit 1; }
welcomes_at_start="$(grep -c '< {"type":"WELCOME"' sim.out || true)"
rss_start_kb="$(rss_kb)"

# The probe: one small page every probe_ms, each answer's time in ms.
(
    while :; do
        curl -s -o /dev/null --max-time 10 -w '%{time_total}\n' "$base/login" || echo "failed"
        sleep "$(awk -v ms="$probe_ms" 'BEGIN { print ms / 1000 }')"
    done
) >probe.txt &
probe_pid=$!

actions=(start message extend lock unlock end)
declare -A sent=()
declare -A frame_of=([start]=START_SESSION [message]=MESSAGE [extend]=EXTEND [lock]=LOCK
                     [unlock]=UNLOCK [end]=END_SESSION)
body_of() {
    case "$1" in
    start) echo '{"action":"start","minutes":60,"rate_pkr":120}' ;;
    message) echo '{"action":"message","text":"soak","speak":false}' ;;
    extend) echo '{"action":"extend","minutes":5,"confirm":true}' ;; # each one meant
    *) echo "{\"action\":\"$1\"}" ;;
    esac
}
failed_commands=0 failed_polls=0 min_connected="$pcs"
echo "second,rss_kb" >rss.csv
: >state_latency.txt
started=$SECONDS
for ((second = 0; second < duration_s; ++second)); do
    tick_start=$(date +%s.%N)
    read -r code latency < <(state poll.json)
    if [[ "$code" == 200 ]]; then
        echo "$latency" >>state_latency.txt
        connected="$(connected_in poll.json)"
        ((connected < min_connected)) && min_connected=$connected
    else
        failed_polls=$((failed_polls + 1))
    fi

    # The PC a whole cycle of actions is about; the next cycle moves to the next PC.
    action="${actions[second % ${#actions[@]}]}"
    pc=$((second / ${#actions[@]} % pcs + 1))
    answer="$(curl -s -b cookies -H 'Content-Type: application/json' -d "$(body_of "$action")" \
        "$base/api/pc/$pc/action")"
    if [[ "$answer" == '{"ok":true'* ]]; then
        sent[$action]=$((${sent[$action]:-0} + 1))
    else
        failed_commands=$((failed_commands + 1))
        echo "second $second: $action on PC $pc: $answer" >>failures.txt
    fi
    ((second % 10 == 0)) && echo "$second,$(rss_kb)" >>rss.csv
    sleep "$(awk -v start="$tick_start" -v now="$(date +%s.%N)" \
        'BEGIN { rest = 1 - (now - start); print (rest > 0 ? rest : 0) }')"
done
elapsed=$((SECONDS - started))
rss_end_kb="$(rss_kb)"
kill "$probe_pid" && wait "$probe_pid" 2>/dev/null || true
probe_pid=""
sleep 1 # frames still on their way

welcomes="$(grep -c '< {"type":"WELCOME"' sim.out || true)"
{
    echo "soak: $pcs agents, ${elapsed}s, one /api/state poll and one command a second"
    echo "agents: $pcs connected at the start, fewest connected at any poll $min_connected," \
        "reconnects $((welcomes - welcomes_at_start)), hub alive: $(kill -0 "$hub_pid" && echo yes)"
    for action in "${actions[@]}"; do
        received="$(grep -c "< {\"type\":\"${frame_of[$action]}\"" sim.out || true)"
        echo "command $action: answered ok ${sent[$action]:-0}, ${frame_of[$action]} frames received $received"
    done
    echo "failed commands $failed_commands, failed polls $failed_polls"
    echo "resident memory: start $((rss_start_kb / 1024)) MiB, end $((rss_end_kb / 1024)) MiB"
    sort -n state_latency.txt | awk '{ v[NR] = $1 } END {
        printf "/api/state latency: median %.1f ms, p99 %.1f ms, max %.1f ms (%d polls)\n",
            1000 * v[int(NR / 2) + 1], 1000 * v[int(NR * 0.99) + 1], 1000 * v[NR], NR }'
    grep -v failed probe.txt | sort -n | awk -v failed="$(grep -c failed probe.txt || true)" \
        '{ v[NR] = $1 } END {
        printf "probe (longest loop stall, bounds the tick): median %.1f ms, p99 %.1f ms, max %.1f ms (%d probes, %d failed)\n",
            1000 * v[int(NR / 2) + 1], 1000 * v[int(NR * 0.99) + 1], 1000 * v[NR], NR, failed }'
    echo "results in $work"
} | tee summary.txt
