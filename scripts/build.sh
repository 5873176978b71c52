#!/usr/bin/env bash
# Configures and builds the project. Usage: scripts/build.sh [--sanitize | --clang] [BUILD_DIR]
# (--sanitize: AddressSanitizer + UBSan Debug build, default dir build-asan;
#  --clang: Debian's clang instead of GCC, default dir build-clang;
#  compiler warnings are errors in every build made here;
#  ORVO_BUILD_JOBS sets the number of parallel compile jobs, default one per core)
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=OFF
build_type=RelWithDebInfo
default_dir=build
compilers=()
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=ON; build_type=Debug; default_dir=build-asan; shift
elif [ "${1:-}" = "--clang" ]; then
  compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++); default_dir=build-clang; shift
fi
build_dir="${1:-$default_dir}"

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" -DORVO_SANITIZE="$sanitize" -DORVO_WARNINGS_AS_ERRORS=ON "${compilers[@]}" >/dev/null
cmake --build "$build_dir" -j"${ORVO_BUILD_JOBS:-$(nproc)}"
