#!/usr/bin/env bash
# Compiles the Windows-only platform file with MinGW-w64, so a mistake in the Windows code is
# caught on this Linux machine. Needs the Debian package g++-mingw-w64-x86-64.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
compiler="${MINGW_CXX:-x86_64-w64-mingw32-g++}"
if ! command -v "$compiler" >/dev/null; then
    echo "check_windows: $compiler not found (install g++-mingw-w64-x86-64)" >&2
    exit 1
fi
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for source in core/platform_windows.cpp; do
    "$compiler" -std=c++20 -Wall -Wextra -Wpedantic -Werror -I"$root" \
        -c "$root/$source" -o "$out/$(basename "$source" .cpp).o"
    echo "check_windows: $source compiles for Windows"
done
