"""python-oracledb (thin) judges a query that fails part way: the rows before
the failing row come out, each once and in order, and the error carries its
ORA code, wherever the failing row falls (in the rows of the execute, of a
fetch, or of the rows read ahead) and whatever the fetch sizes."""

import oracledb
import pytest


# row :k fails with ORA-01722 (TO_NUMBER of 'x'); the others give their level
QUERY = ("select level, to_number(case when level = :k then 'x' else to_char(level) end) "
         "from dual connect by level <= :n")


def rows_before_error(k, arraysize, prefetch):
    """The rows delivered before the call whose reply holds the error."""
    if prefetch == 0:
        return (k - 1) // arraysize * arraysize
    if k <= prefetch:
        return 0
    return prefetch + (k - 1 - prefetch) // arraysize * arraysize


# {failing row, rows, array size, prefetch rows}
CASES = [
    (8, 100, 3, 2),        # in a fetch reply after the execute's rows
    (8, 100, 10, 10),      # in the execute's own rows
    (8, 100, 4, 0),        # no rows with the execute
    (8, 100, 1, 1),        # one row per call: the error alone in its reply
    (2, 100, 50, 50),      # the second row of the execute
    (250, 1000, 100, 100), # met while the server read ahead
    (250, 1000, 7, 2),
    (1000, 1000, 999, 1),  # the last row
]


@pytest.mark.parametrize("k,n,arraysize,prefetch", CASES)
def test_rows_before_the_failing_row_then_the_error(conn, k, n, arraysize, prefetch):
    cur = conn.cursor()
    cur.arraysize = arraysize
    cur.prefetchrows = prefetch
    got, errors = [], []
    try:
        cur.execute(QUERY, k=k, n=n)
    except oracledb.DatabaseError as e:
        errors.append((e.args[0].code, len(got)))
    # python-oracledb raises the error of a reply first and hands out the
    # reply's rows on the calls after it; then the cursor is closed
    for _ in range(n + 5):
        try:
            row = cur.fetchone()
        except oracledb.DatabaseError as e:
            errors.append((e.args[0].code, len(got)))
            continue
        except oracledb.InterfaceError:
            break
        if row is None:
            break
        got.append(row)
    assert [r[0] for r in got] == list(range(1, k))
    assert all(r[1] == r[0] for r in got)
    assert errors[0] == (1722, rows_before_error(k, arraysize, prefetch))
    assert all(code != 1722 for code, _ in errors[1:])
    # the connection goes on, and the statement runs again in full
    assert conn.cursor().execute("select 8 from dual").fetchone() == (8,)
    cur = conn.cursor()
    cur.arraysize = arraysize
    cur.prefetchrows = prefetch
    cur.execute(QUERY, k=n + 1, n=n)
    assert [r[0] for r in cur.fetchall()] == list(range(1, n + 1))


def test_first_row_fails_at_execute(conn):
    cur = conn.cursor()
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute(QUERY, k=1, n=10)
    assert exc.value.args[0].code == 1722


# {array size, prefetch rows}: row 50 of 60 fails in a fetch reply
@pytest.mark.parametrize("arraysize,prefetch", [(100, 20), (10, 2), (3, 0)])
def test_fetchall_and_fetchmany_raise_with_the_code(conn, arraysize, prefetch):
    def run():
        cur = conn.cursor()
        cur.arraysize = arraysize
        cur.prefetchrows = prefetch
        cur.execute(QUERY, k=50, n=60)
        return cur

    with pytest.raises(oracledb.DatabaseError) as exc:
        run().fetchall()
    assert exc.value.args[0].code == 1722
    cur = run()
    got = []
    with pytest.raises(oracledb.DatabaseError) as exc:
        while True:
            rows = cur.fetchmany()
            if not rows:
                break
            got += rows
    assert exc.value.args[0].code == 1722
    # rows a call had gathered before the error go with the exception
    assert [r[0] for r in got] == list(range(1, len(got) + 1))
    assert len(got) <= rows_before_error(50, arraysize, prefetch)


def test_other_dialect_error_part_way(conn):
    # the date text of row 3 does not match its format: ORA-01861
    cur = conn.cursor()
    cur.arraysize = 2
    cur.prefetchrows = 1
    cur.execute("select level, to_date(case when level = 3 then 'nope' else '2024-01-0' || level end, 'YYYY-MM-DD') "
                "from dual connect by level <= 5")
    got = [cur.fetchone()]
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.fetchone()
    assert exc.value.args[0].code == 1861
    got.append(cur.fetchone())
    assert [r[0] for r in got] == [1, 2]
