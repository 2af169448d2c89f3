#!/usr/bin/env bash
# The layer check must refuse an include that goes up or sideways: in a copy of the tree it plants
# one in a lower domain (the till including the session engine, the cycle the two once had), one
# between two domains that do not build on each other (the reports and the engine), and one in
# the web companion (a console widget), and expects each to fail the check by name; the copy as it
# is must pass.
set -euo pipefail
source_root="$(cd "$(dirname "$0")/../.." && pwd)"
copy="$(mktemp -d)"
trap 'rm -rf "$copy"' EXIT
cp -r "$source_root/core" "$source_root/hub" "$copy/"
"$source_root/scripts/check_layers.sh" --root "$copy" >/dev/null

plant() { # file, include, what the check must say
    printf '#include "%s"\n' "$2" >"$copy/$1"
    if output="$("$source_root/scripts/check_layers.sh" --root "$copy" 2>&1)"; then
        echo "planted include: $1 including $2 passed the layer check" >&2
        exit 1
    fi
    grep -qF "$3" <<<"$output" || { echo "planted include: unexpected report: $output" >&2; exit 1; }
    rm "$copy/$1"
    echo "planted include refused: $output"
}
plant hub/till/planted.cpp hub/sessions/session_engine.h \
    "hub/till/planted.cpp includes \"hub/sessions/session_engine.h\" of hub/sessions, not below its layer hub/till"
plant hub/reports/planted.cpp hub/sessions/session_engine.h \
    "hub/reports/planted.cpp includes \"hub/sessions/session_engine.h\" of hub/sessions, not below its layer hub/reports"
plant hub/web/planted.h hub/ui/dashboard/tile.h \
    "hub/web/planted.h includes \"hub/ui/dashboard/tile.h\" of hub/ui, not below its layer hub/web"
