#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on its embedded
# defaults: the demo round trip through the built host (scripts/demo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh build
exec bash scripts/demo.sh build
