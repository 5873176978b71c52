#!/usr/bin/env bash
# Configures and builds the project. Usage: scripts/build.sh [--sanitize] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=OFF
build_type=RelWithDebInfo
if [ "${1:-}" = "--sanitize" ]; then sanitize=ON; build_type=Debug; shift; fi
build_dir="${1:-build}"
if [ "$sanitize" = ON ] && [ -z "${1:-}" ]; then build_dir=build-asan; fi

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" -DORVO_SANITIZE="$sanitize" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
