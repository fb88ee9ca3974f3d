"""Values of every column kind beside python-oracledb thin, on the same
server: what one driver writes the other reads back unchanged, the module
reads what thin reads (in the Python kinds its mapping rules give), select
lists over bound values agree, and a value one driver refuses the other
refuses too. Values come from a seeded generator; JUDGE_SEEDS="1 2 3" runs
other seeds."""
import datetime
import decimal
import math
import os
import random
import struct

import pytest

import oracle

try:
    import oracledb
except ImportError:
    # CI installs it (scripts/pip-requirements.txt): there a missing one fails
    if os.environ.get("CI", "") not in ("", "0", "false"):
        raise
    pytest.skip("python-oracledb is not installed", allow_module_level=True)

from conftest import PASSWORD, SERVICE, USER  # noqa: E402

SEEDS = [int(s) for s in os.environ.get("JUDGE_SEEDS", "17").split()]
UTC = datetime.timezone.utc


@pytest.fixture
def thin(server):
    c = oracledb.connect(user=USER, password=PASSWORD, dsn=f"127.0.0.1:{server.port}/{SERVICE}")
    c.autocommit = True
    yield c
    c.close()


def _thin_types(cursor, meta):
    # NUMBER as Decimal (every digit), LOBs as their content.
    if meta.type_code is oracledb.DB_TYPE_NUMBER:
        return cursor.var(decimal.Decimal, arraysize=cursor.arraysize)
    if meta.type_code is oracledb.DB_TYPE_CLOB:
        return cursor.var(oracledb.DB_TYPE_LONG, arraysize=cursor.arraysize)
    if meta.type_code is oracledb.DB_TYPE_NCLOB:
        return cursor.var(oracledb.DB_TYPE_LONG_NVARCHAR, arraysize=cursor.arraysize)
    if meta.type_code is oracledb.DB_TYPE_BLOB:
        return cursor.var(oracledb.DB_TYPE_LONG_RAW, arraysize=cursor.arraysize)
    return None


def thin_rows(thin, sql, args=()):
    cur = thin.cursor()
    cur.outputtypehandler = _thin_types
    cur.execute(sql, args)
    return cur.fetchall()


# ---- values per kind -------------------------------------------------------

def _digits(rng, n):
    return "".join(rng.choice("0123456789") for _ in range(n))


def numbers(rng):
    """Ints at the edges of 31, 53 and 63 bits and of 38 digits, floats of
    every size NUMBER holds, decimals of many digits (as text)."""
    out = [0, 1, -1, 7]
    for bits in (31, 53, 63):
        for d in (-1, 0, 1):
            out += [2 ** bits + d, -(2 ** bits + d)]
    out += [10 ** 38 - 1, -(10 ** 38 - 1), 10 ** 18 - 1, 10 ** 18, -(10 ** 18)]
    out += [1e-130, -1e-130, 9.99e125, -9.99e125, 1.2345678901234567e-100, 5e-324 * 0, -0.0,
            0.1, 2.5, 1 / 3, 2.0 ** 53 + 2, 123456789012345680.0]
    for _ in range(6):
        out.append(rng.uniform(-1, 1) * 10.0 ** rng.randint(-129, 125))
    for _ in range(6):
        n = rng.randint(1, 38)
        point = rng.randint(0, n)
        text = _digits(rng, n)
        text = (text[:point] or "0") + ("." + text[point:] if point < n else "")
        out.append(rng.choice(["", "-"]) + text)
    for _ in range(4):
        out.append(rng.randint(-(2 ** 63), 2 ** 63 - 1))
    return out


def _text_pieces(rng, wide, fixed):
    pieces = ["a", " ", "Z", "\u00e9", "\u20ac", "\U0001F600", "e\u0301", "\t", "\x01", "\x7f", "\u00a0",
              "\uffee", "\U0001D11E", "\u0416"]
    if not wide and not fixed:
        pieces.append("\x00")
    return pieces


def texts(limit_chars, wide=False, fixed=False):
    def make(rng):
        pieces = _text_pieces(rng, wide, fixed)
        out = ["", " ", "  x  ", "a", "\U0001F600", "e\u0301\u0301", "x" * limit_chars, "\u00e9" * limit_chars]
        if not fixed:
            out += ["tail  ", "\n\r\n"]
        for _ in range(10):
            n = rng.randint(1, limit_chars)
            s = "".join(rng.choice(pieces) for _ in range(n))
            out.append(s[:limit_chars])
        return out
    return make


