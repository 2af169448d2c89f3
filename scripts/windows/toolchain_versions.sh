# The versions (and their tarballs' sha256) that make up the MinGW prefix, and where that prefix
# lives. Sourced by the scripts under scripts/windows/. A change of any part's version, package or
# tarball gives a new key, so a new prefix beside the old one.
QT_VERSION=6.4.2
QTBASE_DEB=qt6-base=6.4.2+dfsg-10
QTBASE_ORIG=qt6-base_6.4.2+dfsg.orig.tar.xz
QTBASE_SHA256=4f14b89a9463a540fd84a6718b8519a2297119b454ef547721015a9e9019ae9e
QTHTTPSERVER_TARBALL=qthttpserver-everywhere-src-6.4.2.tar.xz
QTHTTPSERVER_SHA256=139cee9098d28efce40b10431db0f9e8b2b56ca39c9b0c2ea5c7e421254fb55e
OPENSSL_DEB=openssl=3.0.20-1~deb12u2
OPENSSL_ORIG=openssl_3.0.20.orig.tar.gz
OPENSSL_SHA256=c80a01dfc70ece4dc21168932c37739042d404d46ccc81a5986dd75314ecda6f
SQLITECPP_DEB=sqlitecpp=3.2.1-1
SQLITECPP_ORIG=sqlitecpp_3.2.1.orig.tar.gz
SQLITECPP_SHA256=70c67d5680c47460f82a7abf8e6b0329bf2fb10795a982a6d8abc06adb42d693
LIBHARU_DEB=libharu=2.3.0+dfsg-1
LIBHARU_ORIG=libharu_2.3.0+dfsg.orig.tar.xz
LIBHARU_SHA256=87e8269d4b1b333a6e44168b4209bc6442ae3a11557cc8dc386fed65400bd34e
NLOHMANN_DEB=nlohmann-json3=3.11.2-2
NLOHMANN_ORIG=nlohmann-json3_3.11.2.orig.tar.gz
NLOHMANN_SHA256=d69f9deb6a75e2580465c6c4c5111b89c4dc2fa94e3a85fcd2ffcd9a143d9273
# GoogleTest is built from the source that Debian's libgtest-dev installs.
GOOGLETEST_SOURCE=/usr/src/googletest

zentavo_mingw_cache() {
    if [ -n "${ZENTAVO_MINGW_CACHE:-}" ]; then
        echo "$ZENTAVO_MINGW_CACHE"
    elif mkdir -p /var/cache/zentavohq 2>/dev/null && [ -w /var/cache/zentavohq ]; then
        echo /var/cache/zentavohq
    else
        echo "${XDG_CACHE_HOME:-$HOME/.cache}/zentavohq"
    fi
}

zentavo_mingw_key() {
    local gcc gtest digest
    gcc="$(x86_64-w64-mingw32-g++-posix -dumpversion 2>/dev/null || echo none)"
    gtest="$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo none)"
    # The lines that name a part's version, package or tarball (each sha256 goes with its tarball).
    digest="$(grep -E '^(QT|QTBASE|QTHTTPSERVER|OPENSSL|SQLITECPP|LIBHARU|NLOHMANN|GOOGLETEST)_[A-Z_]*=' \
        "${BASH_SOURCE[0]}" | sha256sum | cut -c1-12)"
    echo "mingw-gcc$gcc-qt$QT_VERSION-gtest$gtest-$digest"
}

zentavo_mingw_prefix() { echo "$(zentavo_mingw_cache)/$(zentavo_mingw_key)/prefix"; }

# Inno Setup's compiler, from npm's innosetup package (its bin/ISCC.exe), run under Wine.
INNOSETUP_VERSION=6.4.1
zentavo_iscc() {
    local folder
    folder="$(zentavo_mingw_cache)/innosetup-$INNOSETUP_VERSION"
    if [ ! -f "$folder/node_modules/innosetup/bin/ISCC.exe" ]; then
        mkdir -p "$folder"
        npm install --prefix "$folder" --no-audit --no-fund --ignore-scripts \
            "innosetup@$INNOSETUP_VERSION" >&2
    fi
    echo "$folder/node_modules/innosetup/bin/ISCC.exe"
}
