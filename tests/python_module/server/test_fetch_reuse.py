"""A statement run again reads its values into the fetch memory of the run
before: every value comes back exactly, whatever the earlier run left there
(a longer text, a number of more digits, a NULL, more rows)."""
import pytest

# id, text (long texts beside short ones, non-ASCII), a NUMBER(18) of 18
# digits beside short ones, raw bytes.
ROWS = [
    (1, "x" * 3000 + "end", 999999999999999999, b"\x01" * 1500),
    (2, "ab", 7, b"\x02"),
    (3, None, None, None),
    (4, "é€𝄞" * 200, -123456789012345678, bytes(range(256))),
    (5, " ", 0, b"\x00\x00"),
]


@pytest.fixture
def reruns(conn, table):
    name = table("id number(5), t varchar2(4000), n number(18), r raw(2000)")
    cur = conn.cursor()
    # The numbers go as text: a bound int carries 64 bits.
    cur.executemany(f"insert into {name} values (:1, :2, to_number(:3), :4)",
                    [(i, t, None if n is None else str(n), r) for i, t, n, r in ROWS])
    return cur, name


def expected(row):
    rid, text, number, raw = row
    return (text, number, raw)


def normal(values):
    text, number, raw = values
    return (text, number, None if raw is None else bytes(raw))


@pytest.mark.parametrize("order", [[1, 2, 3, 4, 5], [5, 4, 3, 2, 1], [1, 3, 1, 2, 4, 2, 5, 1]])
def test_one_row_per_run_comes_back_exactly(reruns, order):
    cur, name = reruns
    for rid in order:
        cur.execute(f"select t, n, r from {name} where id = :id", {"id": rid})
        rows = cur.fetchall()
        assert [normal(r) for r in rows] == [normal(expected(ROWS[rid - 1]))], rid


def test_runs_of_different_row_counts(reruns):
    cur, name = reruns
    for limit in (5, 1, 3, 0, 5, 2):
        cur.execute(f"select t, n, r from {name} where id <= :n order by id", {"n": limit})
        assert [normal(r) for r in cur.fetchall()] == [normal(expected(r)) for r in ROWS[:limit]], limit


def test_a_query_run_again_reads_with_its_own_columns_and_casts(conn, table):
    # Between runs of one query: a cast added and cleared, another query on
    # the same cursor, a parameter of another type (described again), a
    # connection-wide cast. Every run reads its values as its own columns
    # and casts give them.
    name = table("id number(5), n number(18), t varchar2(10)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2, :3)", [(1, 12, "a"), (2, 34, "bb")])
    q = f"select n, t from {name} where id = :id"
    cur.execute(q, {"id": 1})
    assert cur.fetchone() == (12, "a")
    cur.addtypecast("N", str)
    cur.execute(q, {"id": 2})
    assert cur.fetchone() == ("34", "bb")
    cur.cleartypecast()
    cur.execute(q, {"id": 1})
    assert cur.fetchone() == (12, "a")
    cur.execute(f"select t, n, id from {name} where id = :id", {"id": 2})
    assert cur.fetchone() == ("bb", 34, 2)
    cur.execute(q, {"id": 2})
    assert cur.fetchone() == (34, "bb")
    cur.execute(q, {"id": "1"})
    assert cur.fetchone() == (12, "a")
    cur.execute(q, {"id": 2})
    assert [cur.fetchone(), cur.fetchone()] == [(34, "bb"), None]
    conn.addtypecast({"N": str})
    cur.execute(q, {"id": 1})
    assert cur.fetchone() == ("12", "a")


def test_runs_with_another_array_size_and_more_rows_than_a_block(conn, table):
    # A run keeps its block for the next run of the same query; a new array
    # size, a result of several blocks and an empty result in between must
    # not leave the next run reading into the kept block's old layout.
    import datetime
    name = table("id number(5), t varchar2(20), d date")
    rows = [(i, "row %d" % i if i % 4 else None, datetime.datetime(2024, 1 + i % 12, 1 + i % 28, i % 24))
            for i in range(1, 41)]
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2, :3)", rows)
    sql = f"select id, t, d from {name} where id between :a and :b order by id"
    for size, a, b in [(25, 7, 7), (25, 9, 9), (3, 9, 9), (3, 1, 10), (3, 50, 60), (3, 12, 12),
                       (25, 1, 40), (25, 40, 40), (100, 5, 5), (1, 2, 4)]:
        cur.arraysize = size
        cur.execute(sql, {"a": a, "b": b})
        assert cur.fetchall() == [r for r in rows if a <= r[0] <= b], (size, a, b)


def test_row_counts_around_the_fetch_block(conn, table):
    # A run that fills the block, one past it (two blocks), one row, and
    # again: the items past each run's rows hold nothing of an earlier run.
    name = table("id number(5), a varchar2(20), b varchar2(20)")
    cur = conn.cursor()
    rows = [(i, f"a{i}" * (i % 4 + 1), None if i % 3 == 0 else f"b{i}") for i in range(1, 61)]
    cur.executemany(f"insert into {name} values (:1, :2, :3)", rows)
    q = f"select id, a, b from {name} where id <= :n order by id"
    for limit in (1, 25, 24, 1, 26, 1, 60, 2, 25, 0, 3, 1):
        cur.execute(q, {"n": limit})
        assert cur.fetchall() == rows[:limit], limit
        assert cur.rowcount == limit
