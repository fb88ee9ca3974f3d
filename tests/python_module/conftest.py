"""Loads the module built by this tree (ORACLE_MODULE_DIR), not an installed one."""
import os
import sys

_dir = os.environ.get("ORACLE_MODULE_DIR")
if _dir:
    sys.path.insert(0, _dir)
    # Child interpreters of the tests load the same module.
    os.environ["PYTHONPATH"] = os.pathsep.join(p for p in (_dir, os.environ.get("PYTHONPATH")) if p)
