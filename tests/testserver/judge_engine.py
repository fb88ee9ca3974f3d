"""python-oracledb (thin) judges the answers that come from the SQL engine:
savepoints, row locks and FOR UPDATE between sessions, writers that do not
wait for each other, DDL beside open cursors, exact NUMBER arithmetic, the
types of expressions, DATE and TIMESTAMP arithmetic and rounding, and texts
that are no numbers. Each gives what Oracle gives."""
import datetime
import decimal
import threading
import time

import oracledb
import pytest

from conftest import connect_to

D = decimal.Decimal


@pytest.fixture
def table(conn):
    cur = conn.cursor()
    cur.execute("create table t_eng (id number primary key, v varchar2(20))")
    yield cur
    conn.rollback()
    cur.execute("drop table t_eng")


# ---------------------------------------------------------------- savepoints

def test_rollback_to_savepoint_keeps_the_work_before_it(conn, table):
    table.execute("insert into t_eng values (1, 'before')")
    table.execute("savepoint sp1")
    table.execute("insert into t_eng values (2, 'after')")
    table.execute("rollback to savepoint sp1")
    assert table.execute("select id from t_eng order by id").fetchall() == [(1,)]
    table.execute("insert into t_eng values (3, 'again')")
    table.execute("rollback to sp1")  # SAVEPOINT is optional
    conn.commit()
    assert table.execute("select id from t_eng order by id").fetchall() == [(1,)]


def test_savepoint_never_set_gives_1086(conn, table):
    table.execute("insert into t_eng values (1, 'x')")
    with pytest.raises(oracledb.DatabaseError) as exc:
        table.execute("rollback to savepoint nowhere")
    assert exc.value.args[0].code == 1086
    # the transaction goes on
    assert table.execute("select count(*) from t_eng").fetchone() == (1,)


def test_nested_savepoints(conn, table):
    table.execute("insert into t_eng values (1, 'a')")
    table.execute("savepoint a")
    table.execute("insert into t_eng values (2, 'b')")
    table.execute("savepoint b")
    table.execute("insert into t_eng values (3, 'c')")
    table.execute("rollback to savepoint b")
    assert [r[0] for r in table.execute("select id from t_eng order by id")] == [1, 2]
    table.execute("rollback to savepoint a")
    assert [r[0] for r in table.execute("select id from t_eng order by id")] == [1]


# ---------------------------------------------------------------- locks between sessions

def test_for_update_nowait_between_two_sessions(port, conn, table):
    table.execute("insert into t_eng values (1, 'x')")
    table.execute("insert into t_eng values (2, 'y')")
    conn.commit()
    table.execute("select v from t_eng where id = 1 for update")
    assert table.fetchall() == [("x",)]
    with connect_to(port) as other:
        ocur = other.cursor()
        with pytest.raises(oracledb.DatabaseError) as exc:
            ocur.execute("select v from t_eng where id = 1 for update nowait")
        assert exc.value.args[0].code == 54
        # another row is free
        ocur.execute("select v from t_eng where id = 2 for update nowait")
        assert ocur.fetchall() == [("y",)]
        with pytest.raises(oracledb.DatabaseError) as exc:
            ocur.execute("select v from t_eng where id = 1 for update wait 1")
        assert exc.value.args[0].code == 30006
        other.rollback()
    conn.commit()
    # the lock is gone with the commit
    with connect_to(port) as other:
        ocur = other.cursor()
        ocur.execute("select v from t_eng where id = 1 for update nowait")
        assert ocur.fetchall() == [("x",)]
        other.rollback()


def test_two_sessions_insert_at_once_without_waiting(port, conn, table):
    conn.commit()
    table.execute("insert into t_eng values (1, 'first')")  # uncommitted
    with connect_to(port) as other:
        ocur = other.cursor()
        started = time.monotonic()
        ocur.execute("insert into t_eng values (2, 'second')")
        assert time.monotonic() - started < 2
        other.commit()
    conn.commit()
    assert table.execute("select id from t_eng order by id").fetchall() == [(1,), (2,)]


