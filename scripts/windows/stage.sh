#!/usr/bin/env bash
# Stages the Windows release from a cross build: stage.sh <build-dir> <stage-dir>. One folder
# with the programs, the icon and the web pages (cmake --install), Qt's plug-ins (platforms,
# imageformats, tls), and every DLL that any of them imports: found by walking each
# binary's import table (objdump -p) through the MinGW prefix and MinGW's runtime, so that a
# missing DLL fails here, never at an operator's first start. DLLs of Windows itself (those
# MinGW has an import library for) are left to the system.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/windows/toolchain_versions.sh"
build="$1"
stage="$2"
prefix="$(sed -n 's/^ZENTAVO_MINGW_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")"
[ -d "$prefix/bin" ] || { echo "stage: $build is not a Windows cross build" >&2; exit 1; }
objdump=x86_64-w64-mingw32-objdump
sysroot=/usr/x86_64-w64-mingw32
runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
search=("$prefix/bin" "$runtime" "$sysroot/lib" "$sysroot/bin")

rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null
# Qt looks for plug-ins in these folders beside the program.
for plugin in platforms/qwindows platforms/qoffscreen imageformats/qico tls/qschannelbackend \
    tls/qcertonlybackend; do
    [ -f "$prefix/plugins/$plugin.dll" ] ||
        { echo "stage: Qt's plug-in $plugin.dll is missing from the prefix" >&2; exit 1; }
    mkdir -p "$stage/$(dirname "$plugin")"
    cp "$prefix/plugins/$plugin.dll" "$stage/$plugin.dll"
done
# Not the windowsvista style plug-in: the console draws its theme on Qt's built-in Fusion style.

is_system_dll() {  # the name in lower case
    case "$1" in api-ms-win-* | ext-ms-win-*) return 0 ;; esac
    [ -f "$sysroot/lib/lib${1%.dll}.a" ]
}

declare -A placed=()
while IFS= read -r -d '' file; do placed["$(basename "${file,,}")"]=1; done \
    < <(find "$stage" -iname '*.dll' -print0)

missing=0
pending=()
while IFS= read -r -d '' file; do pending+=("$file"); done \
    < <(find "$stage" \( -iname '*.exe' -o -iname '*.dll' \) -print0)
while [ ${#pending[@]} -gt 0 ]; do
    binary="${pending[0]}"
    pending=("${pending[@]:1}")
    while read -r dll; do
        name="${dll,,}"
        [ -n "${placed[$name]:-}" ] && continue
        is_system_dll "$name" && continue
        found=""
        for folder in "${search[@]}"; do
            found="$(find "$folder" -maxdepth 1 -iname "$dll" -print -quit 2>/dev/null)"
            [ -n "$found" ] && break
        done
        if [ -z "$found" ]; then
            echo "stage: $(basename "$binary") imports $dll, which is nowhere to be found" >&2
            missing=1
            placed[$name]=missing
            continue
        fi
        cp "$found" "$stage/"
        placed[$name]=1
        pending+=("$stage/$(basename "$found")")
    done < <("$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done
[ "$missing" = 0 ] || exit 1
count="$(find "$stage" -iname '*.dll' | wc -l)"
echo "stage: $stage holds the programs and the $count DLLs they import, each found by the import walk"
