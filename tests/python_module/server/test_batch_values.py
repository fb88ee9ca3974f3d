"""executemany values written in place into their parameter's buffers and
the values beside them that are not: a kind changing between rows, None
first, text that outgrows the buffers half-way, aware date-times among
naive ones, values refused half-way. Every value reads back exactly."""
import datetime

import pytest

import oracle

PLUS2 = datetime.timezone(datetime.timedelta(hours=2))


def batch_roundtrip(conn, table, column, values, select="v"):
    name = table(f"id number(5), v {column}")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)", list(enumerate(values)))
    assert cur.rowcount == len(values)
    cur.execute(f"select {select} from {name} order by id")
    return [row[0] for row in cur.fetchall()]


def local_wall_clock(value):
    # An aware value is bound with the session's (the process's) wall clock.
    return value.astimezone().replace(tzinfo=None) if value.tzinfo else value


@pytest.mark.parametrize("column,select,values,expected", [
    # None first, ints of 32 bits and beyond, text among ints.
    ("number(20)", "to_char(v)", [None, 1, -(2 ** 31), 2 ** 31, "12", 7, 2 ** 63 - 1, -5, None, 0],
     [None, "1", str(-(2 ** 31)), str(2 ** 31), "12", "7", str(2 ** 63 - 1), "-5", None, "0"]),
    # An int then floats, an integral float among ints.
    ("number", "to_char(v)", [3, 4.0, 5], ["3", "4", "5"]),
    # Floats, an int among them, -0.0 (NUMBER has no negative zero), the
    # ends of the range.
    ("number", "v", [1.5, 2, -0.0, 3.25, None, 1e125, -2.5e-100], [1.5, 2.0, 0.0, 3.25, None, 1e125, -2.5e-100]),
], ids=["ints", "int-then-floats", "floats-then-int"])
def test_numbers_of_changing_kinds(conn, table, column, select, values, expected):
    assert batch_roundtrip(conn, table, column, values, select=select) == expected


def test_texts_outgrowing_the_buffers_half_way(conn, table):
    # Short text, a text longer than the buffers first made (which grow
    # and keep the values before it), non-ASCII text, '' and None, then
    # short text again in the grown buffers.
    values = ["ab", "x" * 2500, "cd", "h\u00e9llo \u20ac", "", None, "y" * 1999 + "\u00e9", 42, "after"]
    got = batch_roundtrip(conn, table, "varchar2(4000)", values)
    assert got == [None if v in ("", None) else str(v) for v in values]


def test_text_over_4000_characters_among_short_ones(conn, table):
    values = ["a", "\u00e9" * 2100 + "b" * 3000, None, "c" * 4001, "d"]
    assert batch_roundtrip(conn, table, "clob", values) == values


def test_date_times_naive_aware_and_dates(conn, table):
    values = [datetime.datetime(2024, 1, 2, 3, 4, 5, 123456), datetime.date(2023, 12, 31), None,
              datetime.datetime(2024, 6, 1, 12, 0, tzinfo=PLUS2), datetime.datetime(1, 1, 1),
              datetime.datetime(9999, 12, 31, 23, 59, 59, 999999), datetime.datetime(2000, 2, 29, 0, 0, 0, 1)]
    got = batch_roundtrip(conn, table, "timestamp", values)
    expected = [None if v is None else
                datetime.datetime(v.year, v.month, v.day) if type(v) is datetime.date else local_wall_clock(v)
                for v in values]
    assert got == expected


@pytest.mark.parametrize("column,values,error", [
    ("number", [1.5, 2.5, float("inf"), 3.5], oracle.DataError),
    ("varchar2(10)", ["ab", "cd", "\ud800", "ef"], oracle.DataError),
], ids=["inf", "lone-surrogate"])
def test_a_value_refused_half_way_sends_nothing(conn, table, column, values, error):
    name = table(f"id number(5), v {column}")
    cur = conn.cursor()
    with pytest.raises(error):
        cur.executemany(f"insert into {name} values (:1, :2)", list(enumerate(values)))
    cur.execute(f"select count(*) from {name}")
    assert cur.fetchone() == (0,)
    # The next batch of the same statement is whole.
    ok = [v for v in values if v not in (float("inf"), "\ud800")]
    cur.executemany(f"insert into {name} values (:1, :2)", list(enumerate(ok)))
    cur.execute(f"select v from {name} order by id")
    assert [r[0] for r in cur.fetchall()] == ok
