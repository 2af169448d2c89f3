#!/usr/bin/env bash
# Builds the MinGW-w64 prefix that the Windows cross build links against: Qt (Core, Gui, Widgets,
# Network, HttpServer, the windows and offscreen platforms, the ico format, Schannel TLS), OpenSSL's
# libcrypto, SQLite with SQLiteCpp, libharu with zlib, GoogleTest and nlohmann::json.
#
# The prefix lives in a cache folder outside the tree, keyed by the versions below, and a finished
# prefix is reused as it is: a second run only prints where it is. Sources come from Debian's
# source packages through a private apt configuration under the cache folder (the machine's own
# apt setup is left alone), and from a folder of tarballs for what Debian does not serve (Qt HTTP
# Server): pass it as the first argument or as $ZENTAVO_THIRD_PARTY. Every tarball is checked
# against the sha256 held here before it is unpacked.
#
# Prints the prefix's path as its last line. With --check it builds nothing: it prints the path
# and succeeds when the prefix for the current key is finished, else says why on standard error
# and fails. Environment:
#   ZENTAVO_MINGW_CACHE  cache folder (default /var/cache/zentavohq when writable, else
#                        ${XDG_CACHE_HOME:-$HOME/.cache}/zentavohq)
#   ZENTAVO_TOOLCHAIN_JOBS  parallel compile jobs (default: the cores, at most 8)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/windows/toolchain_versions.sh"

prefix="$(zentavo_mingw_prefix)"
if [ "${1:-}" = "--check" ]; then
    if [ -f "$prefix/.ready" ]; then
        echo "$prefix"
        exit 0
    fi
    if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
        echo "toolchain: MinGW-w64 is not installed (scripts/setup.sh --test installs it)" >&2
    else
        echo "toolchain: no finished MinGW prefix at $prefix (scripts/setup.sh --test builds it)" >&2
    fi
    exit 1
fi
third_party="${1:-${ZENTAVO_THIRD_PARTY:-}}"
cache="$(dirname "$prefix")"
jobs="${ZENTAVO_TOOLCHAIN_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}"

if [ -f "$prefix/.ready" ]; then
    echo "toolchain: reusing the finished prefix (nothing to build)" >&2
    echo "$prefix"
    exit 0
fi

say() { echo "toolchain: $*" >&2; }
sources="$cache/sources"
work="$cache/work"
mkdir -p "$sources" "$work" "$prefix"
toolchain_file="$work/mingw.cmake"
# The tree's toolchain file, copied so that a prefix never depends on the worktree that built it.
cp "$root/cmake/mingw-w64-x86_64.cmake" "$toolchain_file"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

cmake_cross() {  # source-dir build-dir extra-args...
    local src="$1" build="$2"
    shift 2
    nice cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DZENTAVO_MINGW_PREFIX="$prefix" \
        -DCMAKE_INSTALL_PREFIX="$prefix" "${launcher[@]}" "$@" >"$build.configure.log" 2>&1 ||
        { tail -40 "$build.configure.log" >&2; return 1; }
    nice cmake --build "$build" --parallel "$jobs" >"$build.build.log" 2>&1 ||
        { grep -m 20 -A5 'error' "$build.build.log" >&2 || tail -40 "$build.build.log" >&2; return 1; }
    cmake --install "$build" >"$build.install.log" 2>&1
}

# Private apt configuration: deb-src lines for the machine's own Debian release.
apt_opts=(
    -o "Dir::Etc::SourceList=$cache/apt/sources.list" -o "Dir::Etc::SourceParts=$cache/apt/none"
    -o "Dir::State::Lists=$cache/apt/lists" -o "Dir::Cache=$cache/apt/cache"
    -o "Dir::Etc::Preferences=$cache/apt/none" -o "Dir::Etc::PreferencesParts=$cache/apt/none"
)
apt_updated=""
apt_source() {  # package=version orig-file
    local file="$sources/$2"
    [ -f "$file" ] && return 0
    if [ -z "$apt_updated" ]; then
        mkdir -p "$cache/apt/lists/partial" "$cache/apt/cache/archives/partial" "$cache/apt/none"
        . /etc/os-release
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
            "http://deb.debian.org/debian $VERSION_CODENAME main" >"$cache/apt/sources.list"
        apt-get "${apt_opts[@]}" update -qq >&2
        apt_updated=1
    fi
    # Only the upstream tarball: some packages' .dsc or Debian tarball fail to download.
    local url
    url="$(apt-get "${apt_opts[@]}" source --print-uris "$1" 2>/dev/null |
        awk -v f="$2" '$2 == f { gsub("\x27", "", $1); print $1 }')"
    [ -n "$url" ] || { say "Debian no longer serves $1 ($2)"; return 1; }
    say "downloading $2"
    /usr/lib/apt/apt-helper download-file "$url" "$file.part" >&2
    mv "$file.part" "$file"
}

