"""The cursor's states, execute and executemany, rowcount, iteration,
fetchmany sizes, scroll, rownumber and description."""
import pytest

import oracle
from conftest import (CONNECT, NUMBER, VARCHAR2, CHAR, RAW, dtAnsiString, dtFixedAnsiChar, dtInt64, dtScaledBCD,
                      dtVarBytes, executions, make_table)

INSERT = "INSERT INTO T VALUES (:id, :name)"


@pytest.fixture
def ten(conn):
    make_table(rows=[(i, f"row {i}") for i in range(10)])
    cur = conn.cursor()
    cur.execute("SELECT * FROM T")
    return cur


def test_states_in_repr(conn):
    cur = conn.cursor()
    assert repr(cur).endswith("cursor state: NEW>")
    make_table()
    cur.execute("SELECT * FROM T")
    assert "EXECUTED" in repr(cur)
    cur.close()
    assert "CLOSED" in repr(cur)
    with pytest.raises(oracle.InterfaceError, match="^the cursor already closed$"):
        cur.close()
    for call in (lambda: cur.execute("SELECT * FROM T"), cur.fetchone, lambda: cur.addtypecast(105, str),
                 cur.cleartypecast, lambda: next(cur), lambda: cur.scroll(0)):
        with pytest.raises(oracle.InterfaceError, match="^the cursor already closed$"):
            call()
    assert cur.rowcount == -1 and cur.rownumber is None


@pytest.mark.parametrize("args, message", [
    ((), "^no query specified$"),
    (("   \t\n",), "^invalid query specified$"),
    ((b"SELECT * FROM T",), "^invalid query specified$"),
    ((5,), "^invalid query specified$"),
])
def test_execute_argument_errors(conn, args, message):
    with pytest.raises(oracle.ProgrammingError, match=message):
        conn.cursor().execute(*args)


def test_executemany_takes_bytes_text_but_not_an_empty_one(conn):
    make_table()
    cur = conn.cursor()
    cur.executemany(b"  INSERT INTO T VALUES (:id, :name)  ", [(1, "a"), (2, "b")])
    assert cur.rowcount == 2
    with pytest.raises(oracle.ProgrammingError, match="^cannot execute a cursor with an empty query$"):
        cur.executemany(" ", [])
    with pytest.raises(TypeError):
        cur.executemany(INSERT)


def test_fetch_before_execute_and_after_a_statement_without_rows(conn):
    make_table()
    cur = conn.cursor()
    with pytest.raises(oracle.ProgrammingError, match="^cannot fetch from a cursor which is not executed yet$"):
        cur.fetchone()
    with pytest.raises(oracle.ProgrammingError, match="^cannot fetch from a cursor which is not executed yet$"):
        iter(cur)
    cur.execute(INSERT, (1, "a"))
    with pytest.raises(oracle.ProgrammingError, match="^the cursor does not return rows$"):
        cur.fetchall()
    with pytest.raises(oracle.ProgrammingError, match="^the cursor does not return rows$"):
        iter(cur)


def test_a_failed_execute_leaves_the_cursor_prepared(conn):
    make_table(rows=[(1, "a")])
    cur = conn.cursor()
    cur.execute("SELECT * FROM T")
    oracle._fake_fail("SELECT", 1013, "ORA-01013: user requested cancel", times=1)
    with pytest.raises(oracle.OraOperationalError):
        cur.execute("SELECT * FROM T")
    assert cur.rowcount == -1 and cur.description is None
    with pytest.raises(oracle.ProgrammingError, match="not executed yet"):
        cur.fetchone()
    cur.execute("SELECT * FROM T")
    assert cur.fetchall() == [(1, "a")]


def test_an_internal_check_that_fails_is_an_internal_error_without_a_source_place(conn):
    make_table(rows=[(1, "a")])
    cur = conn.cursor()
    oracle._fake_fail("SELECT", -1, "Unknown data type", phase="prepare", times=1)
    with pytest.raises(oracle.InternalError) as e:
        cur.execute("SELECT * FROM T")
    assert str(e.value) == "internal error of the module: Unknown data type"
    assert not hasattr(e.value, "error_code")
    cur.execute("SELECT * FROM T")
    assert cur.fetchall() == [(1, "a")]


def test_named_cursor_runs_once(conn):
    make_table()
    cur = conn.cursor("c1")
    cur.execute("SELECT * FROM T")
    with pytest.raises(oracle.ProgrammingError, match="^named cursor can not be executed more than once$"):
        cur.execute("SELECT * FROM T")


def test_same_text_is_prepared_once(conn):
    make_table()
    cur = conn.cursor()
    for i in range(3):
        cur.execute(INSERT, (i, "x"))
    assert len([l for l in oracle._fake_log() if l.startswith("prepare INSERT")]) == 1
    assert len(executions("INSERT")) == 3


def test_executemany_is_one_array_call(conn):
    make_table()
    cur = conn.cursor()
    assert cur.executemany(INSERT, [(1, "a"), (2, "b"), (3, None)]) is cur
    assert executions("INSERT") == [
        "execute INSERT INTO T VALUES (:id, :name) iters=3 [1, a] [2, b] [3, NULL] autocommit"]
    assert cur.rowcount == 3
    cur.executemany(INSERT, [])
    assert cur.rowcount == 0 and len(executions("INSERT")) == 1


def test_rowcount_rownumber_and_lastrowid(conn, ten):
    assert ten.rowcount == 10
    assert ten.rownumber == 0 and ten.lastrowid is None
    ten.fetchone()
    ten.fetchone()
    assert ten.rownumber == 2
    cur = conn.cursor()
    assert cur.rownumber is None and cur.rowcount == -1 and cur.lastrowid is None
    cur.execute("DELETE FROM T")
    assert cur.rowcount == 10 and cur.lastrowid is None


