#!/usr/bin/env bash
# Builds the Windows agent on this Debian machine: native.app.orvo.exe (one
# statically linked executable that imports only DLLs of Windows itself), its
# per-user NSIS installer and its per-machine MSI package, cross-compiled
# with mingw-w64 against the libraries scripts/windows-deps.sh builds, and
# signed with Authenticode when a signing identity is given.
#
# Usage: scripts/build-windows.sh [--test] [BUILD_DIR]
#   BUILD_DIR defaults to build-windows. The release files:
#     BUILD_DIR/release/native.app.orvo.exe
#     BUILD_DIR/native.app.orvo-<version>-setup.exe
#     BUILD_DIR/native.app.orvo-<version>.msi
#   --test also runs the Windows test suite under Wine, in a Wine prefix of
#   the build folder's own; without a signing identity of its own it signs
#   with one made for the test (BUILD_DIR/test-signing), which nothing else
#   trusts.
#
# Signing (see packaging/windows/sign.sh): ORVO_SIGN_PKCS12 names the PKCS#12
# file, ORVO_SIGN_PASSWORD_FILE a file holding its password (or
# ORVO_SIGN_PASSWORD the password), ORVO_SIGN_TIMESTAMP_URL an optional
# RFC 3161 time-stamp server. Without ORVO_SIGN_PKCS12 the files are built
# unsigned, and the build says so.
set -euo pipefail
cd "$(dirname "$0")/.."

run_tests=0
if [ "${1:-}" = "--test" ]; then run_tests=1; shift; fi
build_dir="${1:-build-windows}"

bash scripts/install-deps.sh
prefix="$(bash scripts/windows-deps.sh | tail -n 1)"

cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DORVO_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DORVO_WARNINGS_AS_ERRORS=ON -DORVO_BUILD_BENCH=OFF >/dev/null

if ((run_tests)) && [ -z "${ORVO_SIGN_PKCS12:-}" ]; then
  bash tests/install/windows_test_signing.sh "$build_dir/test-signing"
  export ORVO_SIGN_PKCS12="$PWD/$build_dir/test-signing/signer.p12"
  export ORVO_SIGN_PASSWORD_FILE="$PWD/$build_dir/test-signing/password"
  unset ORVO_SIGN_PASSWORD
fi
# The identity the files are signed with, by its file's digest (no secret):
# a change of it signs them again.
if [ -n "${ORVO_SIGN_PKCS12:-}" ]; then
  identity="pkcs12 $(sha256sum <"$ORVO_SIGN_PKCS12" | cut -d' ' -f1) timestamp ${ORVO_SIGN_TIMESTAMP_URL:-none}"
else
  identity="unsigned"
fi
if [ "$(cat "$build_dir/signing.id" 2>/dev/null)" != "$identity" ]; then
  echo "$identity" >"$build_dir/signing.id"
fi

jobs="${ORVO_BUILD_JOBS:-2}"
cmake --build "$build_dir" -j"$jobs"
cmake --build "$build_dir" --target installer msi

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
echo "Windows release files:"
signature="$(mktemp)"
for f in "$build_dir/release/native.app.orvo.exe" "$build_dir/native.app.orvo-$version-setup.exe" \
         "$build_dir/native.app.orvo-$version.msi"; do
  rm -f "$signature"
  if osslsigncode extract-signature -in "$f" -out "$signature" >/dev/null 2>&1; then
    signer="$(openssl pkcs7 -inform DER -in "$signature" -print_certs -noout | sed -n '1s/^subject=//p')"
    echo "  $f  (signed: $signer)"
  else
    echo "  $f  (UNSIGNED)"
  fi
done
rm -f "$signature"

if ((run_tests)); then
  cmake --build "$build_dir" --target test_installer test_msi test_msi_next
  # One Wine prefix for the run, made before the tests start so that two
  # tests never race to create it.
  export WINEPREFIX="$PWD/$build_dir/wine" WINEDEBUG=-all
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w
  # One Wine server for the whole run rather than one per test, with the
  # prefix's services started by one program before the tests start theirs:
  # when the first two programs of a new server start together, one of them
  # can hang for good.
  /usr/lib/wine/wineserver -p
  timeout 120 /usr/lib/wine/wine64 cmd /c exit
  status=0
  ctest --test-dir "$build_dir" --output-on-failure -j2 || status=$?
  /usr/lib/wine/wineserver -k || true
  exit $status
fi
