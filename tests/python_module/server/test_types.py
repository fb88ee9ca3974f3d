"""Every scalar type in and out: the Python types values arrive in, NUMBER
as the mapping rules and casts give it, texts beyond the BMP, bytes and
binary, dates and times with and without a zone, NULL; values the module
cannot carry get a clear DB-API error, never a wrapped or cut value."""
import datetime
import decimal
import math

import pytest

import oracle

UTC = datetime.timezone.utc
PLUS2 = datetime.timezone(datetime.timedelta(hours=2))


def roundtrip(conn, table, column, value):
    name = table(f"id number(5), v {column}")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1, :v)", [value])
    cur.execute(f"select v from {name}")
    return cur.fetchone()[0]


@pytest.mark.parametrize("column,value,expected", [
    ("number(4)", -1234, -1234),
    ("number(9)", 999999999, 999999999),
    ("number(10)", 2 ** 31 - 1, 2 ** 31 - 1),
    ("number(10)", -(2 ** 31), -(2 ** 31)),
    ("number(10)", 0, 0),
    ("number(10,2)", 1234.5, 1234.5),
    ("number", 0.125, 0.125),
    ("number", 7, 7.0),          # NUMBER without precision: a float
    ("number(1)", True, 1),
    ("float", 1.0625e-3, 1.0625e-3),
    ("binary_double", 1e100, 1e100),
    ("varchar2(20)", "plain", "plain"),
    ("varchar2(40)", "h\u00e9llo \u20ac \U0001F600 \U0001D11E", "h\u00e9llo \u20ac \U0001F600 \U0001D11E"),
    ("varchar2(20)", "", None),   # Oracle keeps an empty text as NULL
    ("char(5)", "ab", "ab"),      # fixed-width text loses its padding
    ("raw(16)", b"\x00\x01\xfe\xff", b"\x00\x01\xfe\xff"),
    ("date", datetime.date(2024, 2, 29), datetime.datetime(2024, 2, 29)),
    ("date", datetime.datetime(1999, 12, 31, 23, 59, 58), datetime.datetime(1999, 12, 31, 23, 59, 58)),
    ("timestamp", datetime.datetime(2024, 1, 2, 3, 4, 5, 123456), datetime.datetime(2024, 1, 2, 3, 4, 5, 123456)),
    ("timestamp(6)", datetime.datetime(1, 1, 1, 0, 0, 0, 1), datetime.datetime(1, 1, 1, 0, 0, 0, 1)),
    ("timestamp", datetime.datetime(9999, 12, 31, 23, 59, 59, 999999),
     datetime.datetime(9999, 12, 31, 23, 59, 59, 999999)),
], ids=lambda x: repr(x)[:30])
def test_values_in_and_out(conn, table, column, value, expected):
    got = roundtrip(conn, table, column, value)
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize("column", ["number(10)", "varchar2(10)", "raw(4)", "date", "timestamp", "char(3)"])
def test_null_in_every_kind(conn, table, column):
    assert roundtrip(conn, table, column, None) is None


@pytest.mark.parametrize("column,values", [
    ("number(10)", [-(2 ** 31) + 1, None, 0, 7]),
    ("binary_double", [1.5, None, -2.5e-100, 1e100]),
    # Text up to 8 bytes and beyond, the first non-ASCII byte early and late.
    ("varchar2(20)", ["ab", None, "h\u00e9", "abcdefghij\u00e9", "abcdefghijklmnop", ""]),
    # Long enough to be held apart from the record.
    ("varchar2(200)", ["a" * 200, None, "\u20ac" * 50, "plain"]),
    ("date", [datetime.datetime(1, 1, 1), None, datetime.datetime(9999, 12, 31, 23, 59, 59),
              datetime.datetime(2000, 2, 29, 12, 30, 1), datetime.datetime(1900, 2, 28, 0, 0, 1)]),
], ids=lambda x: repr(x)[:20])
def test_rows_with_nulls_between_values(conn, table, column, values):
    # Each row's value and NULL state are its own, across fetch calls.
    name = table(f"id number(5), v {column}")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)", list(enumerate(values)))
    cur.execute(f"select v from {name} order by id")
    got = cur.fetchmany(2) + cur.fetchmany(10)
    expected = [None if v == "" else v for v in values]  # Oracle keeps an empty text as NULL
    assert got == [(v,) for v in expected]
    assert [type(row[0]) for row in got] == [type(v) for v in expected]