def raws(limit):
    def make(rng):
        out = [b"", b"\x00", b"\xff" * limit, bytes(range(min(256, limit)))]
        for _ in range(8):
            out.append(bytes(rng.randrange(256) for _ in range(rng.randint(1, limit))))
        return out
    return make


def _datetime(rng, micro=True):
    year = rng.choice([1, 2, 999, 1582, 1899, 1900, 1970, 2000, 2024, 2038, 9999, rng.randint(1, 9999)])
    month = rng.randint(1, 12)
    day = rng.randint(1, 28)
    return datetime.datetime(year, month, day, rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59),
                             rng.randint(0, 999999) if micro else 0)


def dates(micro, last_second=True):
    def make(rng):
        out = [datetime.datetime(1, 1, 1), datetime.datetime(9999, 12, 31, 23, 59, 59),
               datetime.datetime(2024, 2, 29, 12), datetime.date(2000, 1, 1),
               datetime.datetime(2024, 3, 31, 2, 30), datetime.datetime(2024, 10, 27, 2, 30)]
        if micro:
            out += [datetime.datetime(1, 1, 1, 0, 0, 0, 1)]
        if micro and last_second:
            out += [datetime.datetime(9999, 12, 31, 23, 59, 59, 999999)]
        else:
            out += [datetime.datetime(2024, 5, 6, 7, 8, 9, 999999)]  # the fraction goes
        out += [_datetime(rng, micro=True) for _ in range(8)]
        return out
    return make


def aware(rng):
    zones = [UTC, datetime.timezone(datetime.timedelta(hours=14)), datetime.timezone(datetime.timedelta(hours=-12)),
             datetime.timezone(datetime.timedelta(hours=5, minutes=45)),
             datetime.timezone(-datetime.timedelta(hours=3, minutes=30))]
    out = [datetime.datetime(2024, 3, 31, 1, 30, tzinfo=UTC), datetime.datetime(2000, 1, 1, tzinfo=zones[1])]
    for _ in range(8):
        d = _datetime(rng)
        if d.year in (1, 9999):
            d = d.replace(year=2001)
        out.append(d.replace(tzinfo=rng.choice(zones)))
    return out


def binary_floats(single):
    def make(rng):
        out = [0.0, -0.0, 1.5, -2.25, float("inf"), -float("inf"), float("nan")]
        if single:
            out += [struct.unpack("<f", struct.pack("<I", 1))[0], 3.4028234663852886e38, 1.1754943508222875e-38]
            for _ in range(6):
                out.append(struct.unpack("<f", struct.pack("<I", rng.getrandbits(31)))[0])
            out = [v for v in out if not (math.isnan(v) and v is not out[6])]
        else:
            out += [5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.1 + 0.2]
            for _ in range(6):
                v = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(63)))[0]
                out.append(0.5 if math.isnan(v) else v)
        return out
    return make


def lob_texts(rng):
    return ["", "a", "\u00e9", "\U0001F600" * 3, "x" * 32768, "\u20ac" * 20000 + "end",
            "".join(rng.choice("ab\u00e9\u20ac\U0001F600\n") for _ in range(1 << 20))]


def lob_bytes(rng):
    return [b"", b"\x00", bytes(range(256)) * 128, bytes(rng.randrange(256) for _ in range(1 << 20))]


# ---- what the module gives for what thin reads ------------------------------

def as_int_or_float(scale_zero_digits):
    # NUMBER(p) with p <= 18 is an int, any other NUMBER the nearest float.
    def ours(v):
        if v is None:
            return None
        return int(v) if scale_zero_digits else float(v)
    return ours


def same(v):
    return v


def as_binary(v):
    # LONG RAW arrives as the module's binary kind
    return None if v is None else oracle.binary(v)


def no_padding(v):
    # CHAR values lose their trailing blanks.
    return None if v is None else v.rstrip(" ")


def at_utc(v):
    # thin reads the value at its own offset (the server keeps UTC) without a zone
    return None if v is None else v.replace(tzinfo=UTC)


