"""One cursor runs statements one after another with parameters of other
counts, names, kinds and row counts: each run binds its own parameters
only, never a value, kind or size left by the run before."""
import datetime

import pytest

import oracle

D = datetime.datetime(2024, 2, 29, 13, 14, 15)

# (statement, parameters, the row it gives)
RUNS = [
    ("select :a from dual", {"a": 7}, (7,)),
    ("select :a from dual", {"a": "seven"}, ("seven",)),
    ("select :a, :b from dual", {"a": 1.5, "b": "x" * 300}, (1.5, "x" * 300)),
    ("select :a from dual", {"a": None}, (None,)),
    ("select :a from dual", {"a": D}, (D,)),
    ("select :1, :2, :3 from dual", (3, "three", None), (3, "three", None)),
    ("select :a from dual", {"a": "é€𝄞"}, ("é€𝄞",)),
    ("select 'none' from dual", None, ("none",)),
    ("select :a from dual", {"a": 2 ** 40}, (2 ** 40,)),
]


@pytest.mark.parametrize("start", range(len(RUNS)))
def test_each_run_binds_only_its_own_parameters(conn, start):
    cur = conn.cursor()
    order = RUNS[start:] + RUNS[:start]
    for sql, params, row in order + order[::-1]:
        if params is None:
            cur.execute(sql)
        else:
            cur.execute(sql, params)
        assert cur.fetchone() == row, (sql, params)


def test_a_run_without_the_parameters_it_needs_fails_after_one_with_them(conn):
    cur = conn.cursor()
    cur.execute("select :a from dual", {"a": 1})
    assert cur.fetchone() == (1,)
    with pytest.raises(oracle.Error):
        cur.execute("select :a from dual")
    cur.execute("select :a from dual", {"a": 2})
    assert cur.fetchone() == (2,)


def test_executemany_rows_then_single_runs(conn, table):
    name = table("id number(5), t varchar2(400)")
    cur = conn.cursor()
    rows = [(i, "r%d" % i * (i + 1)) for i in range(100)]
    cur.executemany(f"insert into {name} values (:1, :2)", rows)
    cur.executemany(f"insert into {name} values (:1, :2)", [(1000, "a"), (1001, None)])
    for rid, text in [(1001, None), (1000, "a"), (99, rows[99][1]), (0, "r0")]:
        cur.execute(f"select t from {name} where id = :id", {"id": rid})
        assert cur.fetchall() == [(text,)], rid
    cur.execute(f"select count(*) from {name}")
    assert cur.fetchone() == (102,)


# The same text run again with text values longer, shorter or null: each
# reaches the server whole.
TEXT_SEQUENCES = [["A", "BBBBBB", "CC"], ["LONGER VALUE", "S", "MID"], ["AAAA", None, "B" * 300, None, "C"]]


@pytest.mark.parametrize("values", TEXT_SEQUENCES)
def test_the_same_text_again_takes_each_new_text_value(conn, table, values):
    cur = conn.cursor()
    for v in values:
        cur.execute("select :p || 'x' from dual", {"p": v})
        assert cur.fetchone() == ((v or "") + "x",), v
    name = table("id number(5), t varchar2(400)")
    for i, v in enumerate(values):
        cur.execute(f"insert into {name} values (:i, :t)", {"i": i, "t": v})
    cur.execute(f"select t from {name} order by id")
    assert [r[0] for r in cur.fetchall()] == values