@pytest.mark.parametrize("value", [1e-30, 0.1 + 0.2, -1 / 3, 2.0 ** 53 + 2, 123456789012345680.0,
                                   1.2345678901234566e125, 5e-130, -7.0])
def test_floats_read_back_exactly(conn, table, value):
    # Bound as the shortest decimal that reads back as the same double and
    # read back as the double nearest the stored NUMBER.
    assert roundtrip(conn, table, "number", value) == value


def test_short_decimal_floats_in_one_batch_read_back_exactly(conn, table):
    # Floats with few decimals, the doubles beside them, both signs, the
    # ends of the short form (2**50 scaled) and of NUMBER's range, in one
    # executemany among NULLs and texts.
    values = [1.25, -1.25, 0.1, 0.3, 2.675, 1e-15, 1.5e-15, 123456789.125, 999999999999999.9,
              2.0 ** 50 - 1, 2.0 ** 50 + 1, 2.0 ** 53 + 2, 1e22, 1e-130, -7.5e-7, 0.1 + 0.2, 1 / 3, 3.0,
              math.nextafter(1.25, 2), math.nextafter(0.3, 0), -math.nextafter(123.45, 1e9), None,
              1.2345678901234566e125]
    name = table("id number(5), v number, s varchar2(10)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2, :3)",
                    [(i, v, "\u00e9" if i % 3 == 0 else "abc") for i, v in enumerate(values)])
    cur.execute(f"select v, s from {name} order by id")
    assert cur.fetchall() == [(v, "\u00e9" if i % 3 == 0 else "abc") for i, v in enumerate(values)]


# Beyond the largest NUMBER, and below the smallest, where a NUMBER would
# hold 0 instead.
@pytest.mark.parametrize("value", [float("nan"), float("inf"), -float("inf"), 1e126, -1e300, 5e-324,
                                   -2.2250738585072014e-308, 9.99e-131])
def test_floats_no_number_holds_are_refused(conn, table, value):
    name = table("n number")
    cur = conn.cursor()
    with pytest.raises(oracle.DataError, match="outside the range of NUMBER"):
        cur.execute(f"insert into {name} values (:1)", [value])
    cur.execute(f"insert into {name} values (:1)", [12.5])  # the session goes on
    cur.execute(f"select n from {name}")
    assert cur.fetchall() == [(12.5,)]


def test_integers_around_one_digit_and_32_bits_in_one_batch(conn, table):
    # Ints of one 30-bit digit are read without a conversion: the ints
    # beside the ends of that form, of 32 and of 64 bits, of both signs,
    # among NULLs, keep every digit.
    ints = [2 ** 30 - 1, 2 ** 30, -(2 ** 30) + 1, -(2 ** 30), -(2 ** 30) - 1, 2 ** 31 - 1, 2 ** 31,
            -(2 ** 31), -(2 ** 31) - 1, 0, -1, 1, None, 2 ** 62 + 1, 2 ** 63 - 1, -(2 ** 63)]
    name = table("id number(3), n number(38)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)", list(enumerate(ints)))
    cur.execute(f"select to_char(n) from {name} order by id")
    assert [r[0] for r in cur.fetchall()] == [None if v is None else str(v) for v in ints]


def test_integers_of_64_bits(conn, table):
    # Every 64-bit int goes in whole (the server's text of NUMBER(19) shows
    # it); NUMBER up to 18 digits comes back as the same int, also beyond
    # the 53 bits a double holds.
    name = table("id number(2), n number(19), m number(18)")
    cur = conn.cursor()
    values = [2 ** 63 - 1, -(2 ** 63), 2 ** 40 + 7, -1]
    small = [10 ** 18 - 1, -(10 ** 18 - 1), 2 ** 53 + 1, -1]
    cur.executemany(f"insert into {name} values (:1, :2, :3)", list(zip(range(4), values, small)))
    cur.execute(f"select to_char(n), m from {name} order by id")
    rows = cur.fetchall()
    assert [r[0] for r in rows] == [str(v) for v in values]
    assert [r[1] for r in rows] == small and all(type(r[1]) is int for r in rows)
    cur.addtypecast("M", str)
    cur.execute(f"select m from {name} order by id")
    assert [r[0] for r in cur] == [str(v) for v in small]


