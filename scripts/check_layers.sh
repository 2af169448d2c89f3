#!/usr/bin/env bash
# Checks the layers' includes: each file includes the project's headers only from its own layer
# and the layers below it, so that the domains build on each other one way, and the web companion
# and the windowless service never pull in the console's widgets. Also checks that the windowless
# program links no Qt GUI library, when a built tree is given.
# Usage: scripts/check_layers.sh [--root DIR] [build-dir]
#   --root DIR  check the tree at DIR instead of this one (the check's own test plants a bad
#               include in a copy)
set -euo pipefail
cd "$(dirname "$0")/.."

# Each layer and the layers it builds on directly, as its library links them (hub/CMakeLists.txt
# and the front ends' CMakeLists.txt). A file may include its own layer and any layer below it
# along these links; a subfolder is its folder's layer unless it is listed itself.
declare -A below=(
    [core]=""
    [hub/common]="core"
    [hub/updates]="core"
    [hub/store]="hub/common"
    [hub/audit]="hub/store"
    [hub/agents]="hub/store"
    [hub/till]="hub/audit"
    [hub/sessions]="hub/till hub/agents"
    [hub/reports]="hub/till"
    [hub/reports/pdf]="hub/reports"
    [hub/viewmodel]="hub/updates hub/sessions hub/reports/pdf"
    [hub/controllers]="hub/viewmodel"
    [hub/web]="hub/controllers"
    [hub/app]="hub/web"
    [hub/ui]="hub/app hub/controllers"
)
layers=("${!below[@]}")

# The layers a layer may include: itself and everything below it, as " a b c ".
declare -A reachable
reach() {
    local layer="$1" found=" $1 " lower
    for lower in ${below[$1]}; do
        [ -n "${reachable[$lower]:-}" ] || reach "$lower"
        found+="${reachable[$lower]}"
    done
    reachable[$layer]="$found"
}
for layer in "${layers[@]}"; do reach "$layer"; done

root=.
if [ "${1:-}" = "--root" ]; then
    root="$2"
    shift 2
fi
build_dir="${1:-}"

# The layer a path (a file of the tree, or an included header) is in: the longest listed folder it
# lies in; nothing when it lies in no layer.
layer_of() {
    local best="" layer
    for layer in "${layers[@]}"; do
        case "$1" in
            "$layer"/*) [ "${#layer}" -gt "${#best}" ] && best="$layer" ;;
        esac
    done
    echo "$best"
}

status=0
cd "$root"
while IFS= read -r file; do
    own="$(layer_of "$file")"
    [ -n "$own" ] || continue
    while IFS= read -r included; do
        target="$(layer_of "$included")"
        if [ -z "$target" ]; then
            echo "layers: $file includes \"$included\", which is in no layer" >&2
            status=1
        else
            case "${reachable[$own]}" in
                *" $target "*) ;;
                *)
                    echo "layers: $file includes \"$included\" of $target, not below its layer $own" >&2
                    status=1
                    ;;
            esac
        fi
    done < <(sed -n 's/^#include "\(\(core\|hub\)\/[^"]*\)".*/\1/p' "$file")
done < <(find core hub -name '*.h' -o -name '*.cpp' | sort)
cd - >/dev/null

if [ -n "$build_dir" ] && [ -x "$build_dir/zentavohq-hub" ] && command -v ldd >/dev/null; then
    if gui="$(ldd "$build_dir/zentavohq-hub" | grep -E 'libQt6(Gui|Widgets)')"; then
        echo "layers: zentavohq-hub links the GUI: $gui" >&2
        status=1
    fi
fi
[ "$status" -eq 0 ] && echo "layers: every include stays at or below its layer"
exit "$status"
