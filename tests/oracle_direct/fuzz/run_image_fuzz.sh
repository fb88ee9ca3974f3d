#!/usr/bin/env bash
# Builds the object-image fuzz target with clang's libFuzzer (plus ASan and
# UBSan), writes the seed corpus (the test server's images of the target's
# types) and runs it for the given seconds; any crash, leak, foreign
# exception or time-out fails. The build and the corpus stay in <outdir>
# for the next run.
#   run_image_fuzz.sh <seconds> <outdir> [extra libFuzzer options...]
set -euo pipefail
. "$(dirname "$0")/../../fuzz_common/fuzz.sh"
seconds=${1:-30}
out=${2:-$(mktemp -d)}
shift $(( $# < 2 ? $# : 2 ))
fuzz_build "$out" fuzz_object_images fuzz_object_image_seeds
fuzz=$FUZZ_BUILD/tests/oracle_direct/fuzz
mkdir -p "$out/seeds"
"$fuzz/fuzz_object_image_seeds" "$out/seeds"
fuzz_run "$out" "$fuzz/fuzz_object_images" "$seconds" 4096 "$out/corpus" "$out/seeds" -- "$@"
