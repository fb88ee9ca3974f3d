"""Object, VARRAY and nested-table columns in fetched rows.

An object or VARRAY column gives None in its own place; its attributes
(COLUMN.ATTR, depth first) or elements (COLUMN[i]) follow as items of their
own. A nested-table column has no Python value: a NULL one gives None, any
other is refused rather than returned as None.
"""
import datetime
import os
import uuid

import pytest

import oracle

NUMBER, VARCHAR2, DATE, OBJECT = 105, 102, 111, 128


@pytest.fixture
def types(connect):
    """types(*bodies) creates object types named after the test (each body
    is the text after the name, with {0}, {1}, ... for the names made
    before it) and gives their names; they go at the end, after the tables
    that use them."""
    made = []
    admin = connect()

    def make(*bodies):
        names = []
        for body in bodies:
            name = "TY_" + uuid.uuid4().hex[:10].upper()
            admin.cursor().execute(f"create type {name} as {body.format(*names)}")
            made.append(name)
            names.append(name)
        return names

    yield make
    cur = admin.cursor()
    for name in reversed(made):
        try:
            cur.execute(f"drop type {name}")
        except oracle.DatabaseError:
            pass


@pytest.fixture
def person(types, table):
    """A table of persons: an object of VARCHAR2, NUMBER(9,2), DATE and a
    final embedded address object."""
    addr, pers = types("object (street varchar2(30), zip number(5))",
                       "object (name varchar2(40), amount number(9,2), born date, home {0})")
    return pers, addr, table(f"id number(4), p {pers}")


BORN = datetime.datetime(1987, 6, 5, 4, 3, 2)

# (constructor text, the row's items after ID and P's own None)
PERSON_CASES = [
    ("{pers}('Ann', 1234567.89, to_date('1987-06-05 04:03:02', 'YYYY-MM-DD HH24:MI:SS'), {addr}('Elm 1', 12345))",
     ("Ann", 1234567.89, BORN, None, "Elm 1", 12345)),
    ("{pers}(null, null, null, null)", (None,) * 6),
    ("{pers}('Bob', -0.5, null, {addr}(null, null))", ("Bob", -0.5, None, None, None, None)),
    ("{pers}('Cy', 0, null, null)", ("Cy", 0.0, None, None, None, None)),
    ("null", (None,) * 6),
    # Multi-byte text comes whole: no character is cut or changed.
    ("{pers}('\u00e9\u20ac\U0001d11e\u00df\u4e2d' || '\u00e9\u20ac\U0001d11e\u00df\u4e2d', 9999999.99, null, "
     "{addr}('\u0416\u0438\u0432\u043e\u0439 \u2603', 99999))",
     ("\u00e9\u20ac\U0001d11e\u00df\u4e2d" * 2, 9999999.99, None, None, "\u0416\u0438\u0432\u043e\u0439 \u2603",
      99999)),
]


def test_object_rows_give_attributes_depth_first(conn, person):
    pers, addr, name = person
    cur = conn.cursor()
    for i, (value, _) in enumerate(PERSON_CASES):
        cur.execute(f"insert into {name} values ({i}, {value.format(pers=pers, addr=addr)})")
    cur.execute(f"select id, p from {name} order by id")
    rows = cur.fetchall()
    assert rows == [(i, None) + expected for i, (_, expected) in enumerate(PERSON_CASES)]
    # The same rows one by one.
    cur.execute(f"select id, p from {name} order by id")
    assert [cur.fetchone() for _ in PERSON_CASES] == rows
    assert cur.fetchone() is None


def test_object_description_names_every_attribute(conn, person):
    pers, _, name = person
    cur = conn.cursor()
    cur.execute(f"select id, p from {name}")
    d = cur.description
    assert [x[0] for x in d] == ["ID", "P", "P.NAME", "P.AMOUNT", "P.BORN", "P.HOME", "P.HOME.STREET",
                                 "P.HOME.ZIP"]
    assert [x[1] for x in d] == [NUMBER, OBJECT, VARCHAR2, NUMBER, DATE, OBJECT, VARCHAR2, NUMBER]
    assert all(len(x) == 7 for x in d)


