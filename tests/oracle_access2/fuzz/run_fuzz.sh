#!/usr/bin/env bash
# Builds the lexers' fuzz target with clang's libFuzzer (plus ASan and
# UBSan), writes a few seeds and runs it for the given seconds; any crash,
# leak, foreign exception or time-out fails. The build and the corpus stay
# in <outdir> for the next run.
#   run_fuzz.sh <seconds> <outdir> [extra libFuzzer options...]
set -euo pipefail
src=$(cd "$(dirname "$0")/../../.." && pwd)
seconds=${1:-30}
out=${2:-$(mktemp -d)}
shift $(( $# < 2 ? $# : 2 ))
mkdir -p "$out/corpus" "$out/seeds" "$out/artifacts"
if [ ! -f "$out/build/build.ninja" ]; then
  cmake -S "$src" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKW_FUZZ=ON -DKW_TESTS=OFF -DKW_BENCH=OFF -DKW_SANITIZE=OFF > "$out/configure.log"
fi
cmake --build "$out/build" --target fuzz_oracle_lexers -j"$(nproc)" > "$out/build.log" \
  || { tail -30 "$out/build.log"; exit 1; }
seed() { printf '%b' "$2" > "$out/seeds/$1"; }
seed sql1 '\x00\x01select a, :b, q'"'"'[x]'"'"' from t -- c\n/* d */ where e = '"'"'f'"'"''
seed sql2 '\x00\x05create or replace package body p wrapped\na000000\n1f\nabcd+/=\n/\nselect wrapped from t;'
seed sql3 '\x00\x02create function f wrapped\nx / y\n/\nbegin null; end;\n/\n'
seed tns1 '\x01\x40(DESCRIPTION=(ADDRESS_LIST=(LOAD_BALANCE=on)(ADDRESS=(PROTOCOL=TCP)(HOST=a)(PORT=1521)))(CONNECT_DATA=(SERVICE_NAME=s)))'
seed tns2 '\x01\x40# c\n(DESCRIPTION_LIST=(DESCRIPTION=(ADDRESS=(HOST="h")(PORT=1)))(SECURITY=(SSL_SERVER_CERT_DN="CN=a,O=b")))'
seed cs1 '\x02\x00User ID=scott;Password="p;w";Data Source=db1:1521/orcl;Connect Mode=cmSysDBA'
seed cs2 '\x02\x00Direct=True;Host=db1;Port=1522;Service Name=sales;IP Version=ivIPv6;Password="a/*b"'
seed cs3 '\x02\x00Direct=True;Data Source="tcps://h:2484/s";User=u'
fuzz=$out/build/tests/oracle_access2/fuzz
"$fuzz/fuzz_oracle_lexers" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -malloc_limit_mb=512 -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$@" \
  "$out/corpus" "$out/seeds" > "$out/fuzz.log" 2>&1 || { tail -60 "$out/fuzz.log"; exit 1; }
tail -5 "$out/fuzz.log"
