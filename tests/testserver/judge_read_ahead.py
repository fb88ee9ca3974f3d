"""python-oracledb (thin) judges the rows the server reads ahead: after each
fetch reply the server encodes the next rows while the client reads, and
whatever the client does next (other fetch sizes, other statements on the
connection, a new execute, closing the cursor) it must see every row once,
in order, and an error where the fetch would have met it."""

import oracledb
import pytest


def levels(conn, n, arraysize, prefetch):
    cur = conn.cursor()
    cur.arraysize = arraysize
    cur.prefetchrows = prefetch
    cur.execute("select level, 'row ' || level, sysdate from dual connect by level <= :n", n=n)
    return cur


# {array size, prefetch rows, the sizes of fetchmany calls (None: arraysize) before a fetchall}
FETCH_PATTERNS = [
    (100, 100, []),
    (1000, 1000, []),
    (7, 2, [3, 100, None, 1, 500]),
    (50, 0, [None, 49, 51, 1000]),
    (1, 1, [None, None, 2]),
]


@pytest.mark.parametrize("arraysize,prefetch,sizes", FETCH_PATTERNS)
def test_every_row_once_in_order(conn, arraysize, prefetch, sizes):
    n = 2345
    cur = levels(conn, n, arraysize, prefetch)
    got = []
    for size in sizes:
        got += cur.fetchmany() if size is None else cur.fetchmany(size)
    got += cur.fetchall()
    assert [r[0] for r in got] == list(range(1, n + 1))
    assert all(r[1] == f"row {r[0]}" for r in got)
    assert len({r[2] for r in got}) == 1  # one SYSDATE for the statement
    assert cur.fetchone() is None


def test_other_statements_between_fetches(conn):
    cur = conn.cursor()
    cur.execute("create table t_ahead (n number, s varchar2(20))")
    try:
        cur.executemany("insert into t_ahead values (:1, :2)", [(i, f"v{i}") for i in range(1, 601)])
        conn.commit()
        q = conn.cursor()
        q.arraysize = 100
        q.prefetchrows = 100
        q.execute("select n, s from t_ahead order by n")
        got = q.fetchmany()
        other = conn.cursor()
        other.execute("select count(*) from t_ahead")
        assert other.fetchone() == (600,)
        other.execute("update t_ahead set s = 'changed' where n = 1")
        got += q.fetchmany()
        second = levels(conn, 250, 10, 10)
        assert len(second.fetchall()) == 250
        got += q.fetchall()
        assert [r[0] for r in got] == list(range(1, 601))
        conn.rollback()
    finally:
        cur.execute("drop table t_ahead")


def test_execute_again_and_close_with_rows_ahead(conn):
    cur = levels(conn, 5000, 100, 100)
    assert [r[0] for r in cur.fetchmany()] == list(range(1, 101))
    assert [r[0] for r in cur.fetchmany()] == list(range(101, 201))
    # the same statement again (the same server cursor) while rows were ahead
    cur.execute("select level, 'row ' || level, sysdate from dual connect by level <= :n", n=300)
    assert [r[0] for r in cur.fetchall()] == list(range(1, 301))
    cur = levels(conn, 5000, 100, 100)
    cur.fetchmany()
    cur.close()
    assert conn.cursor().execute("select 7 from dual").fetchone() == (7,)


def test_error_met_while_reading_ahead(conn):
    cur = conn.cursor()
    cur.arraysize = 100
    cur.prefetchrows = 100
    cur.execute("select level, to_number(case when level = 250 then 'x' else to_char(level) end) "
                "from dual connect by level <= 1000")
    got = []
    with pytest.raises(oracledb.DatabaseError) as exc:
        while True:
            rows = cur.fetchmany()
            if not rows:
                break
            got += rows
    assert exc.value.args[0].code == 1722
    assert [r[0] for r in got] == list(range(1, len(got) + 1))
    assert len(got) < 250
    # the connection goes on
    assert conn.cursor().execute("select 8 from dual").fetchone() == (8,)
