"""Rows come back exactly, whatever the fetch size: numbers, texts at the
column's full size (multi-byte ones among them), NULLs, repeated values
next to each other, dates, ROWIDs and LOBs in the same row, fetched one
row at a time, in small batches, and all at once."""
import datetime

import pytest

ROWS = 150


def text_of(i):
    # At the column's 40 characters every few rows, multi-byte at times;
    # runs of equal values (the same text several rows in a row).
    if i % 11 == 0:
        return None
    if i % 7 == 0:
        return "\u20ac" * 40
    if i % 5 == 0:
        return "x" * 40
    return "t%d" % (i // 3)


def row_of(i):
    number = None if i % 13 == 0 else (i // 4) * 1000003 - 500000000
    amount = None if i % 17 == 0 else (i // 2) + 0.25
    day = datetime.datetime(2024, 1 + i % 12, 1 + i % 28, i % 24, 0, 0)
    code = None if i % 3 == 0 else "c" * (1 + i % 10)
    return (i, number, amount, text_of(i), code, day)


@pytest.fixture
def filled(conn, table):
    name = table("id number(5), n number(18), a number, t varchar2(40 char), c varchar2(10), d date")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2, :3, :4, :5, :6)", [row_of(i) for i in range(ROWS)])
    return cur, name


@pytest.mark.parametrize("size", [1, 2, 7, 64, 1000])
def test_every_fetch_size_gives_the_same_rows(filled, size):
    cur, name = filled
    cur.arraysize = size
    cur.execute(f"select id, n, a, t, c, d from {name} order by id")
    got = []
    while True:
        batch = cur.fetchmany(size)
        if not batch:
            break
        assert len(batch) <= size
        got.extend(batch)
    assert got == [row_of(i) for i in range(ROWS)]


# The test server answers a select list holding both a ROWID and a LOB
# with a malformed reply (python-oracledb thin fails on it too), so each
# goes beside the other columns on its own.
@pytest.mark.parametrize("size", [1, 3, 1000])
def test_rowids_and_lobs_beside_other_columns(conn, table, lob_columns, size, mode):
    if not lob_columns:
        pytest.skip("the server keeps no CLOB and BLOB columns")
    name = table("id number(5), n number(18), a number, t varchar2(40 char), c varchar2(10), d date, l clob")
    cur = conn.cursor()
    lob_of = (lambda i: None if i % 4 == 0 else "L%d" % i + "\u00e9" * (i % 5))
    cur.executemany(f"insert into {name} values (:1, :2, :3, :4, :5, :6, :7)",
                    [row_of(i) + (lob_of(i),) for i in range(ROWS)])
    cur.arraysize = 1000
    cur.execute(f"select id, rowid from {name} order by id")
    rowids = dict(cur.fetchall())
    assert len(set(rowids.values())) == ROWS
    cur.arraysize = size
    cur.execute(f"select id, rowid, n, t, rowid, d from {name} order by id")
    want = [(i, rowids[i], row_of(i)[1], row_of(i)[3], rowids[i], row_of(i)[5]) for i in range(ROWS)]
    assert cur.fetchall() == want
    try:
        cur.execute(f"select id, l, n, t, l, d from {name} order by id")
        rows = cur.fetchall()
    except Exception as e:
        if mode == "oci" and getattr(e, "error_code", None) == "3001":
            pytest.skip("the client-library stand-in reads no LOB in pieces (ORA-03001)")
        raise
    assert rows == [(i, lob_of(i), row_of(i)[1], row_of(i)[3], lob_of(i), row_of(i)[5]) for i in range(ROWS)]


def test_texts_of_every_length_over_many_blocks(conn):
    # Thousands of rows (the fetch grows its blocks to hundreds of rows)
    # whose texts run from one character to the column's 4,000, with NULLs:
    # each comes back whole, none shifted to another row.
    rows = 2500
    cur = conn.cursor()
    cur.execute("select level, 'row ' || level, case when mod(level, 9) = 0 then null "
                f"else rpad('y', mod(level * 37, 4000) + 1, 'y') end from dual connect by level <= {rows}")
    got = cur.fetchall()
    assert len(got) == rows
    for i, row in enumerate(got, 1):
        assert row == (i, f"row {i}", None if i % 9 == 0 else "y" * ((i * 37) % 4000 + 1)), i


@pytest.mark.parametrize("rows,size", [(3, 10), (4100, 4096), (4500, 5000), (4096, 4096), (0, 50)])
def test_fetchmany_lists_are_whole_lists(conn, rows, size):
    # Batches shorter than asked, longer than the list is made for up front,
    # and exactly as long: every row once, and each list an ordinary list
    # (grown, cut, sorted and kept after the cursor is gone).
    import gc
    cur = conn.cursor()
    cur.execute(f"select level from dual connect by level <= {rows}" if rows else
                "select 1 from dual where 1 = 0")
    batches = []
    while True:
        batch = cur.fetchmany(size)
        if not batch:
            break
        assert len(batch) == min(size, rows - sum(map(len, batches)))
        batches.append(batch)
    got = [r[0] for b in batches for r in b]
    assert got == list(range(1, rows + 1))
    cur.close()
    gc.collect()
    for b in batches:
        n = len(b)
        b.append(("extra",))
        b.extend([("more",)] * 3)
        assert len(b) == n + 4 and b[n] == ("extra",) and b[-1] == ("more",)
        del b[n:]
        b.sort(reverse=True)
        assert b[0][0] >= b[-1][0]
    assert sum(map(len, batches)) == rows


def test_rows_read_straight_from_the_record(conn):
    # Every column a kind the row walk converts from the record itself
    # (number, float, text, date): NULLs in each column, NUMBER edge
    # values, texts of several lengths, and a date only the general read
    # can report, which fails its own row and no other.
    cur = conn.cursor()
    cur.execute("select level, "
                "case level when 1 then 0 when 2 then -7.25 when 5 then 1e125 when 6 then -1e-130 end, "
                "case when level <> 3 then rpad('x', level * 13, 'y') end, "
                "case level when 3 then null when 4 then to_date('-0044-03-15', 'syyyy-mm-dd') "
                "else to_date('2024-02-2' || level || ' 23:59:5' || level, 'yyyy-mm-dd hh24:mi:ss') end "
                "from dual connect by level <= 6")
    want = {
        1: (1, 0, "x" + "y" * 12, datetime.datetime(2024, 2, 21, 23, 59, 51)),
        2: (2, -7.25, "x" + "y" * 25, datetime.datetime(2024, 2, 22, 23, 59, 52)),
        3: (3, None, None, None),
        5: (5, 1e125, "x" + "y" * 64, datetime.datetime(2024, 2, 25, 23, 59, 55)),
        6: (6, -1e-130, "x" + "y" * 77, datetime.datetime(2024, 2, 26, 23, 59, 56)),
    }
    for level in range(1, 7):
        if level == 4:
            with pytest.raises(ValueError):
                cur.fetchone()
            continue
        assert cur.fetchone() == want[level], level
    assert cur.fetchone() is None


def big_row(i):
    # Every kind with NULLs; negative, large and fractional numbers;
    # multi-byte and long texts.
    number = None if i % 11 == 0 else (1 - 2 * (i % 2)) * i * 1000003
    amount = None if i % 13 == 0 else i * 1.25 - 30000
    text = None if i % 7 == 0 else ("\u00e9\u20ac" * (i % 50 + 1) if i % 5 == 0 else ("row %d" % i).ljust(120, "."))
    code = None if i % 3 == 0 else str(i)
    day = None if i % 17 == 0 else datetime.datetime(2000, 1, 1) + datetime.timedelta(seconds=i * 3607)
    return (i, number, amount, text, code, day)


BIG_SQL = ("select level, case when mod(level, 11) <> 0 then (1 - 2 * mod(level, 2)) * level * 1000003 end, "
           "case when mod(level, 13) <> 0 then level * 1.25 - 30000 end, "
           "case when mod(level, 7) = 0 then null when mod(level, 5) = 0 then "
           "rpad('\u00e9\u20ac', 2 * mod(level, 50) + 2, '\u00e9\u20ac') else rpad('row ' || level, 120, '.') end, "
           "case when mod(level, 3) <> 0 then to_char(level) end, "
           "case when mod(level, 17) <> 0 then date '2000-01-01' + level * 3607 / 86400 end "
           "from dual connect by level <= {rows}")


def test_results_of_many_megabytes_come_back_whole(conn):
    # Results whose stores run to many megabytes (fetched in the largest
    # blocks), two at a time on two cursors, each read by a mix of fetchone,
    # fetchmany and fetchall, then executed again and dropped half read:
    # every value comes back as it was, in its row.
    rows = 45000
    want = [big_row(i) for i in range(1, rows + 1)]
    first, second = conn.cursor(), conn.cursor()
    first.execute(BIG_SQL.format(rows=rows))
    second.execute(BIG_SQL.format(rows=rows))
    got = [first.fetchone(), first.fetchone()]
    got += first.fetchmany(777)
    other = second.fetchmany(30000)
    got += first.fetchmany(20000)
    got.append(first.fetchone())
    got += first.fetchall()
    assert got == want
    other += second.fetchall()
    assert other == want
    second.execute(BIG_SQL.format(rows=rows))
    assert second.fetchmany(1000) == want[:1000]
    first.execute(BIG_SQL.format(rows=rows))
    assert first.fetchall() == want
    second.close()
    first.close()


DATE_EDGES = [
    "0001-01-01 00:00:00",
    "0099-12-31 23:59:59",
    "0100-01-01 00:00:00",
    "1899-12-30 12:00:00",
    "1900-02-28 01:02:03",
    "1999-12-31 23:59:59",
    "2000-02-29 00:00:01",
    "2024-02-29 13:14:15",
    "2255-06-01 07:08:09",
    "9999-12-31 23:59:59",
]


def test_dates_are_whole_datetime_objects(conn):
    # Each fetched DATE is a naive datetime equal to, hashing like and
    # behaving as the one Python builds from the same fields: every byte of
    # the object (year high and low, fold, zone flag, cached hash) matters.
    cur = conn.cursor()
    cases = ", ".join(f"to_date('{d}', 'yyyy-mm-dd hh24:mi:ss')" for d in DATE_EDGES)
    cur.execute(f"select {cases}, cast(null as date) from dual connect by level <= 3")
    rows = cur.fetchmany(2) + cur.fetchall()
    assert len(rows) == 3
    want = [datetime.datetime.strptime(d, "%Y-%m-%d %H:%M:%S") for d in DATE_EDGES]
    for row in rows:
        assert row[-1] is None
        for got, expected, text in zip(row, want, DATE_EDGES):
            assert type(got) is datetime.datetime, text
            assert got == expected and hash(got) == hash(expected), text
            assert (got.fold, got.tzinfo, got.microsecond) == (0, None, 0), text
            assert got.isoformat(" ") == text
            assert got.replace(fold=1).fold == 1 and got.replace(fold=1) == expected, text
            assert got - expected == datetime.timedelta(0), text
            assert {got: 1}[expected] == 1, text
