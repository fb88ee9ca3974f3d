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
fuzz_build "$out" fuzz_direct fuzz_direct_seeds fuzz_images
fuzz=$out/build/tests/oracle_direct/fuzz
mkdir -p "$out/seeds"
"$fuzz/fuzz_direct_seeds" "$out/seeds"
fuzz_run "$out" "$fuzz/fuzz_direct" "$seconds" 8192 "$out/corpus" "$out/seeds" -- "$@"

# Pickled images (the first byte picks the type: 0 object, 1 VARRAY, 2
# nested table, 3 ANYDATA) for half the time, from one well-formed image
# of each.
images=$out/images
mkdir -p "$images/seeds" "$images/corpus" "$images/artifacts"
printf '\x00\x84\x01\xfe\x00\x00\x00\x1b\x03abc\x02\xc1\x02\x07\x78\x7c\x03\x05\x0b\x15\x1f\x02\xc1\x02\x01z' \
  > "$images/seeds/object"
printf '\x01\x88\x01\xfe\x00\x00\x00\x11\x01\x01\x00\x02\x02\xc1\x02\x02\xc1\x03' > "$images/seeds/varray"
printf '\x02\x88\x01\xfe\x00\x00\x00\x0f\x01\x01\x00\x02\x01a\xff' > "$images/seeds/table"
printf '\x03\x85\x01\x10\x01\x01\x02\x02\x00\x02\x00\x00\x00\x00\x02\xc1\x2b' > "$images/seeds/anydata"
half=$(( seconds / 2 > 5 ? seconds / 2 : 5 ))
fuzz_run "$images" "$fuzz/fuzz_images" "$half" 4096 "$images/corpus" "$images/seeds" -- "$@"