def utc_naive(v):
    # thin binds a datetime's wall clock and drops its zone: give it UTC's
    return v.astimezone(UTC).replace(tzinfo=None)


KINDS = {
    # name: (column, generator, module's value of thin's value[, thin's bind
    # type[, what thin binds for a value]])
    "number": ("number", numbers, as_int_or_float(False)),
    "number(38)": ("number(38)", numbers, as_int_or_float(False)),
    "number(18)": ("number(18)", numbers, as_int_or_float(True)),
    "number(9)": ("number(9)", numbers, as_int_or_float(True)),
    "number(20,5)": ("number(20,5)", numbers, as_int_or_float(False)),
    "number(5,-3)": ("number(5,-3)", numbers, as_int_or_float(False)),
    "number(6,9)": ("number(6,9)", numbers, as_int_or_float(False)),
    "float(10)": ("float(10)", numbers, as_int_or_float(False)),
    "binary_float": ("binary_float", binary_floats(True), same, oracledb.DB_TYPE_BINARY_FLOAT),
    "binary_double": ("binary_double", binary_floats(False), same, oracledb.DB_TYPE_BINARY_DOUBLE),
    "varchar2(30)": ("varchar2(30)", texts(30), same),
    "varchar2(4000)": ("varchar2(4000)", texts(4000), same),
    "varchar2(30 char)": ("varchar2(30 char)", texts(30), same),
    "nvarchar2(30)": ("nvarchar2(30)", texts(30, wide=True), same),
    "char(12)": ("char(12)", texts(12, fixed=True), no_padding),
    "nchar(12)": ("nchar(12)", texts(12, wide=True, fixed=True), no_padding),
    "raw(2000)": ("raw(2000)", raws(2000), same),
    "raw(16)": ("raw(16)", raws(16), same),
    "date": ("date", dates(False), same, oracledb.DB_TYPE_TIMESTAMP),
    "timestamp": ("timestamp", dates(True), same, oracledb.DB_TYPE_TIMESTAMP),
    "timestamp(3)": ("timestamp(3)", dates(True, last_second=False), same, oracledb.DB_TYPE_TIMESTAMP),
    "timestamp(0)": ("timestamp(0)", dates(True, last_second=False), same, oracledb.DB_TYPE_TIMESTAMP),
    "timestamp with time zone": ("timestamp with time zone", aware, at_utc, oracledb.DB_TYPE_TIMESTAMP_TZ, utc_naive),
    "long": ("long", texts(4000), same),
    "long raw": ("long raw", raws(2000), as_binary),
    "varchar2(32767)": ("varchar2(32767)", texts(32767), same),
    "timestamp with local time zone": ("timestamp with local time zone", dates(True, last_second=False), same,
                                       oracledb.DB_TYPE_TIMESTAMP),
    "float": ("float", numbers, as_int_or_float(False)),
    "number(38,38)": ("number(38,38)", numbers, as_int_or_float(False)),
    "number(1)": ("number(1)", numbers, as_int_or_float(True)),
    "clob": ("clob", lob_texts, same),
    "nclob": ("nclob", lob_texts, same),
    "blob": ("blob", lob_bytes, same),
}


def equal(a, b):
    # Floats: NaN equals NaN; -0.0 may read back as 0.0 (the module binds
    # floats as NUMBER, which has no negative zero).
    if isinstance(a, float) and isinstance(b, float):
        return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b)
                                                    or a == b == 0)
    if isinstance(a, datetime.datetime) and isinstance(b, datetime.datetime):
        return a == b and (a.tzinfo is None) == (b.tzinfo is None)
    return type(a) is type(b) and a == b


def differences(got, want):
    return [(i, g, w) for i, (g, w) in enumerate(zip(got, want)) if not equal(g, w)] + \
        ([("length", len(got), len(want))] if len(got) != len(want) else [])


def _shown(v):
    if isinstance(v, (str, bytes)) and len(v) > 60:
        return f"{type(v).__name__} of {len(v)}: {v[:20]!r}...{v[-20:]!r}"
    return repr(v)


def show(diffs):
    lines = []
    for i, g, w in diffs[:10]:
        line = f"{i}: got {_shown(g)} want {_shown(w)}"
        if isinstance(g, (str, bytes)) and isinstance(w, (str, bytes)):
            at = next((k for k, (a, b) in enumerate(zip(g, w)) if a != b), min(len(g), len(w)))
            line += f" (first difference at {at})"
        lines.append(line)
    return "\n".join(lines)


