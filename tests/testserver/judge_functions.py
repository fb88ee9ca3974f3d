"""python-oracledb (thin) judges the SQL functions and values of the test
server: exact NUMBER powers and products, GREATEST and LEAST with NULLs,
TO_DATE of a number, TO_DSINTERVAL and TO_YMINTERVAL, negative intervals
in literals and binds, pseudo-column names as aliases, and the errors of
lists of the wrong length and of a block cut short. Each gives what Oracle
gives."""
import datetime
import decimal

import oracledb
import pytest

D = decimal.Decimal


def decimals(cursor, metadata):
    if metadata.type_code is oracledb.DB_TYPE_NUMBER:
        return cursor.var(decimal.Decimal, arraysize=cursor.arraysize)


# ---------------------------------------------------------------- NUMBER

@pytest.mark.parametrize("expr,value", [
    ("power(143, 9)", D("25004854810776297743")),
    ("143 * 143 * 143 * 143 * 143 * 143 * 143 * 143 * 143", D("25004854810776297743")),
    ("143 ** 9", D("25004854810776297743")),
    ("power(10, 37) + 1", D("10000000000000000000000000000000000001")),
    ("power(2, -2)", D("0.25")),
    ("power(4, 0.5)", D("2")),
])
def test_number_powers_and_products_are_exact(conn, expr, value):
    cur = conn.cursor()
    cur.outputtypehandler = decimals
    cur.execute(f"select {expr} from dual")
    assert cur.description[0][1] is oracledb.DB_TYPE_NUMBER
    assert cur.fetchone()[0] == value


def test_power_in_plsql_is_exact(conn):
    cur = conn.cursor()
    cur.outputtypehandler = decimals
    out = cur.var(decimal.Decimal)
    cur.execute("begin for i in 1..9 loop :v := power(143, i); end loop; end;", v=out)
    assert out.getvalue() == D("25004854810776297743")


# ---------------------------------------------------------------- GREATEST, LEAST

@pytest.mark.parametrize("expr,value", [
    ("greatest(null, 1)", None),
    ("greatest(1, null, 3)", None),
    ("least(2, null)", None),
    ("greatest(1, 3, 2)", 3),
    ("least(3, 1, 2)", 1),
    ("greatest('b', 'a')", "b"),
])
def test_greatest_and_least_are_null_when_an_argument_is(conn, expr, value):
    assert conn.cursor().execute(f"select {expr} from dual").fetchone()[0] == value


# ---------------------------------------------------------------- conversions

def test_to_date_of_a_number_reads_its_digits(conn):
    cur = conn.cursor()
    cur.execute("select to_date(20021209, 'YYYYMMDD'), to_date(20021209 + 1, 'YYYYMMDD') from dual")
    assert cur.fetchone() == (datetime.datetime(2002, 12, 9), datetime.datetime(2002, 12, 10))


@pytest.mark.parametrize("word", ["current_date", "sysdate", "user", "rownum"])
def test_a_pseudo_column_word_is_an_alias_after_as(conn, word):
    cur = conn.cursor()
    cur.execute(f"select 7 as {word} from dual")
    assert cur.description[0][0] == word.upper()
    assert cur.fetchone() == (7,)


@pytest.mark.parametrize("text,value", [
    ("8 09:24:18.123789", datetime.timedelta(days=8, hours=9, minutes=24, seconds=18, microseconds=123789)),
    ("-1 02:00:00", -datetime.timedelta(days=1, hours=2)),
    ("+0 00:00:01", datetime.timedelta(seconds=1)),
    ("PT5H", datetime.timedelta(hours=5)),
    ("P2DT1M", datetime.timedelta(days=2, minutes=1)),
])
def test_to_dsinterval(conn, text, value):
    cur = conn.cursor()
    cur.execute("select to_dsinterval(:1) from dual", [text])
    assert cur.description[0][1] is oracledb.DB_TYPE_INTERVAL_DS
    assert cur.fetchone()[0] == value


