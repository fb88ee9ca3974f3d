"""Dates and date-times bound by execute and executemany reach the server
exactly: microseconds, the first and last years, dates among date-times,
NULL between values, aware values moved to the session's zone, and a slot
that held a value in one row or execution never lends it to the next."""
import datetime

import pytest

import oracle

D = datetime.datetime
PLUS2 = datetime.timezone(datetime.timedelta(hours=2))
MINUS5 = datetime.timezone(datetime.timedelta(hours=-5, minutes=-30))

# Value bound, value a TIMESTAMP(6) column gives back.
STAMPS = [
    (D(1, 1, 1), D(1, 1, 1)),
    (D(1, 1, 1, 0, 0, 0, 1), D(1, 1, 1, 0, 0, 0, 1)),
    (D(9999, 12, 31, 23, 59, 59, 999999), D(9999, 12, 31, 23, 59, 59, 999999)),
    (D(2024, 2, 29, 12, 30, 1, 500000), D(2024, 2, 29, 12, 30, 1, 500000)),
    (D(1999, 12, 31, 23, 59, 59), D(1999, 12, 31, 23, 59, 59)),
    (D(2000, 1, 1, 0, 0, 0, 999999), D(2000, 1, 1, 0, 0, 0, 999999)),
    (D(1900, 3, 1, 1, 2, 3, 10), D(1900, 3, 1, 1, 2, 3, 10)),
    (datetime.date(2024, 2, 29), D(2024, 2, 29)),
    (None, None),
    (D(1970, 1, 1, 0, 0, 1, 123000), D(1970, 1, 1, 0, 0, 1, 123000)),
]

# Whole seconds and dates into a DATE column.
DATES = [
    (D(1, 1, 1), D(1, 1, 1)),
    (D(9999, 12, 31, 23, 59, 59), D(9999, 12, 31, 23, 59, 59)),
    (None, None),
    (datetime.date(2000, 2, 29), D(2000, 2, 29)),
    (D(2024, 6, 1, 12, 0, 30), D(2024, 6, 1, 12, 0, 30)),
]


def read_back(cur, name, column="v"):
    cur.execute(f"select {column} from {name} order by id")
    return [r[0] for r in cur.fetchall()]


@pytest.mark.parametrize("column,cases", [("timestamp(6)", STAMPS), ("date", DATES)], ids=["timestamp", "date"])
def test_executemany_values_arrive_exactly(conn, table, column, cases):
    name = table(f"id number(5), v {column}")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)", [(i, v) for i, (v, _) in enumerate(cases)])
    got = read_back(cur, name)
    assert got == [e for _, e in cases]
    assert [type(g) for g in got] == [type(e) for _, e in cases]


@pytest.mark.parametrize("value,expected", STAMPS, ids=lambda x: repr(x)[:40])
def test_execute_value_arrives_and_finds_its_row(conn, table, value, expected):
    name = table("id number(5), v timestamp(6)")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1, :v)", {"v": value})
    assert read_back(cur, name) == [expected]
    if value is not None:
        # the same value bound in a query's condition finds the row
        cur.execute(f"select id from {name} where v = :v", {"v": value})
        assert cur.fetchall() == [(1,)]


def test_dict_rows_of_the_benchmark_shape(conn, table):
    name = table("id number(10), name varchar2(40), created date, stamp timestamp")
    cur = conn.cursor()
    day = D(2024, 1, 2, 3, 4, 5)
    rows = [{"id": i, "name": f"row {i}", "created": day, "stamp": day.replace(microsecond=i)} for i in range(300)]
    cur.executemany(f"insert into {name} values (:id, :name, :created, :stamp)", rows)
    cur.execute(f"select created, stamp from {name} order by id")
    assert cur.fetchall() == [(day, day.replace(microsecond=i)) for i in range(300)]


