#!/usr/bin/env bash
# The formatter and the static checks, run here exactly as CI runs them:
#   - clang-format (.clang-format) over every C and C++ file of the checkout,
#     failing on any file it would change;
#   - clang-tidy (.clang-tidy) over every source file of the GCC build's
#     compile database, failing on any finding. The build must exist
#     (scripts/build.sh makes build/ and its compile_commands.json).
# Files are checked ORVO_BUILD_JOBS at a time (default: one per core).
#
# Usage: scripts/lint.sh [--format | --tidy] [BUILD_DIR]   (default: both, build/)
#        scripts/lint.sh --list-format-files                 (the files clang-format checks)
set -euo pipefail
cd "$(dirname "$0")/.."

# The C and C++ files of the checkout, tracked or new (not ignored); outside
# a git checkout, those of the source folders.
format_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -co --exclude-standard -- '*.c' '*.cc' '*.h' '*.cpp' '*.hpp'
  else
    find src tests bench fuzz tools examples \( -name '*.c' -o -name '*.cc' -o -name '*.h' -o -name '*.cpp' \
      -o -name '*.hpp' \) -not -path '*/node_modules/*' 2>/dev/null | sort
  fi | while IFS= read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done
}

mode=all
case "${1:-}" in
  --list-format-files) format_files; exit 0 ;;
  --format) mode=format; shift ;;
  --tidy) mode=tidy; shift ;;
esac
build_dir="${1:-build}"
jobs="${ORVO_BUILD_JOBS:-$(nproc)}"
status=0

if [ "$mode" != tidy ]; then
  start=$SECONDS
  count=$(format_files | wc -l)
  if [ "$count" -eq 0 ]; then
    echo "clang-format: no C or C++ file found to check" >&2
    exit 1
  fi
  if format_files | tr '\n' '\0' | xargs -0 -n 50 -P "$jobs" clang-format --dry-run --Werror; then
    echo "clang-format: $count files formatted as .clang-format says ($((SECONDS - start)) s)"
  else
    echo "clang-format: files above differ from .clang-format's form (clang-format -i FILE mends one)" >&2
    status=1
  fi
fi

if [ "$mode" != format ]; then
  database="$build_dir/compile_commands.json"
  if [ ! -f "$database" ]; then
    echo "clang-tidy: $database not found; build first (scripts/build.sh $build_dir)" >&2
    exit 1
  fi
  start=$SECONDS
  logs="$(mktemp -d)"
  trap 'rm -rf "$logs"' EXIT
  # The sources of this tree in the database; a source the build generates
  # is left out (it is data, written by a script).
  python3 - "$database" "$PWD" >"$logs/files" <<'PYTHON'
import json, os, sys
root = os.path.realpath(sys.argv[2]) + os.sep
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root) and os.path.relpath(path, root).split(os.sep)[0] in ("src", "tests", "bench", "fuzz"):
        seen.add(path)
print("\n".join(sorted(seen)))
PYTHON
  count=$(wc -l <"$logs/files")
  if [ "$count" -eq 0 ]; then
    echo "clang-tidy: $database names no source of this tree" >&2
    exit 1
  fi
  # One clang-tidy per file; a file's findings are printed together. GCC's
  # own warning options are unknown to clang and are let pass.
  tr '\n' '\0' <"$logs/files" | xargs -0 -P "$jobs" -I{} sh -c '
    log="$2/$(printf "%s" "$3" | tr "/" "_").log"
    clang-tidy -p "$1" --quiet --extra-arg=-Wno-unknown-warning-option "$3" >"$log" 2>&1 || echo "$3" >>"$2/failed"
  ' sh "$build_dir" "$logs" {}
  if [ -s "$logs/failed" ]; then
    sort "$logs/failed" | while IFS= read -r f; do
      grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Use -system-headers' \
        "$logs/$(printf '%s' "$f" | tr '/' '_').log" >&2 || true
    done
    echo "clang-tidy: findings in $(wc -l <"$logs/failed") of $count files ($((SECONDS - start)) s)" >&2
    status=1
  else
    echo "clang-tidy: $count files, no findings ($((SECONDS - start)) s, $jobs at a time)"
  fi
fi
exit $status
