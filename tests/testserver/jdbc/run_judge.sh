#!/usr/bin/env bash
# Builds the JDBC judge against ojdbc11 from Maven Central (cached in ~/.m2)
# and runs it against a test server started on a free loopback port.
set -euo pipefail
server=${1:?testserver binary}
here=$(cd "$(dirname "$0")" && pwd)
version=23.6.0.24.10
jar=$HOME/.m2/repository/com/oracle/database/jdbc/ojdbc11/$version/ojdbc11-$version.jar
if [ ! -f "$jar" ]; then
  mvn -q dependency:get -Dartifact=com.oracle.database.jdbc:ojdbc11:$version -Dtransitive=false
fi
work=$(mktemp -d)
pid=
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
javac -d "$work" -cp "$jar" "$here/JdbcJudge.java"
"$server" --port 0 --service FREEPDB1 --user scott/tiger/18453 --user legacy/old-pw/6949 --user oldest/des-pw/2361 ${TESTSERVER_ARGS:-} > "$work/port" 2> "${TESTSERVER_LOG:-$work/server.log}" &
pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -1 "$work/port")
java -cp "$jar:$work" -Doracle.jdbc.fanEnabled=false JdbcJudge "$port" 2>&1 | grep -v "^INFO\|^[A-Z][a-z][a-z] [0-9]* 20.*oracle\.\|^sdu=\|^nt: " || { cat "$work/server.log" >&2; exit 1; }
