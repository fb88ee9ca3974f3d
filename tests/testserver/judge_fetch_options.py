"""python-oracledb (thin) judges the fetch options of an execute: NUMBER
columns as decimal.Decimal (fetch_decimals) and LOB columns as str/bytes
(fetch_lobs=False, which makes thin define them as LONG/LONG RAW), each
execute with its own options over one statement the client keeps cached,
plainly and over asyncio, and the operations of a pipeline.

The server speaks as release 19: it announces no end of response in its
ACCEPT, so thin has no pipelining with it and runs a pipeline's operations one
after another as plain executes (then only the defaults in force when the
pipeline runs apply, not the options given to each operation)."""
import asyncio
import decimal

import oracledb
import pytest

from conftest import connect_to

BIG_TEXT = "Grüße ☃ " * 12000          # beyond one LONG piece
BIG_BYTES = bytes(i % 251 for i in range(70000))


@pytest.fixture
def filled(conn, table):
    name = table("id number(9), i number(9), d number(9,2), big number(38), f binary_double, "
                 "c clob, n nclob, b blob")
    cur = conn.cursor()
    cur.setinputsizes(None, None, None, None, None, oracledb.DB_TYPE_CLOB, oracledb.DB_TYPE_NCLOB,
                      oracledb.DB_TYPE_BLOB)
    cur.executemany(f"insert into {name} values (:1, :2, :3, :4, :5, :6, :7, :8)", [
        (1, 7637, 12.5, 12345678901234567890123456789012345678, 0.25, "CLOB One", "NCLOB ☃", b"\x00\x01"),
        (2, -5, -0.01, -1, 1.5, BIG_TEXT, "", BIG_BYTES),
        (3, None, None, None, None, None, None, None),
    ])
    conn.commit()
    yield name
    cur.execute(f"delete from {name}")
    conn.commit()


# column, fetch_decimals, the values of rows 1 to 3
DECIMAL_CASES = [
    ("i", True, [decimal.Decimal(7637), decimal.Decimal(-5), None]),
    ("i", False, [7637, -5, None]),
    ("d", True, [decimal.Decimal("12.5"), decimal.Decimal("-0.01"), None]),
    ("d", False, [12.5, -0.01, None]),
    ("big", True, [decimal.Decimal(12345678901234567890123456789012345678), decimal.Decimal(-1), None]),
    ("big", False, [12345678901234567890123456789012345678, -1, None]),
    ("f", True, [0.25, 1.5, None]),  # BINARY_DOUBLE stays float
]

# column, the values of rows 1 to 3 as str/bytes
LOB_CASES = [
    ("c", ["CLOB One", BIG_TEXT, None]),
    ("n", ["NCLOB ☃", None, None]),  # an empty NCLOB reads as NULL through a LONG define
    ("b", [b"\x00\x01", BIG_BYTES, None]),
]


def exact(values):
    """Values with their types, so that 7637 and Decimal(7637) differ."""
    return [(type(v), v) for v in values]


@pytest.mark.parametrize("column,fetch_decimals,expected", DECIMAL_CASES)
def test_fetch_decimals_per_execute(conn, filled, column, fetch_decimals, expected):
    cur = conn.cursor()
    cur.execute(f"select {column} from {filled} order by id", fetch_decimals=fetch_decimals)
    assert exact([r[0] for r in cur]) == exact(expected)


@pytest.mark.parametrize("column,expected", LOB_CASES)
def test_fetch_lobs_false_per_execute(conn, filled, column, expected):
    cur = conn.cursor()
    cur.execute(f"select {column} from {filled} order by id", fetch_lobs=False)
    assert [r[0] for r in cur] == expected


def read_out(value):
    return value.read() if isinstance(value, oracledb.LOB) else value


# fetch_lobs of each execute in turn: a LOB column fetched as a locator, then
# as text, defines it again; text after text keeps the define. (After text,
# a locator is the client's choice: it keeps the text types it described.)
LOB_SEQUENCES = [
    [True, False],
    [True, False, False],
    [True, True, False],
    [False, False],
    [True, False, True],
]


