"""executemany values written in place into their parameter's buffers and
the values beside them that are not: a kind changing between rows, None
first, text that outgrows the buffers half-way, aware date-times among
naive ones, values refused half-way. Every value reads back exactly."""
import datetime
import enum

import pytest

import oracle

PLUS2 = datetime.timezone(datetime.timedelta(hours=2))


class Size(enum.IntEnum):
    BIG = 123456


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
    # Ints either side of one 30-bit digit, and an int subclass.
    ("number(20)", "to_char(v)", [0, -1, 2 ** 30 - 1, -(2 ** 30 - 1), 2 ** 30, -(2 ** 30), Size.BIG, 1],
     ["0", "-1", str(2 ** 30 - 1), str(-(2 ** 30 - 1)), str(2 ** 30), str(-(2 ** 30)), "123456", "1"]),
], ids=["ints", "int-then-floats", "floats-then-int", "ints-around-one-digit"])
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


# After a float the parameter holds doubles: an int or a numeric text a
# double holds exactly goes in as it is; one a double would change (digits
# past 53 bits, more decimals than a double keeps, beyond NUMBER's range)
# is refused with nothing sent, and the session goes on.
@pytest.mark.parametrize("values,kept", [
    ([1.5, 2, -(2 ** 53), "0.1", " 12 ", "-7.25e-3", True, None], ["1.5", "2", str(-(2 ** 53)), ".1", "12",
                                                                    "-.00725", "1", None]),
    ([1.5, 2 ** 53 + 1], None),
    ([0.5, -9218853122786808894], None),
    ([1.5, None, 2 ** 63 - 1], None),
    ([1.5, "44926777528864579.22"], None),
    ([1.5, "0.1000000000000000055511151231257827"], None),
    ([1.5, "1e400"], None),
    ([1.5, "1e126"], None),
    ([1.5, "twelve"], None),
], ids=["exact", "int-past-53-bits", "int-of-64-bits", "int-after-none", "long-decimal", "double-text",
        "text-overflow", "text-beyond-number", "no-number"])
def test_numbers_after_a_float_keep_their_value_or_are_refused(conn, table, values, kept):
    name = table("id number(5), v number")
    cur = conn.cursor()
    rows = list(enumerate(values))
    if kept is None:
        with pytest.raises(oracle.DataError, match="no float exactly"):
            cur.executemany(f"insert into {name} values (:1, :2)", rows)
        cur.execute(f"select count(*) from {name}")
        assert cur.fetchone() == (0,)
        # The same statement goes on with values it can take.
        cur.executemany(f"insert into {name} values (:1, :2)", [(0, 1.5), (1, 2)])
        cur.execute(f"select to_char(v) from {name} order by id")
        assert cur.fetchall() == [("1.5",), ("2",)]
        return
    cur.executemany(f"insert into {name} values (:1, :2)", rows)
    cur.execute(f"select to_char(v) from {name} order by id")
    assert [r[0] for r in cur.fetchall()] == kept


BATCH_COLUMNS = "id number(20), name varchar2(4000), amount number, code varchar2(10), created timestamp"
BATCH_SELECT = "select to_char(id), name, to_char(amount), code, created from {} order by id"


def named_batch(conn, name, rows):
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:id, :name, :amount, :code, :created)", rows)
    assert cur.rowcount == len(rows)
    return cur


@pytest.mark.parametrize("rows,expected", [
    # A NULL in every column of some row, '' as NULL, text that is no
    # ASCII, text past a short run, ints past 32 bits, fractions of a second.
    ([{"id": 1, "name": "row 1", "amount": 1.25, "code": "1", "created": datetime.datetime(2024, 1, 2, 3, 4, 5)},
      {"id": 2, "name": None, "amount": -2.5, "code": "", "created": datetime.datetime(2024, 1, 2, 3, 4, 5, 120)},
      {"id": 3, "name": "h\u00e9llo \u20ac \U0001F600", "amount": None, "code": None, "created": None},
      {"id": -(2 ** 31), "name": "x" * 300, "amount": 1e125, "code": "\u00e9\u00e9", "created":
       datetime.datetime(1, 1, 1)},
      {"id": 2 ** 63 - 1, "name": "", "amount": -0.001, "code": "abcdefghij", "created":
       datetime.datetime(9999, 12, 31, 23, 59, 59, 999999)}],
     [("-2147483648", "x" * 300, "1" + "0" * 125, "\u00e9\u00e9", datetime.datetime(1, 1, 1)),
      ("1", "row 1", "1.25", "1", datetime.datetime(2024, 1, 2, 3, 4, 5)),
      ("2", None, "-2.5", None, datetime.datetime(2024, 1, 2, 3, 4, 5, 120)),
      ("3", "h\u00e9llo \u20ac \U0001F600", None, None, None),
      (str(2 ** 63 - 1), None, "-.001", "abcdefghij", datetime.datetime(9999, 12, 31, 23, 59, 59, 999999))]),
    # Each column's kind changing from row to row: float, int, None, str
    # into a number; str, int, None, float into text; dates among
    # date-times.
    ([{"id": 1, "name": "a", "amount": 2.75, "code": "b", "created": datetime.date(2023, 12, 31)},
      {"id": 2, "name": 42, "amount": 10, "code": 7, "created": None},
      {"id": 3, "name": None, "amount": None, "code": None, "created": datetime.datetime(2000, 2, 29, 0, 0, 0, 1)},
      {"id": 4, "name": "dé", "amount": "-3.5", "code": 1.5, "created": datetime.date(2024, 2, 29)}],
     [("1", "a", "2.75", "b", datetime.datetime(2023, 12, 31)),
      ("2", "42", "10", "7", None),
      ("3", None, None, None, datetime.datetime(2000, 2, 29, 0, 0, 0, 1)),
      ("4", "dé", "-3.5", "1.5", datetime.datetime(2024, 2, 29))]),
], ids=["nulls-and-edges", "kinds-changing"])
def test_named_rows_of_five_kinds(conn, table, rows, expected):
    name = table(BATCH_COLUMNS)
    cur = named_batch(conn, name, rows)
    cur.execute(BATCH_SELECT.format(name))
    assert cur.fetchall() == expected


def test_named_rows_again_with_other_kinds(conn, table):
    # The same statement on the same cursor: the binds are typed anew from
    # the second batch's values, which read back whole.
    name = table(BATCH_COLUMNS)
    cur = named_batch(conn, name, [{"id": i, "name": f"row {i}", "amount": i * 1.25, "code": str(i),
                                    "created": datetime.datetime(2024, 1, 2, 3, 4, 5)} for i in range(3)])
    cur.executemany(f"insert into {name} values (:id, :name, :amount, :code, :created)",
                    [{"id": 10 + i, "name": i, "amount": str(i), "code": None,
                      "created": datetime.date(2020, 1, 1 + i)} for i in range(2)] +
                    [{"id": 12, "name": None, "amount": 2 ** 40, "code": "z", "created": None}])
    cur.execute(BATCH_SELECT.format(name))
    assert cur.fetchall() == [
        ("0", "row 0", "0", "0", datetime.datetime(2024, 1, 2, 3, 4, 5)),
        ("1", "row 1", "1.25", "1", datetime.datetime(2024, 1, 2, 3, 4, 5)),
        ("2", "row 2", "2.5", "2", datetime.datetime(2024, 1, 2, 3, 4, 5)),
        ("10", "0", "0", None, datetime.datetime(2020, 1, 1)),
        ("11", "1", "1", None, datetime.datetime(2020, 1, 2)),
        ("12", None, str(2 ** 40), "z", None)]
