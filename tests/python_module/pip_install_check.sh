#!/usr/bin/env bash
# pip_install_check.sh <source dir> <python>: installs the module with pip from
# a fresh clone of the source's committed tree into a new virtual environment
# and checks what a user gets: the module, its stubs and typed marker, the
# one exported symbol, and the docstrings.
set -euo pipefail
src=$1
python=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git clone -q --no-hardlinks "$src" "$work/clone"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
"$python" -m venv "$work/venv"
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi
"$work/venv/bin/python" -m pip install -q --disable-pip-version-check "$work/clone"

cd "$work"  # away from any source tree
"$work/venv/bin/python" - <<'PY'
import glob
import os
import subprocess

import oracle

site = os.path.dirname(oracle.__file__)
assert site.endswith("site-packages"), site
assert os.path.basename(oracle.__file__).startswith("oracle.cpython-311-"), oracle.__file__
assert os.path.isfile(os.path.join(site, "oracle.pyi"))
assert os.path.isfile(os.path.join(site, "py.typed"))
out = subprocess.run(["nm", "-D", "--defined-only", oracle.__file__], capture_output=True, text=True, check=True)
assert [l.split()[-1] for l in out.stdout.splitlines() if l.strip()] == ["PyInit_oracle"], out.stdout
assert oracle.connect.__doc__.startswith("Creates a connection to the database server.")
assert oracle.apilevel == "2.0" and oracle.paramstyle == "named"
# Only the module was installed: no test or benchmark programs.
assert not glob.glob(os.path.join(site, "..", "..", "..", "bin", "test*"))
print("pip install: ok", oracle.__file__)
PY
