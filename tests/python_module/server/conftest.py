"""The module against the project's test server, in both modes.

Environment (set by ctest): ORACLE_MODULE_DIR (the built module), TESTSERVER
(the server binary) and OCI_STANDIN (the client-library stand-in that OCI
mode loads through OCIDLL; without it only Direct mode runs).

Every test that takes `connect` runs twice: in Direct mode (the module
speaks Oracle Net itself) and in OCI mode (the module loads a client
library, here the stand-in, which answers with the same wire protocol).
"""
import ctypes
import os
import signal
import subprocess
import sys
import uuid

_dir = os.environ.get("ORACLE_MODULE_DIR")
if _dir:
    sys.path.insert(0, _dir)
    os.environ["PYTHONPATH"] = os.pathsep.join(p for p in (_dir, os.environ.get("PYTHONPATH")) if p)
_standin = os.environ.get("OCI_STANDIN")
if _standin:
    os.environ["OCIDLL"] = _standin  # read when OCI mode first loads its client library

import pytest  # noqa: E402

import oracle  # noqa: E402

SERVICE, USER, PASSWORD = "XEPDB1", "scott", "tiger"


def pytest_configure(config):
    config.addinivalue_line("markers", "soak: long loops run by a ctest entry of their own")
MODES = ["direct", "oci"] if _standin else ["direct"]


def _die_with_parent():
    """The server goes when the interpreter goes, even when it aborts."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Server:
    """A test server on a free port; stop() ends it, kill() drops every
    connection at once."""

    def __init__(self, *extra, stderr=subprocess.DEVNULL):
        path = os.environ.get("TESTSERVER")
        if not path:
            # ctest sets it in every build with the server
            if os.environ.get("CI", "") not in ("", "0", "false"):
                pytest.fail("TESTSERVER is not set (required in CI)")
            pytest.skip("TESTSERVER is not set")
        env = dict(os.environ)
        env.pop("LD_PRELOAD", None)  # the server is not the interpreter
        self.proc = subprocess.Popen([path, "--port", "0", "--service", SERVICE, "--user",
                                      f"{USER}/{PASSWORD}/18453", *extra],
                                     stdout=subprocess.PIPE, stderr=stderr, text=True, env=env,
                                     preexec_fn=_die_with_parent)
        line = self.proc.stdout.readline()
        if not line.strip().isdigit():
            self.proc.kill()
            raise RuntimeError(f"the test server did not start: {line!r}")
        self.port = int(line)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=30)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=30)


def connect_string(mode, port, **extra):
    if mode == "direct":
        text = f"Direct=True;Host=127.0.0.1;Port={port};Service Name={SERVICE};User ID={USER};Password={PASSWORD}"
    else:
        text = f"User ID={USER};Password={PASSWORD};Data Source=127.0.0.1:{port}/{SERVICE}"
    for key, value in extra.items():
        text += f";{key}={value}"
    return text


@pytest.fixture(scope="session")
def server():
    s = Server()
    yield s
    s.stop()


@pytest.fixture(params=MODES)
def mode(request):
    return request.param


@pytest.fixture
def connect(server, mode):
    """connect(**keys) opens a connection of the test's mode; every one is
    closed at the end of the test."""
    opened = []

    def open_one(**keys):
        c = oracle.connect(connect_string(mode, server.port, **keys))
        opened.append(c)
        return c

    yield open_one
    for c in opened:
        try:
            c.close()
        except oracle.InterfaceError:
            pass


@pytest.fixture
def conn(connect):
    return connect()


@pytest.fixture
def table(connect):
    """table(columns) creates a table of its own for the test and gives its
    name; the tables go at the end."""
    made = []
    admin = connect()

    def make(columns):
        name = "T_" + uuid.uuid4().hex[:12].upper()
        admin.cursor().execute(f"create table {name} ({columns})")
        made.append(name)
        return name

    yield make
    cur = admin.cursor()
    for name in made:
        try:
            cur.execute(f"drop table {name}")
        except oracle.DatabaseError:
            pass


@pytest.fixture(scope="session")
def plsql_units(server):
    """Whether the server can create stored procedures (the SQLite test
    server cannot)."""
    c = oracle.connect(connect_string("direct", server.port))
    try:
        c.cursor().execute("create or replace procedure probe_units as begin null; end;")
        return True
    except oracle.DatabaseError:
        return False
    finally:
        c.close()


@pytest.fixture(scope="session")
def lob_columns(server):
    """Whether the server keeps CLOB and BLOB columns."""
    c = oracle.connect(connect_string("direct", server.port))
    name = "T_LOBPROBE"
    cur = c.cursor()
    try:
        cur.execute(f"create table {name} (c clob, b blob)")
        cur.execute(f"insert into {name} values (:1, :2)", ["x" * 5000, b"y" * 5000])
        cur.execute(f"select c, b from {name}")
        return cur.fetchall() == [("x" * 5000, b"y" * 5000)]
    except oracle.DatabaseError:
        return False
    finally:
        try:
            cur.execute(f"drop table {name}")
        except oracle.DatabaseError:
            pass
        c.close()