@pytest.mark.parametrize("arraysize", [1, 3, 100])
def test_many_object_rows_in_batches(conn, person, arraysize):
    # More rows than one fetch block: every row's object is its own.
    pers, addr, name = person
    cur = conn.cursor()
    count = 230
    cur.executemany(f"insert into {name} values (:1, {pers}(:2, :3, null, {addr}(:4, :5)))",
                    [(i, f"n{i}", i + 0.25, f"s{i}", i * 7) for i in range(count)])
    cur.arraysize = arraysize
    cur.execute(f"select id, p from {name} order by id")
    got = []
    while True:
        batch = cur.fetchmany()
        if not batch:
            break
        assert len(batch) <= arraysize
        got.extend(batch)
    assert got == [(i, None, f"n{i}", i + 0.25, None, None, f"s{i}", i * 7) for i in range(count)]


# (x, label, amount) of rows whose neighbours differ in every way: longer
# and shorter text, NULL attributes, NULL objects (None).
ROW_VALUES = [
    (1, "a" * 20, 1.25),
    None,
    (None, None, None),
    (-5, "b", None),
    (999999999, "\u00e9\u20ac" * 5, -9999999.99),
    None,
    (0, "", 0.0),
    (7, "c" * 19, 0.01),
    # The attribute's full length, in one-byte and in three-byte characters.
    (12, "z" * 30, 12.5),
    (-12, "\u20ac" * 10, -0.5),
]


def test_rows_of_later_fetches_leave_earlier_rows_whole(conn, types, table):
    # Rows kept from earlier fetches (fetchmany batches, a whole result)
    # still hold their own values after later fetches and executes read
    # other values, in other orders, over the rows freed in between.
    triple, = types("object (x number(9), label varchar2(30), amount number(9,2))")
    name = table(f"id number(4), o {triple}")
    cur = conn.cursor()
    count = 240
    values = [ROW_VALUES[i % len(ROW_VALUES)] for i in range(count)]
    cur.executemany(f"insert into {name} values (:1, {triple}(:2, :3, :4))",
                    [(i, *v) for i, v in enumerate(values) if v is not None])
    cur.executemany(f"insert into {name} values (:1, null)", [(i,) for i, v in enumerate(values) if v is None])

    def expected(order):
        ids = range(count) if order == "id" else reversed(range(count)) if order == "id desc" else \
            sorted(range(count), key=lambda i: (i % 3, i))
        # Text that is empty is NULL, as the server stores it.
        return [(i, None) + (tuple(None if x == "" else x for x in values[i]) if values[i] else (None,) * 3)
                for i in ids]

    other = conn.cursor()
    kept = []
    for arraysize in (7, 100):
        cur.arraysize = other.arraysize = arraysize
        for order in ("id", "id desc", "mod(id, 3), id"):
            cur.execute(f"select id, o from {name} order by {order}")
            batches = [cur.fetchmany(), cur.fetchmany()]
            # Another cursor reads the rows again meanwhile.
            other.execute(f"select id, o from {name} order by id desc")
            assert other.fetchall() == expected("id desc")
            rest = cur.fetchall()
            assert batches[0] + batches[1] + rest == expected(order)
            kept.append((order, batches, rest))
    for order, batches, rest in kept:
        assert batches[0] + batches[1] + rest == expected(order)


# (arraysize, modulus, remainder) of runs of one statement: each selects
# other rows, more or fewer than the run before, NULL objects and NULL
# attributes where the run before had values, and the other way round.
RUNS_OF_ONE_STATEMENT = [(100, 1, 0), (7, 2, 1), (100, 3, 0), (1, 2, 0), (50, 5, 4), (100, 1, 0), (3, 7, 6)]


