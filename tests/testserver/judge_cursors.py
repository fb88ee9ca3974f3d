"""python-oracledb (thin) judges what a cursor does beyond plain fetches:
scrollable cursors (moves to a row, fetches after a move, moves after the
last row was read, with binds and without rows)."""
import oracledb
import pytest


@pytest.fixture
def numbers(conn, table):
    """A table of ten rows: n = 1..10."""
    name = table("n number")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1)", [(i,) for i in range(1, 11)])
    conn.commit()
    return name


@pytest.mark.parametrize("arraysize,prefetch", [(1, 2), (2, 0), (3, 2), (100, 2)])
def test_scroll_moves_and_fetches(conn, numbers, arraysize, prefetch):
    cur = conn.cursor(scrollable=True)
    cur.arraysize = arraysize
    cur.prefetchrows = prefetch
    cur.execute(f"select n from {numbers} where n > :low order by n", low=0)
    # (move, expected row fetched next, rowcount after fetching it)
    for args, kwargs, expected in [
        ((6, "absolute"), {}, 6),
        ((), {"mode": "first"}, 1),
        ((), {"mode": "last"}, 10),
        ((3, "absolute"), {}, 3),
        ((4,), {}, 7),          # relative to the row last fetched (3)
        ((-6,), {}, 1),
        ((10, "absolute"), {}, 10),
    ]:
        cur.scroll(*args, **kwargs)
        assert cur.fetchone() == (expected,)
        assert cur.rowcount == expected
    # the rows after the last move go on from there
    cur.scroll(7, "absolute")
    assert [r[0] for r in cur.fetchall()] == [7, 8, 9, 10]
    # a move after every row was read runs the query again
    cur.scroll(mode="first")
    assert [r[0] for r in cur.fetchall()] == list(range(1, 11))


def test_scroll_beyond_the_rows(conn, numbers):
    cur = conn.cursor(scrollable=True)
    cur.execute(f"select n from {numbers} order by n")
    with pytest.raises(oracledb.DatabaseError, match="DPY-2063"):
        cur.scroll(11, "absolute")
    with pytest.raises(oracledb.DatabaseError, match="DPY-2063"):
        cur.scroll(-5)
    cur.scroll(mode="first")
    assert cur.fetchone() == (1,)


def test_scroll_without_rows(conn, numbers):
    cur = conn.cursor(scrollable=True)
    cur.execute(f"select n from {numbers} where n < 0")
    cur.scroll(mode="last")
    assert cur.fetchall() == []
    cur.scroll(mode="first")
    assert cur.fetchall() == []


def test_scroll_of_rows_the_server_makes_with_binds(conn):
    cur = conn.cursor(scrollable=True)
    cur.execute("select :b + 1 from dual union all select :b + 2 from dual union all select :b + 3 from dual",
                b=40)
    cur.scroll(mode="last")
    assert cur.fetchone() == (43,)
    cur.scroll(1, "absolute")
    assert cur.fetchall() == [(41,), (42,), (43,)]


@pytest.mark.parametrize("sql", [
    "insert into {t} values (:1)",
    "update {t} set n = :new where n = :old",
    "begin insert into {t} values (:a); end;",
])
def test_parse_of_dml_and_plsql_runs_nothing(conn, numbers, sql):
    cur = conn.cursor()
    cur.parse(sql.format(t=numbers))
    assert cur.bindnames()
    cur.execute(f"select count(*), sum(n) from {numbers}")
    assert cur.fetchone() == (10, 55)
    # the parsed text runs when executed
    if sql.startswith("insert"):
        cur.execute(sql.format(t=numbers), [11])
        assert cur.rowcount == 1


