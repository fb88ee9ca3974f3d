"""Binds as a user meets them: a name used twice takes one value, every
character Python allows travels unchanged, and a statement with thousands
of names binds them all."""
import pytest

import oracle


@pytest.mark.parametrize("sql, params, rows", [
    ("select 1 from dual where 1 = :x or 2 = :x", {"x": 1}, [(1,)]),
    ("select :x + :X from dual", {"x": 2}, [(4,)]),
    ("select :x, :y, :x from dual", {"y": "b", "x": "a"}, [("a", "b", "a")]),
])
def test_a_name_used_twice_binds_every_occurrence(conn, sql, params, rows):
    cur = conn.cursor()
    cur.execute(sql, params)
    assert cur.fetchall() == rows


def test_a_repeated_name_in_dml(conn, table):
    name = table("a number, b number")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (:x, :x)", {"x": 5})
    cur.execute(f"update {name} set a = :x + 1 where b = :x", {"x": 5})
    assert cur.rowcount == 1
    cur.execute(f"select a, b from {name} where a = :x or b = :x", {"x": 5})
    assert cur.fetchall() == [(6, 5)]


@pytest.mark.parametrize("text", [
    "a\uffffb", "\ufffe", "\ufdd0\ufdef", "\U0010ffff", "\U0001f600\uffff\u00e9", "\ufffd",
], ids=["U+FFFF", "U+FFFE", "U+FDD0", "U+10FFFF", "mixed", "U+FFFD"])
def test_every_code_point_travels_unchanged(conn, table, text):
    cur = conn.cursor()
    cur.execute("select :s from dual", {"s": text})
    assert cur.fetchall() == [(text,)]
    name = table("s varchar2(40)")
    cur.execute(f"insert into {name} values (:s)", [text])
    cur.execute(f"select s, length(s) from {name}")
    assert cur.fetchall() == [(text, len(text))]


@pytest.mark.parametrize("text, index", [("a\ud800b", 1), ("\udfff", 0), ("xy\U0001f600\udc00", 3)])
def test_a_lone_surrogate_is_a_data_error(conn, text, index):
    cur = conn.cursor()
    with pytest.raises(oracle.DataError) as e:
        cur.execute("select :s from dual", {"s": text})
    assert "lone surrogate" in str(e.value)
    assert f"at index {index}" in str(e.value)
    cur.execute("select 1 from dual")
    assert cur.fetchall() == [(1,)]


def test_thousands_of_named_binds(conn):
    n = 4000  # below what the test server takes in one statement
    sql = "select count(*) from dual where 7 in (" + ",".join(f":p{i}" for i in range(n)) + ")"
    cur = conn.cursor()
    cur.execute(sql, {f"P{i}": i for i in range(n)})
    assert cur.fetchall() == [(1,)]
    cur.execute(sql, {f"p{i}": -i for i in range(n)})
    assert cur.fetchall() == [(0,)]


def test_texts_of_every_length_and_kind_in_one_batch(conn, table):
    """A batch whose texts cross every way a text is written: empty, ASCII
    up to and past the short-run limit, non-ASCII among ASCII, and a value
    longer than 4,000 characters; each comes back whole and unchanged."""
    texts = ["", "a", "x" * 126, "y" * 127, "z" * 128, "é", "abc\u00e9", "\u4e2d" * 126, "q" * 300,
             "ascii then é " * 20, "w" * 5000, None, "last"]
    name = table("i number, s varchar2(32767)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)", list(enumerate(texts)))
    cur.execute(f"select i, s from {name} order by i")
    # Oracle stores an empty text as NULL.
    assert cur.fetchall() == [(i, t if t else None) for i, t in enumerate(texts)]


@pytest.mark.parametrize("column, values, expected", [
    ("number", [1.5, 2, 3], [1.5, 2.0, 3.0]),
    ("number", [None, None, 1.25, -0.0, 7], [None, None, 1.25, 0.0, 7.0]),
    ("number(18)", [2 ** 53 + 1, None, -(10 ** 18 - 1), 0, 7], [2 ** 53 + 1, None, -(10 ** 18 - 1), 0, 7]),
    ("varchar2(100)", ["a", 1, 2.5, None, "é"], ["a", "1", "2.5", None, "é"]),
], ids=["float-then-int", "nulls-first", "wide-ints", "str-int-float"])
def test_a_kind_changing_between_rows_keeps_every_value(conn, table, column, values, expected):
    name = table(f"i number, v {column}")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)", list(enumerate(values)))
    cur.execute(f"select v from {name} order by i")
    assert [r[0] for r in cur.fetchall()] == expected
