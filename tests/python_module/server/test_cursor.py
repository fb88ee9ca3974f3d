"""The DB-API surface of a cursor over a real session: description,
rowcount, arraysize, fetchone/fetchmany/fetchall, iteration, scroll,
rownumber, states and the type objects of the columns."""
import datetime

import pytest

import oracle

ROWS = [(i, f"name {i}", i * 1.5) for i in range(1, 11)]


@pytest.fixture
def ten(conn, table):
    name = table("id number(5) not null, name varchar2(20), amount number(10,2)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2, :3)", ROWS)
    cur.execute(f"select id, name, amount from {name} order by id")
    return cur


def test_description_of_a_query(ten):
    d = ten.description
    assert [x.name for x in d] == ["ID", "NAME", "AMOUNT"]
    assert [len(x) for x in d] == [7, 7, 7]
    ident, name, amount = d
    assert ident.type_code in oracle.NUMBER and name.type_code in oracle.STRING
    assert name.type_code == 102 and "Varchar2" in repr(name)
    assert name.display_size == 20 and name.precision is None and name.scale is None
    assert ident.null_ok is False and name.null_ok is True
    assert tuple(name) == (name.name, name.type_code, name.display_size, name.internal_size, name.precision,
                           name.scale, name.null_ok)
    with pytest.raises(IndexError, match="index out of range"):
        d[0][7]


def test_rowcount_and_rownumber(conn, ten):
    assert ten.rowcount == 10 and ten.rownumber == 0
    ten.fetchone()
    ten.fetchone()
    assert ten.rownumber == 2
    cur = conn.cursor()
    assert cur.rowcount == -1 and cur.rownumber is None and cur.lastrowid is None
    assert cur.connection is conn


def test_rowcount_of_dml(conn, table):
    name = table("id number(5)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1)", [[i] for i in range(7)])
    assert cur.rowcount == 7
    cur.execute(f"update {name} set id = id + 100 where id < 3")
    assert cur.rowcount == 3
    cur.execute(f"delete from {name}")
    assert cur.rowcount == 7
    assert cur.lastrowid is None


def test_fetch_methods(ten):
    assert ten.fetchone() == ROWS[0]
    assert ten.fetchmany() == [ROWS[1]]  # arraysize 1
    ten.arraysize = 3
    assert ten.fetchmany() == ROWS[2:5]
    assert ten.fetchmany(0) == ROWS[5:8]  # 0 means arraysize
    assert ten.fetchmany(-3) == [ROWS[8]]
    assert ten.fetchall() == ROWS[9:]
    assert ten.fetchone() is None and ten.fetchone() is None
    assert ten.fetchall() == [] and ten.fetchmany(5) == []
    with pytest.raises(StopIteration):
        ten.next()


def test_arraysize_zero_becomes_one(ten):
    ten.arraysize = 0
    assert ten.fetchmany() == [ROWS[0]]
    assert ten.arraysize == 1


def test_iteration(ten):
    assert next(iter(ten)) == ROWS[0]
    assert list(ten) == ROWS[1:]
    assert list(ten) == []


def test_scroll(ten):
    ten.scroll(9, "absolute")
    assert ten.fetchone() == ROWS[9]
    ten.scroll(0, mode="ABSOLUTE")
    assert ten.fetchone() == ROWS[0]
    ten.scroll(2)
    assert ten.fetchone() == ROWS[3]
    ten.scroll(-2, "relative")
    assert ten.fetchone() == ROWS[2]
    with pytest.raises(IndexError, match="invalid scroll value"):
        ten.scroll(10, "absolute")
    assert ten.fetchone() == ROWS[3]  # the position did not move
    with pytest.raises(IndexError, match="invalid scroll value"):
        ten.scroll(-5)
    with pytest.raises(oracle.ProgrammingError, match="invalid scroll mode"):
        ten.scroll(1, "sideways")


