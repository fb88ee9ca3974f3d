"""Date, Time, Timestamp and the tick functions."""
import datetime
import math
import os
import time

import pytest

import oracle


@pytest.fixture
def zone():
    """Sets the process's time zone for one test and restores it."""
    saved = os.environ.get("TZ")

    def set_zone(name):
        os.environ["TZ"] = name
        time.tzset()

    yield set_zone
    if saved is None:
        os.environ.pop("TZ", None)
    else:
        os.environ["TZ"] = saved
    time.tzset()


@pytest.mark.parametrize(
    "args, want",
    [
        ((10, 20, 30.25), datetime.time(10, 20, 30, 250000)),
        ((10, 20, 30), datetime.time(10, 20, 30)),
        ((0, 0, 0.0000004), datetime.time(0, 0, 0, 0)),
        ((0, 0, 0.0000005), datetime.time(0, 0, 0, 0)),  # ties go to even
        ((0, 0, 0.0000015), datetime.time(0, 0, 0, 2)),
        # A fraction that rounds to a whole second carries into the next one.
        ((10, 20, 30.9999999), datetime.time(10, 20, 31)),
        ((10, 20, 59.9999999), datetime.time(10, 21, 0)),
        ((10, 59, 59.9999999), datetime.time(11, 0, 0)),
    ],
)
def test_time(args, want):
    assert oracle.Time(*args) == want


def test_time_with_zone():
    tz = datetime.timezone(datetime.timedelta(hours=2))
    t = oracle.Time(1, 2, 3.5, tz)
    assert t == datetime.time(1, 2, 3, 500000, tzinfo=tz) and t.tzinfo is tz


@pytest.mark.parametrize(
    "args, want",
    [
        ((2024, 1, 2), datetime.datetime(2024, 1, 2)),
        ((2024, 1, 2, 3), datetime.datetime(2024, 1, 2, 3)),
        ((2024, 1, 2, 3, 4, 5.000001), datetime.datetime(2024, 1, 2, 3, 4, 5, 1)),
        ((2024, 2, 29, 23, 59, 59.9999999), datetime.datetime(2024, 3, 1)),
        ((2024, 12, 31, 23, 59, 59.9999999), datetime.datetime(2025, 1, 1)),
    ],
)
def test_timestamp(args, want):
    assert oracle.Timestamp(*args) == want


def test_timestamp_with_zone_carry_keeps_the_zone():
    tz = datetime.timezone.utc
    ts = oracle.Timestamp(2024, 1, 1, 0, 0, 59.9999999, tz)
    assert ts == datetime.datetime(2024, 1, 1, 0, 1, tzinfo=tz) and ts.tzinfo is tz


@pytest.mark.parametrize(
    "func, args",
    [
        (oracle.Date, (2024, 2, 30)),
        (oracle.Time, (24, 0, 0)),
        (oracle.Time, (23, 59, 59.9999999)),  # carries into hour 24: not a time of day
        (oracle.Time, (1, 2, 60.0)),
        (oracle.Time, (1, 2, -0.5)),
        (oracle.Time, (1, 2, math.nan)),
        (oracle.Time, (1, 2, math.inf)),
        (oracle.Time, (1, 2, 1e300)),
        (oracle.Timestamp, (2024, 1, 1, 0, 0, math.nan)),
        (oracle.Timestamp, (9999, 12, 31, 23, 59, 59.9999999)),
    ],
)
def test_invalid_values_give_the_datetime_error(func, args):
    with pytest.raises((ValueError, OverflowError)):
        func(*args)


@pytest.mark.parametrize("func", [oracle.Date, oracle.Time, oracle.Timestamp])
def test_wrong_arguments(func):
    with pytest.raises(TypeError):
        func("2024", 1, 1)
    with pytest.raises(TypeError):
        func()


def _local(ticks):
    return datetime.datetime.fromtimestamp(ticks)


# Instants on both sides of offset changes: (zone, ticks).
ZONE_CASES = [
    ("Europe/Berlin", 1704110400.25),  # 2024-01-01 12:00 UTC, winter (+1)
    ("Europe/Berlin", 1719835200.75),  # 2024-07-01 12:00 UTC, summer (+2)
    ("Europe/Berlin", 1711846799.5),  # one second before the spring change
    ("Europe/Berlin", 1711846800.0),  # the change itself
    ("America/Sao_Paulo", 1230768000.0),  # 2009: summer time then, none today
    ("Australia/Lord_Howe", 1719835200.0),  # half-hour shifts
    ("Asia/Kathmandu", 0.999999),  # +05:30 in 1970
    ("UTC", -1.5),
]


@pytest.mark.parametrize("zone_name, ticks", ZONE_CASES)
def test_ticks_use_the_offset_at_that_instant(zone, zone_name, ticks):
    zone(zone_name)
    want = _local(ticks)
    assert oracle.TimestampFromTicks(ticks) == want
    assert oracle.DateFromTicks(ticks) == want.date()
    assert oracle.TimeFromTicks(ticks) == want.time()


def test_winter_and_summer_differ_by_the_zone_rules(zone):
    zone("Europe/Berlin")
    assert oracle.TimestampFromTicks(1704110400).hour == 13
    assert oracle.TimestampFromTicks(1719835200).hour == 14


@pytest.mark.parametrize(
    "ticks, want",
    [
        (0.5, datetime.datetime(1970, 1, 1, 0, 0, 0, 500000)),
        (-0.5, datetime.datetime(1969, 12, 31, 23, 59, 59, 500000)),
        (0.9999999, datetime.datetime(1970, 1, 1, 0, 0, 1)),  # carries into the next second
        (59.9999996, datetime.datetime(1970, 1, 1, 0, 1, 0)),
        (86399.9999999, datetime.datetime(1970, 1, 2)),
    ],
)
def test_tick_fractions(zone, ticks, want):
    zone("UTC")
    assert oracle.TimestampFromTicks(ticks) == want
    assert oracle.TimeFromTicks(ticks) == want.time()
    assert oracle.DateFromTicks(ticks) == want.date()


@pytest.mark.parametrize("ticks", [math.nan, math.inf, -math.inf, 1e18, -1e18, 253402387200.0 + 86400 * 2])
@pytest.mark.parametrize("func", [oracle.DateFromTicks, oracle.TimeFromTicks, oracle.TimestampFromTicks])
def test_ticks_out_of_range(zone, func, ticks):
    zone("UTC")
    with pytest.raises(oracle.ProgrammingError, match="out of the range"):
        func(ticks)


def test_ticks_must_be_numbers():
    with pytest.raises(TypeError):
        oracle.DateFromTicks("0")
