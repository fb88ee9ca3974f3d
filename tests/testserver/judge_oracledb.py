"""python-oracledb (thin mode) judges the test server: one table of cases per area."""
import datetime
import decimal
import os
import shutil
import subprocess
import tempfile

import oracledb
import pytest

SERVER = os.environ.get("TESTSERVER_BIN", "testserver")
USERS = [("scott", "tiger", "18453"), ("legacy", "old-pw", "6949")]


def start_server(*extra):
    args = [SERVER, "--port", "0", "--service", "FREEPDB1", "--sid", "FREE", *extra]
    for name, pw, kind in USERS:
        args += ["--user", f"{name}/{pw}/{kind}"]
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return proc, int(proc.stdout.readline())


def stop_server(proc):
    proc.terminate()
    proc.wait(timeout=10)


@pytest.fixture(scope="module")
def server():
    proc, port = start_server()
    yield port
    stop_server(proc)


def connect(port, user="scott", password="tiger", service="FREEPDB1"):
    return oracledb.connect(user=user, password=password, dsn=f"127.0.0.1:{port}/{service}")


# ---------------------------------------------------------------- connect

@pytest.mark.parametrize("user,password,kind", USERS)
def test_connect_with_each_verifier(server, user, password, kind):
    with connect(server, user, password) as conn:
        assert conn.version.startswith("19.")
        cur = conn.cursor()
        cur.execute("select user from dual")
        assert cur.fetchone() == (user.upper(),)


@pytest.mark.parametrize("user,password,code", [
    ("scott", "wrong", 1017),
    ("nobody", "tiger", 1017),
    ("legacy", "tiger", 1017),
])
def test_connect_refused(server, user, password, code):
    with pytest.raises(oracledb.DatabaseError) as exc:
        connect(server, user, password)
    assert exc.value.args[0].code == code


def test_unknown_service_is_refused_with_12514(server):
    with pytest.raises(oracledb.DatabaseError) as exc:
        connect(server, service="NOSUCH")
    assert "12514" in str(exc.value)


def test_refuse_rule(server):
    proc, port = start_server("--refuse", "12519")
    try:
        with pytest.raises(oracledb.DatabaseError) as exc:
            connect(port)
        assert "12519" in str(exc.value)
    finally:
        stop_server(proc)


def test_redirect_rule(server):
    proc, port = start_server("--redirect", f"127.0.0.1:{server}")
    try:
        with connect(port) as conn:
            assert conn.cursor().execute("select 7 from dual").fetchone() == (7,)
    finally:
        stop_server(proc)


def test_required_native_encryption_refuses_thin_client(server):
    # python-oracledb thin does not speak native encryption
    proc, port = start_server("--encryption", "REQUIRED")
    try:
        with pytest.raises(oracledb.DatabaseError) as exc:
            connect(port)
        assert "12660" in str(exc.value)
    finally:
        stop_server(proc)


def test_connect_by_sid(server):
    dsn = f"(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT={server}))(CONNECT_DATA=(SID=FREE)))"
    with oracledb.connect(user="scott", password="tiger", dsn=dsn) as conn:
        assert conn.cursor().execute("select 1 from dual").fetchone() == (1,)


# ---------------------------------------------------------------- password change

@pytest.mark.parametrize("kind", ["18453", "6949"])  # thin mode has no DES verifier
def test_password_change_at_connect_and_on_a_connection(kind):
    proc, port = start_server("--user", f"chg/first/{kind}")
    dsn = f"127.0.0.1:{port}/FREEPDB1"
    try:
        # newpassword= changes the password during the logon
        with oracledb.connect(user="chg", password="first", newpassword="second", dsn=dsn) as conn:
            assert conn.cursor().execute("select 1 from dual").fetchone() == (1,)
        with pytest.raises(oracledb.DatabaseError) as exc:
            oracledb.connect(user="chg", password="first", dsn=dsn)
        assert exc.value.args[0].code == 1017
        # changepassword() on a logged-on connection; the session goes on
        with oracledb.connect(user="chg", password="second", dsn=dsn) as conn:
            conn.changepassword("second", "third")
            assert conn.cursor().execute("select 2 from dual").fetchone() == (2,)
            with pytest.raises(oracledb.DatabaseError) as exc:
                conn.changepassword("second", "fourth")
            assert exc.value.args[0].code == 1017
            assert conn.cursor().execute("select 3 from dual").fetchone() == (3,)
        oracledb.connect(user="chg", password="third", dsn=dsn).close()
        with pytest.raises(oracledb.DatabaseError) as exc:
            oracledb.connect(user="chg", password="fourth", dsn=dsn)
        assert exc.value.args[0].code == 1017
    finally:
        stop_server(proc)


# ---------------------------------------------------------------- scalar types

