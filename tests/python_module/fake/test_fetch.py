"""Field values to Python objects: every kind of the record store, NULLs,
type casts, values the module cannot carry, conversion failures, zones."""
import datetime
import gc
import os
import tracemalloc

import pytest

import oracle
from conftest import (BLOB, CHAR, CLOB, CONNECT, DATE, NUMBER, RAW, TIMESTAMP, TIMESTAMP_TZ, VARCHAR2, dtAnsiString,
                      dtBlob, dtBoolean, dtDate, dtDateTime, dtDouble, dtFixedBytes, dtInt16,
                      dtInt32, dtInt64, dtMemo, dtScaledBCD, dtSQLTimeStamp, dtSQLTimeStampOffset, dtTime,
                      dtVarBytes, dtVariant, dtWideMemo, dtWideString, make_table)

UTC = datetime.timezone.utc
PLUS_0530 = datetime.timezone(datetime.timedelta(hours=5, minutes=30))

KINDS = [
    ("I16", dtInt16, 0, NUMBER, -32768, -32768),
    ("I32", dtInt32, 0, NUMBER, 2 ** 31 - 1, 2 ** 31 - 1),
    ("I64", dtInt64, 0, NUMBER, -(2 ** 63), -(2 ** 63)),
    ("DBL", dtDouble, 0, 109, 1.5e300, 1.5e300),
    ("BCD", dtScaledBCD, 12, NUMBER, 12.34, 12.34),
    ("S", dtAnsiString, 40, VARCHAR2, "naïve \U0001F600", "naïve \U0001F600"),
    ("C", dtAnsiString, 5, CHAR, "ab   ", "ab"),
    ("W", dtWideString, 20, 104, "Ωmega \U0001F600", "Ωmega \U0001F600"),
    ("M", dtMemo, 0, CLOB, "memo ☃" * 1000, "memo ☃" * 1000),
    ("WM", dtWideMemo, 0, 119, "wide ☃", "wide ☃"),
    ("FB", dtFixedBytes, 4, RAW, b"\x00\x01\x02\x03", b"\x00\x01\x02\x03"),
    ("VB", dtVarBytes, 8, RAW, b"\xff\x00", b"\xff\x00"),
    ("BL", dtBlob, 0, BLOB, b"blob\x00", oracle.Binary(b"blob\x00")),
    ("DT", dtDate, 0, DATE, datetime.date(2024, 2, 29), datetime.date(2024, 2, 29)),
    ("TM", dtTime, 0, DATE, 0.75, datetime.time(18, 0)),
    ("DTT", dtDateTime, 0, DATE, datetime.datetime(2000, 1, 1, 12, 34, 56, 789000),
     datetime.datetime(2000, 1, 1, 12, 34, 56, 789000)),
    ("TS", dtSQLTimeStamp, 0, TIMESTAMP, datetime.datetime(1, 1, 1, 0, 0, 0, 1000),
     datetime.datetime(1, 1, 1, 0, 0, 0, 1000)),
    ("TZ", dtSQLTimeStampOffset, 0, TIMESTAMP_TZ, datetime.datetime(2024, 6, 1, 8, 0, tzinfo=PLUS_0530),
     datetime.datetime(2024, 6, 1, 8, 0, tzinfo=PLUS_0530)),
    ("BO", dtBoolean, 0, NUMBER, True, True),
]


@pytest.fixture
def kinds():
    columns = [(n, t, l, db, 2 if t == dtScaledBCD else 0) for n, t, l, db, _, _ in KINDS]
    oracle._fake_table("K", columns)
    oracle._fake_insert("K", [[k[4] for k in KINDS], [None] * len(KINDS)])


def test_every_kind_and_null(conn, kinds):
    cur = conn.cursor()
    cur.execute("SELECT * FROM K")
    values, nulls = cur.fetchall()
    for (name, _, _, _, _, expected), got in zip(KINDS, values):
        assert got == expected, name
        assert type(got) is type(expected), name
    assert values[-2].utcoffset() == datetime.timedelta(hours=5, minutes=30)
    assert nulls == (None,) * len(KINDS)


