# Shared by the Windows proofs (prove.sh, prove_update.sh): the installer's uninstall entry, a
# free loopback port, and the web API calls that find the agent's PC. Sourced after $work is set.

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