@pytest.mark.parametrize("text,value", [
    ("3-8", oracledb.IntervalYM(3, 8)),
    ("-25-7", oracledb.IntervalYM(-25, -7)),
    ("P1Y2M", oracledb.IntervalYM(1, 2)),
])
def test_to_yminterval(conn, text, value):
    cur = conn.cursor()
    cur.execute("select to_yminterval(:1) from dual", [text])
    assert cur.description[0][1] is oracledb.DB_TYPE_INTERVAL_YM
    assert cur.fetchone()[0] == value


@pytest.mark.parametrize("sql,code", [
    ("select to_dsinterval('x') from dual", 1867),
    ("select to_dsinterval('1 25:00:00') from dual", 1850),
    ("select to_yminterval('1') from dual", 1867),
    ("select to_yminterval('1-12') from dual", 1843),
])
def test_bad_interval_texts(conn, sql, code):
    with pytest.raises(oracledb.DatabaseError) as e:
        conn.cursor().execute(sql).fetchall()
    assert e.value.args[0].code == code


def test_interval_functions_fill_a_table_in_plsql(conn, table):
    name = table("id number, ds interval day to second, ym interval year to month")
    cur = conn.cursor()
    cur.execute(f"""
        begin
            for i in 1..3 loop
                insert into {name} values (i, to_dsinterval(to_char(i) || ' 00:00:' || to_char(i * 2)),
                                           to_yminterval(to_char(i - 2) || '-' || to_char(i)));
            end loop;
        end;""")
    cur.execute(f"select ds, ym from {name} order by id")
    assert cur.fetchall() == [
        (datetime.timedelta(days=1, seconds=2), oracledb.IntervalYM(-1, -1)),
        (datetime.timedelta(days=2, seconds=4), oracledb.IntervalYM(0, 2)),
        (datetime.timedelta(days=3, seconds=6), oracledb.IntervalYM(1, 3)),
    ]


# ---------------------------------------------------------------- negative intervals

@pytest.mark.parametrize("literal,dbtype,value", [
    ("interval '-0 02:00:00' day to second", oracledb.DB_TYPE_INTERVAL_DS, datetime.timedelta(hours=-2)),
    ("interval '-1 02:00:00' day to second", oracledb.DB_TYPE_INTERVAL_DS, -datetime.timedelta(days=1, hours=2)),
    ("interval '-1' day", oracledb.DB_TYPE_INTERVAL_DS, datetime.timedelta(days=-1)),
    ("interval '-1-6' year to month", oracledb.DB_TYPE_INTERVAL_YM, oracledb.IntervalYM(-1, -6)),
    ("interval '-7' month", oracledb.DB_TYPE_INTERVAL_YM, oracledb.IntervalYM(0, -7)),
    ("interval '1-6' year to month", oracledb.DB_TYPE_INTERVAL_YM, oracledb.IntervalYM(1, 6)),
])
def test_negative_interval_literals(conn, literal, dbtype, value):
    cur = conn.cursor()
    cur.execute(f"select {literal} from dual")
    assert cur.description[0][1] is dbtype
    assert cur.fetchone()[0] == value


def test_date_minus_a_negative_interval_is_later(conn):
    cur = conn.cursor()
    cur.execute("select date '2000-01-01' - interval '-1' day from dual")
    assert cur.fetchone()[0] == datetime.datetime(2000, 1, 2)


@pytest.mark.parametrize("value", [
    datetime.timedelta(days=-1, seconds=86314, microseconds=431152),  # sent as -1 day and +23:58:34
    datetime.timedelta(seconds=-3600),
    datetime.timedelta(days=-3, hours=2),
    datetime.timedelta(days=2, hours=3, microseconds=5),
])
def test_interval_ds_binds_come_back_unchanged(conn, value):
    cur = conn.cursor()
    cur.execute("select :1 from dual", [value])
    assert cur.description[0][1] is oracledb.DB_TYPE_INTERVAL_DS
    assert cur.fetchone()[0] == value


@pytest.mark.parametrize("value", [oracledb.IntervalYM(-12, -5), oracledb.IntervalYM(1, 6), oracledb.IntervalYM(0, 0)])
def test_interval_ym_binds_come_back_as_year_to_month(conn, value):
    cur = conn.cursor()
    cur.execute("select :1 from dual", [value])
    assert cur.description[0][1] is oracledb.DB_TYPE_INTERVAL_YM
    assert cur.fetchone()[0] == value


# ---------------------------------------------------------------- errors

