"""The shared object exports PyInit_oracle and nothing else."""
import os
import shutil
import subprocess

import pytest

import oracle


def test_only_pyinit_is_exported():
    path = os.environ.get("ORACLE_MODULE_FILE", oracle.__file__)
    tool = shutil.which("nm")
    if not tool:
        # CI has it (binutils): there a missing one fails
        if os.environ.get("CI", "") not in ("", "0", "false"):
            pytest.fail("nm is not installed (required in CI)")
        pytest.skip("nm is not installed")
    out = subprocess.run([tool, "-D", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    symbols = [line.split()[-1] for line in out.splitlines() if line.strip()]
    assert symbols == ["PyInit_oracle"]