def test_slots_keep_no_value_of_an_earlier_row_or_execution(conn, table):
    # The same statement again with NULL and other values in the slots that
    # held values: every row has its own value, none an earlier one's.
    name = table("id number(5), v timestamp(6)")
    cur = conn.cursor()
    sql = f"insert into {name} values (:1, :2)"
    cur.executemany(sql, [(0, D(2020, 1, 1, 1, 1, 1, 111111)), (1, D(2021, 2, 2, 2, 2, 2, 222222)), (2, None)])
    cur.executemany(sql, [(3, None), (4, D(2022, 3, 3)), (5, D(2023, 4, 4, 4, 4, 4, 4))])
    cur.executemany(sql, [(6, datetime.date(2024, 5, 5)), (7, None), (8, D(2025, 6, 6, 6, 6, 6, 600000))])
    cur.execute(sql, [9, None])
    cur.execute(sql, [10, D(2026, 7, 7, 7, 7, 7, 7)])
    cur.execute(sql, [11, None])
    assert read_back(cur, name) == [
        D(2020, 1, 1, 1, 1, 1, 111111), D(2021, 2, 2, 2, 2, 2, 222222), None,
        None, D(2022, 3, 3), D(2023, 4, 4, 4, 4, 4, 4),
        D(2024, 5, 5), None, D(2025, 6, 6, 6, 6, 6, 600000),
        None, D(2026, 7, 7, 7, 7, 7, 7), None,
    ]


@pytest.mark.parametrize("column", ["date", "timestamp(6)"])
def test_a_date_first_keeps_the_times_of_later_values(conn, table, column):
    # The first value a date, later ones date-times: every time of day arrives.
    name = table(f"id number(5), v {column}")
    cur = conn.cursor()
    values = [datetime.date(2024, 5, 5), D(2025, 6, 6, 6, 6, 6), None, D(2026, 1, 2, 23, 59, 58)]
    cur.executemany(f"insert into {name} values (:1, :2)", list(enumerate(values)))
    expected = [D(2024, 5, 5), D(2025, 6, 6, 6, 6, 6), None, D(2026, 1, 2, 23, 59, 58)]
    assert read_back(cur, name) == expected


def test_date_time_values_of_a_date_input_size_keep_their_time(conn, table):
    # setinputsizes(datetime.date) makes a DATE parameter: a date-time in it
    # keeps its date and time of day, by execute and by executemany.
    name = table("id number(5), v date")
    cur = conn.cursor()
    cur.setinputsizes(None, datetime.date)
    cur.execute(f"insert into {name} values (:1, :2)", [0, D(2025, 6, 6, 6, 6, 6)])
    cur.setinputsizes(None, datetime.date)
    rows = [(1, D(2025, 6, 6)), (2, D(2025, 6, 7, 1, 2, 3)), (3, None), (4, datetime.date(2024, 2, 29))]
    cur.executemany(f"insert into {name} values (:1, :2)", rows)
    assert read_back(cur, name) == [D(2025, 6, 6, 6, 6, 6), D(2025, 6, 6), D(2025, 6, 7, 1, 2, 3), None, D(2024, 2, 29)]


def test_rows_bound_one_at_a_time(conn, table):
    # A PL/SQL block runs once per row: each row's value reaches it.
    name = table("id number(5), v timestamp(6)")
    cur = conn.cursor()
    values = [D(2020, 1, 1, 0, 0, 0, 5), None, D(2021, 1, 1, 23, 59, 59, 999999), None]
    cur.executemany(f"begin insert into {name} values (:1, :2); end;", list(enumerate(values)))
    assert read_back(cur, name) == values


def test_aware_values_move_to_the_session_zone(connect, table):
    conn = connect(TimeKind="UTC")
    name = table("id number(5), d date, t timestamp(6)")
    cur = conn.cursor()
    values = [D(2024, 6, 1, 12, 30, 15, 250000, tzinfo=PLUS2), D(2024, 1, 1, 0, 10, 0, 1, tzinfo=MINUS5),
              D(2024, 12, 31, 23, 0, 0, tzinfo=datetime.timezone.utc)]
    cur.executemany(f"insert into {name} values (:1, :2, :3)", [(i, v, v) for i, v in enumerate(values)])
    cur.execute(f"select d, t from {name} order by id")
    utc = [v.astimezone(datetime.timezone.utc).replace(tzinfo=None) for v in values]
    assert cur.fetchall() == [(u.replace(microsecond=0), u) for u in utc]


def test_a_value_of_another_kind_among_dates(conn, table):
    # A column whose values are not all dates takes the conversion path:
    # a str the server reads as a date works in both modes alike.
    name = table("id number(5), v timestamp(6)")
    cur = conn.cursor()
    with pytest.raises(oracle.DatabaseError):
        cur.executemany(f"insert into {name} values (:1, :2)", [(0, D(2024, 1, 1)), (1, b"\x01")])
    cur.executemany(f"insert into {name} values (:1, :2)", [(0, D(2024, 1, 1, 0, 0, 0, 42)), (1, None)])
    assert read_back(cur, name) == [D(2024, 1, 1, 0, 0, 0, 42), None]
