"""Bad input gets the right DB-API exception with a clear text and the
server's code, and leaves the connection usable; a connection dropped in
the middle of a call fails cleanly."""
import subprocess
import time

import pytest

import oracle
from conftest import Server, connect_string


@pytest.mark.parametrize("sql,code,cls", [
    ("select * from no_such_table", "942", oracle.DatabaseError),
    ("select from", None, oracle.DatabaseError),
    ("insert into dual values (", None, oracle.DatabaseError),
])
def test_server_errors_carry_code_and_text(conn, sql, code, cls):
    cur = conn.cursor()
    with pytest.raises(cls) as failure:
        cur.execute(sql)
    e = failure.value
    assert isinstance(e, oracle.OraOperationalError) and isinstance(e, oracle.Error)
    assert str(e).startswith("ORA-")
    if code:
        assert e.error_code == code and f"ORA-{int(code):05d}" in str(e)
    cur.execute("select 'still here' from dual")  # the connection goes on
    assert cur.fetchall() == [("still here",)]


@pytest.mark.parametrize("value,cls,text", [
    (2 ** 70, oracle.DataError, "does not fit"),
    (object(), oracle.NotSupportedError, "unsupported value type"),
])
def test_wrong_values_for_binds(conn, table, value, cls, text):
    name = table("n number(10)")
    cur = conn.cursor()
    with pytest.raises(cls, match=text):
        cur.execute(f"insert into {name} values (:1)", [value])
    cur.execute(f"insert into {name} values (:1)", [5])
    cur.execute(f"select n from {name}")
    assert cur.fetchall() == [(5,)]


def test_executemany_with_rows_of_the_wrong_shape(conn, table):
    name = table("a number(5), b varchar2(5)")
    cur = conn.cursor()
    with pytest.raises(oracle.OperationalError, match="incorrect number of parameter values"):
        cur.executemany(f"insert into {name} values (:1, :2)", [(1, "a"), (2,)])
    with pytest.raises(oracle.OperationalError, match="parameter `c` not found"):
        cur.executemany(f"insert into {name} values (:a, :b)", [{"a": 1, "b": "x"}, {"a": 2, "c": "y"}])
    cur.execute(f"select * from {name}")
    assert cur.fetchall() == []  # nothing of a refused batch reached the server
    cur.executemany(f"insert into {name} values (:a, :b)", [{"a": 1, "b": "x"}, {"B": "y", "A": 2}])
    cur.executemany(f"insert into {name} values (:a, :b)", [])
    assert cur.rowcount == 0
    cur.execute(f"select * from {name} order by a")
    assert cur.fetchall() == [(1, "x"), (2, "y")]


def test_cursor_outlives_its_connection_object(mode, server):
    conn = oracle.connect(connect_string(mode, server.port))
    cur = conn.cursor()
    del conn  # the cursor holds its connection
    cur.execute("select 1 from dual")
    assert cur.fetchall() == [("1",)] or cur.rowcount == 1
    c = cur.connection
    c.close()
    with pytest.raises(oracle.InterfaceError, match="the cursor already closed"):
        cur.execute("select 1 from dual")


def test_a_dropped_connection_fails_cleanly(mode):
    own = Server()
    try:
        conn = oracle.connect(connect_string(mode, own.port))
        cur = conn.cursor()
        cur.execute("select 1 from dual")
        # The call holds the interpreter lock: the server is killed from
        # another process.
        killer = subprocess.Popen(["sh", "-c", f"sleep 0.3; kill -9 {own.proc.pid}"])
        started = time.monotonic()
        with pytest.raises(oracle.OperationalError) as failure:
            cur.execute("select level, 'some text ' || level from dual connect by level <= 20000000")
            cur.fetchall()
        killer.wait()
        assert time.monotonic() - started < 60
        assert failure.value.error_code in ("3113", "3114", "3135", "12537", "12547", "12570", "12571"), \
            str(failure.value)
        with pytest.raises(oracle.Error):
            cur.execute("select 1 from dual")
        conn.commit()  # nothing is open: nothing is sent
        try:
            conn.close()
        except oracle.Error:
            pass
    finally:
        own.kill()
    # another session of a new server works
    other = Server()
    try:
        conn = oracle.connect(connect_string(mode, other.port))
        cur = conn.cursor()
        cur.execute("select 'ok' from dual")
        assert cur.fetchall() == [("ok",)]
        conn.close()
    finally:
        other.stop()