def test_statement_run_again_gives_each_run_its_own_objects(conn, types, table):
    # A query run again reads its rows into the object values the rows of
    # the run before left: no value of an earlier run shows in a later one.
    triple, = types("object (x number(9), label varchar2(30), amount number(9,2))")
    name = table(f"id number(4), o {triple}")
    cur = conn.cursor()
    count = 120
    values = [ROW_VALUES[(i * 5) % len(ROW_VALUES)] for i in range(count)]
    cur.executemany(f"insert into {name} values (:1, {triple}(:2, :3, :4))",
                    [(i, *v) for i, v in enumerate(values) if v is not None])
    cur.executemany(f"insert into {name} values (:1, null)", [(i,) for i, v in enumerate(values) if v is None])

    def row(i):
        v = values[i]
        return (i, None) + (tuple(None if x == "" else x for x in v) if v else (None,) * 3)

    kept = []
    for arraysize, modulus, remainder in RUNS_OF_ONE_STATEMENT:
        cur.arraysize = arraysize
        cur.execute(f"select id, o from {name} where mod(id, :1) = :2 order by id", (modulus, remainder))
        got = cur.fetchall()
        assert got == [row(i) for i in range(count) if i % modulus == remainder]
        kept.append((modulus, remainder, got))
    for modulus, remainder, got in kept:
        assert got == [row(i) for i in range(count) if i % modulus == remainder]


# More rows than one run used to keep for the next (16,384): every row of
# a run takes an object a row of the run before left. The client-library
# stand-in copies every live instance on each object call, so OCI mode
# reads fewer.
MANY_ROWS = {"direct": 20000, "oci": 1500}


@pytest.fixture
def many_triples(types, table, conn, mode):
    triple, = types("object (x number(9), label varchar2(30), amount number(9,2))")
    name = table(f"id number(6), o {triple}")
    count = MANY_ROWS[mode]
    values = [None if i % 7 == 3 else ROW_VALUES[(i * 3) % len(ROW_VALUES)] for i in range(count)]
    cur = conn.cursor()
    for start in range(0, count, 5000):
        part = range(start, min(start + 5000, count))
        cur.executemany(f"insert into {name} values (:1, {triple}(:2, :3, :4))",
                        [(i, *values[i]) for i in part if values[i] is not None])
        cur.executemany(f"insert into {name} values (:1, null)", [(i,) for i in part if values[i] is None])
    conn.commit()

    def row(i):
        v = values[i]
        return (i, None) + (tuple(None if x == "" else x for x in v) if v else (None,) * 3)

    return name, row, count


def test_large_runs_of_one_statement_keep_earlier_rows_whole(conn, many_triples):
    # Runs larger and smaller than the one before, in other orders, NULL
    # objects where the run before had values: rows kept from each run
    # still hold their own values after all the later runs.
    name, row, count = many_triples
    cur = conn.cursor()
    cur.arraysize = 500
    runs = [(1, 0, "id"), (2, 1, "id desc"), (1, 0, "id desc"), (1000, 3, "id"), (1, 0, "id")]
    kept = []
    for modulus, remainder, order in runs:
        cur.execute(f"select id, o from {name} where mod(id, :1) = :2 order by {order}", (modulus, remainder))
        got = cur.fetchall()
        ids = [i for i in range(count) if i % modulus == remainder]
        expected = [row(i) for i in (ids if order == "id" else reversed(ids))]
        assert got == expected
        kept.append((got, expected))
    for got, expected in kept:
        assert got == expected


