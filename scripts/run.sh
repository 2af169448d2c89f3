#!/usr/bin/env bash
# Builds the hub and runs it: the console on a desktop, the headless hub where there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build scripts/build.sh >/dev/null
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/ZentavoHQ-Server ]; then
    exec build/ZentavoHQ-Server
fi
echo "No display found: running the headless hub (agent server and discovery, no console)."
exec build/zentavohq-hub