TYPE_CASES = [
    ("varchar2(40)", None, "hello, world"),
    ("varchar2(400)", None, "long " * 70),
    ("char(5)", None, "ab   "),
    ("nvarchar2(20)", oracledb.DB_TYPE_NVARCHAR, "grüße ☃"),
    ("number", None, 12345678901234567),
    ("number(10,2)", None, decimal.Decimal("-1234.5")),
    ("number", None, 0.000123),
    ("number", None, -1.25e-100),
    ("number", None, -10 ** 100),
    ("binary_double", oracledb.DB_TYPE_BINARY_DOUBLE, 3.141592653589793),
    ("binary_float", oracledb.DB_TYPE_BINARY_FLOAT, 0.5),
    ("date", None, datetime.datetime(2024, 2, 29, 13, 14, 15)),
    ("timestamp", oracledb.DB_TYPE_TIMESTAMP, datetime.datetime(1999, 12, 31, 23, 59, 59, 123456)),
    ("interval day to second", None, datetime.timedelta(days=3, hours=4, seconds=5, microseconds=6)),
    ("raw(16)", None, b"\x00\x01\xfe\xff"),
    ("raw(2000)", None, bytes(range(256)) * 7),
    ("varchar2(4000)", None, "x" * 4000),
    ("nchar(4)", oracledb.DB_TYPE_NCHAR, "äöü "),
    ("number(38)", None, 10 ** 37),
    ("float", None, 2.5),
    ("timestamp with time zone", oracledb.DB_TYPE_TIMESTAMP_TZ, datetime.datetime(2024, 1, 2, 3, 4, 5, 600000)),
    ("timestamp with local time zone", oracledb.DB_TYPE_TIMESTAMP_LTZ, datetime.datetime(2024, 1, 2, 3, 4, 5)),
    ("interval year to month", oracledb.DB_TYPE_INTERVAL_YM, oracledb.IntervalYM(2, 3)),
]


@pytest.fixture(scope="module")
def conn(server):
    with connect(server) as c:
        yield c


@pytest.mark.parametrize("coltype,dbtype,value", TYPE_CASES)
def test_scalar_written_and_read_back(conn, coltype, dbtype, value):
    cur = conn.cursor()
    cur.execute("create table t_scalar (v " + coltype + ")")
    try:
        if dbtype is not None:
            cur.setinputsizes(dbtype)
        if isinstance(value, decimal.Decimal):
            cur.execute("insert into t_scalar values (:1)", [value])
        else:
            cur.execute("insert into t_scalar values (:1)", [value])
        if isinstance(value, decimal.Decimal):
            cur.outputtypehandler = lambda c, m: c.var(decimal.Decimal, arraysize=c.arraysize) \
                if m.type_code is oracledb.DB_TYPE_NUMBER else None
        cur.execute("select v from t_scalar")
        (got,) = cur.fetchone()
        if coltype == "binary_float":
            assert got == pytest.approx(value)
        else:
            assert got == value
    finally:
        cur.execute("drop table t_scalar")


def test_timestamp_with_time_zone_keeps_the_instant(conn):
    cur = conn.cursor()
    cur.execute("create table t_tz (v timestamp with time zone)")
    try:
        cur.execute("insert into t_tz values (to_timestamp('2024-06-01 10:00:00', 'YYYY-MM-DD HH24:MI:SS'))")
        cur.execute("select v from t_tz")
        assert cur.fetchone()[0] == datetime.datetime(2024, 6, 1, 10, 0, 0)
    finally:
        cur.execute("drop table t_tz")


def test_describe_keeps_declared_types(conn):
    cur = conn.cursor()
    cur.execute("create table t_desc (a number(9,2) not null, b varchar2(30), c date, d raw(8))")
    try:
        cur.execute("select a, b, c, d from t_desc")
        d = cur.description
        assert [x[0] for x in d] == ["A", "B", "C", "D"]
        assert d[0][1] is oracledb.DB_TYPE_NUMBER and d[0][4:7] == (9, 2, False)
        assert d[1][1] is oracledb.DB_TYPE_VARCHAR and d[1][3] == 30
        assert d[2][1] is oracledb.DB_TYPE_DATE
        assert d[3][1] is oracledb.DB_TYPE_RAW and d[3][3] == 8
    finally:
        cur.execute("drop table t_desc")


# ---------------------------------------------------------------- binds, DML, DDL

@pytest.fixture
def emp(conn):
    cur = conn.cursor()
    cur.execute("create table emp (id number(6) primary key, name varchar2(20) not null, sal number(8,2))")
    yield cur
    cur.execute("drop table emp")
    conn.commit()


BIND_CASES = [
    ("select name from emp where id = :id", {"id": 2}, [("bob",)]),
    ("select name from emp where id = :1", [3], [("cy",)]),
    ("select name from emp where sal > :lo and sal < :hi order by id", {"lo": 150, "hi": 350}, [("bob",), ("cy",)]),
    ("select count(*) from emp where name = :n or name = :n", {"n": "al"}, [(1,)]),
    ("select nvl(sal, -1), decode(id, 1, 'one', 2, 'two', 'many') from emp order by id",
     None, [(100, "one"), (200, "two"), (300, "many")]),
]


@pytest.mark.parametrize("sql,binds,expected", BIND_CASES)
def test_binds_by_name_and_position(conn, emp, sql, binds, expected):
    emp.executemany("insert into emp values (:1, :2, :3)", [(1, "al", 100), (2, "bob", 200), (3, "cy", 300)])
    emp.execute(sql, binds) if binds is not None else emp.execute(sql)
    assert emp.fetchall() == expected


DML_CASES = [
    ("update emp set sal = sal * 2 where id > :1", [1], 2),
    ("delete from emp where name like :1", ["%y"], 1),
    ("update emp set sal = 0 where id = 99", [], 0),
    ("insert into emp select id + 10, name, sal from emp", [], 3),
]


@pytest.mark.parametrize("sql,binds,count", DML_CASES)
def test_dml_row_counts(conn, emp, sql, binds, count):
    emp.executemany("insert into emp values (:1, :2, :3)", [(1, "al", 100), (2, "bob", 200), (3, "cy", 300)])
    emp.execute(sql, binds)
    assert emp.rowcount == count


