#!/usr/bin/env bash
# Builds the hub and runs it: the console on a desktop; where there is no display, the whole hub
# without a window (zentavohq-hub --service), on the console's data folder, reached from a phone.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build scripts/build.sh >/dev/null
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/ZentavoHQ-Server ]; then
    exec build/ZentavoHQ-Server
fi
echo "No display found: running the hub as a service. Open the web address it prints on a phone on this network (stop with Ctrl+C)."
exec build/zentavohq-hub --service
