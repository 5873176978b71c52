#!/usr/bin/env bash
# Demo of the agent's first command end to end on this machine: starts the HR
# back-end simulator, sends the browser's "descompactar_sagres_validador_1.5"
# message to the built host, prints the decoded reply and the files unpacked
# into the Sagres validator's import folder, then stops the simulator.
#
# Usage: scripts/demo.sh [BUILD_DIR]   (default build; build it first)
# Everything happens in a fresh temporary folder, removed at the end.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The build folder, relative to the current folder or to the checkout.
BUILD_ARG="${1:-build}"
BUILD="$(cd "$BUILD_ARG" 2>/dev/null && pwd)" || BUILD="$(cd "$ROOT/$BUILD_ARG" 2>/dev/null && pwd)" ||
  { echo "pasta de build não encontrada: $BUILD_ARG" >&2; exit 1; }
HOST="$BUILD/src/host/native.app.orvo"
[ -x "$HOST" ] || { echo "executável não encontrado: $HOST (compile antes)" >&2; exit 1; }
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3

WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvo-demo.XXXXXX")"
SIM_PID=""
cleanup() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# A payroll archive, a bearer token for the tenant "prefeitura-demo" and the
# simulator's state, all made here.
"$PYTHON" - "$WORK" <<'PY'
import base64, json, sys, zipfile
work = sys.argv[1]
with zipfile.ZipFile(work + "/folha.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("folha_2024_05.txt", "matrícula;nome;salário\n1;Maria;5000,00\n2;João;4200,00\n")
    z.writestr("servidores/ativos.csv", "1;Maria\n2;João\n")
b64 = lambda s: base64.urlsafe_b64encode(json.dumps(s).encode()).decode().rstrip("=")
token = b64({"alg": "none"}) + "." + b64({"empresa": {"slug": "prefeitura-demo"}, "sub": "demo"}) + ".demo"
open(work + "/token", "w").write(token)
json.dump({"auth": {"token": token, "tenant_id": "prefeitura-demo"},
           "arquivos": {"demo-1": {"path": "folha.zip"}}}, open(work + "/fixture.json", "w"))
PY

"$PYTHON" "$ROOT/tools/hr_simulator/hr_simulator.py" --fixture "$WORK/fixture.json" --tls-dir "$WORK/tls" \
  --record "$WORK/requests.jsonl" >"$WORK/simulator.out" 2>"$WORK/simulator.err" &
SIM_PID=$!
for _ in $(seq 100); do [ -s "$WORK/simulator.out" ] && break; sleep 0.1; done
[ -s "$WORK/simulator.out" ] || { echo "o simulador não iniciou:" >&2; cat "$WORK/simulator.err" >&2; exit 1; }
HR_URL="$("$PYTHON" -c 'import json,sys; print(json.load(open(sys.argv[1]))["url"])' "$WORK/simulator.out")"
echo "Simulador do servidor de RH: $HR_URL"

# The Sagres validator's import folder for protocolo 1234/2024-05.
SAGRES_ROOT="$WORK/drive_c"
FOLHA="$SAGRES_ROOT/ValidadorSagres2024/1234/importacao/5/folha"
mkdir -p "$FOLHA"

# The browser's message as one native-messaging frame.
"$PYTHON" - "$WORK" <<'PY'
import json, struct, sys
work = sys.argv[1]
message = json.dumps({"command_id": "demo-1", "command_type": "descompactar_sagres_validador_1.5",
                      "token": open(work + "/token").read(), "protocolo": "1234/2024-05"}).encode()
open(work + "/request.bin", "wb").write(struct.pack("<I", len(message)) + message)
PY

(cd "$WORK" && ORVO_HR_URL="$HR_URL" ORVO_CA_FILE="$WORK/tls/cert.pem" ORVO_SAGRES_ROOT="$SAGRES_ROOT" \
  ORVO_DOCUMENTS_DIR="$WORK" "$HOST" <"$WORK/request.bin" >"$WORK/reply.bin")

echo
echo "Resposta do agente:"
"$PYTHON" - "$WORK/reply.bin" <<'PY'
import json, struct, sys
data = open(sys.argv[1], "rb").read()
length = struct.unpack("<I", data[:4])[0]
print(json.dumps(json.loads(data[4:4 + length].decode("utf-8")), ensure_ascii=False, indent=2))
PY

echo
echo "Arquivos extraídos em ${FOLHA#"$WORK/"}:"
(cd "$FOLHA" && find . -type f | sort | while read -r f; do printf '  %s (%s bytes)\n' "${f#./}" "$(wc -c <"$f")"; done)
