"""python-oracledb (thin) judges how the test server types binds: a NULL
bound as text (python-oracledb's None) is NULL of whatever type its place
takes, a text bound where a number or time goes is converted as Oracle
converts it, and operators between binds resolve by the binds' types."""
import datetime

import oracledb
import pytest


# ---------------------------------------------------------------- NULL bound as text

# a column type and a value of it written first (read back unchanged by NVL)
NULL_TARGETS = [
    ("number", 7),
    ("number(10,2)", 12.5),
    ("date", datetime.datetime(2024, 2, 29, 13, 14, 15)),
    ("timestamp", datetime.datetime(2024, 1, 2, 3, 4, 5, 123456)),
    ("timestamp(3)", datetime.datetime(2024, 1, 2, 3, 4, 5, 123000)),
    ("timestamp with time zone", datetime.datetime(2024, 1, 2, 3, 4, 5)),
    ("timestamp with local time zone", datetime.datetime(2024, 1, 2, 3, 4, 5)),
    ("interval day to second", datetime.timedelta(days=1, seconds=2)),
    ("interval year to month", oracledb.IntervalYM(1, 2)),
    ("raw(8)", b"\x00\xff"),
    ("binary_float", 2.5),
    ("binary_double", -1.25),
    ("varchar2(10)", "ab"),
    ("char(3)", "ab "),
]

SETTERS = {
    "timestamp": oracledb.DB_TYPE_TIMESTAMP,
    "timestamp(3)": oracledb.DB_TYPE_TIMESTAMP,
    "timestamp with time zone": oracledb.DB_TYPE_TIMESTAMP_TZ,
    "timestamp with local time zone": oracledb.DB_TYPE_TIMESTAMP_LTZ,
    "interval year to month": oracledb.DB_TYPE_INTERVAL_YM,
    "binary_float": oracledb.DB_TYPE_BINARY_FLOAT,
    "binary_double": oracledb.DB_TYPE_BINARY_DOUBLE,
}


def filled(conn, table, coltype, value):
    """A table with row 1 holding value in column c."""
    name = table(f"id number, c {coltype}")
    cur = conn.cursor()
    if coltype in SETTERS:
        cur.setinputsizes(None, SETTERS[coltype])
    cur.execute(f"insert into {name} values (:1, :2)", [1, value])
    return name


@pytest.mark.parametrize("coltype,value", NULL_TARGETS, ids=[c for c, _ in NULL_TARGETS])
def test_null_bound_as_text_fits_every_column(conn, table, coltype, value):
    name = filled(conn, table, coltype, value)
    cur = conn.cursor()
    # INSERT values, by position and with a column list
    cur.execute(f"insert into {name} values (2, :1)", [None])
    cur.execute(f"insert into {name} (c, id) values (:c, :id)", c=None, id=3)
    # a comparison: NULL matches nothing
    cur.execute(f"select count(*) from {name} where c = :1", [None])
    assert cur.fetchone() == (0,)
    cur.execute(f"select count(*) from {name} where c <> :v or :v > c", v=None)
    assert cur.fetchone() == (0,)
    # UPDATE SET
    cur.execute(f"update {name} set c = :1 where id = 1", [None])
    assert cur.rowcount == 1
    cur.execute(f"select id, c from {name} order by id")
    assert cur.fetchall() == [(1, None), (2, None), (3, None)]


NVL_TARGETS = [pytest.param(*case, marks=pytest.mark.xfail(
    strict=True, reason="an INTERVAL YEAR TO MONTH expression of no column is taken as DAY TO SECOND (ORA-01867)"))
    if case[0] == "interval year to month" else case for case in NULL_TARGETS]


@pytest.mark.parametrize("coltype,value", NVL_TARGETS, ids=[c for c, _ in NULL_TARGETS])
def test_null_bound_as_text_as_a_function_argument(conn, table, coltype, value):
    name = filled(conn, table, coltype, value)
    cur = conn.cursor()
    # the result keeps the column's type and value
    cur.execute(f"select nvl(c, :v), coalesce(:v, c), nvl(:v, c) from {name}", v=None)
    assert cur.fetchone() == (value, value, value)


@pytest.mark.parametrize("coltype,value", NULL_TARGETS[:4], ids=[c for c, _ in NULL_TARGETS[:4]])
def test_null_bound_as_text_in_executemany_beside_values(conn, table, coltype, value):
    name = table(f"id number, c {coltype}")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)", [(1, value), (2, None), (3, value)])
    cur.execute(f"select id from {name} where c is null")
    assert cur.fetchall() == [(2,)]


