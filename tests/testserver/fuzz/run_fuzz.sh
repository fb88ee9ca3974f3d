#!/usr/bin/env bash
# Builds the test server's fuzz target with clang's libFuzzer (plus ASan and
# UBSan) and runs it for the given seconds over the seeds kept beside this
# script; any crash, leak, foreign exception or time-out fails. The build and
# the grown corpus stay in <outdir> for the next run. The connection surface
# needs PostgreSQL: TESTSERVER_PG names it, else a private cluster starts.
#   run_fuzz.sh <seconds> <outdir> [extra libFuzzer options...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../fuzz_common/fuzz.sh"
seconds=${1:-30}
out=${2:-$(mktemp -d)}
shift $(( $# < 2 ? $# : 2 ))
fuzz_build "$out" fuzz_testserver
fuzz_run "$out" "$out/build/tests/testserver/fuzz/fuzz_testserver" "$seconds" 4096 "$out/corpus" "$here/seeds" -- "$@"
