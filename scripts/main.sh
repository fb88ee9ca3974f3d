#!/usr/bin/env bash
# The module's main job. Until the Python module exists this builds
# everything and runs the benchmark suite, printing its figures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
found=0
while IFS= read -r b; do
  found=1
  echo "== $b"
  "$b" --benchmark_counters_tabular=true
done < <(find build/release/bench -type f -executable -name 'bench_*' | sort)
[ "$found" = 1 ] || echo "no benchmarks built yet"
# the same rows fetched by python-oracledb, beside the server's own figure
echo "== bench/testserver/bench_python_fetch.py"
python3 bench/testserver/bench_python_fetch.py build/release/testserver/testserver
