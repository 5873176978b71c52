#!/usr/bin/env python3
"""Fails when a source folder includes a folder above it, or when code outside
platform/ asks which operating system it is built for.

Usage: scripts/check-layers.py [SRC_DIR]   (default: src/ of this checkout)

The layers, bottom up. A folder may include its own headers and those of any
folder on a lower line; folders on one line are peers and do not include each
other. The same order is written in the top-level CMakeLists.txt.
"""
import pathlib
import re
import sys

LAYERS = [
    ["util"],
    ["platform"],
    ["xml", "certificates", "registration"],
    ["security", "messaging"],
    ["hrapi", "webservices"],
    ["esocial"],
    ["commands"],
    ["host"],
]
RANK = {folder: rank for rank, peers in enumerate(LAYERS) for folder in peers}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')
OS_CONDITIONAL = re.compile(r'^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__APPLE__|__unix__|_MSC_VER)\b')


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cc") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in RANK:
            problems.append(f"{path}: folder {folder}/ has no place in the layer list")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if m:
                target = m.group(1)
                if target not in RANK:
                    problems.append(f"{path}:{number}: includes unknown folder {target}/")
                elif target != folder and RANK[target] >= RANK[folder]:
                    relation = "a peer" if RANK[target] == RANK[folder] else "a folder above it"
                    problems.append(f"{path}:{number}: {folder}/ includes {target}/, {relation}")
            if folder != "platform" and OS_CONDITIONAL.match(line):
                problems.append(f"{path}:{number}: operating-system conditional outside platform/")
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"layer check: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    print("layer check: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