def test_fetch_to_the_end(ten):
    assert ten.fetchone() == (0, "row 0")
    assert ten.fetchmany(3) == [(1, "row 1"), (2, "row 2"), (3, "row 3")]
    assert len(ten.fetchall()) == 6
    assert ten.fetchone() is None and ten.fetchone() is None
    assert ten.fetchall() == [] and ten.fetchmany(5) == []
    with pytest.raises(StopIteration):
        ten.next()
    assert "FETCHED" in repr(ten)


@pytest.mark.parametrize("size, expected", [((), 1), ((0,), 1), ((-3,), 1), ((4,), 4)])
def test_fetchmany_sizes(ten, size, expected):
    assert len(ten.fetchmany(*size)) == expected


def test_fetchmany_uses_arraysize(ten):
    ten.arraysize = 3
    assert len(ten.fetchmany()) == 3
    ten.arraysize = 0
    assert len(ten.fetchmany()) == 1
    assert ten.arraysize == 1


def test_iteration(ten):
    assert next(ten) == (0, "row 0")
    assert [r[0] for r in ten] == list(range(1, 10))
    assert list(ten) == []


def test_scroll(ten):
    ten.fetchmany(4)
    assert ten.scroll(0, "absolute") is ten
    assert ten.fetchone() == (0, "row 0")
    ten.scroll(9, mode="ABSOLUTE")
    assert ten.rownumber == 9
    assert ten.fetchone() == (9, "row 9")
    assert ten.fetchone() is None
    ten.scroll(5, "absolute")
    ten.scroll(-2)
    assert ten.fetchone() == (3, "row 3")
    ten.scroll(value=2, mode="relative")
    assert ten.fetchone() == (6, "row 6")
    with pytest.raises(IndexError, match="^invalid scroll value$"):
        ten.scroll(10, "absolute")
    with pytest.raises(IndexError, match="^invalid scroll value$"):
        ten.scroll(-8)
    assert ten.fetchone() == (7, "row 7")  # a refused scroll moves nothing
    with pytest.raises(oracle.ProgrammingError, match="^invalid scroll mode$"):
        ten.scroll(1, "sideways")


def test_scroll_from_the_end_backwards(ten):
    ten.fetchall()
    ten.scroll(-1)
    assert ten.fetchone() == (9, "row 9")
    ten.scroll(-10)
    assert ten.fetchone() == (0, "row 0")


def test_scroll_right_after_execute(ten):
    with pytest.raises(IndexError, match="^invalid scroll value$"):
        ten.scroll(-1)
    ten.scroll(3)
    assert ten.rownumber == 0  # no fetch has followed yet
    assert ten.fetchone() == (3, "row 3")
    assert ten.rownumber == 4


def test_description(conn):
    oracle._fake_table("D", [("ID", dtInt64, 0, NUMBER, 0, True), ("NAME", dtAnsiString, 20, VARCHAR2),
                             ("CODE", dtFixedAnsiChar, 3, CHAR), ("RAWV", dtVarBytes, 8, RAW),
                             ("AMOUNT", dtScaledBCD, 12, NUMBER, 2)])
    cur = conn.cursor()
    cur.execute("SELECT * FROM D")
    d = cur.description
    assert [x.name for x in d] == ["ID", "NAME", "CODE", "RAWV", "AMOUNT"]
    assert [x.type_code for x in d] == [NUMBER, VARCHAR2, CHAR, RAW, NUMBER]
    assert d[0].null_ok is False and d[1].null_ok is True
    assert d[1].display_size == 20 and d[1].precision is None and d[1].scale is None
    assert d[3].display_size is None
    assert (d[4].precision, d[4].scale) == (12, 2)
    assert tuple(d[1])[:2] == ("NAME", VARCHAR2) and len(d[1]) == 7
    assert 'type_code=102 (Varchar2)' in repr(d[1])
    assert d[1].type_code in oracle.STRING and d[0].type_code in oracle.NUMBER
    cur.execute("DELETE FROM D")
    assert cur.description is None


def test_setinputsizes_and_setoutputsize(conn):
    make_table()
    cur = conn.cursor()
    assert cur.setoutputsize(10) is None and cur.setoutputsize(10, 1) is None
    with pytest.raises(TypeError):
        cur.setoutputsize("x")
    cur.setinputsizes(int, 20)
    cur.execute(INSERT, (1, 2))  # the second converted to text
    assert executions()[-1].endswith("[1, 2] autocommit")
    cur.setinputsizes()
    cur.setinputsizes([int, str])  # one size: a list is not a size
    with pytest.raises(oracle.OperationalError, match="^incorrect number of inputsizes, expected 2$"):
        cur.execute(INSERT, (1, "a"))
    cur.setinputsizes((int, str))
    cur.execute(INSERT, (1, "a"))
    cur.setinputsizes(int, 1.5)
    with pytest.raises(oracle.OperationalError, match="^invalid inputsize, must be an `int` or Type Object$"):
        cur.execute(INSERT, (1, "a"))


def test_cursor_without_a_connection_object(conn):
    with pytest.raises(TypeError):
        type(conn.cursor())(5)
    cur = type(conn.cursor())(conn)
    assert cur.connection is conn
    with pytest.raises(oracle.InterfaceError):
        cur.__init__(conn)


def test_connection_closed_under_a_live_cursor(ten):
    ten.connection.close()
    with pytest.raises(oracle.InterfaceError, match="^the cursor already closed$"):
        ten.fetchone()
    with pytest.raises(oracle.InterfaceError, match="^the cursor already closed$"):
        ten.execute("SELECT * FROM T")
    assert ten.rowcount == -1