NULL_EXPRESSIONS = [
    ("select :a + :b from dual", [None, None], None),
    ("select :a * 2, 3 - :a from dual", {"a": None}, (None, None)),
    ("select -:a from dual", [None], None),
    ("select :a || :b from dual", [None, "y"], "y"),
    ("select :a from dual", [None], None),
    ("select nvl(:a, 'z') from dual", [None], "z"),
    ("select nvl(:a, 5) + 1 from dual", [None], 6),
    ("select case when :a is null then 1 else 0 end from dual", [None], 1),
    ("select 1 from dual where :a is null", [None], 1),
    ("select count(*) from dual where :a = :b", [None, "x"], 0),
    ("select decode(:a, null, 'none', 'some') from dual", [None], "none"),
    ("select to_date(:a, 'YYYY-MM-DD') from dual", [None], None),
    ("select add_months(:a, 1) from dual", [None], None),
]


@pytest.mark.parametrize("sql,binds,expected", NULL_EXPRESSIONS, ids=[s for s, _, _ in NULL_EXPRESSIONS])
def test_null_bound_as_text_in_expressions(conn, sql, binds, expected):
    cur = conn.cursor()
    cur.execute(sql, binds)
    row = cur.fetchone()
    assert row == (expected if isinstance(expected, tuple) else (expected,))


# ---------------------------------------------------------------- text bound for other types

class Ora(int):
    """An ORA error code expected instead of a value."""


# column type, text bound, the value read back or the error
TEXT_CONVERSIONS = [
    ("number", "12.5", 12.5),
    ("number", " 7 ", 7),
    ("number", "-1e3", -1000),
    ("number", "", None),
    ("number(5,1)", "12.34", 12.3),
    ("number", "abc", Ora(1722)),
    ("number", "12,5", Ora(1722)),
    ("number", "NaN", Ora(1722)),
    ("number", "Infinity", Ora(1722)),
    ("number(3)", "1234", Ora(1438)),
    ("binary_double", "1.5", 1.5),
    ("binary_float", "-2.25", -2.25),
    ("binary_double", "x", Ora(1722)),
    ("date", "2024-01-02 03:04:05", datetime.datetime(2024, 1, 2, 3, 4, 5)),
    ("timestamp", "2024-01-02 03:04:05.5", datetime.datetime(2024, 1, 2, 3, 4, 5, 500000)),
    ("timestamp", "not a time", Ora(1861)),
    ("interval day to second", "+01 02:03:04.5", datetime.timedelta(days=1, seconds=7384, microseconds=500000)),
    ("raw(4)", "0A0B", b"\x0a\x0b"),
    ("raw(4)", "0G", Ora(1465)),
]


@pytest.mark.parametrize("coltype,text,expected", TEXT_CONVERSIONS,
                         ids=[f"{c}-{t!r}" for c, t, _ in TEXT_CONVERSIONS])
@pytest.mark.parametrize("how", ["insert", "update"])
def test_text_bound_for_another_type_converts(conn, table, coltype, text, expected, how):
    name = table(f"id number, c {coltype}")
    cur = conn.cursor()
    if how == "update":
        cur.execute(f"insert into {name} (id) values (1)")
    sql = f"insert into {name} values (1, :1)" if how == "insert" else f"update {name} set c = :1 where id = 1"
    if isinstance(expected, Ora):
        with pytest.raises(oracledb.DatabaseError) as e:
            cur.execute(sql, [text])
        assert e.value.args[0].code == expected
        cur.execute(f"select count(*) from {name} where c is not null")
        assert cur.fetchone() == (0,)  # nothing written; the session goes on
        return
    cur.execute(sql, [text])
    cur.execute(f"select c from {name}")
    assert cur.fetchone() == (expected,)


@pytest.mark.parametrize("text,count", [("12.5", 1), (" 12.50 ", 1), ("12", 0)])
def test_text_bound_compared_with_a_number_column(conn, table, text, count):
    name = table("n number")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (12.5)")
    cur.execute(f"select count(*) from {name} where n = :1", [text])
    assert cur.fetchone() == (count,)


def test_text_compared_with_a_number_column_that_is_no_number_fails(conn, table):
    name = table("n number")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1)")
    with pytest.raises(oracledb.DatabaseError) as e:
        cur.execute(f"select count(*) from {name} where n = :1", ["abc"])
    assert e.value.args[0].code == 1722


# ---------------------------------------------------------------- operators between binds

