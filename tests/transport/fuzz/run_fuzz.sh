#!/usr/bin/env bash
# Builds the transport's fuzz target with clang's libFuzzer (plus ASan and
# UBSan) and runs it for the given seconds over the seeds kept beside this
# script; any crash, leak, foreign exception, internal assertion or time-out
# fails. The build and the grown corpus stay in <outdir> for the next run.
#   run_fuzz.sh <seconds> <outdir> [extra libFuzzer options...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../.." && pwd)
seconds=${1:-30}
out=${2:-$(mktemp -d)}
shift $(( $# < 2 ? $# : 2 ))
mkdir -p "$out/corpus" "$out/artifacts"
if [ ! -f "$out/build/build.ninja" ]; then
  cmake -S "$src" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKW_FUZZ=ON -DKW_TESTS=OFF -DKW_BENCH=OFF -DKW_SANITIZE=OFF > "$out/configure.log"
fi
cmake --build "$out/build" --target fuzz_transport -j"$(( $(nproc) < 4 ? $(nproc) : 4 ))" > "$out/build.log" \
  || { tail -30 "$out/build.log"; exit 1; }
"$out/build/tests/transport/fuzz/fuzz_transport" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=512 -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$@" \
  "$out/corpus" "$here/seeds" > "$out/fuzz.log" 2>&1 || { tail -60 "$out/fuzz.log"; exit 1; }
tail -5 "$out/fuzz.log"
