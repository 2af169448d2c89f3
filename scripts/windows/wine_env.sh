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
    # Before WINEPATH: wineboot with the DLL folders on the path makes a broken prefix.
    zentavo_wine_prefix
    local runtime
    runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
    WINEPATH="$(zentavo_windows_path "$mingw_prefix/bin");$(zentavo_windows_path "$runtime")"
    WINEPATH+=";$(zentavo_windows_path /usr/x86_64-w64-mingw32/lib)"
    export WINEPATH
}

# Makes $WINEPREFIX once: a prefix is complete only when the marker written after wineboot is
# there (wineboot writes the registry first, the system folder after).
#
# Fonts: on Windows, Qt's offscreen platform reads the font files of one folder with FreeType
# (QT_QPA_FONTDIR, else the Qt prefix's lib\fonts), not Windows' font database; without any,
# every glyph is a box as wide as the font size. The prefix's Fonts folder gets the fonts the
# Linux build finds through fontconfig (DejaVu Sans first, so that it is the fallback as there;
# Symbola and Noto's emoji for the symbols), and the prefix's user environment names that
# folder and the offscreen platform: Wine passes no QT_ variable from Linux to a Windows program
# (Qt finds its plug-ins beside its own DLLs).
zentavo_wine_prefix() {
    [ -f "$WINEPREFIX/.zentavo-ready" ] && [ -f "$WINEPREFIX/.zentavo-fonts" ] && return 0
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.zentavo-ready" ]; then
            rm -rf "$WINEPREFIX"
            wineboot --init >/dev/null 2>&1
            wineserver --wait
            touch "$WINEPREFIX/.zentavo-ready"
        fi
        if [ ! -f "$WINEPREFIX/.zentavo-fonts" ]; then
            local fonts="$WINEPREFIX/drive_c/windows/Fonts"
            mkdir -p "$fonts"
            find /usr/share/fonts/truetype \( -name 'DejaVuSans.ttf' -o -name 'DejaVuSans-*.ttf' \
                -o -name 'DejaVuSansMono*.ttf' -o -name 'Symbola*.ttf' -o -name 'NotoColorEmoji.ttf' \) \
                -exec ln -sf -t "$fonts" {} +
            wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /t REG_SZ /d 'C:\windows\Fonts' /f \
                </dev/null >/dev/null 2>&1
            wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /t REG_SZ /d offscreen /f \
                </dev/null >/dev/null 2>&1
            wineserver --wait
            touch "$WINEPREFIX/.zentavo-fonts"
        fi
    ) 9>"$WINEPREFIX.lock"
}
