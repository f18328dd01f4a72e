#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the shop
# program needs. Idempotent: when everything is present it only checks and
# returns. Must run as root (or with sudo available).
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev
  libqt6sql6-sqlite
  libsqlcipher-dev sqlcipher
  zlib1g-dev libicu-dev
  libxlsxwriter-dev libzint-dev libcups2-dev
  libsodium-dev
  libzip-dev
  libpq-dev postgresql-15 postgresql-client-15
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth fonts-wqy-microhei
  python3 python3-openpyxl poppler-utils qt6-qpa-plugins
  zbar-tools
  dpkg-dev file desktop-file-utils x11-utils
  libcpp-httplib-dev libssl-dev libjs-chart.js
  chromium chromium-driver
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

# The independent ESC/POS encoder the receipt reader is checked against (from
# the npm registry; without node or the registry that test is skipped).
escpos_check() {
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/tests/escpos_check"
  if command -v npm >/dev/null 2>&1 && [ ! -f "$dir/node_modules/@point-of-sale/receipt-printer-encoder/package.json" ]; then
    npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error >/dev/null 2>&1 ||
      echo "install-deps: the ESC/POS encoder for the reader's check could not be installed; that test is skipped" >&2
  fi
  return 0
}

if [ ${#missing[@]} -eq 0 ]; then
  escpos_check
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: these packages are missing and root is needed to install them:" >&2
    echo "  ${missing[*]}" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
escpos_check