def test_executemany_row_counts(conn, emp):
    emp.executemany("insert into emp values (:id, :name, :sal)",
                    [{"id": i, "name": f"n{i}", "sal": i * 10} for i in range(500)])
    assert emp.rowcount == 500
    emp.executemany("update emp set sal = sal + 1 where id < :1", [(10,), (100,)], arraydmlrowcounts=True)
    assert emp.getarraydmlrowcounts() == [10, 100]


ERROR_CASES = [
    ("select * from no_such_table", 942),
    ("select no_such_col from dual", 904),
    ("insert into emp values (1, 'dup', 1)", 1),
    ("insert into emp (id) values (5)", 1400),
    ("insert into emp values (6, 'a name that is far too long', 1)", 12899),
    ("selec 1 from dual", 900),
    ("select to_number('abc') from dual", 1722),
]


@pytest.mark.parametrize("sql,code", ERROR_CASES)
def test_error_codes(conn, emp, sql, code):
    emp.execute("insert into emp values (1, 'al', 100)")
    with pytest.raises(oracledb.DatabaseError) as exc:
        emp.execute(sql)
        emp.fetchall()
    assert exc.value.args[0].code == code
    # the session stays usable
    emp.execute("select count(*) from emp")
    assert emp.fetchone() == (1,)


def test_commit_and_rollback_visibility_across_sessions(server, conn, emp):
    with connect(server) as other:
        ocur = other.cursor()
        emp.execute("insert into emp values (1, 'al', 100)")
        ocur.execute("select count(*) from emp")
        assert ocur.fetchone() == (0,)
        conn.commit()
        ocur.execute("select count(*) from emp")
        assert ocur.fetchone() == (1,)
        emp.execute("insert into emp values (2, 'bob', 200)")
        conn.rollback()
        emp.execute("select count(*) from emp")
        assert emp.fetchone() == (1,)


def test_uncommitted_work_is_rolled_back_at_logoff(server, conn, emp):
    conn.commit()
    with connect(server) as other:
        other.cursor().execute("insert into emp values (7, 'ghost', 1)")
    emp.execute("select count(*) from emp where id = 7")
    assert emp.fetchone() == (0,)


# ---------------------------------------------------------------- SQL dialect

DIALECT_CASES = [
    ("select level from dual connect by level <= 3", [(1,), (2,), (3,)]),
    ("select to_char(to_date('2024-01-31', 'YYYY-MM-DD'), 'DD.MM.YYYY') from dual", [("31.01.2024",)]),
    ("select to_number('12.5') * 2 from dual", [(25,)]),
    ("select nvl(null, 'x'), nvl2(1, 'a', 'b') from dual", [("x", "a")]),
    ("select level from dual connect by level <= 10 order by level desc fetch first 2 rows only", [(10,), (9,)]),
    ("select * from (select level n from dual connect by level <= 10) where rownum <= 3", [(1,), (2,), (3,)]),
    ("select 1 from dual minus select 2 from dual", [(1,)]),
    ("select count(*) from dual connect by level < 3", [(2,)]),
    ("select count(*) from dual connect by level <= 0", [(0,)]),
    ("select count(*) from dual connect by level <= 2.5", [(2,)]),
    ("select 7/2, 6/3 from dual", [(3.5, 2)]),
    ("select trunc(12.75), trunc(-12.75), trunc(12.756, 2) from dual", [(12, -12, 12.75)]),
    ("select add_months(to_date('2024-01-31', 'YYYY-MM-DD'), 1), last_day(to_date('2024-02-10', 'YYYY-MM-DD')),"
     " trunc(to_date('2024-05-17 13:00', 'YYYY-MM-DD HH24:MI'), 'MM') from dual",
     [(datetime.datetime(2024, 2, 29), datetime.datetime(2024, 2, 29), datetime.datetime(2024, 5, 1))]),
]


@pytest.mark.parametrize("sql,expected", DIALECT_CASES)
def test_dialect(conn, sql, expected):
    cur = conn.cursor()
    cur.execute(sql)
    assert cur.fetchall() == expected


def test_rowid_and_lastrowid(conn, emp):
    emp.execute("insert into emp values (1, 'al', 100)")
    rid = emp.lastrowid
    assert isinstance(rid, str) and len(rid) == 18
    emp.execute("insert into emp values (2, 'bob', 200)")
    emp.execute("select e.rowid, name from emp e order by id")
    rows = emp.fetchall()
    assert rows[0] == (rid, "al") and rows[1][0] != rid
    emp.execute("update emp set sal = 1 where rowid = :r", r=rid)
    assert emp.rowcount == 1
    # ROWID columns are of the ROWID type
    emp.execute("select rowid, e.rowid, rowidtochar(rowid) from emp e where id = 2")
    assert [d[1] for d in emp.description] == [oracledb.DB_TYPE_ROWID, oracledb.DB_TYPE_ROWID,
                                               oracledb.DB_TYPE_VARCHAR]
    second = emp.fetchone()
    assert second[0] == second[1] == second[2] == rows[1][0]
    # binds before the ROWID keep their places; RETURNING ROWID names the row
    emp.execute("update emp set name = :n, sal = :s where rowid = :r", n="bo", s=7, r=rows[1][0])
    assert emp.rowcount == 1
    out = emp.var(str)
    emp.execute("update emp set sal = sal + 1 where id = :i returning rowid into :o", i=2, o=out)
    emp.execute("select name, sal from emp where rowid = chartorowid(:r)", r=out.getvalue()[0])
    assert emp.fetchall() == [("bo", 8)]
    with pytest.raises(oracledb.DatabaseError) as e:
        emp.execute("select * from emp where rowid = :r", r="not a rowid")
    assert e.value.args[0].code == 1410


