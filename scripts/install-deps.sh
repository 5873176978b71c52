#!/usr/bin/env bash
# Installs every Debian 12 package the agent needs to build, test and benchmark,
# and the browser test's npm packages (tests/browser, from its lock file).
# Safe to run again: packages already present are left as they are.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential clang cmake pkg-config git
  # the formatter and the static checks (scripts/lint.sh)
  clang-format clang-tidy
  # libFuzzer and the sanitizer runtimes of Debian's clang (scripts/fuzz.sh)
  libclang-rt-dev
  # libraries the agent links
  libssl-dev libxml2-dev libcurl4-openssl-dev libzip-dev nlohmann-json3-dev
  libspdlog-dev libfmt-dev libp11-dev libp11-kit-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev python3-lxml
  python3 openssl xmlsec1 libxml2-utils softhsm2 opensc p11-kit p11-kit-modules libnss3 libnss3-tools
  xmltooling-schemas zenity zip unzip
  # browser test: Debian's Chromium driven through npm's playwright-core (never a downloaded
  # browser) and Debian's Firefox ESR through its own remote protocol, fonts for the page's
  # screenshot
  chromium firefox-esr fonts-liberation fonts-dejavu-core
  # the certificate picker's test: a virtual display, keys typed into it, a screenshot
  xvfb xfonts-base xdotool imagemagick
  # the Windows build (scripts/build-windows.sh): mingw-w64 with posix threads, its zlib,
  # dpkg-source for Debian's source packages, NSIS for the installer, Wine for the tests,
  # wixl and msitools for the MSI package, osslsigncode for Authenticode signatures,
  # 7-Zip to unpack the installer for the import-table check
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev nsis wine64
  wixl msitools osslsigncode 7zip
)
# Node and npm: the machine's own when present (playwright-core wants Node 20), else Debian's.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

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

# npm packages of the browser test, exactly as locked; installed again only when the lock
# file changes. Browsers are never downloaded: the test uses /usr/bin/chromium.
browser_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/browser"
if [ -f "$browser_dir/package-lock.json" ] &&
   ! cmp -s "$browser_dir/package-lock.json" "$browser_dir/node_modules/.orvo-lock"; then
  # One install at a time in a shared checkout.
  flock "$browser_dir/package.json" sh -c 'cd "$1" &&
    { cmp -s package-lock.json node_modules/.orvo-lock ||
      { PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error &&
        cp package-lock.json node_modules/.orvo-lock; }; }' sh "$browser_dir"
fi
