"""python-oracledb (thin) judges TIMESTAMP WITH TIME ZONE values, which keep
the offset they were given (their wall clock comes back as it went in) and
compare by instant, TIMESTAMP WITH LOCAL TIME ZONE arithmetic with days,
zero intervals, and texts written to a BLOB by DBMS_LOB (read as hex)."""
import datetime

import oracledb
import pytest

# (how the value is made, its wall clock, its offset)
MADE = [
    ("to_timestamp_tz('2022-06-08 00:00:10.25 +05:30', 'YYYY-MM-DD HH24:MI:SS.FF TZH:TZM')",
     datetime.datetime(2022, 6, 8, 0, 0, 10, 250000), "+05:30"),
    ("to_timestamp_tz('20220603 -04:00', 'YYYYMMDD TZH:TZM') + to_dsinterval('4 00:00:08.2')",
     datetime.datetime(2022, 6, 7, 0, 0, 8, 200000), "-04:00"),
    ("timestamp '2022-01-01 10:00:00 +02:00'", datetime.datetime(2022, 1, 1, 10, 0), "+02:00"),
    ("timestamp '2022-01-01 10:00:00.5 Asia/Kolkata'", datetime.datetime(2022, 1, 1, 10, 0, 0, 500000), "+05:30"),
    ("to_timestamp_tz('2022-07-01 12:00 Europe/Paris', 'YYYY-MM-DD HH24:MI TZR')",
     datetime.datetime(2022, 7, 1, 12, 0), "+02:00"),
    ("to_timestamp_tz('2022-07-01 12:00', 'YYYY-MM-DD HH24:MI')", datetime.datetime(2022, 7, 1, 12, 0), "+00:00"),
]


@pytest.fixture
def tz_table(conn, table):
    name = table("id number, c timestamp with time zone, p timestamp(9) with time zone")
    cur = conn.cursor()
    cur.execute("alter session set time_zone = '+00:00'")
    for i, (expr, _, _) in enumerate(MADE):
        cur.execute(f"insert into {name} (id, c) values ({i}, {expr})")
    return name


def test_values_keep_their_offset(conn, tz_table):
    cur = conn.cursor()
    cur.execute(f"select id, c, to_char(c, 'TZH:TZM'), to_char(c, 'YYYY-MM-DD HH24:MI:SS TZR') from {tz_table} order by id")
    rows = cur.fetchall()
    assert [(r[1], r[2]) for r in rows] == [(wall, off) for _, wall, off in MADE]
    assert [r[3] for r in rows] == [f"{wall:%Y-%m-%d %H:%M:%S} {off}" for _, wall, off in MADE]
    assert cur.description[1][1] is oracledb.DB_TYPE_TIMESTAMP_TZ


def test_compared_and_ordered_by_instant(conn, tz_table):
    cur = conn.cursor()
    # 2022-06-07 18:30:10.25 UTC is row 0's instant
    cur.setinputsizes(v=oracledb.DB_TYPE_TIMESTAMP_TZ)
    cur.execute(f"select id from {tz_table} where c = :v", v=datetime.datetime(2022, 6, 7, 18, 30, 10, 250000))
    assert cur.fetchall() == [(0,)]
    cur.execute(f"select id from {tz_table} where c = timestamp '2022-01-01 09:00:00 +01:00'")
    assert cur.fetchall() == [(2,)]
    # by wall clock row 2 (10:00 +02:00) comes first, by instant row 3 (10:00:00.5 +05:30)
    cur.execute(f"select id from {tz_table} where id in (2, 3) order by c")
    assert cur.fetchall() == [(3,), (2,)]
    cur.execute(f"select max(c), min(c), to_char(max(c), 'TZH:TZM') from {tz_table} where id in (2, 3)")
    assert cur.fetchone() == (datetime.datetime(2022, 1, 1, 10, 0), datetime.datetime(2022, 1, 1, 10, 0, 0, 500000), "+02:00")
    # equal instants of other offsets are one value
    cur.execute(f"select count(distinct c) from (select c from {tz_table} where id = 2 "
                "union all select timestamp '2022-01-01 08:00:00 +00:00' from dual)")
    assert cur.fetchone() == (1,)


