"""Fixtures and helpers the python-oracledb judges share: a test server of
their own (SCOTT/tiger with the 12c verifier, service FREEPDB1), a connection
to it, tables of fresh names, schemas made once per module, query rows and
object values as plain Python values."""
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


def run_all(conn, statements):
    """Runs the statements in turn on conn and commits."""
    cur = conn.cursor()
    for sql in statements:
        cur.execute(sql)
    conn.commit()


def connected_after(port, statements):
    """For a module fixture to yield from: a connection of SCOTT that has run
    the statements (types, tables, rows the module's tests read)."""
    with connect_to(port) as c:
        run_all(c, statements)
        yield c


def rows(conn, sql, *args, each=None):
    """All rows of the query; each value through each when given."""
    cur = conn.cursor()
    cur.execute(sql, *args)
    if each is None:
        return cur.fetchall()
    return [tuple(each(v) for v in r) for r in cur.fetchall()]


def _unwrapped(value, shape):
    # Collections become lists and LOBs their content; shape(type name,
    # [(attribute name, value)]) makes an object.
    if isinstance(value, oracledb.DbObject):
        if value.type.iscollection:
            return [_unwrapped(v, shape) for v in value.aslist()]
        return shape(value.type.name, [(a.name, _unwrapped(getattr(value, a.name), shape))
                                       for a in value.type.attributes])
    if isinstance(value, oracledb.LOB):
        return value.read()
    return value


def plain(value):
    """An object as (type name, attribute values...)."""
    return _unwrapped(value, lambda name, attrs: (name,) + tuple(v for _, v in attrs))


def attribute_values(value):
    """An object as the tuple of its attribute values."""
    return _unwrapped(value, lambda name, attrs: tuple(v for _, v in attrs))


def attribute_dict(value):
    """An object as a dict of its attributes by name."""
    return _unwrapped(value, lambda name, attrs: dict(attrs))
