#!/usr/bin/env bash
# Cross-builds the libraries of the Windows agent from Debian's own source
# packages into a prefix outside the clone, once per set of source versions:
# OpenSSL (libraries only), libxml2 and libzip, static, for x86_64 Windows
# with mingw-w64 (posix threads); GoogleTest for the Wine test suite; the
# header-only nlohmann-json, spdlog and fmt copied from Debian's packages;
# zlib is Debian's libz-mingw-w64-dev.
#
# Usage: scripts/windows-deps.sh
#   Prints the prefix on its last line. The prefix lives under
#   $ORVO_WINDOWS_DEPS_CACHE (default $XDG_CACHE_HOME/native.app.orvo-build,
#   or ~/.cache/...) in a folder named by a key of the source versions, the
#   compiler and this script, so a change of any of them builds anew and an
#   unchanged set is reused as it is.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CACHE="${ORVO_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/native.app.orvo-build}"
HOST=x86_64-w64-mingw32
CC="$HOST-gcc-posix"
CXX="$HOST-g++-posix"
SOURCES=(openssl libxml2 libzip googletest)
JOBS="${ORVO_JOBS:-2}"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# apt-get source needs deb-src entries: the same archives as the machine's
# binary entries, for source only.
ensure_source_entries() {
  if apt-cache showsrc libzip 2>/dev/null | grep -q '^Version:'; then return; fi
  local list=/etc/apt/sources.list.d/orvo-deb-src.sources
  $SUDO tee "$list" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  $SUDO apt-get update -q
}

# Every version of a source package the archives list, newest first.
source_versions() {
  apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -Vr -u
}

# fetch PACKAGE DIR: downloads the newest source version the mirror really
# serves (an index can name a version whose files are gone) and unpacks it,
# with Debian's patches applied, into DIR/PACKAGE. Prints the version.
fetch() {
  local package="$1" dir="$2" version
  for version in $(source_versions "$package"); do
    rm -rf "$dir/dl-$package" && mkdir -p "$dir/dl-$package"
    if (cd "$dir/dl-$package" && apt-get source -q --download-only "$package=$version" >/dev/null 2>&1); then
      (cd "$dir/dl-$package" && dpkg-source -q -x ./*.dsc "$dir/$package" >/dev/null 2>&1)
      echo "$version"
      return 0
    fi
  done
  echo "windows-deps: no source of $package could be downloaded" >&2
  return 1
}

ensure_source_entries
key_text="$(for p in "${SOURCES[@]}"; do echo "$p $(source_versions "$p" | head -1)"; done
            $CXX --version | head -1; sha256sum "$0" | cut -d' ' -f1
            dpkg-query -W -f='${Version}\n' libz-mingw-w64-dev nlohmann-json3-dev libspdlog-dev libfmt-dev)"
key="$(echo "$key_text" | sha256sum | cut -c1-16)"
PREFIX="$CACHE/mingw64-$key"
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

mkdir -p "$CACHE"
exec 9>"$CACHE/.lock"
flock 9
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi
rm -rf "$PREFIX"
WORK="$(mktemp -d "$CACHE/work.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$PREFIX/include" "$PREFIX/lib"
versions=()

# Only the libraries of OpenSSL: no tests, docs, apps, engines or modules.
# Built from the static library targets and installed with install_dev.
v=$(fetch openssl "$WORK"); versions+=("openssl $v")
(cd "$WORK/openssl" &&
  CC="$CC" CXX="$CXX" AR="$HOST-ar" RANLIB="$HOST-ranlib" RC="$HOST-windres" \
    ./Configure mingw64 no-shared no-tests no-engine no-module no-dso no-legacy \
      no-ui-console no-ssl3 no-comp --prefix="$PREFIX" --libdir=lib >/dev/null &&
  make -s -j"$JOBS" build_libs >/dev/null &&
  make -s install_dev >/dev/null)

# libxml2 without anything that reaches outside: no HTTP, FTP, iconv, ICU,
# compression or programs (the agent needs the parser, XPath, C14N, schemas).
v=$(fetch libxml2 "$WORK"); versions+=("libxml2 $v")
cmake -S "$WORK/libxml2" -B "$WORK/libxml2-build" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
  -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF \
  -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_PROGRAMS=OFF \
  -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_LEGACY=OFF -DLIBXML2_WITH_MODULES=OFF >/dev/null
cmake --build "$WORK/libxml2-build" -j"$JOBS" >/dev/null
cmake --install "$WORK/libxml2-build" >/dev/null

# libzip over Debian's mingw zlib, without encryption back-ends or tools.
v=$(fetch libzip "$WORK"); versions+=("libzip $v")
cmake -S "$WORK/libzip" -B "$WORK/libzip-build" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF >/dev/null
cmake --build "$WORK/libzip-build" -j"$JOBS" >/dev/null
cmake --install "$WORK/libzip-build" >/dev/null

v=$(fetch googletest "$WORK"); versions+=("googletest $v")
cmake -S "$WORK/googletest" -B "$WORK/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON >/dev/null
cmake --build "$WORK/googletest-build" -j"$JOBS" >/dev/null
cmake --install "$WORK/googletest-build" >/dev/null

cp -r /usr/include/nlohmann /usr/include/spdlog /usr/include/fmt "$PREFIX/include/"
printf '%s\n' "${versions[@]}" "$key_text" >"$PREFIX/VERSIONS"
touch "$PREFIX/.complete"
# Prefixes of other version sets, and any left by an interrupted run, go.
find "$CACHE" -mindepth 1 -maxdepth 1 -name 'mingw64-*' ! -name "mingw64-$key" -exec rm -rf {} +
echo "$PREFIX"
