# zentavo_wine_env <mingw-prefix>: exports what a cross-built program needs to run under Wine,
# and makes the Wine prefix on first use. Sourced by the scripts in scripts/windows/.

# Z: is Wine's drive for the Linux root: /a/b is Z:\a\b.
zentavo_windows_path() { printf 'Z:%s' "${1//\//\\}"; }

zentavo_wine_env() {
    local mingw_prefix="$1"
    export WINEPREFIX="${ZENTAVO_WINEPREFIX:-$(dirname "$mingw_prefix")/wine-tests}"
    export WINEDEBUG="${WINEDEBUG:--all}"
    # No Mono or Gecko installer prompts: nothing here needs .NET or the HTML engine.
    export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
    export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
    # Before WINEPATH: wineboot with the DLL folders on the path makes a broken prefix.
    zentavo_wine_prefix
    local runtime
    runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
    WINEPATH="$(zentavo_windows_path "$mingw_prefix/bin");$(zentavo_windows_path "$runtime")"
    WINEPATH+=";$(zentavo_windows_path /usr/x86_64-w64-mingw32/lib)"
    export WINEPATH
    export QT_PLUGIN_PATH="$(zentavo_windows_path "$mingw_prefix/plugins")"
}

# Makes $WINEPREFIX once: a prefix is complete only when the marker written after wineboot is
# there (wineboot writes the registry first, the system folder after).
zentavo_wine_prefix() {
    [ -f "$WINEPREFIX/.zentavo-ready" ] && return 0
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.zentavo-ready" ]; then
            rm -rf "$WINEPREFIX"
            wineboot --init >/dev/null 2>&1
            wineserver --wait
            touch "$WINEPREFIX/.zentavo-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
}
