#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: on the
# database file, and on a private PostgreSQL server started for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
pgdir="$(mktemp -d /tmp/tavi-pg.XXXXXX)"
trap 'bash scripts/pg_test_server.sh stop "$pgdir"' EXIT
bash scripts/pg_test_server.sh start "$pgdir"
# shellcheck disable=SC1091
. "$pgdir/env"
cd build
ctest -j"$(nproc)" --output-on-failure --timeout 300