def ours_refuses(kind, value):
    # Values the module refuses by its rules where thin converts them.
    if isinstance(value, int) and not isinstance(value, bool) and not -(2 ** 63) <= value < 2 ** 63:
        return True
    if isinstance(value, float) and not (abs(value) < 1e126 and (abs(value) >= 1e-130 or value == 0)):
        # inf, nan and beyond NUMBER's range either way
        return True
    return False


def _insert_each(cur, name, values, ids, bind_type=None, thin_value=None):
    if bind_type is not None:
        cur.setinputsizes(None, bind_type)
    outcome = []
    for i, v in zip(ids, values):
        v = v if thin_value is None else thin_value(v)
        try:
            cur.execute(f"insert into {name} values (:1, :2)", [i, v])
            outcome.append(None)
        except Exception as e:  # noqa: BLE001 - the driver's own error kind is checked by the caller
            outcome.append(e)
    return outcome


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("kind", list(KINDS))
def test_values_written_by_either_driver_read_back_alike(connect, thin, table, lob_columns, mode, kind, seed):
    column, make, ours_of, *bind_type = KINDS[kind]
    if column.endswith("lob") and not lob_columns:
        pytest.skip("the server keeps no LOB columns")
    values = make(random.Random(f"{kind}/{seed}"))
    conn = connect()
    by_thin, by_ours = table(f"id number(9), v {column}"), table(f"id number(9), v {column}")
    tcur, ocur = thin.cursor(), conn.cursor()
    thin_outcome = _insert_each(tcur, by_thin, values, range(len(values)), *bind_type)
    kept = [i for i, e in enumerate(thin_outcome) if e is None]
    # The values thin refuses the module refuses too, one by one.
    for i, e in enumerate(thin_outcome):
        if e is not None:
            with pytest.raises(oracle.Error):
                ocur.execute(f"insert into {by_ours} values (:1, :2)", [i, values[i]])
    # The others through every way of binding: execute and executemany,
    # by position and by name.
    refusals = [i for i in kept if ours_refuses(kind, values[i])]
    for i in refusals:
        with pytest.raises(oracle.Error):
            ocur.execute(f"insert into {by_ours} values (:1, :2)", [i, values[i]])
    kept = [i for i in kept if i not in refusals]
    # A quarter each: execute by position and by name, executemany by
    # position and by name. Each executemany holds values of one Python
    # kind (kinds changing within a batch have tests of their own).
    batches = []
    for n, i in enumerate(kept):
        way = n * 4 // len(kept)
        if batches and batches[-1][0] == way and (way < 2 or type(values[batches[-1][1][-1]]) is type(values[i])):
            batches[-1][1].append(i)
        else:
            batches.append((way, [i]))
    for way, ids in batches:
        if way == 0:
            for i in ids:
                ocur.execute(f"insert into {by_ours} values (:1, :2)", [i, values[i]])
        elif way == 1:
            for i in ids:
                ocur.execute(f"insert into {by_ours} values (:i, :v)", {"i": i, "v": values[i]})
        elif way == 2:
            ocur.executemany(f"insert into {by_ours} values (:1, :2)", [(i, values[i]) for i in ids])
        else:
            ocur.executemany(f"insert into {by_ours} values (:i, :v)", [{"i": i, "v": values[i]} for i in ids])
    read = f"select v from {{}} where id in ({','.join(str(i) for i in kept) or '-1'}) order by id"
    want = [r[0] for r in thin_rows(thin, read.format(by_thin))]
    assert not differences([r[0] for r in thin_rows(thin, read.format(by_ours))], want), \
        show(differences([r[0] for r in thin_rows(thin, read.format(by_ours))], want))
    expected = [ours_of(v) for v in want]
    for table_name in (by_thin, by_ours):
        ocur.arraysize = 3
        ocur.execute(read.format(table_name))
        got = [ocur.fetchone()[0] for _ in range(min(2, len(want)))]
        got += [r[0] for r in ocur.fetchmany(5)]
        got += [r[0] for r in ocur.fetchall()]
        assert not differences(got, expected), show(differences(got, expected))


