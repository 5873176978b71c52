#!/usr/bin/env bash
# Installs every Debian 12 package the agent needs to build, test and benchmark.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential clang cmake pkg-config git
  # libraries the agent links
  libssl-dev libxml2-dev libcurl4-openssl-dev libzip-dev nlohmann-json3-dev
  libspdlog-dev libfmt-dev libp11-dev libp11-kit-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3 openssl xmlsec1 libxml2-utils softhsm2 opensc p11-kit p11-kit-modules libnss3 libnss3-tools
  xmltooling-schemas zenity zip unzip
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