TS = oracledb.DB_TYPE_TIMESTAMP

# sql, binds, input sizes (None: python-oracledb's own), the row
OPERATOR_CASES = [
    ("select :a + :b from dual", {"a": 1, "b": 2}, None, (3,)),
    ("select :a + :b from dual", {"a": 1.5, "b": 2.25}, None, (3.75,)),
    ("select :a - :b, :a * :b, :a / :b from dual", {"a": 6, "b": 3}, None, (3, 18, 2)),
    ("select -:a, :a + 1 from dual", {"a": 4}, None, (-4, 5)),
    ("select :a + :b from dual", {"a": "1", "b": "2"}, None, (3,)),
    ("select :a * :b from dual", {"a": 2, "b": "3.5"}, None, (7,)),
    ("select :a || :b from dual", {"a": "x", "b": "y"}, None, ("xy",)),
    ("select :a || :b from dual", {"a": 1, "b": 2}, None, ("12",)),
    ("select :d + 1 from dual", {"d": datetime.datetime(2024, 1, 31, 6, 0)}, None,
     (datetime.datetime(2024, 2, 1, 6, 0),)),
    ("select :d - 1, :d + 0.5 from dual", {"d": datetime.datetime(2024, 3, 1)}, None,
     (datetime.datetime(2024, 2, 29), datetime.datetime(2024, 3, 1, 12, 0))),
    ("select :d + 1 from dual", {"d": datetime.datetime(2024, 12, 31, 23, 0)}, {"d": TS},
     (datetime.datetime(2025, 1, 1, 23, 0),)),
    ("select :d - 1 from dual", {"d": datetime.datetime(2024, 3, 1)}, {"d": TS}, (datetime.datetime(2024, 2, 29),)),
    ("select :e - :d from dual", {"e": datetime.datetime(2024, 3, 2), "d": datetime.datetime(2024, 3, 1, 12)}, None,
     (0.5,)),
    ("select count(*) from dual where :a < :b", {"a": 2, "b": 10}, None, (1,)),
    ("select count(*) from dual where :a < :b", {"a": "2", "b": "10"}, None, (0,)),  # texts compare as texts
]


@pytest.mark.parametrize("sql,binds,sizes,expected", OPERATOR_CASES,
                         ids=[f"{s}-{b!r}" for s, b, _, _ in OPERATOR_CASES])
def test_operators_between_binds_resolve_by_their_types(conn, sql, binds, sizes, expected):
    cur = conn.cursor()
    if sizes:
        cur.setinputsizes(**sizes)
    cur.execute(sql, binds)
    assert cur.fetchone() == expected


COLUMN_COMPARISONS = [
    ("select name from {t} where sal > :a order by name", [150], ["bob", "cy"]),
    ("select name from {t} where sal between :a and :b", [100, 200], ["al", "bob"]),
    ("select name from {t} where hired < :a", [datetime.datetime(2020, 1, 1)], ["al"]),
    ("select name from {t} where hired + :a > :b", [1, datetime.datetime(2021, 6, 1, 12)], ["cy"]),
    ("select name from {t} where name = :a || :b", ["b", "ob"], ["bob"]),
    ("select name from {t} where sal = :a + :b", [150, 50], ["bob"]),
]


@pytest.mark.parametrize("sql,binds,names", COLUMN_COMPARISONS, ids=[s for s, _, _ in COLUMN_COMPARISONS])
def test_binds_compared_with_columns(conn, table, sql, binds, names):
    name = table("name varchar2(10), sal number(8,2), hired date")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2, :3)", [
        ("al", 100, datetime.datetime(2019, 5, 1)),
        ("bob", 200, datetime.datetime(2020, 5, 1)),
        ("cy", 300, datetime.datetime(2021, 6, 1)),
    ])
    cur.execute(sql.format(t=name), binds)
    assert [r[0] for r in cur.fetchall()] == names


# ---------------------------------------------------------------- LOB columns of a query with binds

LOB_QUERIES = [
    ("select c, b from {t} where id = :1", [1], ("hello", b"\x01\x02")),
    ("select nvl(c, :1), b from {t} where id = 1", [None], ("hello", b"\x01\x02")),
    ("select c, nvl(b, :v) from {t} where id = :id", {"v": None, "id": 1}, ("hello", b"\x01\x02")),
]


