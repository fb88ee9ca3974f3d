"""Every row of a result comes back exactly once, whatever the number of
rows and the fetch size: results of 0 .. 51 rows around the batch sizes,
read with fetchall, fetchmany, fetchone and iteration, and positioned with
scroll."""
import pytest

TABLE_ROWS = 60
COUNTS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 24, 25, 26, 49, 50, 51]
SIZES = [1, 2, 3, 5, 25, 100]


@pytest.fixture
def numbered(conn, table):
    name = table("id number(4)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1)", [[i] for i in range(1, TABLE_ROWS + 1)])
    return conn, name


def query(conn, name, rows, size):
    cur = conn.cursor()
    cur.arraysize = size
    cur.execute(f"select h.id from {name} h where h.id > {TABLE_ROWS - rows} order by h.id")
    return cur


def test_every_row_once_for_each_count_and_size(numbered):
    conn, name = numbered
    wrong = []
    for size in SIZES:
        for rows in COUNTS:
            expected = [(i,) for i in range(TABLE_ROWS - rows + 1, TABLE_ROWS + 1)]
            readers = {
                "fetchall": lambda cur: cur.fetchall(),
                "fetchmany": lambda cur: [r for batch in iter(lambda: cur.fetchmany(size), []) for r in batch],
                "fetchone": lambda cur: list(iter(cur.fetchone, None)),
                "iteration": lambda cur: list(cur),
                "fetchone then fetchall": lambda cur: [r for r in [cur.fetchone()] if r] + cur.fetchall(),
            }
            for how, read in readers.items():
                cur = query(conn, name, rows, size)
                got = read(cur)
                if got != expected:
                    wrong.append(f"{how} arraysize {size}, {rows} rows: {[r[0] for r in got]}")
                if cur.fetchone() is not None:
                    wrong.append(f"{how} arraysize {size}, {rows} rows: a row after the end")
    assert not wrong, "\n".join(wrong)


@pytest.mark.parametrize("rows", [1, 5, 6, 7, 25, 26, 51])
def test_scroll_reaches_every_row(numbered, rows):
    conn, name = numbered
    expected = [(i,) for i in range(TABLE_ROWS - rows + 1, TABLE_ROWS + 1)]
    for size in (1, 5, 25):
        cur = query(conn, name, rows, size)
        # Backward from the last row, each by absolute position.
        got = []
        for position in range(rows - 1, -1, -1):
            cur.scroll(position, "absolute")
            got.append(cur.fetchone())
        assert got == expected[::-1], f"arraysize {size}"
        cur.scroll(rows - 1, "absolute")
        assert cur.fetchone() == expected[-1]
        assert cur.fetchone() is None
        with pytest.raises(IndexError):
            cur.scroll(rows, "absolute")