def test_a_writer_waits_for_the_row_it_changes(port, conn, table):
    table.execute("insert into t_eng values (1, 'x')")
    conn.commit()
    table.execute("update t_eng set v = 'mine' where id = 1")
    done = []

    def other_update():
        with connect_to(port) as other:
            other.cursor().execute("update t_eng set v = 'theirs' where id = 1")
            other.commit()
            done.append(True)

    t = threading.Thread(target=other_update)
    t.start()
    time.sleep(0.5)
    assert not done  # blocked on the row lock
    conn.commit()
    t.join(10)
    assert done
    assert table.execute("select v from t_eng").fetchone() == ("theirs",)


# ---------------------------------------------------------------- DDL beside open cursors

def test_drop_and_truncate_beside_open_cursors_of_the_session(conn):
    cur = conn.cursor()
    cur.execute("create table t_open (n number)")
    cur.executemany("insert into t_open values (:1)", [(i,) for i in range(50)])
    conn.commit()
    reader = conn.cursor()
    reader.arraysize = 5
    reader.prefetchrows = 5
    reader.execute("select n from t_open order by n")
    first = reader.fetchmany(5)
    # a cursor the client closed but keeps open in its statement cache
    cached = conn.cursor()
    cached.prefetchrows = 2
    cached.execute("select n from t_open")
    cached.fetchone()
    cached.close()
    cur.execute("truncate table t_open")
    assert cur.execute("select count(*) from t_open").fetchone() == (0,)
    cur.execute("drop table t_open")
    # the open cursor keeps its rows
    rest = reader.fetchall()
    assert [r[0] for r in first + rest] == list(range(50))


# ---------------------------------------------------------------- numbers

def test_number_arithmetic_is_exact(conn, table):
    cur = conn.cursor()
    cur.execute("create table t_num (v number)")
    try:
        cur.execute("insert into t_num values (0.3)")
        assert cur.execute("select count(*) from t_num where v = 0.1 + 0.2").fetchone() == (1,)
        cur.outputtypehandler = lambda c, m: c.var(decimal.Decimal, arraysize=c.arraysize)
        assert cur.execute("select 0.1 + 0.2, 1 / 4, 100000 * 100000 from dual").fetchone() == \
            (D("0.3"), D("0.25"), D("10000000000"))
    finally:
        cur.execute("drop table t_num")


@pytest.mark.parametrize("sql", ["select 'abc' + 1 from dual", "select to_number('1x') from dual",
                                 "select 1 from dual where 'x' > 5"])
def test_a_text_that_is_no_number_gives_1722(conn, sql):
    with pytest.raises(oracledb.DatabaseError) as exc:
        conn.cursor().execute(sql).fetchall()
    assert exc.value.args[0].code == 1722


def test_a_text_that_is_a_number_converts(conn):
    assert conn.cursor().execute("select '41' + 1, 2 * '3' from dual").fetchone() == (42, 6)


# ---------------------------------------------------------------- types of expressions

# {expression, type described, value}: from the expression, also without rows
EXPRESSION_TYPES = [
    ("to_char(d, 'YYYY-MM-DD HH24:MI:SS')", oracledb.DB_TYPE_VARCHAR, "2000-02-29 12:00:00"),
    ("d + 1", oracledb.DB_TYPE_DATE, datetime.datetime(2000, 3, 1, 12, 0)),
    ("d - 1/24", oracledb.DB_TYPE_DATE, datetime.datetime(2000, 2, 29, 11, 0)),
    ("d - date '2000-01-01'", oracledb.DB_TYPE_NUMBER, 59.5),
    ("cast(d as timestamp(3))", oracledb.DB_TYPE_TIMESTAMP, datetime.datetime(2000, 2, 29, 12, 0)),
    ("cast('2001-02-03 04:05:06' as date)", oracledb.DB_TYPE_DATE, datetime.datetime(2001, 2, 3, 4, 5, 6)),
    ("cast('2001-02-03 04:05:06.789' as timestamp(2))", oracledb.DB_TYPE_TIMESTAMP,
     datetime.datetime(2001, 2, 3, 4, 5, 6, 790000)),
    ("n * 2", oracledb.DB_TYPE_NUMBER, 5),
    ("upper(s)", oracledb.DB_TYPE_VARCHAR, "ABC"),
    # the last day of a month gives the last day of the other month
    ("add_months(d, 1)", oracledb.DB_TYPE_DATE, datetime.datetime(2000, 3, 31, 12, 0)),
    ("trunc(d)", oracledb.DB_TYPE_DATE, datetime.datetime(2000, 2, 29)),
    ("length(s)", oracledb.DB_TYPE_NUMBER, 3),
]


