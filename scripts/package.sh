#!/usr/bin/env bash
# Builds the programs and makes the Debian package tavisale_VERSION_ARCH.deb
# (into build/package, or the folder given). Install it with
#   sudo apt install ./build/package/tavisale_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tavisale tavictl smshost packlib notilink man_pages report_templates
out="${1:-$PWD/build/package}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
(cd build && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/tavisale_*.deb
