#!/usr/bin/env bash
# Builds the Direct client's fuzz target with clang's libFuzzer (plus ASan
# and UBSan), writes the seed corpus and runs it for the given seconds; any
# crash, leak, foreign exception or time-out fails. The build and the corpus
# stay in <outdir> for the next run.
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
cmake --build "$out/build" --target fuzz_direct fuzz_direct_seeds -j"$(nproc)" > "$out/build.log" \
  || { tail -30 "$out/build.log"; exit 1; }
fuzz=$out/build/tests/oracle_direct/fuzz
"$fuzz/fuzz_direct_seeds" "$out/seeds"
"$fuzz/fuzz_direct" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -malloc_limit_mb=512 -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$@" \
  "$out/corpus" "$out/seeds" > "$out/fuzz.log" 2>&1 || { tail -60 "$out/fuzz.log"; exit 1; }
tail -5 "$out/fuzz.log"
