#!/usr/bin/env bash
# Installs every Debian package the hub needs to build, run and be tested. Idempotent: when all
# is installed it only checks and returns.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    cmake g++ ninja-build pkgconf ccache
    qt6-base-dev qt6-httpserver-dev qt6-websockets-dev
    libsqlitecpp-dev libsqlite3-dev sqlite3 nlohmann-json3-dev libhpdf-dev libssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    poppler-utils tzdata
    # The console's sidebar and buttons show emoji and symbol glyphs: without these fonts they
    # are boxes on a Linux desktop.
    fonts-noto-color-emoji fonts-dejavu-core fonts-symbola
)
if [ "${1:-}" = "--test" ]; then
    packages+=(chromium debootstrap g++-mingw-w64-x86-64 clang libclang-rt-14-dev wrk xvfb)
    # The format check pins clang-format 14, Debian 12's; clang-tidy for scripts/tidy.sh.
    packages+=(clang-format clang-tidy)
    # The far-dates tests move the programs' clock with libfaketime (tests/dates/).
    packages+=(faketime)
    # The package test: dpkg-shlibdeps for cpack, and the tools that watch the installed programs.
    packages+=(dpkg-dev strace curl iproute2 procps)
    # The clean root test boots the root with systemd-nspawn to run the service under systemd.
    packages+=(systemd-container)
    # The machine may bring its own Node.js with npm; Debian's npm would conflict with it.
    command -v npm >/dev/null || packages+=(nodejs npm)
    # The Windows stage: MinGW's zlib, Wine to run the programs and tests, and Wine's 32-bit
    # half for Inno Setup's compiler and installers (scripts/windows/).
    packages+=(libz-mingw-w64-dev wine wine64 wine32:i386 xauth python3)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
        ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The MinGW prefix of the Windows stage (Qt and the libraries cross-built, about 30 CPU-minutes
# the first time; a finished one is reused at once). Qt HTTP Server's source tarball comes from
# ../shared/third-party when that folder exists, or from $ZENTAVO_THIRD_PARTY.
if [ "${1:-}" = "--test" ]; then
    third_party="${ZENTAVO_THIRD_PARTY:-}"
    [ -z "$third_party" ] && [ -d ../shared/third-party ] && third_party="$(cd ../shared/third-party && pwd)"
    scripts/windows/toolchain.sh "$third_party" >/dev/null ||
        echo "setup: the Windows toolchain could not be built: scripts/windows/ cannot cross-build or test" >&2
fi
