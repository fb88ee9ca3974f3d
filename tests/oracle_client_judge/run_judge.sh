#!/usr/bin/env bash
# Compares the binding's byte images with those of the Oracle JDBC driver.
# usage: run_judge.sh <judge executable> <source dir> <work dir>
# Exits 77 (skipped) when Java or the driver cannot be had.
set -euo pipefail
judge="$1" src="$2" work="$3"
version=23.5.0.24.07
jar="$HOME/.m2/repository/com/oracle/database/jdbc/ojdbc11/$version/ojdbc11-$version.jar"
command -v java >/dev/null && command -v javac >/dev/null || { echo "java not found"; exit 77; }
if [ ! -f "$jar" ]; then
  command -v mvn >/dev/null || { echo "mvn not found"; exit 77; }
  mvn -q dependency:get -Dartifact="com.oracle.database.jdbc:ojdbc11:$version" || { echo "driver not available"; exit 77; }
fi
mkdir -p "$work/classes"
javac -cp "$jar" -d "$work/classes" "$src/OraJudge.java"
"$judge" gen "$work/requests.txt" "$work/ours.txt"
java -cp "$jar:$work/classes" OraJudge < "$work/requests.txt" > "$work/theirs.txt"
exec "$judge" compare "$work/requests.txt" "$work/ours.txt" "$work/theirs.txt"