def test_states_and_guards(conn, table):
    cur = conn.cursor()
    assert "NEW" in repr(cur)
    with pytest.raises(oracle.ProgrammingError, match="not executed yet"):
        cur.fetchone()
    with pytest.raises(oracle.ProgrammingError, match="not executed yet"):
        iter(cur)
    name = table("id number(5)")
    cur.execute(f"insert into {name} values (1)")
    with pytest.raises(oracle.ProgrammingError, match="does not return rows"):
        cur.fetchall()
    with pytest.raises(oracle.ProgrammingError, match="no query specified"):
        cur.execute()
    with pytest.raises(oracle.ProgrammingError, match="invalid query specified"):
        cur.execute("   ")
    with pytest.raises(oracle.ProgrammingError, match="invalid query specified"):
        cur.execute(b"select 1 from dual")
    with pytest.raises(oracle.ProgrammingError, match="empty query"):
        cur.executemany(" ", [])
    cur.close()
    assert "CLOSED" in repr(cur) and cur.rowcount == -1 and cur.rownumber is None
    for call in (lambda: cur.execute("select 1 from dual"), cur.close, cur.fetchone, lambda: cur.addtypecast(105, str)):
        with pytest.raises(oracle.InterfaceError, match="the cursor already closed"):
            call()


def test_named_cursor_runs_once(conn):
    cur = conn.cursor("c1")
    cur.execute("select 1 from dual")
    with pytest.raises(oracle.ProgrammingError, match="more than once"):
        cur.execute("select 1 from dual")


def test_a_cursor_runs_many_statements(conn, table):
    name = table("id number(5), s varchar2(10)")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (:1, :2)", (1, "a"))
    cur.execute(f"insert into {name} (id) values (:x)", {"X": 2})
    cur.execute(f"select id from {name}")
    assert cur.rowcount == 2
    cur.execute(f"select s from {name} where id = :1", [1])
    assert cur.fetchall() == [("a",)]
    cur.execute(f"select id from {name} order by id")
    assert cur.fetchall() == [(1,), (2,)]


def test_parameters_by_position_and_name(conn, table):
    name = table("id number(5)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1)", [[i] for i in range(1, 50)])
    query = f"select id from {name} where id between :a and :b order by id"
    cur.execute(query, 2, 3)
    assert cur.fetchall() == [(2,), (3,)]
    cur.execute(query, (7, 8))
    assert cur.fetchall() == [(7,), (8,)]
    cur.execute(query, {"b": 10, "A": 9})  # names match whatever their case
    assert cur.fetchall() == [(9,), (10,)]
    cur.execute(f"select id from {name} where id = :a * 2", 21)
    assert cur.fetchall() == [(42,)]
    cur.execute(f"select id from {name} where id = :a + 1", (x for x in [40]))
    assert cur.fetchall() == [(41,)]
    with pytest.raises(oracle.OperationalError, match="incorrect number of parameter values"):
        cur.execute(query)
    with pytest.raises(oracle.OperationalError, match="parameter `c` not found"):
        cur.execute(query, {"a": 1, "c": 2})
    with pytest.raises(oracle.OperationalError, match="incorrect number of parameter values"):
        cur.execute(query, {"a": 1, "b": 2, "c": 3})
    cur.execute(query, {"a": 1, "b": 1})  # usable after the failures
    assert cur.fetchall() == [(1,)]


def test_setinputsizes(conn, table):
    name = table("s varchar2(30), n number(10)")
    cur = conn.cursor()
    cur.setinputsizes(20, int)
    cur.execute(f"insert into {name} values (:1, :2)", (12345, "42"))
    cur.setinputsizes()
    cur.execute(f"select s, n from {name}")
    assert cur.fetchall() == [("12345", 42)]
    cur.setinputsizes([1, 2])
    with pytest.raises(oracle.OperationalError, match="invalid inputsize"):
        cur.execute(f"select s from {name} where n = :1", [42])
    cur.setinputsizes(1, 2, 3)
    with pytest.raises(oracle.OperationalError, match="incorrect number of inputsizes, expected 1"):
        cur.execute(f"select s from {name} where n = :1", [42])
    assert cur.setoutputsize(100) is None and cur.setoutputsize(100, 1) is None


