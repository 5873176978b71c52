#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
# Usage: scripts/test.sh [--sanitize | --clang | --tsan]
#   --sanitize: AddressSanitizer + UBSan build in build-asan/
#   --clang:    built with Debian's clang instead of GCC, in build-clang/
#   --tsan:     ThreadSanitizer build in build-tsan/ of the host and the
#               tests of the code that runs on several threads
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# run_reporting KIND COMMAND...: runs the tests, then fails when the
# sanitizer left any report in $report_dir; exits with the outcome.
report_dir="$(mktemp -d)"
trap 'rm -rf "$report_dir"' EXIT
run_reporting() {
  local kind="$1" status=0
  shift
  "$@" || status=$?
  if compgen -G "$report_dir/*" >/dev/null; then
    echo "$kind reports:" >&2
    cat "$report_dir"/* >&2
    status=1
  fi
  exit $status
}

if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-asan
  bash scripts/build.sh --sanitize "$build_dir"
  # Any sanitizer report, in a test or in a host process a test started, fails the run.
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:log_path=$report_dir/asan"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$report_dir/ubsan"
  run_reporting "Sanitizer" ctest --test-dir "$build_dir" --output-on-failure -j2
elif [ "${1:-}" = "--tsan" ]; then
  build_dir=build-tsan
  tests=(pre_assinatura_eventos_test assinatura_antecipada_test schema_cache_test)
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVO_TSAN=ON -DORVO_WARNINGS_AS_ERRORS=ON \
    -DORVO_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build_dir" -j"${ORVO_BUILD_JOBS:-$(nproc)}" --target native.app.orvo "${tests[@]}"
  # Any report, in a test or in a host process a test started, fails the run.
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$report_dir/tsan"
  run_reporting "ThreadSanitizer" ctest --test-dir "$build_dir" --output-on-failure -j2 \
    -R "^($(IFS='|'; echo "${tests[*]}"))\$"
elif [ "${1:-}" = "--clang" ]; then
  bash scripts/build.sh --clang build-clang
  ctest --test-dir build-clang --output-on-failure -j2
else
  bash scripts/build.sh build
  ctest --test-dir build --output-on-failure -j2
fi
