#!/usr/bin/env bash
# Builds the test server's fuzz target with clang's libFuzzer (plus ASan and
# UBSan) and runs it for a short time; any crash fails.
set -euo pipefail
src=$(cd "$(dirname "$0")/../../.." && pwd)
seconds=${1:-30}
out=${2:-$(mktemp -d)}
bootstrap=${3:?the generated BootstrapSql.cpp of a build}
mkdir -p "$out/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src/testserver" "$src/tests/testserver/fuzz/FuzzTestServer.cpp" \
  $(ls "$src"/testserver/*.cpp | grep -v '/main.cpp$') "$bootstrap" -I/usr/include/postgresql \
  -lcrypto -lpq -lpthread -o "$out/fuzz_testserver"
# seeds: a real CONNECT, a few values and statements
printf '\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x3f\x01\x2c' > "$out/corpus/connect"
printf '\x01\x02\x00\xc2\x02\x18\x2e' > "$out/corpus/number"
printf '\x02select level from dual connect by level <= :n fetch first 2 rows only' > "$out/corpus/sql"
"$out/fuzz_testserver" -max_total_time="$seconds" -max_len=4096 -timeout=10 "$out/corpus" 2>&1 | tail -5
