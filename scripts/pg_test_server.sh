#!/usr/bin/env bash
# A private PostgreSQL server for the tests: a cluster in a temporary folder,
# listening on 127.0.0.1 at a free port and on a socket in that folder, run as
# an unprivileged user when started by root. Password login (scram) for the
# user "tavi".
#
#   pg_test_server.sh start DIR [PORT]
#                                 makes and starts it; writes DIR/env (shell
#                                 lines exporting TAVI_PG_HOST/PORT/USER/PASSWORD).
#                                 The first free port from PORT (25432) is taken.
#   pg_test_server.sh stop DIR    stops it and removes DIR
#   pg_test_server.sh halt DIR    stops it as a shop's server is shut down
#                                 (pg_ctl stop -m fast) and keeps DIR
#   pg_test_server.sh resume DIR  starts a halted one again on the same port
#
# The tests' server does not wait for the disk (fsync, synchronous_commit and
# full_page_writes off). TAVI_PG_DURABLE=1 keeps the server's own durable
# defaults, as a shop's server runs: for benchmarks of commits.
set -euo pipefail

cmd="${1:-}"
dir="${2:-}"
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop|halt|resume DIR [PORT]" >&2
  exit 2
fi

bin=""
for b in /usr/lib/postgresql/*/bin; do [ -x "$b/initdb" ] && bin="$b"; done
if [ -z "$bin" ]; then
  echo "pg_test_server: no PostgreSQL server installed (postgresql-15)" >&2
  exit 1
fi

# Runs a server program as the cluster's owner.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

case "$cmd" in
start)
  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"
  [ "$(id -u)" -eq 0 ] && chown nobody "$dir"
  chmod 700 "$dir"
  pw="tavi-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
  printf '%s\n' "$pw" >"$dir/pwfile"
  [ "$(id -u)" -eq 0 ] && chown nobody "$dir/pwfile"
  as_owner "$bin/initdb" -D "$dir/data" -U tavi --pwfile="$dir/pwfile" --auth=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  rm -f "$dir/pwfile"
  # A free port: the first one from 25432 (or the one asked for) nobody listens on.
  port="${3:-25432}"
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
  fast="-c fsync=off -c synchronous_commit=off -c full_page_writes=off"
  [ "${TAVI_PG_DURABLE:-0}" = 1 ] && fast=""
  # Kept for a start after a halt: the same port and settings.
  printf '%s\n' "-p $port -k $dir -c listen_addresses=127.0.0.1 $fast -c max_connections=60" >"$dir/opts"
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -o "$(cat "$dir/opts")" \
    start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
  cat >"$dir/env" <<ENV
export TAVI_PG_HOST=127.0.0.1
export TAVI_PG_PORT=$port
export TAVI_PG_USER=tavi
export TAVI_PG_PASSWORD=$pw
ENV
  chmod 644 "$dir/env"
  echo "pg_test_server: listening on 127.0.0.1:$port ($dir)" >&2
  ;;
halt)
  as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
  ;;
resume)
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -o "$(cat "$dir/opts")" \
    start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
  ;;
stop)
  if [ -d "$dir/data" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop|halt|resume DIR [PORT]" >&2
  exit 2
  ;;
esac