@pytest.mark.parametrize("sql,code", [
    ("insert into {t} (a) values (1, 2)", 913),
    ("insert into {t} (a, b) values (1)", 947),
    ("select 1 from dual where 1 = (select 1, 2 from dual)", 913),
    ("insert into {t} (a) select 1, 2 from dual", 913),
])
def test_lists_of_the_wrong_length(conn, table, sql, code):
    name = table("a number, b number")
    with pytest.raises(oracledb.DatabaseError) as e:
        conn.cursor().execute(sql.format(t=name))
    assert e.value.args[0].code == code


@pytest.mark.parametrize("sql", ["DECLARE v", "declare v constant", "declare cursor", "declare type t is"])
def test_a_block_cut_short_is_a_syntax_error(conn, sql):
    with pytest.raises(oracledb.DatabaseError) as e:
        conn.cursor().execute(sql)
    err = e.value.args[0]
    assert err.code == 6550 and "PLS-00103" in err.message and "end-of-file" in err.message


# ---------------------------------------------------------------- describe

@pytest.mark.parametrize("item,dbtype,size,value", [
    ("'X'", oracledb.DB_TYPE_CHAR, 1, "X"),
    ("'ab  ' as padded", oracledb.DB_TYPE_CHAR, 4, "ab  "),
    ("cast('Y' as nvarchar2(1))", oracledb.DB_TYPE_NVARCHAR, 1, "Y"),
    ("cast('ab' as nchar(3)) n", oracledb.DB_TYPE_NCHAR, 3, "ab "),
    ("cast('Z' as varchar2(2))", oracledb.DB_TYPE_VARCHAR, 2, "Z"),
])
def test_literals_and_national_casts_describe_as_oracle_does(conn, item, dbtype, size, value):
    cur = conn.cursor()
    cur.execute(f"select {item} from dual")
    assert cur.description[0][1:3] == (dbtype, size)
    assert cur.fetchone() == (value,)


def test_literals_of_a_union_take_the_longest_value(conn):
    cur = conn.cursor()
    cur.execute("select 'X' from dual union all select 'YYY' from dual")
    assert cur.description[0][1] is oracledb.DB_TYPE_VARCHAR
    assert cur.fetchall() == [("X",), ("YYY",)]


def test_a_blob_bind_selected_back_is_a_blob(conn):
    cur = conn.cursor()
    cur.execute("select :1 from dual", [conn.createlob(oracledb.DB_TYPE_BLOB, b"Some binary data")])
    assert cur.description[0][1] is oracledb.DB_TYPE_BLOB
    assert cur.fetchone()[0].read() == b"Some binary data"


# ---------------------------------------------------------------- IS JSON

def test_is_json_check_constraints(conn, table):
    name = table("""id number, v varchar2(100), c clob, b blob,
                    constraint {t}_ck_1 check (v is json format json),
                    constraint {t}_ck_2 check (c is json),
                    constraint {t}_ck_3 check (b is json strict)""".replace("{t}", "ckj"))
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1, :1, :2, :3)", ['{"a": 1}', "[1, 2]", b'{"b": [true]}'])
    cur.execute(f"insert into {name} (id) values (2)")  # NULL is no violation
    for values in (["nope", "[]", b"[]"], ["{}", "{", b"[]"], ["{}", "[]", b"[1"]):
        with pytest.raises(oracledb.DatabaseError) as e:
            cur.execute(f"insert into {name} values (3, :1, :2, :3)", values)
        assert e.value.args[0].code == 2290
    assert cur.execute(f"select count(*) from {name}").fetchone() == (2,)


@pytest.mark.parametrize("cond,value", [
    ("'{\"a\": 1}' is json", 1),
    ("'x' is json", 0),
    ("'x' is not json", 1),
    ("'[]' is not json strict with unique keys", 0),
])
def test_is_json_conditions(conn, cond, value):
    cur = conn.cursor()
    assert cur.execute(f"select case when {cond} then 1 else 0 end from dual").fetchone() == (value,)


# ---------------------------------------------------------------- NUL in text