def test_values_bound_come_back(conn):
    oracle._fake_table("R", [("D", dtDate, 0, DATE), ("DTT", dtDateTime, 0, DATE), ("TS", dtSQLTimeStamp, 0, TIMESTAMP),
                             ("F", dtDouble, 0, 109), ("B", dtBoolean, 0, NUMBER), ("S", dtAnsiString, 10, VARCHAR2)])
    cur = conn.cursor()
    row = (datetime.date(1999, 12, 31), datetime.datetime(2038, 1, 19, 3, 14, 7, 999000),
           datetime.datetime(9999, 12, 31, 23, 59, 59, 999000), -0.0, False, "\U0010FFFF")
    cur.execute("INSERT INTO R VALUES (:d, :dtt, :ts, :f, :b, :s)", row)
    cur.execute("SELECT * FROM R")
    assert cur.fetchone() == row


def test_framework_time_stamps_carry_milliseconds(conn):
    # The server-neutral path moves a datetime as the framework's time
    # stamp, whose fraction counts milliseconds: microseconds below a
    # millisecond are cut. (Oracle TIMESTAMP values travel as the Oracle
    # layer's value objects instead, which keep nanoseconds.)
    oracle._fake_table("U", [("TS", dtSQLTimeStamp, 0, TIMESTAMP)])
    cur = conn.cursor()
    cur.execute("INSERT INTO U VALUES (:ts)", (datetime.datetime(2024, 1, 2, 3, 4, 5, 123456),))
    cur.execute("SELECT * FROM U")
    assert cur.fetchone() == (datetime.datetime(2024, 1, 2, 3, 4, 5, 123000),)


@pytest.mark.parametrize("time_kind", ["UTC", "Local"])
def test_aware_datetimes_are_moved_to_the_session_zone(time_kind):
    oracle._fake_table("Z", [("TS", dtSQLTimeStamp, 0, TIMESTAMP), ("DTT", dtDateTime, 0, DATE)])
    c = oracle.connect(CONNECT, TimeKind=time_kind)
    try:
        cur = c.cursor()
        value = datetime.datetime(2024, 1, 1, 12, 0, tzinfo=PLUS_0530)
        cur.execute("INSERT INTO Z VALUES (:ts, :dtt)", (value, value))
        cur.execute("SELECT * FROM Z")
        zone = UTC if time_kind == "UTC" else None
        expected = value.astimezone(zone).replace(tzinfo=None)
        assert cur.fetchone() == (expected, expected)
    finally:
        c.close()


def test_naive_datetimes_keep_their_fields(conn):
    oracle._fake_table("Z", [("TS", dtSQLTimeStamp, 0, TIMESTAMP)])
    cur = conn.cursor()
    value = datetime.datetime(2024, 3, 31, 2, 30)
    cur.execute("INSERT INTO Z VALUES (:ts)", value)
    cur.execute("SELECT * FROM Z")
    assert cur.fetchone() == (value,)


def test_type_casts(conn, kinds):
    cur = conn.cursor()
    cur.addtypecast("I64", str)
    cur.addtypecast([NUMBER], 30)
    cur.execute("SELECT * FROM K")
    row = cur.fetchone()
    assert row[2] == str(-(2 ** 63))
    assert row[0] == "-32768" and row[4] == "12.34"
    cur.cleartypecast()
    cur.execute("SELECT * FROM K")
    assert cur.fetchone()[2] == -(2 ** 63)
    conn.addtypecast({"S": 5, "I32": float})
    cur.execute("SELECT * FROM K")
    row = cur.fetchone()
    assert row[1] == 2 ** 31 - 1 and type(row[1]) is float
    assert row[5] == "naïv"  # five bytes, cut at a character boundary
    conn.addtypecast(oracle.NUMBER, str)
    cur.execute("SELECT * FROM K")
    assert cur.fetchone()[0] == "-32768"
    conn.cleartypecast()
    cur.execute("SELECT * FROM K")
    assert cur.fetchone()[0] == -32768