def test_number_mapping_and_casts(conn, table):
    name = table("a number(4), b number(9), c number(18), d number(10,2), e number")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (:1, :2, :3, :4, :5)", (12, 123456789, 2 ** 31 - 1, 2.25, 3))
    cur.execute(f"select a, b, c, d, e from {name}")
    assert cur.fetchone() == (12, 123456789, 2 ** 31 - 1, 2.25, 3.0)
    assert [type(x) for x in cur.execute(f"select a, b, c, d, e from {name}").fetchone()] == [int, int, int, float,
                                                                                          float]
    cur.addtypecast(oracle.NUMBER, str)
    cur.execute(f"select a, d from {name}")
    assert cur.fetchone() == ("12", "2.25")
    cur.cleartypecast()
    cur.addtypecast(105, float)
    cur.execute(f"select a from {name}")
    assert cur.fetchone() == (12.0,)


def test_int_beyond_64_bits_is_refused(conn, table):
    name = table("n number(38)")
    cur = conn.cursor()
    with pytest.raises(oracle.DataError, match="does not fit"):
        cur.execute(f"insert into {name} values (:1)", [2 ** 64])
    with pytest.raises(oracle.DataError):
        cur.execute(f"insert into {name} values (:1)", [-(2 ** 63) - 1])
    cur.execute(f"select n from {name}")
    assert cur.fetchall() == []  # nothing wrapped went in


@pytest.mark.parametrize("value", [decimal.Decimal("1.5"), object(), {1, 2}, 1 + 2j])
def test_values_of_no_kind_are_refused(conn, table, value):
    name = table("n number")
    cur = conn.cursor()
    with pytest.raises(oracle.NotSupportedError, match="unsupported value type"):
        cur.execute(f"insert into {name} values (:1)", [value])
    cur.execute(f"select n from {name}")
    assert cur.fetchall() == []


def test_bytes_and_binary(conn, table):
    name = table("id number(3), r raw(20)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)",
                    [(1, b"abc"), (2, oracle.Binary(b"\x00xyz")), (3, b"")])
    cur.execute(f"select r from {name} order by id")
    assert cur.fetchall()[:2] == [(b"abc",), (b"\x00xyz",)]
    cur.addtypecast("R", oracle.binary)
    cur.execute(f"select r from {name} where id = 1")
    got = cur.fetchone()[0]
    assert isinstance(got, oracle.binary) and got == b"abc"


@pytest.mark.parametrize("column", ["raw(10)", "blob"])
def test_empty_bytes_alone_are_null(conn, table, lob_columns, column):
    # b"" is NULL, as '' is, however it is bound: by position or name, in
    # execute or alone in an executemany, and in a select list.
    if column == "blob" and not lob_columns:
        pytest.skip("the server keeps no CLOB and BLOB columns")
    name = table(f"id number(3), r {column}")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1, :1)", [b""])
    cur.execute(f"insert into {name} values (2, :r)", {"r": b""})
    cur.executemany(f"insert into {name} values (:1, :2)", [(3, b"")])
    cur.executemany(f"insert into {name} values (:1, :2)", [(4, b"\x01"), (5, b"")])
    cur.execute(f"select id, r from {name} order by id")
    assert cur.fetchall() == [(1, None), (2, None), (3, None), (4, b"\x01"), (5, None)]
    cur.execute("select :a, :b from dual", [b"", b"\x02"])
    assert cur.fetchall() == [(None, b"\x02")]


def test_bytearray_is_no_kind(conn, table):
    name = table("r raw(4)")
    with pytest.raises(oracle.NotSupportedError, match="bytearray"):
        conn.cursor().execute(f"insert into {name} values (:1)", [bytearray(b"q")])


def test_aware_datetimes_keep_their_instant(connect, table):
    conn = connect(TimeKind="UTC")
    name = table("id number(3), d date, t timestamp")
    cur = conn.cursor()
    aware = datetime.datetime(2024, 6, 1, 12, 30, 15, 250000, tzinfo=PLUS2)
    cur.execute(f"insert into {name} values (1, :1, :2)", [aware, aware])
    cur.execute(f"select d, t from {name}")
    d, t = cur.fetchone()
    # moved to the session's zone (UTC here), not cut off
    assert d == datetime.datetime(2024, 6, 1, 10, 30, 15)
    assert t == datetime.datetime(2024, 6, 1, 10, 30, 15, 250000)


def test_aware_datetimes_in_the_local_zone(conn, table):
    name = table("t timestamp")
    cur = conn.cursor()
    # an instant of another season than today's: the offset of that instant counts
    aware = datetime.datetime(2024, 1, 15, 12, 0, tzinfo=UTC)
    cur.execute(f"insert into {name} values (:1)", [aware])
    cur.execute(f"select t from {name}")
    assert cur.fetchone()[0] == aware.astimezone().replace(tzinfo=None)