@pytest.mark.parametrize("sql,binds,expected", LOB_QUERIES, ids=[s for s, _, _ in LOB_QUERIES])
def test_lob_columns_of_a_query_with_binds(conn, table, sql, binds, expected):
    # the client defines the LOB columns in a second call that brings no binds
    name = table("id number, c clob, b blob")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1, 'hello', hextoraw('0102'))")
    cur.execute(sql.format(t=name), binds)
    c, b = cur.fetchone()
    assert (c.read(), b.read()) == expected


# ---------------------------------------------------------------- describe before the binds

# a parse describes the select list of a text whose binds are not bound yet:
# as Oracle, such binds are taken as texts (a text in arithmetic is a number)
PARSE_CASES = [
    ("select :a + :b from dual", [oracledb.DB_TYPE_NUMBER]),
    ("select :a + 1, -:a, :a * :b from dual", [oracledb.DB_TYPE_NUMBER] * 3),
    ("select :a || :b, :a from dual", [oracledb.DB_TYPE_VARCHAR] * 2),
    ("select 1 from dual where :a is null", [oracledb.DB_TYPE_NUMBER]),
    ("select dummy from dual where dummy = :x", [oracledb.DB_TYPE_VARCHAR]),
]


@pytest.mark.parametrize("sql,types", PARSE_CASES, ids=[s for s, _ in PARSE_CASES])
def test_parse_describes_before_the_binds(conn, sql, types):
    cur = conn.cursor()
    cur.parse(sql)
    assert [d[1] for d in cur.description] == types


@pytest.mark.parametrize("order", ["parse first", "execute first"])
def test_parse_and_execute_on_one_cursor(conn, order):
    cur = conn.cursor()
    sql = "select :a + :b from dual"
    if order == "execute first":
        cur.execute(sql, a=1, b=2)
        assert cur.fetchall() == [(3,)]
    cur.parse(sql)
    assert [d[1] for d in cur.description] == [oracledb.DB_TYPE_NUMBER]
    cur.execute(None, a=3, b=4)
    assert cur.fetchall() == [(7,)]


# ---------------------------------------------------------------- text read as RAW

# a text literal stored into, or compared with, a RAW or BLOB column is hex
# digits (an odd count gets a leading 0); a text that is none is ORA-01465
RAW_TEXT_CASES = [
    # statement, then the query whose rows it must leave (or the error)
    ("insert into {t} (id, r) values (2, '41AB')", "select r from {t} where id = 2", [(b"\x41\xab",)]),
    ("insert into {t} values (2, 'abc', '00FF', '41AB')", "select r, b, v from {t} where id = 2",
     [(b"\x0a\xbc", b"\x00\xff", "41AB")]),
    ("insert into {t} (v, r, id) values ('zz', q'[7f]', 2)", "select r, v from {t} where id = 2", [(b"\x7f", "zz")]),
    ("update {t} set r = 'FF00', v = '12' where id = 1", "select r, v from {t}", [(b"\xff\x00", "12")]),
    ("update {t} set b = '0102' where r = '0A0B'", "select b from {t}", [(b"\x01\x02",)]),
    ("delete from {t} where 'a0b' = r", "select count(*) from {t}", [(0,)]),
    ("delete {t} where r = '0a0b' and v = '41'", "select count(*) from {t}", [(0,)]),
    (None, "select id from {t} where r = '0a0b' and v = '41'", [(1,)]),
    (None, "select id from {t} where r in ('00', '0A0B')", [(1,)]),
    (None, "select id from {t} where r not in ('0A0B')", []),
    (None, "select id from {t} where r <> '0A0B'", []),
    # the same in SQL of a PL/SQL block
    ("begin insert into {t} (id, r) values (2, '41AB'); end;", "select r from {t} where id = 2", [(b"\x41\xab",)]),
    ("begin update {t} set r = 'ff' where r = '0a0b'; end;", "select r from {t}", [(b"\xff",)]),
    ("begin insert into {t} (id, r) values (2, 'XYZ'); end;", None, "ORA-01465"),
    ("insert into {t} (id, r) values (2, 'XYZ')", None, "ORA-01465"),
    ("insert into {t} values (2, '41', 'no hex', 'v')", None, "ORA-01465"),
    ("update {t} set r = '0G'", None, "ORA-01465"),
    (None, "select id from {t} where r = 'hello'", "ORA-01465"),
]