def test_connect_by_bound_from_a_bind(conn):
    cur = conn.cursor()
    cur.execute("select max(level), count(*) from dual connect by level <= :n", n=7)
    assert cur.fetchone() == (7, 7)


def test_dml_returning_into(conn, emp):
    idv, namev = emp.var(int), emp.var(str)
    emp.execute("insert into emp values (:1, :2, :3) returning id * 10, upper(name) into :4, :5",
                [4, "ab", 1, idv, namev])
    assert (idv.getvalue(), namev.getvalue()) == ([40], ["AB"])
    emp.execute("insert into emp values (5, 'cd', 2)")
    out = emp.var(int)
    for _ in range(2):  # the second run re-executes the cached statement
        emp.execute("update emp set sal = sal + 1 returning sal into :o", o=out)
        assert emp.rowcount == 2
    assert sorted(out.getvalue()) == [3, 4]
    emp.execute("delete from emp where id > 100 returning id into :o", o=out)
    assert out.getvalue() == [] and emp.rowcount == 0


def test_sequences(conn):
    cur = conn.cursor()
    cur.execute("create sequence s1 start with 10 increment by 5")
    try:
        cur.execute("select s1.nextval from dual")
        assert cur.fetchone() == (10,)
        cur.execute("select s1.nextval, s1.currval from dual")
        assert cur.fetchone() == (15, 15)
    finally:
        cur.execute("drop sequence s1")


def test_sysdate_and_systimestamp(conn):
    cur = conn.cursor()
    cur.execute("select sysdate + 1, sysdate - 1/24, trunc(sysdate), sysdate from dual")
    tomorrow, hour_ago, midnight, now = cur.fetchone()
    assert tomorrow - now == datetime.timedelta(days=1)
    assert now - hour_ago == datetime.timedelta(hours=1)
    assert midnight == now.replace(hour=0, minute=0, second=0)
    cur.execute("select sysdate, systimestamp from dual")
    d, ts = cur.fetchone()
    assert isinstance(d, datetime.datetime) and isinstance(ts, datetime.datetime)
    assert abs((d - datetime.datetime.now()).total_seconds()) < 120


def test_plsql_assignment_and_select_into(conn):
    cur = conn.cursor()
    out = cur.var(int)
    cur.execute("begin :x := 6 * 7; end;", x=out)
    assert out.getvalue() == 42
    name = cur.var(str)
    cur.execute("begin select 'X' || dummy into :n from dual; end;", n=name)
    assert name.getvalue() == "XX"


PLSQL_BLOCK_CASES = [
    # the session set-up block of the project's own client
    ("BEGIN  BEGIN   EXECUTE IMMEDIATE 'alter session set TIME_ZONE = ''+2:00'''; "
     " EXCEPTION  WHEN OTHERS THEN   NULL;  END;  BEGIN   SELECT TZ_OFFSET(DBTIMEZONE) INTO :TimeZone FROM SYS.DUAL; "
     " EXCEPTION  WHEN OTHERS THEN   :TimeZone := '+00:00';  END;  END;", "TimeZone", str,
     lambda v: len(v) == 6 and v[0] in "+-" and v[3] == ":"),
    ("begin begin select 1 into :x from no_such_table; exception when others then :x := -1; end; end;",
     "x", int, lambda v: v == -1),
    ("begin :x := 1; begin :x := :x + 1; end; end;", "x", int, lambda v: v == 2),
]


@pytest.mark.parametrize("sql,name,pytype,ok", PLSQL_BLOCK_CASES)
def test_plsql_nested_blocks(conn, sql, name, pytype, ok):
    cur = conn.cursor()
    var = cur.var(pytype)
    cur.execute(sql, {name: var})
    assert ok(var.getvalue()), var.getvalue()


def test_plsql_error_without_handler(conn):
    cur = conn.cursor()
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute("begin begin select 1 into :x from no_such_table; end; end;", x=cur.var(int))
    assert exc.value.args[0].code == 942


def test_call_timeout_breaks_and_resets(server):
    # the client's break marker stops the statement; the session stays usable
    with connect(server) as conn:
        conn.call_timeout = 300
        cur = conn.cursor()
        with pytest.raises(oracledb.DatabaseError) as exc:
            cur.execute("select count(*) from (select level from dual connect by level <= 100000) a, (select level from dual connect by level <= 100000) b")
        assert "DPY-4024" in str(exc.value)
        conn.call_timeout = 0
        assert cur.execute("select 1 from dual").fetchone() == (1,)


# ---------------------------------------------------------------- volume

def test_fetch_100000_rows(conn):
    cur = conn.cursor()
    cur.arraysize = 1000
    cur.execute("select level, 'row ' || level from dual connect by level <= 100000")
    n = 0
    total = 0
    for a, b in cur:
        n += 1
        total += a
        assert b == f"row {a}"
    assert n == 100000
    assert total == 100000 * 100001 // 2


# ---------------------------------------------------------------- array DML errors

BATCH_ROWS = [(1, "a", 1), (2, "b", 2), (1, "dup", 3), (3, None, 4), (4, "d", 5), (5, "x" * 30, 6), (6, "f", 1234567.5)]
# in Oracle's order: a number too large for its column first (found as the
# binds are converted), then the others by row
BATCH_FAILURES = [
    (6, 1438, "ORA-01438: value larger than specified precision allowed for this column"),
    (2, 1, "ORA-00001"),
    (3, 1400, 'ORA-01400: cannot insert NULL into ("SCOTT"."EMP"."NAME")'),
    (5, 12899, 'ORA-12899: value too large for column "SCOTT"."EMP"."NAME" (actual: 30, maximum: 20)'),
]