@pytest.mark.parametrize("expr,dbtype,value", EXPRESSION_TYPES)
def test_expression_types_come_from_the_expression(conn, expr, dbtype, value):
    cur = conn.cursor()
    cur.execute("create table t_expr (d date, n number, s varchar2(10))")
    try:
        cur.execute(f"select {expr} from t_expr")
        assert cur.description[0][1] is dbtype  # no rows: the type all the same
        assert cur.fetchall() == []
        cur.execute("insert into t_expr values (to_date('2000-02-29 12:00', 'YYYY-MM-DD HH24:MI'), 2.5, 'abc')")
        cur.execute(f"select {expr} from t_expr")
        assert cur.description[0][1] is dbtype
        assert cur.fetchone()[0] == value
    finally:
        cur.execute("drop table t_expr")


def test_timestamp_columns_round_to_their_precision(conn):
    cur = conn.cursor()
    cur.execute("create table t_ts (a timestamp(0), b timestamp(2))")
    try:
        cur.execute("insert into t_ts values (timestamp '2000-12-31 23:59:59.5', timestamp '2000-01-01 00:00:00.125')")
        cur.execute("select a, b from t_ts")
        assert cur.fetchone() == (datetime.datetime(2001, 1, 1, 0, 0, 0), datetime.datetime(2000, 1, 1, 0, 0, 0, 130000))
        # TIMESTAMP(0): precision and scale 0, which python-oracledb shows as None
        assert cur.description[0][4:6] == (None, None) and cur.description[1][5] == 2
    finally:
        cur.execute("drop table t_ts")


# ---------------------------------------------------------------- RAW from text

@pytest.mark.parametrize("value,expected", [
    ("0AFF", b"\x0a\xff"),
    ("0aff", b"\x0a\xff"),
    ("ABC", b"\x0a\xbc"),
    ("", None),
])
def test_text_bound_to_a_raw_column_is_hex(conn, value, expected):
    cur = conn.cursor()
    cur.execute("create table t_rawhex (r raw(10))")
    try:
        cur.execute("insert into t_rawhex values (:1)", [value])
        cur.execute("insert into t_rawhex values ('0' || :1)", ["1"])
        cur.execute("select r from t_rawhex")
        assert cur.fetchall() == [(expected,), (b"\x01",)]
    finally:
        cur.execute("drop table t_rawhex")


def test_text_that_is_no_hex_gives_1465(conn):
    cur = conn.cursor()
    cur.execute("create table t_rawhex (r raw(10))")
    try:
        with pytest.raises(oracledb.DatabaseError) as e:
            cur.execute("insert into t_rawhex values (:1)", ["zz"])
        assert e.value.args[0].code == 1465
    finally:
        cur.execute("drop table t_rawhex")


# ---------------------------------------------------------------- where errors lie

@pytest.mark.parametrize("sql,code,offset", [
    ("select * from no_such_table", 942, 14),
    ("select nosuchcol from dual", 904, 7),
    ("select 1 from dual where x = 1", 904, 25),
    ("insert into nope values (1)", 942, 12),
    ("select 1\nfrom  dual d where d.missing_one > 0", 904, 28),
])
def test_parse_errors_give_their_offset(conn, sql, code, offset):
    with pytest.raises(oracledb.DatabaseError) as e:
        conn.cursor().execute(sql)
    assert (e.value.args[0].code, e.value.args[0].offset) == (code, offset)


@pytest.mark.parametrize("column,precision_scale", [
    ("integer", (38, 0)),
    ("smallint", (38, 0)),
    ("int", (38, 0)),
    ("number(9)", (9, 0)),
    ("number(12, 2)", (12, 2)),
    ("number", (0, -127)),
])
def test_number_columns_describe_their_precision(conn, column, precision_scale):
    """INTEGER and its synonyms are NUMBER(38) to a client (its describe, and
    so the dataframe type a client picks)."""
    cur = conn.cursor()
    cur.execute(f"create table t_nprec (v {column})")
    try:
        cur.execute("select v from t_nprec")
        assert cur.description[0][1] is oracledb.DB_TYPE_NUMBER
        assert cur.description[0][4:6] == precision_scale
    finally:
        cur.execute("drop table t_nprec")