@pytest.mark.parametrize("stmt,query,want", RAW_TEXT_CASES, ids=[s or q for s, q, _ in RAW_TEXT_CASES])
def test_text_literal_read_as_raw(conn, table, stmt, query, want):
    name = table("id number, r raw(16), b blob, v varchar2(20)")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1, hextoraw('0A0B'), null, '41')")
    try:
        if stmt:
            cur.execute(stmt.format(t=name))
        cur.execute(query.format(t=name))
        got = [tuple(v.read() if isinstance(v, oracledb.LOB) else v for v in row) for row in cur.fetchall()]
    except oracledb.DatabaseError as e:
        got = e.args[0].full_code
    assert got == want
    # a failed statement left the table as it was
    if isinstance(want, str):
        cur.execute(f"select id, r, v from {name}")
        assert cur.fetchall() == [(1, b"\x0a\x0b", "41")]


def test_bytes_bound_to_raw_stay_bytes(conn, table):
    name = table("id number, r raw(16)")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (:1, :2)", [1, b"41AB"])
    # a text bound is read as hex digits
    conn.cursor().execute(f"insert into {name} values (:1, :2)", [2, "41AB"])
    cur.execute(f"select id, r from {name} order by id")
    assert cur.fetchall() == [(1, b"41AB"), (2, b"\x41\xab")]
    # compared with a RAW column: bytes as they are, a text as hex digits
    for value, want in [(b"41AB", [(1,)]), ("41ab", [(2,)]), (None, [])]:
        cur = conn.cursor()  # (a cursor keeps the type of what it bound first)
        cur.execute(f"select id from {name} where r = :1", [value])
        assert cur.fetchall() == want, value
    cur.execute(f"select id from {name} where :1 = r or r in (:2, :3) order by id", ["41AB", b"41AB", None])
    assert cur.fetchall() == [(1,), (2,)]
    cur.execute(f"update {name} set r = :1 where r = :2", [b"\x01", "41ab"])
    assert cur.rowcount == 1
    with pytest.raises(oracledb.DatabaseError, match="ORA-01465"):
        conn.cursor().execute(f"select id from {name} where r = :1", ["not hex"])


# RETURNING into a RAW variable: a RAW is returned as it is, a text as hex
# digits; a text that is none fails the whole statement (no row stays)
@pytest.mark.parametrize("column,value,want", [
    ("r", "hextoraw('0A0B')", b"\x0a\x0b"),
    ("v", "'41ab'", b"\x41\xab"),
    ("v", "'Value for first row'", "ORA-01465"),
])
def test_returning_into_a_raw_variable(conn, table, column, value, want):
    name = table("id number, r raw(16), v varchar2(20)")
    cur = conn.cursor()
    out = cur.var(oracledb.DB_TYPE_RAW)
    try:
        cur.execute(f"insert into {name} (id, {column}) values (1, {value}) returning {column} into :1", [out])
        got = out.getvalue()[0]
    except oracledb.DatabaseError as e:
        got = e.args[0].full_code
    assert got == want
    cur.execute(f"select count(*) from {name}")
    assert cur.fetchone() == ((0,) if isinstance(want, str) else (1,))


# a text literal passed where UTL_RAW takes a RAW, in SQL and in PL/SQL
RAW_ARGUMENT_CASES = [
    ("utl_raw.length('4142')", 2),
    ("utl_raw.length('abc')", 2),
    ("utl_raw.concat('41', '4243')", b"ABC"),
    ("utl_raw.substr('414243', 2, 1)", b"B"),
    ("utl_raw.cast_to_varchar2('4142')", "AB"),
    ("utl_raw.bit_xor('0F', 'FF')", b"\xf0"),
    ("utl_raw.length('xyz')", "ORA-01465"),
]


@pytest.mark.parametrize("expr,want", RAW_ARGUMENT_CASES, ids=[e for e, _ in RAW_ARGUMENT_CASES])
@pytest.mark.parametrize("where", ["sql", "plsql"])
def test_text_literal_as_a_raw_argument(conn, expr, want, where):
    cur = conn.cursor()
    out = cur.var(type(want) if not isinstance(want, str) or not want.startswith("ORA-") else str)
    try:
        if where == "sql":
            cur.execute(f"select {expr} from dual")
            got = cur.fetchone()[0]
        else:
            cur.execute(f"begin :1 := {expr}; end;", [out])
            got = out.getvalue()
    except oracledb.DatabaseError as e:
        got = e.args[0].full_code
    assert got == want