def test_executemany_batcherrors_reports_rows_and_applies_the_others(conn, emp):
    emp.executemany("insert into emp values (:1, :2, :3)", BATCH_ROWS, batcherrors=True, arraydmlrowcounts=True)
    errors = [(e.offset, e.code, e.message) for e in emp.getbatcherrors()]
    assert [(o, c) for o, c, _ in errors] == [(o, c) for o, c, _ in BATCH_FAILURES]
    for (_, _, message), (_, _, expected) in zip(errors, BATCH_FAILURES):
        assert message.startswith(expected), message
    assert emp.rowcount == 3
    assert emp.getarraydmlrowcounts() == [1, 1, 0, 0, 1, 0, 0]
    emp.execute("select id from emp order by id")
    assert emp.fetchall() == [(1,), (2,), (4,)]


def test_executemany_batcherrors_on_reexecute(conn, emp):
    emp.executemany("insert into emp values (:1, :2, :3)", [(1, "a", 1), (2, "b", 2)])
    for _ in range(2):  # the second run re-executes the open cursor
        emp.executemany("update emp set sal = sal + :1 where id = :2", [(1, 1), (10 ** 7, 2), (1, 9)],
                        batcherrors=True, arraydmlrowcounts=True)
        assert [(e.offset, e.code) for e in emp.getbatcherrors()] == [(1, 1438)]
        assert emp.getarraydmlrowcounts() == [1, 0, 0]
    emp.execute("select sal from emp order by id")
    assert emp.fetchall() == [(3,), (2,)]


def test_executemany_without_batcherrors_stops_at_the_failing_row(conn, emp):
    with pytest.raises(oracledb.DatabaseError) as exc:
        emp.executemany("insert into emp values (:1, :2, :3)", [(10, "a", 1), (11, "b", 1), (10, "c", 1), (12, "d", 1)])
    assert exc.value.args[0].code == 1
    assert emp.rowcount == 2
    emp.execute("select id from emp order by id")
    assert emp.fetchall() == [(10,), (11,)]


# ---------------------------------------------------------------- column limits

# {column type, value inserted, value read back}: NUMBER(p,s) rounds half away from zero
ROUNDING_CASES = [
    ("number(5,2)", decimal.Decimal("1.005"), decimal.Decimal("1.01")),
    ("number(5,2)", decimal.Decimal("-2.345"), decimal.Decimal("-2.35")),
    ("number(5,2)", decimal.Decimal("999.994"), decimal.Decimal("999.99")),
    ("number(5,2)", decimal.Decimal("0.004"), decimal.Decimal("0")),
    ("number(6)", decimal.Decimal("2.5"), decimal.Decimal("3")),
    ("number(6)", decimal.Decimal("-2.5"), decimal.Decimal("-3")),
    ("number(4,-2)", decimal.Decimal("123456"), decimal.Decimal("123500")),
    ("number(3,5)", decimal.Decimal("0.0012345"), decimal.Decimal("0.00123")),
    ("number(12,2)", decimal.Decimal("1234567890.125"), decimal.Decimal("1234567890.13")),
    ("integer", decimal.Decimal("7.5"), decimal.Decimal("8")),
]


@pytest.mark.parametrize("coltype,value,expected", ROUNDING_CASES)
def test_number_is_rounded_to_the_column_scale(conn, coltype, value, expected):
    cur = conn.cursor()
    cur.execute("create table t_round (v " + coltype + ")")
    try:
        cur.outputtypehandler = lambda c, m: c.var(decimal.Decimal, arraysize=c.arraysize)
        cur.execute("insert into t_round values (:1)", [value])
        cur.execute("select v from t_round")
        assert cur.fetchone()[0] == expected
        cur.execute("update t_round set v = :1", [value])  # update rounds too
        cur.execute("select v from t_round")
        assert cur.fetchone()[0] == expected
    finally:
        cur.execute("drop table t_round")


# {column type, value that does not fit, code, message}
LIMIT_CASES = [
    ("number(5,2)", decimal.Decimal("999.995"), 1438,
     "ORA-01438: value larger than specified precision allowed for this column"),
    ("number(3)", 1000, 1438, None),
    ("number(2,-2)", 10000, 1438, None),
    ("number(3,5)", decimal.Decimal("0.01"), 1438, None),
    ("varchar2(5)", "abcdef", 12899, 'ORA-12899: value too large for column "SCOTT"."T_LIMIT"."V" (actual: 6, maximum: 5)'),
    ("varchar2(5)", "äääa", 12899, "(actual: 7, maximum: 5)"),      # bytes by default
    ("varchar2(3 char)", "ääää", 12899, "(actual: 4, maximum: 3)"),
    ("nvarchar2(3)", "ääää", 12899, "(actual: 4, maximum: 3)"),
    ("char(2)", "abc", 12899, "(actual: 3, maximum: 2)"),
    ("raw(2)", b"abc", 12899, "(actual: 3, maximum: 2)"),
]


