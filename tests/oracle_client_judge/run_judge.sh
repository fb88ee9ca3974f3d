#!/usr/bin/env bash
# Compares the binding's byte images with those of the Oracle JDBC driver.
# usage: run_judge.sh <judge executable> <source dir> <work dir>
# Exits 77 (skipped) when Java or the driver cannot be had, except under CI
# (CI set), where scripts/setup.sh installs them: there it fails.
set -euo pipefail
judge="$1" src="$2" work="$3"
version=23.5.0.24.07
jar="$HOME/.m2/repository/com/oracle/database/jdbc/ojdbc11/$version/ojdbc11-$version.jar"
missing() {
  echo "$1"
  case "${CI:-}" in "" | 0 | false) exit 77 ;; *) echo "(required in CI)"; exit 1 ;; esac
}
command -v java >/dev/null && command -v javac >/dev/null || missing "java not found"
if [ ! -f "$jar" ]; then
  command -v mvn >/dev/null || missing "mvn not found"
  mvn -q dependency:get -Dartifact="com.oracle.database.jdbc:ojdbc11:$version" || missing "driver not available"
fi
mkdir -p "$work/classes"
javac -cp "$jar" -d "$work/classes" "$src/OraJudge.java"
"$judge" gen "$work/requests.txt" "$work/ours.txt"
java -cp "$jar:$work/classes" OraJudge < "$work/requests.txt" > "$work/theirs.txt"
exec "$judge" compare "$work/requests.txt" "$work/ours.txt" "$work/theirs.txt"