def resident_kib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * (os.sysconf("SC_PAGE_SIZE") // 1024)


# Run with the soak tests, in the normal build only: the sanitizer's
# quarantine keeps freed memory, so the resident set says nothing there.
@pytest.mark.soak
def test_repeated_large_runs_do_not_grow_memory(conn, many_triples):
    # What one run's rows leave is what the next run takes: memory stays
    # level over runs, also with smaller runs in between.
    name, _, count = many_triples
    cur = conn.cursor()
    cur.arraysize = 500

    def runs(n):
        for _ in range(n):
            for limit in (count, 100):
                cur.execute(f"select id, o from {name} where id < :1", (limit,))
                assert len(cur.fetchall()) == limit

    runs(3)
    before = resident_kib()
    runs(6)
    # A value object or instance lost per row would be far over this.
    assert resident_kib() - before < max(count // 10, 512)


def test_varray_gives_its_elements(conn, types, table):
    nums, = types("varray(5) of number")
    name = table(f"id number(2), v {nums}")
    cur = conn.cursor()
    cases = [
        (f"{nums}(1, null, 3.5)", (1.0, None, 3.5, None, None)),
        (f"{nums}(1, 2, 3, 4, 5)", (1.0, 2.0, 3.0, 4.0, 5.0)),
        (f"{nums}()", (None,) * 5),
        ("null", (None,) * 5),
        (f"{nums}(-12345.678)", (-12345.678, None, None, None, None)),
    ]
    for i, (value, _) in enumerate(cases):
        cur.execute(f"insert into {name} values ({i}, {value})")
    cur.execute(f"select id, v from {name} order by id")
    assert [x[0] for x in cur.description] == ["ID", "V", "V[0]", "V[1]", "V[2]", "V[3]", "V[4]"]
    assert [x[1] for x in cur.description][2:] == [NUMBER] * 5
    assert cur.fetchall() == [(i, None) + expected for i, (_, expected) in enumerate(cases)]


def test_nested_table_column_is_refused_unless_null(conn, types, table):
    texts, = types("table of varchar2(10)")
    name = table(f"id number(2), t {texts}, n varchar2(5)")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1, {texts}('a', 'b'), 'x')")
    cur.execute(f"insert into {name} values (2, null, 'y')")
    cur.execute(f"select id, t, n from {name} where id = 2")
    assert [x[0] for x in cur.description] == ["ID", "T", "N"]
    assert cur.fetchall() == [(2, None, "y")]
    cur.execute(f"select id, t, n from {name} where id = 1")
    with pytest.raises(oracle.NotSupportedError, match="cannot fetch column T"):
        cur.fetchall()


def test_object_beside_plain_columns_in_many_blocks(conn, types, table):
    # Plain columns around an object column keep their own values, fetched
    # with a small and a large block.
    point, = types("object (x number(9), y number(9), label varchar2(10))")
    name = table(f"a varchar2(5), p {point}, b number(5)")
    cur = conn.cursor()
    rows = [(f"a{i}", i, -i, f"l{i}" if i % 3 else None, i * 2) for i in range(120)]
    cur.executemany(f"insert into {name} values (:1, {point}(:2, :3, :4), :5)", rows)
    for size in (1, 50):
        cur.arraysize = size
        cur.execute(f"select a, p, b from {name} order by b")
        assert cur.fetchall() == [(a, None, x, y, label, b) for a, x, y, label, b in rows]


def test_two_object_columns_of_one_type_keep_their_own_values(conn, types, table):
    # Attributes are read from the row's own object of each column, NULL
    # objects and NULL attributes included, in rows fetched one by one.
    point, = types("object (x number(9), y number(9,2), label varchar2(10))")
    name = table(f"id number(3), p {point}, q {point}")
    cur = conn.cursor()
    cases = [
        (f"{point}(1, 1.5, 'p1')", f"{point}(2, 2.5, 'q2')", (1, 1.5, "p1"), (2, 2.5, "q2")),
        ("null", f"{point}(3, null, 'q3')", (None, None, None), (3, None, "q3")),
        (f"{point}(null, -4.25, null)", "null", (None, -4.25, None), (None, None, None)),
        (f"{point}(-999999999, 0, '')", f"{point}(999999999, 9999999.99, 'xxxxxxxxxx')",
         (-999999999, 0.0, None), (999999999, 9999999.99, "xxxxxxxxxx")),
    ]
    for i, (p, q, _, _) in enumerate(cases):
        cur.execute(f"insert into {name} values ({i}, {p}, {q})")
    expected = [(i, None) + ep + (None,) + eq for i, (_, _, ep, eq) in enumerate(cases)]
    cur.execute(f"select id, p, q from {name} order by id")
    assert cur.fetchall() == expected
    cur.execute(f"select id, q, p from {name} order by id")
    assert [cur.fetchone() for _ in cases] == [r[:1] + r[5:] + r[1:5] for r in expected]


def test_integer_attributes_keep_every_digit(conn, types, table):
    # A NUMBER(38) attribute holds integers beyond a double's 53 bits.
    big, = types("object (n number(38), small number(9))")
    name = table(f"id number(2), o {big}")
    values = [10 ** 38 - 1, -(10 ** 37) - 3, 2 ** 63 + 1, 12345678901234567890123456789012345678, 0]
    cur = conn.cursor()
    for i, v in enumerate(values):
        cur.execute(f"insert into {name} values ({i}, {big}({v}, {i - 2}))")
    cur.execute(f"select id, o from {name} order by id")
    rows = cur.fetchall()
    assert rows == [(i, None, v, i - 2) for i, v in enumerate(values)]
    assert all(type(r[2]) is int for r in rows)


# NUMBER attribute values at the edges of the image reader: bounds of each
# precision, both signs (a negative image may end in its end mark), a
# single digit, fractions of one and of many digits.
EDGE_NUMBERS = [
    (999999999, 9999999999, 999999999999999999, 9999999.99, 1234567890.12345),
    (-999999999, -9999999999, -999999999999999999, -9999999.99, -1234567890.12345),
    (0, 0, 0, 0.0, 0.0),
    (1, 1, 1, 0.01, 0.00001),
    (-1, -1, -1, -0.01, -0.00001),
    (100, 2147483648, 10 ** 17, -0.5, 99999.5),
    (-100, -2147483649, -(10 ** 17), 100.1, -0.1),
    (99, 2147483647, 9007199254740993, 1.25, 1e-05),
    (-99, -2147483648, -9007199254740993, -1.25, 12.3456),
    (None, 7, None, -7.5, None),
]


def test_number_attributes_read_as_their_plain_columns(conn, types, table):
    # Each attribute gives the same value, of the same type, as a plain
    # column of its type holding it (a NUMBER(10) attribute comes as a
    # float, exact at this size, where the column gives an int).
    columns = "a number(9), i number(10), l number(18), d number(9,2), f number(15,5)"
    nums, = types(f"object ({columns})")
    name = table(f"id number(2), {columns}, o {nums}")
    cur = conn.cursor()
    for k, values in enumerate(EDGE_NUMBERS):
        text = ", ".join("null" if v is None else repr(v) for v in values)
        cur.execute(f"insert into {name} values ({k}, {text}, {nums}({text}))")
    cur.execute(f"insert into {name} values ({len(EDGE_NUMBERS)}, null, null, null, null, null, null)")
    for arraysize in (1, 100):
        cur.arraysize = arraysize
        cur.execute(f"select id, a, i, l, d, f, o from {name} order by id")
        rows = cur.fetchall()
        assert [r[1:6] for r in rows] == EDGE_NUMBERS + [(None,) * 5]
        for r in rows:
            assert r[7:] == r[1:6]
            kinds = [type(v) for v in r[7:]]
            assert kinds[:1] + kinds[2:] == [type(v) for v in r[1:2] + r[3:6]]


def test_text_attributes_sized_in_characters_are_not_cut(conn, types, table):
    # Ten characters of four bytes each fill a VARCHAR2(10 CHAR) attribute.
    word, = types("object (a varchar2(10 char), b varchar2(3 char))")
    name = table(f"w {word}")
    cur = conn.cursor()
    text = "\U0001d11e\u20ac\u00e9\u4e2d\U0001f600" * 2
    cur.execute(f"insert into {name} values ({word}(:1, :2))", [text, "\u00df\u00df\u00df"])
    cur.execute(f"select w from {name}")
    assert cur.fetchall() == [(None, text, "\u00df\u00df\u00df")]


TEXTS_CASES = [
    # (A, N, B, C) bound into the object; the row gives them back as they are
    ("x" * 4000, 1, "\u00e9\u20ac\U0001d11e\u00df\u4e2d" * 4, "z"),
    (None, None, None, None),
    ("a", -999999999, "\u20ac" * 20, None),
    (None, 7, "b", "c"),
    ("\U0001f600" * 1000, 0, None, "d"),
    # zero characters inside and alone are text, kept whole
    ("a\x00b", 2, "\x00z\x00", "\x00"),
]


@pytest.mark.parametrize("arraysize", [1, 3, 100])
def test_several_text_attributes_come_whole_in_every_row(conn, types, table, arraysize):
    # Texts beside each other in one object, at their longest (4000 bytes),
    # multi-byte, NULL, and whole NULL objects between them.
    texts, = types("object (a varchar2(4000), n number(9), b varchar2(20 char), c varchar2(1))")
    name = table(f"id number(3), o {texts}")
    cur = conn.cursor()
    expected = []
    for i, (a, n, b, c) in enumerate(TEXTS_CASES * 2):
        if i % 4 == 3:
            cur.execute(f"insert into {name} values ({i}, null)")
            expected.append((i, None, None, None, None, None))
        else:
            cur.execute(f"insert into {name} values (:1, {texts}(:2, :3, :4, :5))", [i, a, n, b, c])
            expected.append((i, None, a, n, b, c))
    cur.arraysize = arraysize
    cur.execute(f"select id, o from {name} order by id")
    assert cur.fetchall() == expected
    cur.execute(f"select id, o from {name} order by id")
    assert [cur.fetchone() for _ in expected] == expected


def test_varray_of_objects_gives_element_attributes(conn, types, table):
    item, items = types("object (n number(5), s varchar2(5))", "varray(3) of {0}")
    name = table(f"v {items}")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values ({items}({item}(1, 'a'), null, {item}(3, null)))")
    cur.execute(f"select v from {name}")
    assert [x[0] for x in cur.description] == ["V", "V[0]", "V[0].N", "V[0].S", "V[1]", "V[1].N", "V[1].S",
                                               "V[2]", "V[2].N", "V[2].S"]
    assert cur.fetchall() == [(None, None, 1, "a", None, None, None, None, 3, None)]


def test_columns_of_kinds_without_values_are_refused(conn, table, mode):
    # XMLTYPE values have no Python form in the module: a NULL reads as None,
    # any other value is refused, never answered with a made-up NULL.
    name = table("id number(2), x xmltype")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1, null)")
    cur.execute(f"insert into {name} values (2, xmltype('<a>x</a>'))")
    if mode == "direct":
        cur.execute(f"select id, x from {name} order by id")
        assert cur.fetchone() == (1, None)
        with pytest.raises(oracle.NotSupportedError, match="values of type .* are not supported"):
            cur.fetchone()
    else:
        # Through a client library in an 8-bit environment an XMLTYPE
        # document cannot be read at all: the query is refused.
        with pytest.raises(oracle.Error):
            cur.execute(f"select id, x from {name} order by id")
            cur.fetchall()
    cur.execute(f"select id from {name} order by id")
    assert cur.fetchall() == [(1,), (2,)]


