"""python-oracledb (thin) reads back the rows the server generates itself for
SELECT ... FROM DUAL CONNECT BY LEVEL <= n: the same description and values
as the same query answered by PostgreSQL (its bound written in parentheses,
which only PostgreSQL takes), the values Oracle would give, and a break that
stops a long fetch of such rows."""
import datetime

import oracledb
import pytest


def read(conn, sql, binds=None, arraysize=100, prefetch=100):
    cur = conn.cursor()
    cur.arraysize = arraysize
    cur.prefetchrows = prefetch
    cur.execute(sql, binds or {})
    desc = [(d.name, d.type_code, d.display_size, d.internal_size, d.precision, d.scale, d.null_ok)
            for d in cur.description]
    return desc, cur.fetchall()


def read_or_error(conn, sql, binds, arraysize, prefetch):
    """The description, the rows handed out and the codes of the errors met."""
    cur = conn.cursor()
    cur.arraysize = arraysize
    cur.prefetchrows = prefetch
    rows, errors = [], []
    try:
        cur.execute(sql, binds or {})
    except oracledb.DatabaseError as e:
        errors.append(e.args[0].code)
    desc = [(d.name, d.type_code, d.display_size, d.internal_size, d.precision, d.scale, d.null_ok)
            for d in cur.description or []]
    for _ in range(10000):
        try:
            row = cur.fetchone()
        except oracledb.DatabaseError as e:
            errors.append(e.args[0].code)
            if len(errors) > 2:
                break
            continue
        except oracledb.InterfaceError:
            break
        if row is None:
            break
        rows.append(row)
    return desc, rows, errors


# {select list ending in "connect by level <=", bound, binds}
CASES = [
    ("select level, 'row ' || level, level * 1.25, to_char(level), sysdate from dual connect by level <=", "5000", {}),
    ("select level / 3 third, -level \"Minus\", level * 0.1 - 7 from dual connect by level <=", "400", {}),
    ("select 'n' || -level, to_char(level / 8), '' x, level / (level - 60) from dual connect by level <", "50", {}),
    # a zero divisor at row 7: the same rows, then the same error
    ("select level, 42 / (level - 7) from dual connect by level <=", "20", {}),
    ("select rownum, :p || level from dual connect by rownum <=", ":n", {"p": "v-", "n": 321}),
    ("select level from dual connect by level <=", ":n", {"n": 0}),
]


@pytest.mark.parametrize("select,bound,binds", CASES)
@pytest.mark.parametrize("arraysize,prefetch", [(100, 100), (7, 2), (1000, 0)])
def test_same_as_postgresql(conn, select, bound, binds, arraysize, prefetch):
    ours = read_or_error(conn, f"{select} {bound}", binds, arraysize, prefetch)
    theirs = read_or_error(conn, f"{select} ({bound})", binds, arraysize, prefetch)
    if ours != theirs and "sysdate" in select:  # the second moved on between the two
        ours = read_or_error(conn, f"{select} {bound}", binds, arraysize, prefetch)
        theirs = read_or_error(conn, f"{select} ({bound})", binds, arraysize, prefetch)
    assert ours == theirs
    if "/ (level - 7)" in select:
        assert [r[0] for r in ours[1]] == list(range(1, 7)) and ours[2][:1] == [1476]
    else:
        assert ours[2] == []


def test_values(conn):
    desc, rows = read(conn, "select level, 'row ' || level, level * 1.25, to_char(level), sysdate, -level / 4 "
                            "from dual connect by level <= 3000")
    # Oracle names an expression by its text in capitals without blanks
    assert [d[0] for d in desc] == ["LEVEL", "'ROW '||LEVEL", "LEVEL*1.25", "TO_CHAR(LEVEL)", "SYSDATE", "-LEVEL/4"]
    assert len(rows) == 3000
    for i, r in enumerate(rows, 1):
        assert r[:4] == (i, f"row {i}", i * 1.25, str(i))
        assert r[5] == -i / 4
    assert isinstance(rows[0][4], datetime.datetime)
    assert len({r[4] for r in rows}) == 1  # one SYSDATE for the statement


def test_systimestamp_is_one_value(conn):
    _, rows = read(conn, "select systimestamp, level from dual connect by level <= 2000")
    assert len(rows) == 2000
    assert len({r[0] for r in rows}) == 1


def test_executed_again_with_other_binds(conn):
    cur = conn.cursor()
    cur.arraysize = 50
    sql = "select level * :m from dual connect by level <= :n"
    cur.execute(sql, m=2, n=120)
    assert [r[0] for r in cur.fetchmany()] == [2 * i for i in range(1, 51)]
    cur.execute(sql, m=3, n=70)  # rows of the first execute were still ahead
    assert [r[0] for r in cur.fetchall()] == [3 * i for i in range(1, 71)]
    with pytest.raises(oracledb.DatabaseError) as exc:  # a text in arithmetic that is no number
        cur.execute(sql, m="x", n=2)
        cur.fetchall()
    assert exc.value.args[0].code == 1722
    cur.execute(sql, m="4", n=2)  # one that is
    assert [r[0] for r in cur.fetchall()] == [4, 8]


def test_break_stops_a_long_fetch(conn):
    # one fetch of a million rows; the client's break ends it and the
    # session goes on
    cur = conn.cursor()
    cur.arraysize = 1000000
    cur.prefetchrows = 2
    cur.execute("select level, 'row ' || level, level * 1.25 from dual connect by level <= 100000000")
    assert cur.fetchmany(2) == [(1, "row 1", 1.25), (2, "row 2", 2.5)]
    conn.call_timeout = 30
    with pytest.raises(oracledb.DatabaseError) as exc:
        for _ in range(100):
            cur.fetchmany()
    assert "DPY-4024" in str(exc.value)
    conn.call_timeout = 0
    assert conn.cursor().execute("select level from dual connect by level <= 3").fetchall() == [(1,), (2,), (3,)]