@pytest.mark.parametrize("coltype,value,code,message", LIMIT_CASES)
def test_values_beyond_the_column_limits_are_refused(conn, coltype, value, code, message):
    cur = conn.cursor()
    cur.execute("create table t_limit (v " + coltype + ")")
    try:
        if coltype.startswith("nvarchar2"):
            cur.setinputsizes(oracledb.DB_TYPE_NVARCHAR)
        with pytest.raises(oracledb.DatabaseError) as exc:
            cur.execute("insert into t_limit values (:1)", [value])
        assert exc.value.args[0].code == code
        if message:
            assert message in exc.value.args[0].message
        cur.execute("select count(*) from t_limit")
        assert cur.fetchone() == (0,)
    finally:
        cur.execute("drop table t_limit")


def test_values_within_the_column_limits_are_kept(conn):
    cur = conn.cursor()
    cur.execute("create table t_fit (a varchar2(5), b varchar2(3 char), c raw(2), d number(5,2))")
    try:
        cur.execute("insert into t_fit values (:1, :2, :3, :4)", ["äbc", "äää", b"ab", decimal.Decimal("-999.99")])
        cur.execute("select a, b, c, d from t_fit")
        assert cur.fetchone() == ("äbc", "äää", b"ab", -999.99)
    finally:
        cur.execute("drop table t_fit")


# {block, binds by name (a list: an output of that type), expected outputs}:
# binds are numbered in the order of the text, targets first where they stand
BIND_ORDER_CASES = [
    ("begin :o := :i * 2; end;", {"o": [int], "i": 21}, {"o": 42}),
    ("begin select :p || dummy into :o from dual where 1 = :one; end;", {"p": "x", "o": [str], "one": 1}, {"o": "xX"}),
    ("begin select 'a', :q into :r, :s from dual; end;", {"q": "b", "r": [str], "s": [str]}, {"r": "a", "s": "b"}),
    ("begin :n := :n + :d; end;", {"n": [int, 5], "d": 2}, {"n": 7}),
]


@pytest.mark.parametrize("sql,binds,expected", BIND_ORDER_CASES)
def test_plsql_binds_follow_the_text_order(conn, sql, binds, expected):
    cur = conn.cursor()
    args = {}
    for name, v in binds.items():
        if isinstance(v, list):
            args[name] = cur.var(v[0])
            if len(v) > 1:
                args[name].setvalue(0, v[1])
        else:
            args[name] = v
    cur.execute(sql, args)
    assert {k: args[k].getvalue() for k in expected} == expected


# ---------------------------------------------------------------- PL/SQL index-by tables

def test_plsql_array_in_count_and_elements(conn):
    cur = conn.cursor()
    a, n, x = cur.arrayvar(int, 10), cur.var(int), cur.var(int)
    a.setvalue(0, [10, 20, 30])
    cur.execute("begin :n := :a.count; :x := :a(2) + :a(:i); end;", n=n, a=a, x=x, i=3)
    assert (n.getvalue(), x.getvalue()) == (3, 50)
    a.setvalue(0, [1, 2, 3, 4])
    cur.execute("begin :n := :a.count; :x := :a(2) + :a(:i); end;", n=n, a=a, x=x, i=4)  # re-executed
    assert (n.getvalue(), x.getvalue()) == (4, 6)
    s = cur.arrayvar(str, ["p", "q"])
    cur.execute("begin :x := :a.last; end;", x=x, a=s)
    assert x.getvalue() == 2


def test_plsql_array_out_copy_and_bulk_collect(conn, emp):
    emp.executemany("insert into emp values (:1, :2, :3)", [(1, "al", 100), (2, "bob", 200), (3, "cy", 300)])
    a, b = emp.arrayvar(str, ["x", "y"]), emp.arrayvar(str, 10, 20)
    emp.execute("begin :b := :a; end;", a=a, b=b)
    assert b.getvalue() == ["x", "y"]
    ids, names = emp.arrayvar(int, 10), emp.arrayvar(str, 10, 20)
    emp.execute("begin select id, name bulk collect into :ids, :names from emp where sal > :lo order by id desc; end;",
                ids=ids, names=names, lo=150)
    assert (ids.getvalue(), names.getvalue()) == ([3, 2], ["cy", "bob"])
    emp.execute("begin select id bulk collect into :ids from emp where id > 99; end;", ids=ids)
    assert ids.getvalue() == []


ARRAY_ERROR_CASES = [
    ("begin select level bulk collect into :a from dual connect by level <= 3; end;", 6513),  # beyond the maximum
    ("begin :x := :a(7); end;", 1403),                                                        # no such element
    ("begin :x := :a; end;", 6550),                                                           # a table into a scalar
    ("begin select 1 into :a from dual; end;", 6550),
]


@pytest.mark.parametrize("sql,code", ARRAY_ERROR_CASES)
def test_plsql_array_errors(conn, sql, code):
    cur = conn.cursor()
    binds = {"a": cur.arrayvar(int, [1, 2], 2)}
    if ":x" in sql:
        binds["x"] = cur.var(int)
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute(sql, binds)
    assert exc.value.args[0].code == code
    assert cur.execute("select 1 from dual").fetchone() == (1,)


def test_array_bind_outside_plsql_is_refused(conn):
    cur = conn.cursor()
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute("select :a from dual", a=cur.arrayvar(int, [1]))
    assert exc.value.args[0].code == 3115
    assert cur.execute("select 1 from dual").fetchone() == (1,)


def test_batcherrors_at_the_first_row(conn, emp):
    # row offset 0 travels in its long form; the client must still read it
    emp.executemany("insert into emp values (:1, :2, :3)", [(1, None, 1), (2, "b", 2), (3, None, 3)],
                    batcherrors=True)
    assert [(e.offset, e.code) for e in emp.getbatcherrors()] == [(0, 1400), (2, 1400)]
    assert emp.rowcount == 1


