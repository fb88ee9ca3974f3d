"""Values bound into a select list come back in the type the server gives
the expression, which it takes from the bound values: the columns are
described from the executed statement, never from a parse that had no
values. A value too long for what the server made of it is an error, never
a cut value."""
import datetime

import pytest

import oracle


# A bound number makes a NUMBER without precision, which arrives as a float
# (the mapping rule of such columns).
@pytest.mark.parametrize("sql,params,expected", [
    ("select :a from dual", [1], (1.0,)),
    ("select :a from dual", [-7.25], (-7.25,)),
    ("select :a from dual", ["text"], ("text",)),
    ("select :a from dual", [b"\x00\xff"], (b"\x00\xff",)),
    ("select :a + 0, :b from dual", [5, 5], (5.0, 5.0)),
    ("select :a + :b from dual", [2, 3], (5.0,)),
    ("select :d + 1 from dual", [datetime.datetime(2024, 2, 28, 10, 30)], (datetime.datetime(2024, 2, 29, 10, 30),)),
    ("select :d from dual", [datetime.datetime(1999, 12, 31, 23, 59, 58)], (datetime.datetime(1999, 12, 31, 23, 59, 58),)),
    ("select :a, :b from dual", [None, 4], (None, 4.0)),
], ids=lambda x: repr(x)[:40])
def test_select_list_typed_from_binds(conn, sql, params, expected):
    cur = conn.cursor()
    cur.execute(sql, params)
    row = cur.fetchone()
    assert row == expected
    assert [type(v) for v in row] == [type(v) for v in expected]
    assert cur.fetchone() is None


def test_same_text_with_values_of_other_types(conn):
    # The second execution of a text is described again from its own values.
    cur = conn.cursor()
    cur.execute("select :a from dual", [42])
    assert cur.fetchall() == [(42.0,)]
    cur.execute("select :a from dual", ["42"])
    assert cur.fetchall() == [("42",)]
    cur.execute("select :a from dual", [datetime.datetime(2020, 1, 2, 3, 4, 5)])
    assert cur.fetchall() == [(datetime.datetime(2020, 1, 2, 3, 4, 5),)]
    # Texts growing from run to run of one prepared query come back whole.
    for size in (1, 2, 30, 31, 32, 300, 3999, 2, 4000):
        cur.execute("select :a, :b from dual", ["x" * size, size])
        assert cur.fetchall() == [("x" * size, float(size))]


def test_description_follows_the_binds(conn):
    cur = conn.cursor()
    cur.execute("select :a as n, :b as s from dual", [7, "x"])
    assert cur.description[0][1] in oracle.NUMBER
    assert cur.description[1][1] in oracle.STRING


@pytest.mark.parametrize("size", [4000, 40000])
def test_long_text_in_the_select_list_is_never_cut(conn, size):
    value = "y" * size
    cur = conn.cursor()
    try:
        cur.execute("select :a from dual", [value])
        got = cur.fetchone()[0]
    except oracle.DatabaseError as e:
        # The server may refuse a text that long in SQL; then it says so.
        assert e.args and str(e)
        return
    assert got == value


def test_select_list_binds_with_a_where_clause(conn, table):
    name = table("id number(5), v varchar2(10)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)", [(1, "a"), (2, "b"), (3, "c")])
    cur.execute(f"select :k * id, v from {name} where id >= :lo order by id", {"k": 10, "lo": 2})
    assert cur.fetchall() == [(20.0, "b"), (30.0, "c")]
