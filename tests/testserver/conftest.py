"""Fixtures the python-oracledb judges share: a test server of their own
(SCOTT/tiger with the 12c verifier, service FREEPDB1), a connection to it and
tables of fresh names."""
import itertools
import os
import subprocess

import oracledb
import pytest

SERVER = os.environ.get("TESTSERVER_BIN", "testserver")


@pytest.fixture(scope="module")
def port():
    proc = subprocess.Popen([SERVER, "--port", "0", "--service", "FREEPDB1", "--user", "scott/tiger/18453"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    yield int(proc.stdout.readline())
    proc.terminate()
    proc.wait(timeout=10)


def connect_to(port):
    """A connection of SCOTT to the server on that port."""
    return oracledb.connect(user="scott", password="tiger", dsn=f"127.0.0.1:{port}/FREEPDB1")


@pytest.fixture
def conn(port):
    with connect_to(port) as c:
        yield c


_table_names = itertools.count()


@pytest.fixture
def table(conn):
    """table(columns) makes a table of a fresh name (so that no statement
    cached for another table of the same name is reused) and drops it
    afterwards, after rolling back what the test left."""
    made = []
    cur = conn.cursor()

    def make(columns):
        name = f"t_judge{next(_table_names)}"
        cur.execute(f"create table {name} ({columns})")
        made.append(name)
        return name

    yield make
    conn.rollback()
    for name in made:
        cur.execute(f"drop table {name} purge")
