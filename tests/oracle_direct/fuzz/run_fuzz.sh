#!/usr/bin/env bash
# Builds the Direct client's fuzz target with clang's libFuzzer (plus ASan
# and UBSan), writes the seed corpus and runs it for the given seconds; any
# crash, leak, foreign exception or time-out fails. The build and the corpus
# stay in <outdir> for the next run.
#   run_fuzz.sh <seconds> <outdir> [extra libFuzzer options...]
set -euo pipefail
. "$(dirname "$0")/../../fuzz_common/fuzz.sh"
seconds=${1:-30}
out=${2:-$(mktemp -d)}
shift $(( $# < 2 ? $# : 2 ))
fuzz_build "$out" fuzz_direct fuzz_direct_seeds
fuzz=$out/build/tests/oracle_direct/fuzz
mkdir -p "$out/seeds"
"$fuzz/fuzz_direct_seeds" "$out/seeds"
fuzz_run "$out" "$fuzz/fuzz_direct" "$seconds" 8192 "$out/corpus" "$out/seeds" -- "$@"
