#!/usr/bin/env bash
# Builds the Direct client's fuzz target and the pickled-image reader's with
# clang's libFuzzer (plus ASan and UBSan), writes the client's seed corpus
# and runs each for the given seconds; any
# crash, leak, foreign exception or time-out fails. The build and the corpus
# stay in <outdir> for the next run.
#   run_fuzz.sh <seconds> <outdir> [extra libFuzzer options...]
set -euo pipefail
. "$(dirname "$0")/../../fuzz_common/fuzz.sh"
seconds=${1:-30}
out=${2:-$(mktemp -d)}
shift $(( $# < 2 ? $# : 2 ))
fuzz_build "$out" fuzz_direct fuzz_direct_seeds fuzz_object_image
fuzz=$out/build/tests/oracle_direct/fuzz
mkdir -p "$out/seeds"
"$fuzz/fuzz_direct_seeds" "$out/seeds"
fuzz_run "$out" "$fuzz/fuzz_direct" "$seconds" 8192 "$out/corpus" "$out/seeds" -- "$@"
mkdir -p "$out/image_corpus"
fuzz_run "$out" "$fuzz/fuzz_object_image" "$seconds" 4096 "$out/image_corpus" -- "$@"