def _select_list_cases(rng):
    """(sql, values, thin's bind type or None, module's value of thin's)"""
    ints = [0, 7, -1, 2 ** 31 - 1, -(2 ** 31), 2 ** 53 + 1, 2 ** 63 - 1, -(2 ** 63)] + \
        [rng.randint(-(2 ** 63), 2 ** 63 - 1) for _ in range(4)]
    floats = [0.1, -2.5, 1e-130, 9.99e125, 1 / 3] + [rng.uniform(-1, 1) * 10.0 ** rng.randint(-120, 120)
                                                    for _ in range(4)]
    texts = ["x", "\u00e9\u20ac\U0001F600", " lead", "trail ", "e\u0301", "a" * 4000] + \
        ["".join(rng.choice("ab \u00e9\u20ac\U0001F600\t") for _ in range(rng.randint(1, 300))) for _ in range(3)]
    raw = [b"\x00", bytes(range(256)), bytes(rng.randrange(256) for _ in range(rng.randint(1, 2000)))]
    stamps = [datetime.datetime(1, 1, 1), datetime.datetime(9999, 12, 30, 23, 59, 59, 999999),
              datetime.datetime(2024, 2, 29, 12, 30, 15, 250000)] + [_datetime(rng) for _ in range(3)]
    cases = []
    for v in ints + floats:
        cases.append(("select :a from dual", v, None, float))
        cases.append(("select :a + 0 from dual", v, None, float))
    for v in texts:
        cases.append(("select :a from dual", v, None, same))
    for v in raw:
        cases.append(("select :a from dual", v, None, same))
    for v in stamps:
        cases.append(("select :a from dual", v, oracledb.DB_TYPE_TIMESTAMP, same))
        if v.year < 9999:
            cases.append(("select :a + 1 from dual", v, oracledb.DB_TYPE_TIMESTAMP, same))
    return cases


@pytest.mark.parametrize("seed", SEEDS)
def test_select_lists_over_binds_agree(connect, thin, seed):
    # One module cursor runs every case in turn (each run of a text is
    # typed from its own values); thin, a cursor per case, gives what the
    # server makes of each.
    cases = _select_list_cases(random.Random(f"select/{seed}"))
    cur = connect().cursor()
    mismatches = []
    for sql, v, bind_type, ours_of in cases:
        tcur = thin.cursor()
        tcur.outputtypehandler = _thin_types
        if bind_type is not None:
            tcur.setinputsizes(bind_type)
        tcur.execute(sql, [v])
        (want,), = tcur.fetchall()
        cur.execute(sql, [v])
        got = cur.fetchone()
        if not equal(got[0], None if want is None else ours_of(want)) or cur.fetchone() is not None:
            mismatches.append((f"{sql} {v!r:.60}", got[0], want))
    assert not mismatches, show(mismatches)


@pytest.mark.parametrize("seed", SEEDS)
def test_number_casts_keep_every_digit(connect, thin, table, seed):
    # Casts to str and int read the NUMBER itself: every digit thin reads,
    # through fetchone, fetchmany and fetchall, or an error where an int
    # cannot hold the value.
    rng = random.Random(f"casts/{seed}")
    texts = [str(v) for v in numbers(rng) if not isinstance(v, float)]
    name = table("id number(5), n number")
    tcur = thin.cursor()
    tcur.executemany(f"insert into {name} values (:1, :2)", list(enumerate(texts)))
    want = [r[0] for r in thin_rows(thin, f"select n from {name} order by id")]
    cur = connect().cursor()
    cur.arraysize = 4
    cur.addtypecast(oracle.NUMBER, str)
    cur.execute(f"select n from {name} order by id")
    got = [cur.fetchone()[0]] + [r[0] for r in cur.fetchmany(3)] + [r[0] for r in cur.fetchall()]
    assert [decimal.Decimal(g) for g in got] == want
    cur.cleartypecast()
    cur.addtypecast(oracle.NUMBER, int)
    for i, w in enumerate(want):
        if w != w.to_integral_value():
            continue
        cur.execute(f"select n from {name} where id = :1", [i])
        if -(2 ** 63) <= w < 2 ** 63:
            assert cur.fetchall() == [(int(w),)]
        else:
            with pytest.raises(oracle.Error):
                cur.fetchall()
