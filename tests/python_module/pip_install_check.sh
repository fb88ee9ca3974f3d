#!/usr/bin/env bash
# pip_install_check.sh <source dir> <python>: installs the module with pip from
# a fresh clone of the source's committed tree into a new virtual environment
# and checks what a user gets: the module, its stubs where type checkers find
# them (mypy on a typed program, stubtest against the module), the one
# exported symbol, and the docstrings. <python> has mypy.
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
assert os.path.isfile(os.path.join(site, "oracle-stubs", "__init__.pyi"))
assert not os.path.exists(os.path.join(site, "oracle.pyi"))
out = subprocess.run(["nm", "-D", "--defined-only", oracle.__file__], capture_output=True, text=True, check=True)
assert [l.split()[-1] for l in out.stdout.splitlines() if l.strip()] == ["PyInit_oracle"], out.stdout
assert oracle.connect.__doc__.startswith("Creates a connection to the database server.")
assert oracle.apilevel == "2.0" and oracle.paramstyle == "named"
# Only the module was installed: no test or benchmark programs.
assert not glob.glob(os.path.join(site, "..", "..", "..", "bin", "test*"))
print("pip install: ok", oracle.__file__)
PY

# The stubs as a type checker of the user's finds them, and as the module is.
site=$("$work/venv/bin/python" -c "import sysconfig; print(sysconfig.get_paths()['purelib'])")
typing=$work/clone/tests/python_module/typing
"$python" -m mypy --strict --cache-dir=/dev/null --python-executable "$work/venv/bin/python" "$typing/typed_use.py"
if out=$("$python" -m mypy --strict --cache-dir=/dev/null --python-executable "$work/venv/bin/python" \
           "$typing/typed_misuse.py"); then
  echo "mypy accepted typed_misuse.py"; exit 1
fi
grep -q 'typed_misuse.py:5: error: Invalid index type' <<<"$out" || { echo "$out"; exit 1; }
grep -q 'typed_misuse.py:4: error: Incompatible types in assignment' <<<"$out" || { echo "$out"; exit 1; }
PYTHONPATH=$site "$python" -m mypy.stubtest oracle
echo "stubs: ok"