@pytest.mark.parametrize("expr, expected", [
    # the wall clock, not the instant, is truncated and converted
    ("trunc(c)", datetime.datetime(2022, 6, 8)),
    ("cast(c as date)", datetime.datetime(2022, 6, 8, 0, 0, 10)),
    ("cast(c as timestamp)", datetime.datetime(2022, 6, 8, 0, 0, 10, 250000)),
    ("c + 1", datetime.datetime(2022, 6, 9, 0, 0, 10)),
    ("c + interval '1' hour", datetime.datetime(2022, 6, 8, 1, 0, 10, 250000)),
    ("to_char(c + interval '1' hour, 'TZH:TZM')", "+05:30"),
    ("c - timestamp '2022-06-07 18:30:10.25 +00:00'", datetime.timedelta(0)),
    ("c - c", datetime.timedelta(0)),
])
def test_arithmetic_and_conversions(conn, tz_table, expr, expected):
    cur = conn.cursor()
    cur.execute(f"select {expr} from {tz_table} where id = 0")
    assert cur.fetchone()[0] == expected


def test_binds_and_plsql(conn, tz_table):
    cur = conn.cursor()
    bv = cur.setinputsizes(v=oracledb.DB_TYPE_TIMESTAMP_TZ)
    cur.execute("begin :v := :v + to_dsinterval('5 06:00:00'); end;", v=datetime.datetime(2022, 5, 25))
    assert bv["v"].getvalue() == datetime.datetime(2022, 5, 30, 6, 0)
    var = cur.var(oracledb.DB_TYPE_TIMESTAMP_TZ)
    cur.execute("begin :v := to_date('20021231 12:31:00', 'YYYYMMDD HH24:MI:SS'); end;", v=var)
    assert var.getvalue() == datetime.datetime(2002, 12, 31, 12, 31)
    # a column of another precision keeps the offset too
    cur.execute(f"update {tz_table} set p = to_timestamp_tz('2022-01-01 00:00:00.123456 +01:00', "
                "'YYYY-MM-DD HH24:MI:SS.FF TZH:TZM') where id = 0")
    cur.execute(f"select p, to_char(p, 'TZH:TZM') from {tz_table} where id = 0")
    assert cur.fetchone() == (datetime.datetime(2022, 1, 1, 0, 0, 0, 123456), "+01:00")


def test_a_text_of_another_form_is_refused(conn, tz_table):
    cur = conn.cursor()
    with pytest.raises(oracledb.DatabaseError, match="ORA-01861"):
        cur.execute(f"insert into {tz_table} (id, c) values (99, 'not a time')")


@pytest.mark.parametrize("op, expected", [
    ("+ 5.25", datetime.datetime(2022, 5, 15, 18, 0)),
    ("- 1", datetime.datetime(2022, 5, 9, 12, 0)),
])
def test_local_time_zone_plus_days(conn, op, expected):
    cur = conn.cursor()
    bv = cur.setinputsizes(v=oracledb.DB_TYPE_TIMESTAMP_LTZ)
    cur.execute(f"begin :v := :v {op}; end;", v=datetime.datetime(2022, 5, 10, 12, 0))
    assert bv["v"].getvalue() == expected


def test_zero_day_to_second_interval(conn):
    cur = conn.cursor()
    cur.execute("select interval '0' second, localtimestamp - localtimestamp from dual")
    assert cur.fetchone() == (datetime.timedelta(0), datetime.timedelta(0))


@pytest.mark.parametrize("call", [
    "dbms_lob.writeappend(:b, 3, '515253')",
    "dbms_lob.write(:b, 3, 9, '515253')",
])
def test_text_written_to_a_blob_is_hex(conn, call):
    cur = conn.cursor()
    var = cur.var(oracledb.DB_TYPE_BLOB)
    cur.execute(f"begin dbms_lob.createtemporary(:b, true); dbms_lob.writeappend(:b, 8, hextoraw('4C4C4C4C4C4C4C4C')); {call}; end;",
                b=var)
    assert var.getvalue().read() == b"LLLLLLLLQRS"


def test_a_column_of_fewer_digits_rounds(conn, table):
    name = table("id number, a timestamp(0) with time zone, b timestamp(2) with time zone")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1, to_timestamp_tz('2022-01-01 10:00:00.7 +01:00', "
                "'YYYY-MM-DD HH24:MI:SS.FF TZH:TZM'), timestamp '2022-01-01 23:59:59.996 +01:00')")
    cur.setinputsizes(oracledb.DB_TYPE_TIMESTAMP_TZ, oracledb.DB_TYPE_TIMESTAMP_TZ)
    cur.execute(f"insert into {name} values (2, :1, :2)", [datetime.datetime(2022, 1, 1, 10, 0, 0, 456000)] * 2)
    cur.execute(f"select a, b, to_char(a, 'TZH:TZM') from {name} order by id")
    assert cur.fetchall() == [
        (datetime.datetime(2022, 1, 1, 10, 0, 1), datetime.datetime(2022, 1, 2), "+01:00"),
        (datetime.datetime(2022, 1, 1, 10, 0), datetime.datetime(2022, 1, 1, 10, 0, 0, 460000), "+00:00"),
    ]