# A type replaced while connections hold its description: (new body, a
# value of the new type, the row it gives). The old body is
# "object (a varchar2(10), b number(5))".
REPLACED_CASES = [
    ("object (a varchar2(10), b number(5))", "{t}('x', 7)", ("x", 7)),
    ("object (a varchar2(10), b number(5), c date)", "{t}('x', 7, date '2001-02-03')",
     ("x", 7, datetime.datetime(2001, 2, 3))),
    ("object (a number(5), b varchar2(10))", "{t}(42, 'yz')", (42, "yz")),
]


def two_connections_holding_a_type(connect, types):
    """A type of two attributes that two connections have described and
    fetched (each holds its description)."""
    (name,) = types("object (a varchar2(10), b number(5))")
    first, second = connect(), connect()
    for c in (first, second):
        cur = c.cursor()
        cur.execute(f"select {name}('old', 1) from dual")
        assert cur.fetchall() == [(None, "old", 1)]
    return name, first, second


@pytest.mark.parametrize("body,value,expected", REPLACED_CASES)
def test_replaced_type_is_described_anew(connect, types, body, value, expected):
    name, first, second = two_connections_holding_a_type(connect, types)
    first.cursor().execute(f"create or replace type {name} as {body}")
    for c in (first, second):
        cur = c.cursor()
        cur.execute(f"select {value.format(t=name)} from dual")
        assert cur.fetchall() == [(None,) + expected]
        assert len(cur.description) == 1 + len(expected)


def test_dropped_type_is_an_error(connect, types):
    name, first, second = two_connections_holding_a_type(connect, types)
    first.cursor().execute(f"drop type {name}")
    for c in (first, second):
        with pytest.raises(oracle.DatabaseError) as e:
            c.cursor().execute(f"select {name}('old', 1) from dual")
        assert "ORA-00904" in str(e.value), str(e.value)
