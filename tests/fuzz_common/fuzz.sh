# Shared steps of the libFuzzer scripts; sourced by each target's run_fuzz.sh.
#   fuzz_build <outdir> <target>...  configures (once) a clang build with
#                                    KW_FUZZ=ON in <outdir>/build (or in
#                                    $KW_FUZZ_BUILD, to share one build) and
#                                    builds the targets there; FUZZ_BUILD
#                                    names that directory afterwards
#   fuzz_run <outdir> <binary> <seconds> <max_len> <corpus dir>... [-- libFuzzer options]
#                                    runs it; any crash, leak, foreign exception
#                                    or time-out prints the log's tail and fails

fuzz_build() {
  local out=$1 src
  shift
  src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  FUZZ_BUILD=${KW_FUZZ_BUILD:-$out/build}
  mkdir -p "$out/corpus" "$out/artifacts"
  if [ ! -f "$FUZZ_BUILD/build.ninja" ]; then
    cmake -S "$src" -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DKW_FUZZ=ON -DKW_TESTS=OFF -DKW_BENCH=OFF -DKW_SANITIZE=OFF > "$out/configure.log"
  fi
  cmake --build "$FUZZ_BUILD" --target "$@" -j"$(( $(nproc) < 4 ? $(nproc) : 4 ))" > "$out/build.log" \
    || { tail -30 "$out/build.log"; return 1; }
}

fuzz_run() {
  local out=$1 binary=$2 seconds=$3 maxlen=$4
  shift 4
  local dirs=() 
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do dirs+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  "$binary" -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=512 -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$@" \
    "${dirs[@]}" > "$out/fuzz.log" 2>&1 || { tail -60 "$out/fuzz.log"; return 1; }
  tail -5 "$out/fuzz.log"
}