@pytest.mark.parametrize("block,want", [
    ("declare r raw(10); begin r := '41AB'; :1 := rawtohex(r); end;", "41AB"),
    ("declare r raw(10) := 'abc'; begin :1 := rawtohex(r); end;", "0ABC"),
    ("declare r raw(10); v varchar2(10) := '41'; begin r := v; :1 := rawtohex(r); end;", "41"),
    ("declare r raw(10); begin r := 'no hex'; :1 := rawtohex(r); end;", "ORA-01465"),
])
def test_text_literal_assigned_to_a_raw_variable(conn, block, want):
    cur = conn.cursor()
    out = cur.var(str)
    try:
        cur.execute(block, [out])
        got = out.getvalue()
    except oracledb.DatabaseError as e:
        got = e.args[0].full_code
    assert got == want


# ---------------------------------------------------------------- many binds

# Oracle takes up to 65,535 binds in a statement and refuses more with
# ORA-01745; an IN list holds up to 1,000 expressions, so the binds go in
# lists of 1,000 joined by OR.

def in_lists(n, first=1):
    """l IN (:first, ...) OR l IN (...): n binds in lists of 1,000."""
    return " or ".join("l in (" + ",".join(f":{k}" for k in range(s, min(first + n, s + 1000))) + ")"
                       for s in range(first, first + n, 1000))


LEVELS = "select count(*), sum(l) from (select level l from dual connect by level <= 20000) where "


@pytest.mark.parametrize("n", [16000, 65535])
def test_many_binds_in_where_lists(conn, n):
    # the even numbers 2, 4, ...: those up to 20,000 match
    values = [2 * (k + 1) for k in range(n)]
    cur = conn.cursor()
    cur.execute(LEVELS + in_lists(n), values)
    assert cur.fetchone() == (10000, 10000 * 10001)


def test_many_binds_inside_a_transaction(conn, table):
    # the query runs within the work not yet committed, which stays
    name = table("n number")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (4)")
    cur.execute(f"select count(*), sum(l) from (select level l from dual connect by level <= 20000 "
                f"union all select n from {name}) where " + in_lists(16000), [2 * (k + 1) for k in range(16000)])
    assert cur.fetchone() == (10001, 10000 * 10001 + 4)
    cur.execute(f"select n from {name}")
    assert cur.fetchall() == [(4,)]
    conn.rollback()
    cur.execute(f"select count(*) from {name}")
    assert cur.fetchone() == (0,)


def session_goes_on(conn):
    cur = conn.cursor()
    cur.execute("select :1 || 'b' from dual", ["a"])
    assert cur.fetchone() == ("ab",)


@pytest.mark.parametrize("n", [65536, 70000])
def test_too_many_binds_are_refused_and_the_session_goes_on(conn, n):
    cur = conn.cursor()
    with pytest.raises(oracledb.DatabaseError, match="ORA-01745"):
        cur.execute(LEVELS + in_lists(n), list(range(n)))
    session_goes_on(conn)
    # refused at parse too
    with pytest.raises(oracledb.DatabaseError, match="ORA-01745"):
        cur.parse(LEVELS + in_lists(n))
    session_goes_on(conn)


def test_too_many_binds_of_every_form_are_read_past(conn, table):
    # values of the forms that travel apart: a text longer than a string
    # (sent behind the others), bytes as long, a LOB locator, NULLs
    name = table("id number, c clob, l long")
    cur = conn.cursor()
    lob = conn.createlob(oracledb.DB_TYPE_CLOB, "lob value")
    n = 70000
    values = ["x" * 40000, lob, b"\x01" * 40000, None] + list(range(n - 4))
    sql = f"insert into {name} (id, c, l) select 1, :2, :1 from dual where :3 is not null and :4 is null and (" + \
          in_lists(n - 4, first=5).replace("l in", "1 in") + ")"
    with pytest.raises(oracledb.DatabaseError, match="ORA-01745"):
        cur.execute(sql, values)
    session_goes_on(conn)
    # in rows of an executemany
    with pytest.raises(oracledb.DatabaseError, match="ORA-01745"):
        cur.executemany(sql, [values, ["y" * 40000, lob, b"\x02" * 40000, 1] + list(range(n - 4))])
    session_goes_on(conn)
    cur.execute(f"select count(*) from {name}")
    assert cur.fetchone() == (0,)


def test_select_list_longer_than_the_server_runs(conn):
    cur = conn.cursor()
    cur.execute("select " + ", ".join(f"{k} c{k}" for k in range(1000)) + " from dual")
    assert cur.fetchone() == tuple(range(1000))
    with pytest.raises(oracledb.DatabaseError, match="ORA-01792"):
        cur.execute("select " + ", ".join(f"{k} c{k}" for k in range(2000)) + " from dual")
    session_goes_on(conn)