def test_time_stamp_with_time_zone_comes_back_aware(conn, table):
    name = table("id number(3), t timestamp with time zone")
    cur = conn.cursor()
    aware = datetime.datetime(2024, 6, 1, 12, 30, 15, 250000, tzinfo=PLUS2)
    cur.execute(f"insert into {name} values (1, :1)", [aware])
    cur.execute(f"select t from {name}")
    got = cur.fetchone()[0]
    assert got.tzinfo is not None and got == aware  # the same instant, whatever offset the server keeps


def test_dates_of_the_dbapi_constructors(conn, table):
    name = table("d date, t timestamp")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (:1, :2)", [oracle.Date(2020, 2, 3), oracle.Timestamp(2020, 2, 3, 4, 5, 6.5)])
    cur.execute(f"select d, t from {name}")
    assert cur.fetchone() == (datetime.datetime(2020, 2, 3), datetime.datetime(2020, 2, 3, 4, 5, 6, 500000))


def test_long_text_and_many_rows_of_text(conn, table):
    name = table("id number(5), s varchar2(4000)")
    cur = conn.cursor()
    big = "\u00e9" * 2000  # 4000 bytes of UTF-8
    rows = [(i, big if i % 2 else f"r{i}") for i in range(50)]
    cur.executemany(f"insert into {name} values (:1, :2)", rows)
    cur.execute(f"select id, s from {name} order by id")
    assert cur.fetchall() == rows


def test_short_texts_with_one_wide_character_anywhere(conn, table):
    # Texts of 1 to 40 characters, all ASCII or with one character beyond
    # it at each place: ASCII is told from UTF-8 by words, and short texts
    # are copied by words; every one must come back as it went in.
    name = table("id number(6), s varchar2(200)")
    texts = []
    for length in range(1, 41):
        plain = "".join(chr(0x41 + (i * 7 + length) % 26) for i in range(length))
        texts.append(plain)
        for at in range(length):
            for wide in ("\u00e9", "\u20ac", "\U0001F600"):
                texts.append(plain[:at] + wide + plain[at + 1:])
    rows = list(enumerate(texts))
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)", rows)
    cur.execute(f"select id, s from {name} order by id")
    cur.arraysize = 500
    got = []
    while batch := cur.fetchmany():
        got.extend(batch)
    assert got == rows


@pytest.mark.parametrize("column,literal,text", [
    ("interval day to second", "interval '1 02:03:04' day to second", "2:03:04"),
    ("interval year to month", "interval '3-7' year to month", "3"),
])
def test_interval_columns_are_refused_by_name(conn, table, column, literal, text):
    # A non-NULL value of a kind the module has no Python type for is no
    # silent None: the column is named; a cast to text reads it.
    try:
        name = table(f"id number(3), iv {column}")
        conn.cursor().execute(f"insert into {name} values (1, {literal})")
    except oracle.DatabaseError:
        pytest.skip("the server keeps no INTERVAL columns")
    cur = conn.cursor()
    with pytest.raises(oracle.NotSupportedError, match="cannot fetch column IV"):
        cur.execute(f"select id, iv from {name}")
        cur.fetchall()
    cur.addtypecast("IV", str)
    cur.execute(f"select iv from {name}")
    assert text in cur.fetchone()[0]


def test_lob_values(conn, table, lob_columns, mode):
    if not lob_columns:
        pytest.skip("the server keeps no CLOB and BLOB columns")
    name = table("id number(3), c clob, b blob")
    cur = conn.cursor()
    text = "x\U0001F600" * 3000
    data = bytes(range(256)) * 40
    cur.executemany(f"insert into {name} values (:1, :2, :3)", [(1, text, data), (2, "", b""), (3, None, None)])
    try:
        cur.execute(f"select c, b from {name} order by id")
        rows = cur.fetchall()
    except oracle.DatabaseError as e:
        if mode == "oci" and e.error_code == "3001":
            pytest.skip("the client-library stand-in reads no LOB in pieces (ORA-03001)")
        raise
    assert rows == [(text, data), (None, None), (None, None)]


