#!/usr/bin/env bash
# Builds the program and starts it on the demo shop in ./run (made with demo
# data on the first run, kept afterwards). Another program directory can be
# given in TAVISALE_HOME. Extra arguments go to tavisale ("POS" for the
# counter-only mode).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
home="${TAVISALE_HOME:-$PWD/run}"
if [ ! -f "$home/data/tavidb.db" ]; then
  echo "Making a demo shop in $home ..."
  build/bin/tavictl init --home "$home" --demo >/dev/null
fi
mkdir -p "$home/report"
cp -rn build/bin/report/. "$home/report/" 2>/dev/null || true
cp -n build/bin/help.html "$home/" 2>/dev/null || true
export TAVISALE_HOME="$home"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No graphical display here (DISPLAY is not set). The program is built; start it"
  echo "from a desktop session with:"
  echo "  TAVISALE_HOME=$home $PWD/build/bin/tavisale"
  echo "or, without a desktop, under a virtual display (package xvfb):"
  echo "  TAVISALE_HOME=$home xvfb-run -a $PWD/build/bin/tavisale"
  exit 1
fi
exec build/bin/tavisale "$@"