@pytest.mark.parametrize("args, message", [
    ((), "^incorrect number of arguments$"),
    ((1, 2, 3), "^incorrect number of arguments$"),
    ((2, str), "^invalid database type$"),
    ((70000, str), "^invalid database type$"),
    (("ID",), "^invalid python type$"),
    (("ID", object), "^invalid python type$"),
    ((1.5, str), "^incorrect argument type$"),
    (([1.5], str), "^incorrect argument type$"),
    (({"ID": None},), "^invalid python type$"),
])
def test_type_cast_argument_errors(conn, args, message):
    for target in (conn, conn.cursor()):
        with pytest.raises(oracle.ProgrammingError, match=message):
            target.addtypecast(*args)


def test_values_of_kinds_the_module_cannot_carry_are_refused(conn):
    oracle._fake_table("X", [("ID", dtInt64, 0, NUMBER), ("V", dtVariant, 0, 0)])
    oracle._fake_insert("X", [(1, None), (2, "a value")])
    cur = conn.cursor()
    cur.execute("SELECT * FROM X")
    assert cur.fetchone() == (1, None)  # NULL stays None
    with pytest.raises(oracle.NotSupportedError, match="^cannot fetch column V: values of type data type 34 are not"):
        cur.fetchone()
    assert cur.fetchone() is None


def test_a_conversion_failure_loses_no_row(conn):
    oracle._fake_table("F", [("ID", dtInt64, 0, NUMBER), ("D", dtDate, 0, DATE)])
    good = datetime.date(2024, 1, 1)
    oracle._fake_insert("F", [(1, good), (2, good), (3, -800000.0), (4, good)])
    cur = conn.cursor()
    cur.execute("SELECT * FROM F")
    with pytest.raises(ValueError):
        cur.fetchall()
    assert cur.rownumber == 0  # nothing was taken
    with pytest.raises(ValueError):
        cur.fetchmany(3)
    assert cur.fetchone() == (1, good)
    assert cur.fetchmany(1) == [(2, good)]
    with pytest.raises(ValueError):
        cur.fetchone()  # the bad row is reported once, then passed
    assert cur.rownumber == 3
    assert cur.fetchall() == [(4, good)]


def test_a_failing_fetch_raises_the_server_error(conn):
    make_table(rows=[(i, "x") for i in range(60)])
    oracle._fake_fail("SELECT", 3113, "ORA-03113: end-of-file on communication channel", phase="fetch", at=30,
                      times=1)
    cur = conn.cursor()
    with pytest.raises(oracle.OraOperationalError, match="ORA-03113") as info:
        cur.execute("SELECT * FROM T")
    assert info.value.error_code == "3113"
    cur.execute("SELECT * FROM T")
    assert len(cur.fetchall()) == 60


def test_cycles_do_not_grow_the_process():
    make_table(rows=[(i, f"row {i}") for i in range(5)])

    def cycle():
        c = oracle.connect(CONNECT)
        cur = c.cursor()
        cur.execute("SELECT * FROM T")
        cur.fetchall()
        cur.execute("INSERT INTO T VALUES (:a, :b)", (1, "x"))
        cur.execute("DELETE FROM T")
        c.close()

    def rss_kib():
        with open("/proc/self/status") as f:
            return next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))

    for _ in range(500):
        cycle()
        oracle._fake_clear_log()
    gc.collect()
    rss = rss_kib()
    tracemalloc.start()
    before = tracemalloc.take_snapshot()
    for _ in range(10000):
        cycle()
        oracle._fake_clear_log()  # the fake server's own log is no part of the process under test
    gc.collect()
    after = tracemalloc.take_snapshot()
    tracemalloc.stop()
    grown = sum(s.size_diff for s in after.compare_to(before, "filename"))
    assert grown < 64 * 1024, grown  # Python objects
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):  # the sanitizer's quarantine keeps freed memory
        assert rss_kib() - rss < 2048  # everything else, C++ included
    assert oracle._fake_sessions() == 0


def test_embedded_nul_in_text(conn):
    # 8-bit text keeps a NUL character; UTF-16 text ends at it.
    oracle._fake_table("N", [("A", dtAnsiString, 10, VARCHAR2), ("W", dtWideString, 10, 104)])
    oracle._fake_insert("N", [("a\x00b", "a\x00b")])
    cur = conn.cursor()
    cur.execute("SELECT * FROM N")
    assert cur.fetchone() == ("a\x00b", "a")