# Values of fixed images (numbers, dates, time stamps) beside a LOB column:
# the LOB's prefetch sends the fetch's defines along, and each value must
# still come back as it went in, over several fetches.
@pytest.mark.parametrize("column,value,expected", [
    ("number", 3, 3.0),
    ("number", -0.0625, -0.0625),
    ("number(5,2)", 123.45, 123.45),
    ("number(18)", 10 ** 17 + 1, 10 ** 17 + 1),
    ("binary_double", 2.5e-100, 2.5e-100),
    ("binary_float", 0.5, 0.5),
    ("date", datetime.datetime(1999, 12, 31, 23, 59, 58), datetime.datetime(1999, 12, 31, 23, 59, 58)),
    ("timestamp", datetime.datetime(2024, 1, 2, 3, 4, 5, 123456), datetime.datetime(2024, 1, 2, 3, 4, 5, 123456)),
    ("timestamp with time zone", datetime.datetime(2024, 1, 2, 3, 4, 5, 6, tzinfo=PLUS2),
     datetime.datetime(2024, 1, 2, 3, 4, 5, 6, tzinfo=PLUS2)),
], ids=lambda x: repr(x)[:30])
@pytest.mark.parametrize("lob", ["clob", "blob", "nclob"])
def test_fixed_images_beside_a_lob_column(conn, table, lob_columns, column, value, expected, lob):
    if not lob_columns:
        pytest.skip("the server keeps no CLOB and BLOB columns")
    name = table(f"id number(5), v {column}, l {lob}, w {column}")
    lob_value = b"\x01\x02" if lob == "blob" else "x\u00e9"
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2, :3, :4)",
                    [(i, value if i % 3 else None, lob_value, value) for i in range(1, 61)])
    for _ in range(2):  # again on the same cursor: the defines are kept
        cur.execute(f"select v, l, w from {name} order by id")
        rows = cur.fetchmany(7) + cur.fetchall()
        assert rows == [(expected if i % 3 else None, lob_value, expected) for i in range(1, 61)]