def test_type_casts(conn, table):
    name = table("id number(5), amount number(10,2), s varchar2(10)")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (7, 2.5, '12')")
    cur.addtypecast("S", int)
    cur.addtypecast(oracle.NUMBER, str)
    cur.execute(f"select id, amount, s from {name}")
    assert cur.fetchone() == ("7", "2.5", 12)
    cur.cleartypecast()
    cur.execute(f"select id, amount, s from {name}")
    assert cur.fetchone() == (7, 2.5, "12")
    conn.addtypecast({"AMOUNT": str})
    cur = conn.cursor()
    cur.execute(f"select id, amount from {name}")
    assert cur.fetchone() == (7, "2.5")
    conn.cleartypecast()
    with pytest.raises(oracle.ProgrammingError, match="invalid database type"):
        conn.addtypecast(9999, str)
    with pytest.raises(oracle.ProgrammingError, match="invalid python type"):
        conn.addtypecast(105, None)
    with pytest.raises(oracle.ProgrammingError, match="incorrect argument type"):
        conn.addtypecast(2.5, str)


def test_type_codes_match_the_type_objects(conn, table):
    name = table("c char(3), v varchar2(5), n number, d date, ts timestamp, r raw(4)")
    cur = conn.cursor()
    cur.execute(f"select c, v, n, d, ts, r from {name}")
    codes = [d.type_code for d in cur.description]
    assert codes[0] in oracle.STRING and codes[1] in oracle.STRING
    assert codes[2] in oracle.NUMBER
    assert codes[3] in oracle.DATETIME and codes[4] in oracle.DATETIME
    assert codes[5] in oracle.BINARY
    assert [c in oracle.ROWID for c in codes] == [False] * 6


def _key(text):
    """A str equal to text but a new object (never the interned literal)."""
    return "".join(list(text))


@pytest.mark.parametrize("rows", [
    # the same key objects, in another order from row to row
    [{"a": 1, "b": "x"}, {"b": "y", "a": 2}, {"a": 3, "b": "z"}],
    # equal keys of new objects, and names in another case
    [{_key("a"): 1, _key("b"): "x"}, {_key("B"): "y", _key("A"): 2}, {"b": "z", "a": 3}],
    # a key object of one row names the other parameter in the next
    [{"a": 1, "b": "x"}, {"b": "y", "a": 2}, {"b": "z", "a": 3}, {"a": 4, "b": "w"}],
])
def test_executemany_rows_by_name(conn, table, rows):
    name = table("a number(5), b varchar2(5)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:a, :b)", rows)
    assert cur.rowcount == len(rows)
    cur.execute(f"select a, b from {name} order by a")
    assert cur.fetchall() == [(r.get("a", r.get("A")), r.get("b", r.get("B"))) for r in rows]


def test_executemany_rows_by_name_refuses_a_key_of_another_row(conn, table):
    name = table("a number(5), b varchar2(5)")
    cur = conn.cursor()
    for rows, message in [
        ([{"a": 1, "b": "x"}, {"a": 2, "c": "y"}], "parameter `c` not found"),
        ([{"a": 1, "b": "x"}, {"a": 2, "A": 3}], "given more than once"),
    ]:
        with pytest.raises(oracle.OperationalError, match=message):
            cur.executemany(f"insert into {name} values (:a, :b)", rows)
    cur.execute(f"select count(*) from {name}")
    assert cur.fetchone()[0] == 0


def test_executemany_date_values(conn, table):
    # Dates, date-times with fractions and NULLs in one array, then a
    # shorter array on the same cursor.
    name = table("id number(3), t timestamp, d date")
    cur = conn.cursor()
    stamp = datetime.datetime(2024, 1, 2, 3, 4, 5, 678000)
    rows = [(1, stamp, stamp.replace(microsecond=0)), (2, None, None),
            (3, datetime.date(2020, 2, 29), datetime.date(1999, 12, 31)), (4, stamp, None)]
    cur.executemany(f"insert into {name} values (:1, :2, :3)", rows)
    cur.execute(f"select id, t, d from {name} order by id")
    assert cur.fetchall() == [
        (1, stamp, stamp.replace(microsecond=0)), (2, None, None),
        (3, datetime.datetime(2020, 2, 29), datetime.datetime(1999, 12, 31)), (4, stamp, None)]
    cur.executemany(f"insert into {name} values (:1, :2, null)", [(5, stamp), (6, None)])
    cur.execute(f"select t from {name} where id >= 5 order by id")
    assert cur.fetchall() == [(stamp,), (None,)]
