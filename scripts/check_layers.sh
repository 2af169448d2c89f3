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

# Lowest first. A folder's subfolders are its layer too, unless they are listed themselves.
layers=(
    core
    hub/common hub/updates hub/store hub/audit hub/agents hub/till hub/sessions
    hub/reports hub/reports/pdf
    hub/viewmodel hub/controllers
    hub/web hub/app hub/ui
)

root=.
if [ "${1:-}" = "--root" ]; then
    root="$2"
    shift 2
fi
build_dir="${1:-}"

# The index in $layers of the layer a path (a file of the tree, or an included header) is in,
# the longest listed folder it lies in; none when it lies in no layer.
layer_of() {
    local best="" best_length=0 index
    for index in "${!layers[@]}"; do
        case "$1" in
            "${layers[$index]}"/*)
                if [ "${#layers[$index]}" -gt "$best_length" ]; then
                    best="$index"
                    best_length="${#layers[$index]}"
                fi
                ;;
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
        elif [ "$target" -gt "$own" ]; then
            echo "layers: $file includes \"$included\" of ${layers[$target]}, above its layer ${layers[$own]}" >&2
            status=1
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