def test_select_into_without_targets(conn):
    cur = conn.cursor()
    for sql in ("begin select 1 into from dual; end;", "begin select 1 into from dual where 1 = 0; end;"):
        with pytest.raises(oracledb.DatabaseError) as exc:
            cur.execute(sql)
        assert exc.value.args[0].code == 947


# ---------------------------------------------------------------- exact NUMBER values

D = decimal.Decimal

# {column type, value stored, value read back}: NUMBER keeps 38 and more
# significant digits; NUMBER(p,s) rounds to its scale first
EXACT_CASES = [
    ("number", D("12345678901234567890.123456789"), D("12345678901234567890.123456789")),
    ("number", D("123456789012345678901234567890"), D("123456789012345678901234567890")),
    ("number", D("1E-100"), D("1E-100")),
    ("number", D("9." + "9" * 37 + "E+125"), D("9." + "9" * 37 + "E+125")),
    ("number", D("-0." + "1234567890" * 3 + "12345678"), D("-0." + "1234567890" * 3 + "12345678")),
    ("number", D("-98765432109876543210.5"), D("-98765432109876543210.5")),
    ("number", D("1.2345678901234567890123456789E-120"), D("1.2345678901234567890123456789E-120")),
    ("number", D("9223372036854775807"), D("9223372036854775807")),
    ("number", D("-9223372036854775808"), D("-9223372036854775808")),
    ("number", D("9223372036854775808"), D("9223372036854775808")),
    ("number", D("0.1000000000000000000001"), D("0.1000000000000000000001")),
    ("number(38,10)", D("1234567890123456789012345678.12345678905"), D("1234567890123456789012345678.1234567891")),
    ("number(30,5)", D("-1234567890123456789012.345675"), D("-1234567890123456789012.34568")),
    ("number(20)", D("12345678901234567890.5"), D("12345678901234567891")),
]


@pytest.fixture
def decimals():
    old = oracledb.defaults.fetch_decimals
    oracledb.defaults.fetch_decimals = True
    yield
    oracledb.defaults.fetch_decimals = old


@pytest.mark.parametrize("how", ["bind", "literal"])
@pytest.mark.parametrize("coltype,value,expected", EXACT_CASES)
def test_number_keeps_every_digit(conn, decimals, coltype, value, expected, how):
    cur = conn.cursor()
    cur.execute("create table t_exact (v " + coltype + ")")
    try:
        if how == "bind":
            cur.execute("insert into t_exact values (:1)", [value])
        else:
            cur.execute("insert into t_exact values (" + str(value) + ")")
        cur.execute("select v from t_exact")
        assert cur.fetchone()[0] == expected
        # found by the exact value, and not by the one a unit in its last digit below
        assert cur.execute("select count(*) from t_exact where v = :1", [expected]).fetchone()[0] == 1
        with decimal.localcontext() as ctx:
            ctx.prec = 60
            below = expected - D(1).scaleb(expected.as_tuple().exponent)
        assert cur.execute("select count(*) from t_exact where v = :1", [below]).fetchone()[0] == 0
    finally:
        cur.execute("drop table t_exact")


@pytest.mark.parametrize("value", [case[1] for case in EXACT_CASES if case[0] == "number"])
def test_number_passes_through_a_select_exactly(conn, decimals, value):
    cur = conn.cursor()
    cur.execute("select :v, -:v, :v + 0 from dual", v=value)
    assert cur.description[0].type_code is oracledb.DB_TYPE_NUMBER
    got, negated, added = cur.fetchone()
    assert (got, added) == (value, value)
    if value != -2 ** 63:  # its negation leaves the 64-bit integers
        assert negated == value.copy_negate()


def test_long_numbers_compare_sort_and_add_up_as_numbers(conn, decimals):
    values = [D("12345678901234567890.123456789"), D("12345678901234567890123456789.5"), D(5), D("2.5"),
              D("-98765432109876543210.5"), D("1E-100"), D("-1E-100"), D("123456789012345678901234567890"),
              D("0.1000000000000000000001"), D("0.1")]
    cur = conn.cursor()
    cur.execute("create table t_order (v number)")
    try:
        cur.executemany("insert into t_order values (:1)", [(v,) for v in values])
        cur.execute("select v from t_order order by v")
        assert [r[0] for r in cur] == sorted(values)
        cur.execute("select v from t_order where v > :1 order by v desc", [D(3)])
        assert [r[0] for r in cur] == sorted((v for v in values if v > 3), reverse=True)
        cur.execute("select min(v), max(v), count(distinct v) from t_order")
        assert cur.fetchone() == (min(values), max(values), len(values))
        # arithmetic and sums are as exact as doubles
        (total,) = cur.execute("select sum(v) from t_order").fetchone()
        assert float(total) == pytest.approx(float(sum(values)), rel=1e-14)
        (twice,) = cur.execute("select v * 2 from t_order where v = :1", [values[0]]).fetchone()
        assert float(twice) == pytest.approx(float(values[0] * 2), rel=1e-14)
    finally:
        cur.execute("drop table t_order")


def test_long_numbers_one_double_apart_stay_apart(conn, decimals):
    # both have the same nearest double, and 0.1 as their short decimal
    values = [D("0.10000000000000000000000000000000000002"), D("0.1"), D("0.10000000000000000000000000000000000001")]
    cur = conn.cursor()
    cur.execute("create table t_apart (v number)")
    try:
        cur.executemany("insert into t_apart values (:1)", [(v,) for v in values])
        cur.execute("select v from t_apart order by rowid")
        assert [r[0] for r in cur] == values
        for v in values:
            assert cur.execute("select count(*) from t_apart where v = :1", [v]).fetchone()[0] == 1
        assert cur.execute("select min(v) from t_apart").fetchone()[0] == D("0.1")
    finally:
        cur.execute("drop table t_apart")