@pytest.mark.parametrize("binds", [False, True], ids=["no binds", "binds"])
@pytest.mark.parametrize("sequence", LOB_SEQUENCES, ids=lambda s: "-".join("lob" if f else "text" for f in s))
def test_options_change_between_executes_of_one_cached_statement(conn, filled, sequence, binds):
    """Each execute of the same text on a fresh cursor reuses the statement
    the client cached (the same server cursor, executed again in full as it
    has LOB columns); its fetch options are the execute's own."""
    sql = f"select i, c, b, n from {filled} where id " + ("= :1" if binds else "= 1")
    seen_text = False
    for k, fetch_lobs in enumerate(sequence):
        fetch_decimals = k % 2 == 1
        cur = conn.cursor()
        cur.execute(sql, [1] if binds else [], fetch_lobs=fetch_lobs, fetch_decimals=fetch_decimals)
        row = cur.fetchone()
        assert cur.fetchone() is None
        assert (type(row[0]), row[0]) == ((decimal.Decimal, 7637) if fetch_decimals else (int, 7637))
        assert [read_out(v) for v in row[1:]] == ["CLOB One", b"\x00\x01", "NCLOB \u2603"]
        if not fetch_lobs or not seen_text:
            assert all(isinstance(v, oracledb.LOB) == fetch_lobs for v in row[1:])
        seen_text = seen_text or not fetch_lobs
        cur.close()


def run_async(port, body):
    async def main():
        conn = await oracledb.connect_async(user="scott", password="tiger", dsn=f"127.0.0.1:{port}/FREEPDB1")
        try:
            return await body(conn)
        finally:
            await conn.close()
    return asyncio.run(main())


def test_async_executes_with_their_own_options(port, filled):
    async def body(conn):
        sql = f"select i, c from {filled} order by id"
        got = []
        for fetch_lobs, fetch_decimals in [(True, True), (False, False), (False, True)]:
            cur = conn.cursor()
            await cur.execute(sql, fetch_lobs=fetch_lobs, fetch_decimals=fetch_decimals)
            rows = []
            for i, c in await cur.fetchall():
                if isinstance(c, oracledb.AsyncLOB):
                    c = ("LOB", await c.read())
                rows.append((type(i), i, c))
            got.append(rows)
        return got

    dec, integer, none = decimal.Decimal, int, type(None)
    assert run_async(port, body) == [
        [(dec, 7637, ("LOB", "CLOB One")), (dec, -5, ("LOB", BIG_TEXT)), (none, None, None)],
        [(integer, 7637, "CLOB One"), (integer, -5, BIG_TEXT), (none, None, None)],
        [(dec, 7637, "CLOB One"), (dec, -5, BIG_TEXT), (none, None, None)],
    ]


@pytest.mark.parametrize("fetch_lobs,fetch_decimals", [(False, True), (True, False)])
def test_pipeline_runs_each_operation_as_a_plain_execute(port, filled, fetch_lobs, fetch_decimals):
    """No pipelining with a release 19 server: thin runs the operations one by
    one, with the defaults in force while the pipeline runs."""
    async def body(conn):
        assert conn.version.startswith("19.") and not conn._impl.supports_pipelining()
        pipeline = oracledb.create_pipeline()
        pipeline.add_execute(f"update {filled} set i = i + 1 where id = 1")
        pipeline.add_fetchone(f"select i, c from {filled} where id = 1")
        pipeline.add_fetchmany(f"select i, c from {filled} order by id", num_rows=2)
        pipeline.add_fetchall(f"select i, c from {filled} order by id")
        pipeline.add_execute(f"update {filled} set i = i - 1 where id = 1")
        old = oracledb.defaults.fetch_lobs, oracledb.defaults.fetch_decimals
        oracledb.defaults.fetch_lobs, oracledb.defaults.fetch_decimals = fetch_lobs, fetch_decimals
        try:
            results = await conn.run_pipeline(pipeline)
        finally:
            oracledb.defaults.fetch_lobs, oracledb.defaults.fetch_decimals = old
        out = []
        for res in results[1:4]:
            rows = []
            for i, c in res.rows:
                if isinstance(c, oracledb.AsyncLOB):
                    c = ("LOB", await c.read())
                rows.append((type(i), i, c))
            out.append(rows)
        await conn.rollback()
        return out

    num = decimal.Decimal if fetch_decimals else int

    def text(value):
        return value if not fetch_lobs else ("LOB", value)

    row1 = (num, 7638, text("CLOB One"))
    row2 = (num, -5, text(BIG_TEXT))
    row3 = (type(None), None, None)
    assert run_async(port, body) == [[row1], [row1, row2], [row1, row2, row3]]