@pytest.mark.parametrize("length", [3000, 32767 // 4 + 1, 40000, 200000])
def test_long_values_among_other_binds(conn, table, length):
    """Values beyond the longest string travel behind the row's other binds."""
    name = table("a number, c clob, b number, v varchar2(10), r blob, d date")
    cur = conn.cursor()
    text, raw = "x" * (length - 1) + "é", bytes(range(256)) * (length // 256 + 1)
    rows = [(1, text, 2, "first", raw[:length], None), (3, "short", 4, "second", b"\x00", None)]
    cur.executemany(f"insert into {name} values (:1, :2, :3, :4, :5, :6)", rows)
    cur.execute(f"insert into {name} values (:1, :2, :3, :4, :5, :6)", [5, text, 6, "third", raw[:length], None])
    cur.execute(f"select a, c, b, v, r from {name} order by a")
    got = [(a, c.read(), b, v, r.read()) for a, c, b, v, r in cur]
    assert got == [(1, text, 2, "first", raw[:length]), (3, "short", 4, "second", b"\x00"),
                   (5, text, 6, "third", raw[:length])]


@pytest.mark.parametrize("times", [1, 2, 5])
def test_plsql_executemany_without_binds_runs_the_block_as_often_as_asked(conn, table, times):
    name = table("n number")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (0)")
    cur.executemany(f"begin update {name} set n = n + 1; end;", times)
    cur.execute(f"select n from {name}")
    assert cur.fetchone() == (times,)


def test_array_dml_row_counts_and_batch_errors(conn, table):
    name = table("id number(9) primary key, small number(2)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)", [(1, 1), (2, 2), (3, 3)])
    assert cur.rowcount == 3
    # the rows done before a failing one keep their counts
    with pytest.raises(oracledb.IntegrityError, match="ORA-00001"):
        cur.executemany(f"insert into {name} (id, small) values (:1, :2)", [(4, 4), (5, 5), (2, 2), (6, 6)],
                        arraydmlrowcounts=True)
    assert cur.getarraydmlrowcounts() == [1, 1]
    # a value too large for its column is found before any row runs
    cur.executemany(f"insert into {name} (id, small) values (:1, :2)", [(7, 7), (1, 1), (8, 8), (9, 999), (10, 10)],
                    batcherrors=True, arraydmlrowcounts=True)
    assert [(e.offset, e.full_code) for e in cur.getbatcherrors()] == [(3, "ORA-01438"), (1, "ORA-00001")]
    assert cur.getarraydmlrowcounts() == [1, 0, 1, 0, 1]


@pytest.mark.parametrize("count", [1, 3, 200])
def test_lastrowid_after_executemany(conn, table, count):
    name = table("id number, s varchar2(10)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)", [(i, "a") for i in range(1, count + 1)])
    rowid = cur.lastrowid
    assert rowid is not None
    cur.execute(f"select id from {name} where rowid = :r", r=rowid)
    assert cur.fetchone() == (count,)


@pytest.mark.parametrize("statement, changed", [
    ("update {t} set s = 'b' where id = 2", 2),
    ("update {t} set s = 'c' where id in (1, 3) and id = 3", 3),
])
def test_lastrowid_of_the_row_updated(conn, table, statement, changed):
    name = table("id number, s varchar2(10)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, 'a')", [(1,), (2,), (3,)])
    cur.execute(statement.format(t=name))
    rowid = cur.lastrowid
    assert rowid is not None
    cur.execute(f"select id from {name} where rowid = :r", r=rowid)
    assert cur.fetchone() == (changed,)
    # no row changed: no rowid
    cur.execute(f"delete from {name} where 1 = 0")
    assert cur.lastrowid is None
    cur.execute(f"delete from {name} where id = 1")
    assert cur.lastrowid is not None


@pytest.mark.parametrize("value, code", [(12345, "ORA-00932"), ("523lkhlf", "ORA-01410")])
def test_a_rowid_column_takes_rowids_only(conn, table, value, code):
    name = table("id number, r rowid")
    cur = conn.cursor()
    with pytest.raises(oracledb.DatabaseError, match=code):
        cur.execute(f"insert into {name} (id, r) values (1, :r)", r=value)
    cur.execute(f"insert into {name} (id, r) values (3, null)")
    cur.execute(f"insert into {name} (id, r) select 2, rowid from {name}")
    cur.execute(f"select r from {name} order by id")
    assert cur.description[0][1] is oracledb.DB_TYPE_ROWID
    (rid,), (none,) = cur.fetchall()
    assert len(rid) == 18 and none is None


@pytest.mark.parametrize("size", [1, 2, 5])
def test_lob_rows_come_with_the_defines_of_a_query(conn, table, size):
    """The rows a client prefetches come with the define call of its LOB
    query: fetch_df_batches' first batch holds them."""
    pyarrow = pytest.importorskip("pyarrow")
    name = table("id number, c clob, b blob")
    cur = conn.cursor()
    rows = [(i, "A" * (1000 * i), b"B" * i) for i in range(1, 6)]
    cur.executemany(f"insert into {name} values (:1, :2, :3)", rows)
    conn.commit()
    batches = [pyarrow.table(b).to_pylist()
               for b in conn.fetch_df_batches(f"select id, c, b from {name} order by id", size=size)]
    assert [len(b) for b in batches] == [size] * (5 // size) + ([5 % size] if 5 % size else [])
    assert [(r["ID"], r["C"], r["B"]) for b in batches for r in b] == rows
    # and a plain fetch of the same query reads them once each
    cur.execute(f"select id, c, b from {name} order by id")
    read = lambda v: v.read() if hasattr(v, "read") else v  # noqa: E731 (a LOB or its value)
    assert [(i, read(c), read(b)) for i, c, b in cur] == rows
