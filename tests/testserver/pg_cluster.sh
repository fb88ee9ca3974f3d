#!/usr/bin/env bash
# pg_cluster.sh start|stop DIR: the PostgreSQL cluster the test server's
# tests share (one per build: each test makes a database of its own in it).
# Unix socket only, no TCP, fsync off; as root the cluster's programs run as
# the postgres user. stop leaves nothing running or on disk.
set -euo pipefail
action=${1:?start or stop}
dir=${2:?folder}
bindir=${TESTSERVER_PG_BINDIR:-/usr/lib/postgresql/15/bin}
[ -x "$bindir/pg_ctl" ] || bindir=$(dirname "$(command -v pg_ctl)")

as_cluster() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_cluster "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case "$action" in
  start)
    stop
    mkdir -p "$dir"
    chmod 755 "$dir"
    [ "$(id -u)" = 0 ] && chown postgres "$dir"
    as_cluster "$bindir/initdb" -D "$dir/data" -U tsrv -A trust --no-sync -E UTF8 --locale=C.UTF-8 \
      --no-instructions >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    # One line: pg_ctl hands the options to a shell, where a line break
    # would end the command before its output redirection.
    opts="-c listen_addresses= -c unix_socket_directories=$dir -c fsync=off -c synchronous_commit=off"
    opts+=" -c full_page_writes=off -c max_connections=500 -c shared_buffers=64MB -c autovacuum=off"
    opts+=" -c jit=off -c max_locks_per_transaction=256 -c temp_file_limit=2GB -c max_prepared_transactions=64"
    as_cluster "$bindir/pg_ctl" -D "$dir/data" -l "$dir/postgres.log" -w -o "$opts" start \
      </dev/null >/dev/null 2>&1 \
      || { cat "$dir/postgres.log" >&2; exit 1; }
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
