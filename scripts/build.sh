#!/usr/bin/env bash
# Configures and builds the project. Usage: scripts/build.sh [--sanitize] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=OFF
if [ "${1:-}" = "--sanitize" ]; then sanitize=ON; shift; fi
build_dir="${1:-build}"
if [ "$sanitize" = ON ] && [ -z "${1:-}" ]; then build_dir=build-asan; fi

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVO_SANITIZE="$sanitize" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
