#!/usr/bin/env bash
# The main job: installs the module `oracle` with pip into a virtual
# environment (build/venv), builds the test server, and runs
# examples/quickstart.py against it (the example starts the server on a free
# port and stops it at the end).
#   scripts/main.sh --bench   also runs the benchmarks beside python-oracledb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi

[ -x build/venv/bin/python ] || python3 -m venv build/venv
echo "== pip install . (into build/venv)"
build/venv/bin/python -m pip install -q --disable-pip-version-check .

echo "== building the test server"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target testserver -j "$CMAKE_BUILD_PARALLEL_LEVEL" >/dev/null

echo "== examples/quickstart.py"
build/venv/bin/python examples/quickstart.py --testserver build/release/testserver/testserver

if [ "${1:-}" = --bench ]; then
  scripts/build.sh release
  echo "== bench/python/run_bench.py (the module beside python-oracledb thin)"
  python3 bench/python/run_bench.py build/release/testserver/testserver --module-dir build/release/python
  while IFS= read -r b; do
    echo "== $b"
    "$b" --benchmark_counters_tabular=true
  done < <(find build/release/bench -type f -executable -name 'bench_*' | sort)
fi
