#!/usr/bin/env bash
# Compiles the Windows installer from a staged folder and signs it:
#   installer.sh <stage-dir> <output-dir> [/DName=value ...]
# gives <output-dir>/ZentavoHQ-Server-Setup-<VERSION>.exe (VERSION of the tree that holds this
# script, or $ZENTAVO_INSTALLER_VERSION) from installer/zentavohq-server.iss, with Inno Setup's
# ISCC.exe under Wine (it is a 32-bit program: Wine needs its i386 part). With $ZENTAVO_SIGNING_KEY naming an Ed25519 private
# key (PEM), the raw 64-byte signature goes beside it as .exe.sig, as docs/release.md says.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/windows/toolchain_versions.sh"
source "$root/scripts/windows/wine_env.sh"
stage="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
shift 2
iscc="$(zentavo_iscc)"
export WINEPREFIX="${ZENTAVO_ISCC_WINEPREFIX:-$(zentavo_mingw_cache)/wine-iscc}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
zentavo_wine_prefix
# $ZENTAVO_INSTALLER_VERSION: the version of a build made with ZENTAVO_VERSION_OVERRIDE.
version="${ZENTAVO_INSTALLER_VERSION:-$(head -n 1 "$root/VERSION")}"
setup="$out/ZentavoHQ-Server-Setup-$version.exe"
rm -f "$setup" "$setup.sig"
wine "$iscc" /Q "/DStageDir=$(zentavo_windows_path "$stage")" \
    "/DOutputDir=$(zentavo_windows_path "$out")" "/DAppVersion=$version" "$@" \
    "$(zentavo_windows_path "$root/installer/zentavohq-server.iss")" >"$out/iscc.log" 2>&1 ||
    { cat "$out/iscc.log" >&2; exit 1; }
wineserver --wait
[ -f "$setup" ] || { cat "$out/iscc.log" >&2; echo "installer: ISCC made no $setup" >&2; exit 1; }
if [ -n "${ZENTAVO_SIGNING_KEY:-}" ]; then
    openssl pkeyutl -sign -rawin -inkey "$ZENTAVO_SIGNING_KEY" -in "$setup" -out "$setup.sig"
    echo "installer: $(basename "$setup") and its Ed25519 signature .sig are in $out"
else
    echo "installer: $(basename "$setup") is in $out (unsigned: no ZENTAVO_SIGNING_KEY)"
fi
