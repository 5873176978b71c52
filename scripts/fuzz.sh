#!/usr/bin/env bash
# Builds and runs the libFuzzer targets of fuzz/ (Debian's clang, build folder
# build-fuzz/, every library of src/ instrumented; see fuzz/README.md).
#
# Usage: scripts/fuzz.sh TARGET SECONDS [LIBFUZZER_OPTION...]
#          builds TARGET when needed and fuzzes it for SECONDS, starting from
#          fuzz/corpus/TARGET and the inputs found by earlier runs; new inputs
#          go to build-fuzz/fuzz-work/TARGET/corpus, a crashing input to
#          build-fuzz/fuzz-work/TARGET/artifacts (never into the tree).
#        scripts/fuzz.sh --ci
#          builds every target, then runs each over its seed corpus plus 30 s
#          of new inputs; fails on any crash, leak, time-out or sanitizer report.
#        scripts/fuzz.sh --list
#          names the targets.
# One fuzzing process at a time, on one core.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
BUILD_DIR="$ROOT/build-fuzz"
TARGETS=(native_messaging xdata_json leitor ret_envio_lote ret_consulta_lote zip_extract xml_sign settings)
CI_SECONDS=30

usage() {
  sed -n '5,15p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

known_target() {
  local t
  for t in "${TARGETS[@]}"; do [ "$t" = "$1" ] && return 0; done
  return 1
}

build() {
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORVO_FUZZ=ON \
    -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_BENCH=OFF -DORVO_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build "$BUILD_DIR" -j2 --target "$@"
}

# run TARGET SECONDS CORPUS_DIR [OPTION...]: fuzzes from the seeds and
# CORPUS_DIR (where new inputs are written); returns libFuzzer's status.
run() {
  local target="$1" seconds="$2" corpus="$3"
  shift 3
  local work="$BUILD_DIR/fuzz-work/$target"
  mkdir -p "$corpus" "$work/artifacts" "$work/tmp"
  local options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$work/artifacts/")
  [ -f "$ROOT/fuzz/dict/$target.dict" ] && options+=(-dict="$ROOT/fuzz/dict/$target.dict")
  # The harnesses' temporary folders, and any log a libFuzzer option writes
  # into the current folder, stay in the scratch folder.
  local status=0
  (cd "$work" && TMPDIR="$work/tmp" \
    ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
    "$BUILD_DIR/fuzz/${target}_fuzz" "${options[@]}" "$@" "$corpus" "$ROOT/fuzz/corpus/$target") || status=$?
  # With -jobs/-workers libFuzzer writes its output to fuzz-N.log.
  if compgen -G "$work/fuzz-*.log" >/dev/null; then
    tail -n 15 "$work"/fuzz-*.log
    rm -f "$work"/fuzz-*.log
  fi
  return $status
}

case "${1:-}" in
  --list)
    printf '%s\n' "${TARGETS[@]}"
    ;;
  --ci)
    bash scripts/install-deps.sh
    build fuzzers
    failed=()
    for target in "${TARGETS[@]}"; do
      echo "=== $target: seed corpus plus ${CI_SECONDS} s"
      corpus="$BUILD_DIR/fuzz-work/$target/ci-corpus"
      rm -rf "$corpus"
      if ! run "$target" "$CI_SECONDS" "$corpus"; then
        failed+=("$target")
      fi
    done
    echo "fuzz: $(( ${#TARGETS[@]} - ${#failed[@]} )) passed, ${#failed[@]} failed"
    if ((${#failed[@]})); then
      echo "fuzz targets with a report: ${failed[*]} (inputs in $BUILD_DIR/fuzz-work/<target>/artifacts)" >&2
      exit 1
    fi
    ;;
  ""|-h|--help)
    usage
    ;;
  *)
    target="$1"
    seconds="${2:-}"
    known_target "$target" || { echo "alvo desconhecido: $target (scripts/fuzz.sh --list)" >&2; exit 2; }
    [[ "$seconds" =~ ^[0-9]+$ ]] || usage
    shift 2
    build "${target}_fuzz"
    run "$target" "$seconds" "$BUILD_DIR/fuzz-work/$target/corpus" "$@"
    ;;
esac