def test_returning_gives_the_rounded_values(conn, decimals):
    cur = conn.cursor()
    cur.execute("create table t_ret (id number(5), v number(10,2), w number(38,3), t number)")
    try:
        v, w, t = cur.var(D), cur.var(D), cur.var(D)
        cur.execute("insert into t_ret values (1.4, 1.005, 12345678901234567890.12345, 1.005) "
                    "returning v, t_ret.w, t into :v, :w, :t", v=v, w=w, t=t)
        assert (v.getvalue(), w.getvalue(), t.getvalue()) == ([D("1.01")], [D("12345678901234567890.123")], [D("1.005")])
        ids = cur.var(D)
        cur.execute("update t_ret set v = :1, id = 2.5 returning id, v into :2, :3", [D("-2.345"), ids, v])
        assert (ids.getvalue(), v.getvalue()) == ([D(3)], [D("-2.35")])
        cur.execute("select id, v, w from t_ret")
        assert cur.fetchone() == (D(3), D("-2.35"), D("12345678901234567890.123"))
    finally:
        cur.execute("drop table t_ret")


def test_long_numbers_kept_in_a_database_file(decimals):
    value = D("-12345678901234567890.123456789")
    # a folder the cluster's account (postgres, when the server runs as root) can reach
    base = tempfile.mkdtemp(prefix="tsrv-kept-")
    os.chmod(base, 0o755)
    path = os.path.join(base, "exact.db")
    proc, port = start_server("--database", path)
    try:
        with connect(port) as c:
            cur = c.cursor()
            cur.execute("create table t_kept (v number)")
            cur.execute("insert into t_kept values (:1)", [value])
            c.commit()
    finally:
        stop_server(proc)
    proc, port = start_server("--database", path)
    try:
        with connect(port) as c:
            assert c.cursor().execute("select v from t_kept").fetchone() == (value,)
    finally:
        stop_server(proc)
        shutil.rmtree(base, ignore_errors=True)


# ---------------------------------------------------------------- || with nulls, the CONNECT BY bound

# {query, binds, expected rows}: a null counts as an empty text in ||, and
# only an empty result is null; on the generator's path too
CONCAT_CASES = [
    ("select 'a' || null, 'a' || '', '' || 'b', null || null, '' || '' from dual", {}, [("a", "a", "b", None, None)]),
    ("select :x || 'b', 'a' || :x, :x || :y from dual", {"x": None, "y": None}, [("b", "a", None)]),
    ("select 1 || 2 || null || -3 from dual", {}, [("12-3",)]),
    ("select count(*) from dual where 'a' || null = 'a'", {}, [(1,)]),
    ("select level || null, null || 'x' || level, :p || level from dual connect by level <= 2", {"p": None},
     [("1", "x1", "1"), ("2", "x2", "2")]),
    ("select level from dual connect by level <= :n", {"n": 2.7}, [(1,), (2,)]),
    ("select level from dual connect by level < :n", {"n": 2.5}, [(1,), (2,)]),
    ("select level from dual connect by level <= :n", {"n": None}, []),
    ("select count(*) from (select level from dual connect by level <= (:n * 1e200 * 1e200))", {"n": -1}, [(0,)]),
    ("select * from (select level from dual connect by level <= (:n * 1e200 * 1e200)) where rownum <= 3", {"n": 1},
     [(1,), (2,), (3,)]),
    # || ranks with binary + and - (from the left), after signs, * and /
    ("select 1 + 2 || 3, 'a' || 2 * 3, 5 / 2 || 3, -1 || 'x', 'x' || -2 * 3, 1 + 1 || 1 + 1 from dual", {},
     [("33", "a6", "2.53", "-1x", "x-6", 22)]),
    ("select count(*) from dual where 10 - 1 || 'y' = '9y' and :a + :b || :c = '3'", {"a": 1, "b": 2, "c": None},
     [(1,)]),
    ("select level - 1 || 'x', 'a' || level * 2, level * 5 / 4 || 'x', - level || '', :p || level * 3 "
     "from dual connect by level <= 2", {"p": "p"}, [("0x", "a2", "1.25x", "-1", "p3"), ("1x", "a4", "2.5x", "-2", "p6")]),
]


@pytest.mark.parametrize("sql,binds,expected", CONCAT_CASES)
def test_concat_with_nulls_and_connect_by_bounds(conn, sql, binds, expected):
    assert conn.cursor().execute(sql, binds).fetchall() == expected


def test_concat_with_nulls_in_dml_and_plsql(conn):
    cur = conn.cursor()
    cur.execute("create table t_cat (k number, v varchar2(20))")
    try:
        cur.execute("insert into t_cat values (1, 'a' || :x)", x=None)
        cur.execute("insert into t_cat values (2, :x || '')", x=None)
        cur.execute("update t_cat set v = v || null || 'z' where k = 1")
        assert cur.execute("select k, v from t_cat order by k").fetchall() == [(1, "az"), (2, None)]
        out = cur.var(str)
        cur.execute("begin :o := 'p' || :i || ''; end;", o=out, i=None)
        assert out.getvalue() == "p"
    finally:
        cur.execute("drop table t_cat")
