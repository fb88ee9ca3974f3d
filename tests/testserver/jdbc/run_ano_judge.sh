#!/usr/bin/env bash
# Native encryption and integrity judged by the JDBC thin driver: 21.x still
# offers RC4, 3DES and MD5 (with weak crypto allowed), 23.x only AES and SHA.
set -euo pipefail
server=${1:?testserver binary}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
ports=()
for level in REJECTED ACCEPTED REQUESTED REQUIRED; do
  "$server" --port 0 --service FREEPDB1 --user scott/tiger --encryption $level --crypto-checksum $level \
    > "$work/$level.port" 2> "$work/$level.log" &
  pids+=($!)
done
for level in REJECTED ACCEPTED REQUESTED REQUIRED; do
  for _ in $(seq 50); do [ -s "$work/$level.port" ] && break; sleep 0.1; done
  ports+=($(head -1 "$work/$level.port"))
done
status=0
for version in 21.9.0.0 23.6.0.24.10; do
  jar=$HOME/.m2/repository/com/oracle/database/jdbc/ojdbc11/$version/ojdbc11-$version.jar
  [ -f "$jar" ] || mvn -q dependency:get -Dartifact=com.oracle.database.jdbc:ojdbc11:$version -Dtransitive=false
  mkdir -p "$work/$version"
  javac -d "$work/$version" -cp "$jar" "$here/AnoJudge.java"
  mode=strong; [ "${version%%.*}" = 21 ] && mode=weak
  echo "== ojdbc11 $version"
  java -cp "$jar:$work/$version" AnoJudge "${ports[@]}" $mode 2>/dev/null | grep -E "^(PASS|FAIL|ALL|[0-9]+ FAILED)" || status=1
done
exit $status
