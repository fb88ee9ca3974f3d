"""The test-only build of the module (ORACLE_MODULE_DIR) over the fake server.

Data-type codes and database-type ids used by the tables below are those of
the record store and of the module's type objects.
"""
import os
import sys

_dir = os.environ.get("ORACLE_MODULE_DIR")
if _dir:
    sys.path.insert(0, _dir)
    os.environ["PYTHONPATH"] = os.pathsep.join(p for p in (_dir, os.environ.get("PYTHONPATH")) if p)

import pytest  # noqa: E402

import oracle  # noqa: E402

# record-store data types
dtAnsiString, dtFixedAnsiChar, dtWideString = 1, 5, 3
dtInt16, dtInt32, dtInt64 = 8, 9, 10
dtDouble, dtScaledBCD = 16, 19
dtDate, dtTime, dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset = 21, 22, 23, 24, 25
dtBoolean, dtFixedBytes, dtVarBytes, dtBlob, dtMemo, dtWideMemo, dtVariant = 26, 27, 28, 31, 32, 33, 34
# database-type ids
CHAR, VARCHAR2, NUMBER, DATE, TIMESTAMP, TIMESTAMP_TZ, BLOB, CLOB, RAW = 101, 102, 105, 111, 112, 113, 117, 118, 123

CONNECT = "User ID=scott;Password=tiger"


@pytest.fixture(autouse=True)
def server():
    """A fresh server for every test; no session may outlive it."""
    oracle._fake_reset()
    oracle.connection_pool.enabled = False
    yield
    oracle.connection_pool.enabled = False
    oracle._fake_clear_pools()


@pytest.fixture
def conn():
    c = oracle.connect(CONNECT)
    yield c
    try:
        c.close()
    except oracle.InterfaceError:
        pass


def make_table(name="T", columns=None, rows=()):
    columns = columns or [("ID", dtInt64, 0, NUMBER, 0, True), ("NAME", dtAnsiString, 40, VARCHAR2)]
    oracle._fake_table(name, columns)
    if rows:
        oracle._fake_insert(name, list(rows))


def executions(fragment=""):
    """The server's execute lines whose text holds fragment."""
    return [l for l in oracle._fake_log() if l.startswith("execute ") and fragment in l]
