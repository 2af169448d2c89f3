#!/usr/bin/env bash
# Checks the layers' includes: each folder includes the project's headers only from itself and
# the layers below it, so that the web companion and the windowless service never pull in the
# console's widgets. Also checks that the windowless program links no Qt GUI library, when a
# built tree is given.
#   core/ < hub/ < hub/viewmodel/ < hub/web/ < hub/app/ < hub/ui/
# Usage: scripts/check_layers.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."

# layer folder, then the include prefixes it may use ("hub/" alone is the hub folder's own files).
allowed() {
    case "$1" in
        core) echo "core" ;;
        hub) echo "core hub" ;;
        hub/viewmodel) echo "core hub hub/viewmodel" ;;
        hub/web) echo "core hub hub/viewmodel hub/web" ;;
        hub/app) echo "core hub hub/viewmodel hub/web hub/app" ;;
        hub/ui) echo "core hub hub/viewmodel hub/web hub/app hub/ui" ;;
    esac
}

status=0
for layer in core hub hub/viewmodel hub/web hub/app hub/ui; do
    permitted=" $(allowed "$layer") "
    for file in "$layer"/*.h "$layer"/*.cpp; do
        [ -e "$file" ] || continue
        while IFS= read -r included; do
            target="$(dirname "$included")" # hub/web/server.h is in hub/web, hub/db.h in hub
            case "$permitted" in
                *" $target "*) ;;
                *)
                    echo "layers: $file includes \"$included\", above its layer $layer" >&2
                    status=1
                    ;;
            esac
        done < <(sed -n 's/^#include "\(\(core\|hub\)\/[^"]*\)".*/\1/p' "$file")
    done
done

if [ -n "${1:-}" ] && [ -x "$1/zentavohq-hub" ] && command -v ldd >/dev/null; then
    if gui="$(ldd "$1/zentavohq-hub" | grep -E 'libQt6(Gui|Widgets)')"; then
        echo "layers: zentavohq-hub links the GUI: $gui" >&2
        status=1
    fi
fi
[ "$status" -eq 0 ] && echo "layers: every include stays at or below its layer"
exit "$status"
