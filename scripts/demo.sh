#!/usr/bin/env bash
# Demo: starts the built host as a browser would, sends one framed message and
# prints the framed reply decoded. Usage: scripts/demo.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
host="$(pwd)/${1:-build}/src/host/native.app.orvo"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$host" "$work" <<'PY'
import json, struct, subprocess, sys, os
host, work = sys.argv[1], sys.argv[2]
msg = {"command_id": "demo-1", "command_type": "descompactar_sagres_validador_1.5", "token": "", "protocolo": None}
body = json.dumps(msg).encode()
env = dict(os.environ, ORVO_DOCUMENTS_DIR=work)
out = subprocess.run([host], input=struct.pack("<I", len(body)) + body, capture_output=True, cwd=work, env=env, timeout=60).stdout
n = struct.unpack("<I", out[:4])[0]
print("sent:   ", json.dumps(msg, ensure_ascii=False))
print("reply:  ", out[4:4 + n].decode())
PY
