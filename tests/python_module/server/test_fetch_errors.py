"""A query whose row k fails part way through its result: the whole
execute fails with the server's error, none of the rows before it come
back as a result, and the cursor and connection go on with exact values."""
import pytest

import oracle

ROWS = 3000


def failing_query(k):
    return ("select level, 'r' || level, to_number(case when level = " + str(k) +
            " then 'x' else to_char(level) end) from dual connect by level <= " + str(ROWS))


# The first row, rows inside the first small blocks, one on a block's
# edge, rows of the later (larger) blocks, the last row.
@pytest.mark.parametrize("k", [1, 2, 25, 26, 700, 1575, 2999, ROWS])
def test_a_row_that_fails_fails_the_whole_query(conn, k):
    cur = conn.cursor()
    with pytest.raises(oracle.DatabaseError) as failure:
        cur.execute(failing_query(k))
    assert failure.value.error_code == "1722" and "ORA-01722" in str(failure.value)
    # No partial result is left to read.
    try:
        left = cur.fetchall()
    except oracle.Error:
        left = []
    assert left == []
    # The same cursor reads the next result whole and exactly.
    cur.execute(failing_query(ROWS + 1))
    rows = cur.fetchall()
    assert len(rows) == ROWS
    assert rows[0] == (1, "r1", 1) and rows[-1] == (ROWS, f"r{ROWS}", ROWS)
    assert all(r[0] == i and r[1] == f"r{i}" and r[2] == i for i, r in enumerate(rows, 1))


def test_a_failed_query_between_two_runs_of_another(conn):
    cur = conn.cursor()
    other = conn.cursor()
    sql = "select level, lpad('v', level, 'v') from dual connect by level <= 200"
    other.execute(sql)
    first = other.fetchmany(50)
    with pytest.raises(oracle.DatabaseError):
        cur.execute(failing_query(150))
    # The other cursor's result is untouched by the failure.
    rest = other.fetchall()
    assert first + rest == [(i, "v" * i) for i in range(1, 201)]
