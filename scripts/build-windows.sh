#!/usr/bin/env bash
# Builds the Windows agent on this Debian machine: native.app.orvo.exe (one
# statically linked executable) and its per-user installer, cross-compiled
# with mingw-w64 against the libraries scripts/windows-deps.sh builds.
#
# Usage: scripts/build-windows.sh [--test] [BUILD_DIR]
#   BUILD_DIR defaults to build-windows; the executable is
#   BUILD_DIR/src/host/native.app.orvo.exe, the installer
#   BUILD_DIR/native.app.orvo-<version>-setup.exe.
#   --test also runs the Windows test suite under Wine, in a Wine prefix of
#   the build folder's own.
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
cmake --build "$build_dir" -j2
cmake --build "$build_dir" --target installer

if ((run_tests)); then
  cmake --build "$build_dir" --target test_installer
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