@pytest.mark.parametrize("pattern", ["ab\u00e9\u20ac\U0001F600", "\u20ac", "a\U0001F600\u00e9"])
def test_long_text_of_mixed_widths_into_a_clob_keeps_every_character(conn, table, lob_columns, mode, pattern):
    # The text goes to the server in chunks; a chunk never ends inside a
    # character, whichever width the characters at its end have.
    if not lob_columns:
        pytest.skip("the server keeps no CLOB and BLOB columns")
    name = table("id number(3), c clob")
    text = "".join(pattern[(i * 7 + i // 3) % len(pattern)] for i in range(70001))
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1, :1)", [text])
    cur.executemany(f"insert into {name} values (:1, :2)", [(2, text[1:]), (3, text[2:])])
    cur.execute(f"select length(c), substr(c, 27900, 200), substr(c, 55000, 200) from {name} order by id")
    assert cur.fetchall() == [(len(t), t[27899:28099], t[54999:55199]) for t in (text, text[1:], text[2:])]
    try:
        cur.execute(f"select c from {name} order by id")
        rows = cur.fetchall()
    except oracle.DatabaseError as e:
        if mode == "oci" and e.error_code == "3001":
            return  # the client-library stand-in reads no LOB in pieces (ORA-03001)
        raise
    assert rows == [(text,), (text[1:],), (text[2:],)]


def test_a_value_that_fails_loses_no_row(conn, table):
    # Rows converted before the failing one come again with the next fetch;
    # the failing row is reported once, then passed.
    name = table("id number(3), iv interval day to second")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, null)", [[1], [2], [4]])
    cur.execute(f"insert into {name} values (3, interval '1 02:03:04' day to second)")
    cur.execute(f"select id, iv from {name} order by id")
    with pytest.raises(oracle.NotSupportedError, match="IV"):
        cur.fetchall()
    assert cur.rownumber == 0
    with pytest.raises(oracle.NotSupportedError):
        cur.fetchmany(3)
    assert cur.fetchone() == (1, None)
    assert cur.fetchmany(1) == [(2, None)]
    with pytest.raises(oracle.NotSupportedError):
        cur.fetchone()
    assert cur.rownumber == 3
    assert cur.fetchall() == [(4, None)]


@pytest.mark.parametrize("named", [False, True])
def test_text_beyond_4000_bytes_reaches_the_server(conn, table, named):
    # A str of more than 4,000 bytes goes to the server whole, positional or
    # by name (which binds it as the target column's type), in execute and
    # executemany; the server's answer is what comes back.
    name = table("id number(5), v varchar2(4000), w varchar2(32767), c clob")
    cur = conn.cursor()
    cur.execute(f"insert into {name} (id) values (1)")
    ref = (lambda col: f":{col}") if named else (lambda col: ":1")
    arg = (lambda col, value: {col: value}) if named else (lambda col, value: [value])
    fits = "\u00e9" * 16000 + "x" * 767  # 32,767 bytes of UTF-8
    text = "y" * 40000
    for col, value in [("w", fits), ("w", "z" * 4001), ("c", text)]:
        cur.execute(f"update {name} set {col} = {ref(col)} where id = 1", arg(col, value))
        cur.execute(f"select {col} from {name} where id = 1")
        assert cur.fetchone() == (value,)
    cur.executemany(f"insert into {name} (id, w) values (2, {ref('w')})", [arg("w", "a"), arg("w", fits)])
    cur.execute(f"select w from {name} where id = 2 order by length(w)")
    assert cur.fetchall() == [("a",), (fits,)]
    for col, value, actual, maximum in [("v", "v" * 4001, 4001, 4000), ("w", text, 40000, 32767)]:
        for sql in [f"update {name} set {col} = {ref(col)} where id = 1",
                    f"insert into {name} (id, {col}) values (3, {ref(col)})"]:
            with pytest.raises(oracle.OperationalError) as e:
                cur.execute(sql, arg(col, value))
            assert e.value.error_code == "12899"
            assert f"(actual: {actual}, maximum: {maximum})" in str(e.value)


def test_casts_convert_from_the_number_itself(conn, table):
    # A cast to int or str reads the NUMBER, not the double the column
    # arrives as without one: every digit stays. Without a cast the kinds
    # stay as the mapping rules give them.
    name = table("id number(2), n number(38), f number, d number(20,2)")
    cur = conn.cursor()
    values = [2 ** 63 - 1, 2 ** 62 + 1, -(2 ** 63), -(2 ** 62 + 1), 0]
    decimals = ["123456789012345678.91", "-0.5", "7", "0.01", "-98765432109876543.21"]
    for i, (v, d) in enumerate(zip(values, decimals)):
        cur.execute(f"insert into {name} values ({i}, {v}, {v}, {d})")
    cur.execute(f"select n, f, d from {name} order by id")
    assert [tuple(type(x) for x in r) for r in cur.fetchall()] == [(float, float, float)] * 5
    cur.addtypecast("N", int)
    cur.addtypecast("F", int)
    cur.execute(f"select n, f from {name} order by id")
    rows = cur.fetchall()
    assert rows == [(v, v) for v in values] and all(type(x) is int for r in rows for x in r)
    cur.cleartypecast()
    cur.addtypecast(oracle.NUMBER, str)
    cur.execute(f"select n, f, d from {name} order by id")
    assert cur.fetchall() == [(str(v), str(v), d) for v, d in zip(values, decimals)]


def test_a_cast_to_int_refuses_a_number_beyond_64_bits(conn, table):
    # The conversion's own error names the column and the whole value; the
    # cursor goes on working after it.
    name = table("n number(38), f number")
    cur = conn.cursor()
    big = 12345678901234567891
    cur.execute(f"insert into {name} values ({big}, -{big})")
    cur.addtypecast(oracle.NUMBER, str)
    cur.execute(f"select n, f from {name}")
    assert cur.fetchall() == [(str(big), f"-{big}")]
    cur.cleartypecast()
    cur.addtypecast(oracle.NUMBER, int)
    for column, text in [("n", str(big)), ("f", f"-{big}")]:
        with pytest.raises(oracle.OperationalError, match=f"^Field: {column.upper()}\r\nValue is out of range: {text}$"):
            cur.execute(f"select {column} from {name}")
            cur.fetchall()
    cur.execute(f"select n - {big - 5} from {name}")
    assert cur.fetchall() == [(5,)]


def test_a_cast_to_the_kind_a_column_has_keeps_the_whole_value(conn, table, lob_columns, mode):
    # A cast without a length names a kind, not a size: a CLOB cast to str
    # and a BLOB to bytes come back whole.
    if not lob_columns:
        pytest.skip("the server keeps no CLOB and BLOB columns")
    name = table("c clob, b blob")
    cur = conn.cursor()
    text, data = "\u00e9" * 5000, bytes(range(256)) * 20
    cur.execute(f"insert into {name} values (:1, :2)", [text, data])
    cur.addtypecast("C", str)
    cur.addtypecast("B", bytes)
    try:
        cur.execute(f"select c, b from {name}")
        row = cur.fetchone()
    except oracle.DatabaseError as e:
        if mode == "oci" and e.error_code == "3001":
            pytest.skip("the client-library stand-in reads no LOB in pieces (ORA-03001)")
        raise
    assert row == (text, data)
