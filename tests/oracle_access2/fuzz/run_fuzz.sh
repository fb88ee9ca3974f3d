#!/usr/bin/env bash
# Builds the lexers' fuzz target with clang's libFuzzer (plus ASan and
# UBSan), writes a few seeds and runs it for the given seconds; any crash,
# leak, foreign exception or time-out fails. The build and the corpus stay
# in <outdir> for the next run.
#   run_fuzz.sh <seconds> <outdir> [extra libFuzzer options...]
set -euo pipefail
. "$(dirname "$0")/../../fuzz_common/fuzz.sh"
seconds=${1:-30}
out=${2:-$(mktemp -d)}
shift $(( $# < 2 ? $# : 2 ))
fuzz_build "$out" fuzz_oracle_lexers
mkdir -p "$out/seeds"
seed() { printf '%b' "$2" > "$out/seeds/$1"; }
seed sql1 '\x00\x01select a, :b, q'"'"'[x]'"'"' from t -- c\n/* d */ where e = '"'"'f'"'"''
seed sql2 '\x00\x05create or replace package body p wrapped\na000000\n1f\nabcd+/=\n/\nselect wrapped from t;'
seed sql3 '\x00\x02create function f wrapped\nx / y\n/\nbegin null; end;\n/\n'
seed tns1 '\x01\x40(DESCRIPTION=(ADDRESS_LIST=(LOAD_BALANCE=on)(ADDRESS=(PROTOCOL=TCP)(HOST=a)(PORT=1521)))(CONNECT_DATA=(SERVICE_NAME=s)))'
seed tns2 '\x01\x40# c\n(DESCRIPTION_LIST=(DESCRIPTION=(ADDRESS=(HOST="h")(PORT=1)))(SECURITY=(SSL_SERVER_CERT_DN="CN=a,O=b")))'
seed cs1 '\x02\x00User ID=scott;Password="p;w";Data Source=db1:1521/orcl;Connect Mode=cmSysDBA'
seed cs2 '\x02\x00Direct=True;Host=db1;Port=1522;Service Name=sales;IP Version=ivIPv6;Password="a/*b"'
seed cs3 '\x02\x00Direct=True;Data Source="tcps://h:2484/s";User=u'
fuzz_run "$out" "$out/build/tests/oracle_access2/fuzz/fuzz_oracle_lexers" "$seconds" 4096 \
  "$out/corpus" "$out/seeds" -- "$@"