def test_nul_characters_in_text_come_back_whole(conn, table):
    name = table("id number, v varchar2(10), n nvarchar2(10), c char(4)")
    cur = conn.cursor()
    values = ["a\0b", "\0", "x\0\0y", "plain"]
    cur.executemany(f"insert into {name} values (:1, :2, :3, :4)", [(i, s, s, s[:4]) for i, s in enumerate(values)])
    cur.execute(f"select v, n, c, length(v), lengthb(v) from {name} order by id")
    assert cur.fetchall() == [(s, s, s[:4].ljust(4), len(s), len(s)) for s in values]
    # a NUL counts as one byte against the column's length
    cur.execute(f"insert into {name} (id, v) values (9, :1)", ["\0" * 10])
    with pytest.raises(oracledb.DatabaseError) as e:
        cur.execute(f"insert into {name} (id, v) values (9, :1)", ["\0" * 11])
    assert e.value.args[0].code == 12899
    assert cur.execute(f"select count(*) from {name} where v = :1", ["a\0b"]).fetchone() == (1,)


def test_nul_characters_from_chr_binds_and_plsql(conn):
    cur = conn.cursor()
    cur.execute("select 'a' || chr(0) || 'b', length(chr(0)), :1 from dual", ["q\0r"])
    assert cur.fetchone() == ("a\0b", 1, "q\0r")
    out = cur.var(str)
    cur.execute("begin :o := :i || 'z'; end;", o=out, i="k\0l")
    assert out.getvalue() == "k\0lz"


def test_nul_stand_in_never_changes_other_text(conn):
    cur = conn.cursor()
    # noncharacters travel unchanged beside a NUL
    cur.execute("select :1, :2 from dual", ["a\uffff\0b", "\ufffe\U0010ffff"])
    assert cur.fetchone() == ("a\uffff\0b", "\ufffe\U0010ffff")
    # the one code point that stands in for NUL is refused, not read back as NUL
    with pytest.raises(oracledb.DatabaseError) as e:
        cur.execute("select :1 from dual", ["x\U0010fffdy"])
    assert e.value.args[0].code == 1460


@pytest.mark.parametrize("fmt,text", [
    ("FF1", "1"), ("FF3", "123"), ("FF6", "123456"), ("FF7", "1234560"), ("FF9", "123456000"),
    ("HH24:MI:SS.FF9", "01:02:03.123456000"), ("ff8", "12345600"),
])
def test_to_char_ff_prints_that_many_digits(conn, fmt, text):
    cur = conn.cursor()
    cur.execute("select to_char(timestamp '2000-01-01 01:02:03.123456', :1) from dual", [fmt])
    assert cur.fetchone() == (text,)


def replacing(cursor, metadata):
    if metadata.type_code is oracledb.DB_TYPE_VARCHAR:
        return cursor.var(metadata.type_code, arraysize=cursor.arraysize, encoding_errors="replace")


@pytest.mark.parametrize("expr,value", [
    # a text given for the RAW is read as hex; bytes that are no UTF-8 come
    # as they are (the client replaces them), not as their hex digits
    ("utl_raw.cast_to_varchar2('41ab42cd43ef')", "A\ufffdB\ufffdC\ufffd"),
    ("utl_raw.cast_to_varchar2(hextoraw('414243')) || 'x'", "ABCx"),
    ("upper(utl_raw.cast_to_varchar2('616263'))", "ABC"),
    ("utl_raw.cast_to_varchar2(utl_raw.cast_to_raw('h\u00e9llo'))", "h\u00e9llo"),
])
def test_cast_to_varchar2_gives_the_bytes_as_text(conn, expr, value):
    cur = conn.cursor()
    cur.outputtypehandler = replacing
    cur.execute(f"select {expr} from dual")
    assert cur.fetchone() == (value,)
    assert cur.description[0][1] is oracledb.DB_TYPE_VARCHAR


def test_cast_to_varchar2_stored_and_assigned_as_text(conn, table):
    name = table("s varchar2(20), c char(5)")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (utl_raw.cast_to_varchar2('616263'), utl_raw.cast_to_varchar2('6162'))")
    cur.execute(f"select s, c from {name}")
    assert cur.fetchone() == ("abc", "ab   ")
    out = cur.var(str)
    cur.execute("begin :o := utl_raw.cast_to_varchar2('414243'); end;", o=out)
    assert out.getvalue() == "ABC"