unpack() {  # tarball sha256 destination
    local actual
    actual="$(sha256sum "$1" | cut -d' ' -f1)"
    if [ "$actual" != "$2" ]; then
        say "$(basename "$1"): sha256 $actual, expected $2: refusing it"
        return 1
    fi
    rm -rf "$3"
    mkdir -p "$3"
    tar -xf "$1" -C "$3" --strip-components=1
}

step_done() { [ -f "$prefix/.step-$1" ]; }
mark_done() { touch "$prefix/.step-$1"; say "$1 installed"; }

build_qtbase() {
    step_done qtbase && return 0
    apt_source "$QTBASE_DEB" "$QTBASE_ORIG"
    unpack "$sources/$QTBASE_ORIG" "$QTBASE_SHA256" "$work/qtbase"
    say "building Qt $QT_VERSION (the long step: about 30 CPU-minutes)"
    # The dfsg source lacks iaccessible2 and wintab; Windows' plug-in does not compile with
    # opengl off, so it stays on. TLS goes through Schannel, never OpenSSL.
    cmake_cross "$work/qtbase" "$work/qtbase-build" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON \
        -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_accessibility=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=ON \
        -DFEATURE_printsupport=OFF -DFEATURE_concurrent=ON -DFEATURE_testlib=ON
    mark_done qtbase
}

build_qthttpserver() {
    step_done qthttpserver && return 0
    local tarball="$third_party/$QTHTTPSERVER_TARBALL"
    if [ -z "$third_party" ] || [ ! -f "$tarball" ]; then
        say "$QTHTTPSERVER_TARBALL is not served by Debian's mirror: pass the folder that holds it"
        return 1
    fi
    unpack "$tarball" "$QTHTTPSERVER_SHA256" "$work/qthttpserver"
    cmake_cross "$work/qthttpserver" "$work/qthttpserver-build" \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain_file" -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    mark_done qthttpserver
}

# The other libraries keep their C code to MinGW's default gcc; none of them needs std::thread.
build_openssl() {
    step_done openssl && return 0
    apt_source "$OPENSSL_DEB" "$OPENSSL_ORIG"
    unpack "$sources/$OPENSSL_ORIG" "$OPENSSL_SHA256" "$work/openssl"
    say "building OpenSSL's libcrypto"
    (
        cd "$work/openssl"
        ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- --prefix="$prefix" \
            --libdir=lib no-tests shared >"$work/openssl.configure.log" 2>&1
        nice make -j"$jobs" build_libs >"$work/openssl.build.log" 2>&1
        make install_dev >"$work/openssl.install.log" 2>&1
        # install_dev leaves the DLLs in the build folder.
        cp libcrypto-3-x64.dll libssl-3-x64.dll "$prefix/bin/"
    ) || { tail -30 "$work"/openssl.*.log >&2; return 1; }
    mark_done openssl
}

build_sqlitecpp() {
    step_done sqlitecpp && return 0
    apt_source "$SQLITECPP_DEB" "$SQLITECPP_ORIG"
    unpack "$sources/$SQLITECPP_ORIG" "$SQLITECPP_SHA256" "$work/sqlitecpp"
    cmake_cross "$work/sqlitecpp" "$work/sqlitecpp-build" -DSQLITECPP_INTERNAL_SQLITE=ON \
        -DSQLITECPP_RUN_CPPLINT=OFF -DSQLITECPP_RUN_CPPCHECK=OFF -DSQLITECPP_BUILD_TESTS=OFF \
        -DSQLITECPP_BUILD_EXAMPLES=OFF
    mark_done sqlitecpp
}

build_nlohmann() {
    step_done nlohmann && return 0
    apt_source "$NLOHMANN_DEB" "$NLOHMANN_ORIG"
    unpack "$sources/$NLOHMANN_ORIG" "$NLOHMANN_SHA256" "$work/nlohmann"
    cmake_cross "$work/nlohmann" "$work/nlohmann-build" -DJSON_BuildTests=OFF -DJSON_Install=ON
    mark_done nlohmann
}

build_libharu() {
    step_done libharu && return 0
    apt_source "$LIBHARU_DEB" "$LIBHARU_ORIG"
    unpack "$sources/$LIBHARU_ORIG" "$LIBHARU_SHA256" "$work/libharu"
    # zlib is Debian's libz-mingw-w64-dev; PNG images are not used.
    cmake_cross "$work/libharu" "$work/libharu-build" -DLIBHPDF_SHARED=ON -DLIBHPDF_STATIC=OFF \
        -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON
    mark_done libharu
}

build_googletest() {
    step_done googletest && return 0
    [ -f "$GOOGLETEST_SOURCE/CMakeLists.txt" ] ||
        { say "$GOOGLETEST_SOURCE is missing (install libgtest-dev)"; return 1; }
    cmake_cross "$GOOGLETEST_SOURCE" "$work/googletest-build" -DBUILD_GMOCK=OFF
    mark_done googletest
}

main() {
    say "prefix $prefix"
    build_openssl
    build_sqlitecpp
    build_nlohmann
    build_libharu
    build_googletest
    build_qtbase
    build_qthttpserver
    touch "$prefix/.ready"
    say "the prefix is complete"
    echo "$prefix"
}
main
