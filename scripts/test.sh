#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: on the
# database file, and on a private PostgreSQL server started for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
bash scripts/build.sh
pgdir="$(mktemp -d /tmp/tavi-pg.XXXXXX)"
# The server is stopped however the run ends; the run's own result stands.
stop_server() {
    local rc=$?
    bash "$root/scripts/pg_test_server.sh" stop "$pgdir" || true
    exit "$rc"
}
trap stop_server EXIT
bash "$root/scripts/pg_test_server.sh" start "$pgdir"
# shellcheck disable=SC1091
. "$pgdir/env"
cd build
ctest -j"$(nproc)" --output-on-failure --timeout 300
