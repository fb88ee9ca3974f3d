"""python-oracledb (thin) judges the session's own state: the end-to-end
attributes a client sets with its calls, the current schema set by a
piggy-backed call, and users made and dropped by SQL."""
import oracledb
import pytest

from conftest import connect_to

ATTRIBUTES = [
    # connection attribute, SYS_CONTEXT('USERENV', ...) parameter
    ("module", "MODULE"),
    ("action", "ACTION"),
    ("clientinfo", "CLIENT_INFO"),
    ("client_identifier", "CLIENT_IDENTIFIER"),
]


def userenv(conn, parameter):
    with conn.cursor() as cur:
        cur.execute("select sys_context('userenv', :p) from dual", p=parameter)
        return cur.fetchone()[0]


@pytest.mark.parametrize("attribute,parameter", ATTRIBUTES)
@pytest.mark.parametrize("value", ["judge value", "ünïcode — text", "line one\nline two", "x" * 64])
def test_end_to_end_attribute_reaches_the_session(conn, attribute, parameter, value):
    setattr(conn, attribute, value)
    assert userenv(conn, parameter) == value
    # kept across a rollback, as Oracle keeps it
    conn.rollback()
    assert userenv(conn, parameter) == value


def test_all_end_to_end_attributes_in_one_call_then_cleared(conn):
    for attribute, parameter in ATTRIBUTES:
        setattr(conn, attribute, f"{attribute}!")
    conn.dbop = "judge op"
    assert [userenv(conn, p) for _, p in ATTRIBUTES] == [f"{a}!" for a, _ in ATTRIBUTES]
    # an empty text and None both clear an attribute
    conn.module = ""
    conn.action = None
    assert userenv(conn, "MODULE") is None
    assert userenv(conn, "ACTION") is None
    assert userenv(conn, "CLIENT_INFO") == "clientinfo!"


def test_attributes_set_just_before_close_end_the_session_cleanly(port):
    conn = connect_to(port)
    conn.module = "closing"
    conn.client_identifier = "closing"
    conn.close()
    with connect_to(port) as again:
        assert userenv(again, "MODULE") is None


def test_users_made_and_dropped_by_sql(conn):
    cur = conn.cursor()
    cur.execute("create user judge_made identified by secret")
    with pytest.raises(oracledb.DatabaseError, match="ORA-01920"):
        cur.execute("create user judge_made identified by secret")
    cur.execute("create table judge_made.t (n number)")
    cur.execute("insert into judge_made.t values (7)")
    cur.execute("select n from judge_made.t")
    assert cur.fetchall() == [(7,)]
    cur.execute("select count(*) from dba_users where username = 'JUDGE_MADE'")
    assert cur.fetchone() == (1,)
    conn.commit()
    cur.execute("drop user judge_made cascade")
    cur.execute("select count(*) from dba_users where username = 'JUDGE_MADE'")
    assert cur.fetchone() == (0,)
    with pytest.raises(oracledb.DatabaseError, match="ORA-00942"):
        cur.execute("select n from judge_made.t")
    with pytest.raises(oracledb.DatabaseError, match="ORA-01918"):
        cur.execute("drop user judge_made cascade")


def test_current_schema_set_by_the_client(conn):
    cur = conn.cursor()
    cur.execute("create user judge_other identified by secret")
    try:
        cur.execute("create table judge_other.only_there (n number)")
        conn.current_schema = "judge_other"
        assert userenv(conn, "CURRENT_SCHEMA") == "JUDGE_OTHER"
        cur.execute("select count(*) from only_there")
        assert cur.fetchone() == (0,)
        # a schema that does not exist leaves the current one
        conn.current_schema = "judge_nowhere"
        assert userenv(conn, "CURRENT_SCHEMA") == "JUDGE_OTHER"
        conn.current_schema = "scott"
        assert userenv(conn, "CURRENT_SCHEMA") == "SCOTT"
    finally:
        cur.execute("drop user judge_other cascade")


def test_current_schema_altered_by_sql_reaches_the_client(conn):
    cur = conn.cursor()
    cur.execute("create user judge_altered identified by secret")
    try:
        assert conn.current_schema is None
        cur.execute("alter session set current_schema = judge_altered")
        assert conn.current_schema == "JUDGE_ALTERED"
        # a refused change reports nothing
        with pytest.raises(oracledb.DatabaseError, match="ORA-01435"):
            cur.execute("alter session set current_schema = judge_nowhere")
        assert conn.current_schema == "JUDGE_ALTERED"
        # among other settings; the client's own change reaches the server
        cur.execute("alter session set nls_date_format = 'YYYY' current_schema = scott")
        assert conn.current_schema == "SCOTT"
        assert userenv(conn, "CURRENT_SCHEMA") == "SCOTT"
        conn.current_schema = "judge_altered"
        assert userenv(conn, "CURRENT_SCHEMA") == "JUDGE_ALTERED"
    finally:
        cur.execute("drop user judge_altered cascade")


def test_editions(conn, port):
    cur = conn.cursor()
    cur.execute("create edition judge_ed1")
    try:
        cur.execute("select edition_name, parent_edition_name from dba_editions "
                    "where edition_name in ('ORA$BASE', 'JUDGE_ED1') order by 2 nulls first")
        assert cur.fetchall() == [("ORA$BASE", None), ("JUDGE_ED1", "ORA$BASE")]
        for sql, code in [("create edition judge_ed1", "ORA-00955"),
                          ("create edition judge_ed2 as child of ora$base", "ORA-38807"),
                          ("create edition judge_ed2 as child of judge_nowhere", "ORA-38802"),
                          ("alter session set edition = judge_nowhere", "ORA-38802"),
                          ("drop edition judge_nowhere", "ORA-38802")]:
            with pytest.raises(oracledb.DatabaseError, match=code):
                cur.execute(sql)
        assert conn.edition is None
        assert userenv(conn, "CURRENT_EDITION_NAME") == "ORA$BASE"
        for edition in ["judge_ed1", "ora$base"]:
            cur.execute(f"alter session set edition = {edition}")
            assert conn.edition == edition.upper()
            assert userenv(conn, "CURRENT_EDITION_NAME") == edition.upper()
        # a rollback keeps it, as any session setting
        cur.execute("alter session set edition = judge_ed1")
        conn.rollback()
        assert userenv(conn, "CURRENT_EDITION_NAME") == "JUDGE_ED1"
        with oracledb.connect(user="scott", password="tiger", dsn=f"127.0.0.1:{port}/FREEPDB1",
                              edition="judge_ed1") as other:
            assert userenv(other, "CURRENT_EDITION_NAME") == "JUDGE_ED1"
        with pytest.raises(oracledb.DatabaseError, match="ORA-38802"):
            oracledb.connect(user="scott", password="tiger", dsn=f"127.0.0.1:{port}/FREEPDB1",
                             edition="judge_nowhere")
        # the middle of a chain cannot go
        cur.execute("create edition judge_ed2 as child of judge_ed1")
        cur.execute("create edition judge_ed3")
        with pytest.raises(oracledb.DatabaseError, match="ORA-38810"):
            cur.execute("drop edition judge_ed2")
        cur.execute("drop edition judge_ed3")
        cur.execute("drop edition judge_ed2 cascade")
    finally:
        cur.execute("select edition_name from dba_editions where edition_name like 'JUDGE_ED%' "
                    "order by edition_name desc")
        for (name,) in cur.fetchall():
            cur.execute(f"drop edition {name}")
    cur.execute("select count(*) from dba_editions")
    assert cur.fetchone() == (1,)


def test_proxy_logon(conn, port):
    dsn = f"127.0.0.1:{port}/FREEPDB1"
    cur = conn.cursor()
    cur.execute("create user judge_client identified by secret")
    try:
        with pytest.raises(oracledb.DatabaseError, match="ORA-28150"):
            oracledb.connect(user="scott[judge_client]", password="tiger", dsn=dsn)
        cur.execute("alter user judge_client grant connect through scott")
        with oracledb.connect(user="scott[judge_client]", password="tiger", dsn=dsn) as proxied:
            assert userenv(proxied, "SESSION_USER") == "JUDGE_CLIENT"
            assert userenv(proxied, "PROXY_USER") == "SCOTT"
            assert userenv(proxied, "CURRENT_SCHEMA") == "JUDGE_CLIENT"
        assert userenv(conn, "PROXY_USER") is None
        # the proxy's own password still counts
        with pytest.raises(oracledb.DatabaseError, match="ORA-01017"):
            oracledb.connect(user="scott[judge_client]", password="wrong", dsn=dsn)
        cur.execute("alter user judge_client revoke connect through scott")
        for client in ["judge_client", "judge_nobody"]:
            with pytest.raises(oracledb.DatabaseError, match="ORA-28150"):
                oracledb.connect(user=f"scott[{client}]", password="tiger", dsn=dsn)
        with pytest.raises(oracledb.DatabaseError, match="ORA-01918"):
            cur.execute("alter user judge_nobody grant connect through scott")
        cur.execute("select count(*) from dba_users where username = 'JUDGE_NOBODY'")
        assert cur.fetchone() == (0,)
    finally:
        cur.execute("drop user judge_client cascade")


@pytest.mark.parametrize("parameter", ["CLOUD_SERVICE", "PROXY_USER"])
def test_userenv_parameters_without_a_value(conn, parameter):
    assert userenv(conn, parameter) is None


def test_roles_view(conn):
    cur = conn.cursor()
    cur.execute("select role from dba_roles where role in ('SODA_APP', 'DBA')")
    assert cur.fetchall() == [("DBA",)]


def test_views_of_the_session_and_the_database(port):
    oracledb.defaults.driver_name = "judge driver"
    try:
        conn = connect_to(port)
    finally:
        oracledb.defaults.driver_name = None
    with conn:
        cur = conn.cursor()
        cur.execute("select username, osuser, program, machine from v$session where sid = sys_context('userenv', 'sid')")
        username, osuser, program, machine = cur.fetchone()
        assert username == "SCOTT"
        assert osuser == userenv(conn, "OS_USER") and osuser
        assert program and machine
        cur.execute("select client_driver from v$session_connect_info")
        assert cur.fetchone() == ("judge driver",)
        cur.execute("select name from v$database")
        assert cur.fetchone() == (conn.db_name,)
        cur.execute("select value from v$parameter where name = 'open_cursors'")
        assert int(cur.fetchone()[0]) == conn.max_open_cursors
        cur.execute("select value from v$parameter where name = 'db_domain'")
        assert cur.fetchone() == (conn.db_domain,)
        conn.dbop = "judge op"
        cur.execute("select dbop_name from v$sql_monitor where sid = sys_context('userenv', 'sid')")
        assert cur.fetchall() == [("judge op",)]


def test_truncate_beside_a_partly_fetched_query_of_another_session(port, conn, table):
    name = table("n number")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1)", [(i,) for i in range(300)])
    conn.commit()
    cur.arraysize = 5
    cur.execute(f"select n from {name} order by n")
    assert cur.fetchmany(3) == [(0,), (1,), (2,)]
    with connect_to(port) as other:
        ocur = other.cursor()
        ocur.execute(f"truncate table {name}")
        ocur.execute(f"select count(*) from {name}")
        assert ocur.fetchone() == (0,)
        # the query goes on with the rows it began with, as Oracle's may
        assert len(cur.fetchall()) == 297
        # a session that changed the table still stops it
        cur.execute(f"insert into {name} values (1)")
        with pytest.raises(oracledb.DatabaseError, match="ORA-00054"):
            ocur.execute(f"truncate table {name}")
    conn.rollback()


# What a session did to a table, and whether another session's DDL on it
# waits for that session's transaction: queries and blocks that only read or
# change session settings hold nothing, written or locked rows and locked
# tables do.
TIME_ZONE_BLOCK = "begin execute immediate 'alter session set time_zone = ''+00:00'''; end;"
AFTER_STATEMENTS = [
    ("query", ["select count(*) from {t}"], False),
    ("settings block, then a query", [TIME_ZONE_BLOCK, "select count(*) from {t}"], False),
    ("block reading the table", ["declare n number; begin execute immediate 'select count(*) from {t}' into n; end;"],
     False),
    ("block updating the table", ["begin execute immediate 'update {t} set n = n + 1'; end;"], True),
    ("block locking the table", ["begin execute immediate 'lock table {t} in exclusive mode'; end;"], True),
    ("settings block, then rows locked", [TIME_ZONE_BLOCK, "select n from {t} for update"], True),
]


@pytest.mark.parametrize("statements, blocks", [c[1:] for c in AFTER_STATEMENTS],
                         ids=[c[0] for c in AFTER_STATEMENTS])
def test_ddl_beside_another_sessions_statements(port, conn, table, statements, blocks):
    name = table("n number")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1)")
    conn.commit()
    with connect_to(port) as other:
        ocur = other.cursor()
        for sql in statements:
            ocur.execute(sql.format(t=name))
            if ocur.description:
                ocur.fetchall()
        if blocks:
            with pytest.raises(oracledb.DatabaseError, match="ORA-00054"):
                cur.execute(f"alter table {name} add (m number)")
            other.rollback()
        cur.execute(f"alter table {name} add (m number)")
        cur.execute(f"select n, m from {name}")
        assert cur.fetchall() == [(1, None)]


def test_application_context_given_at_logon(port):
    entries = [("CLIENTCONTEXT", "ATTR1", "VALUE1"), ("CLIENTCONTEXT", "ATTR2", "it's ünïcode"), ("Other_Ns", "X", "3")]
    with oracledb.connect(user="scott", password="tiger", dsn=f"127.0.0.1:{port}/FREEPDB1", appcontext=entries) as c:
        cur = c.cursor()
        for namespace, name, value in entries + [("clientcontext", "attr1", "VALUE1"), ("CLIENTCONTEXT", "NONE", None)]:
            cur.execute("select sys_context(:1, :2) from dual", (namespace, name))
            assert cur.fetchone() == (value,)
    # another session has none of it
    with connect_to(port) as other:
        cur = other.cursor()
        cur.execute("select sys_context('CLIENTCONTEXT', 'ATTR1') from dual")
        assert cur.fetchone() == (None,)


PICK_BLOCK = "begin judge_pick(:x); end;"


def pick(conn, block=PICK_BLOCK):
    with conn.cursor() as cur:
        x = cur.var(int)
        cur.execute(block, x=x)
        return x.getvalue()


def make_pick(cur, owner, value):
    cur.execute(f"create or replace procedure {owner}judge_pick(x out number) is begin x := {value}; end;")


def test_a_block_calls_the_procedure_its_session_sees_now(port, conn):
    # The same text from several sessions (each sends it anew): each runs the
    # procedure of its own current schema, and the one there is after a
    # replace or drop.
    cur = conn.cursor()
    cur.execute("create user judge_calls identified by secret")
    try:
        make_pick(cur, "", 1)
        make_pick(cur, "judge_calls.", 2)
        assert pick(conn) == 1
        with connect_to(port) as other:
            assert pick(other) == 1
        with connect_to(port) as other:
            other.current_schema = "judge_calls"
            assert pick(other) == 2
        with connect_to(port) as other:
            # the schema changed by a block, which the server does not parse
            with other.cursor() as c:
                c.execute("begin execute immediate 'alter session set current_schema = judge_calls'; end;")
            assert pick(other) == 2
        make_pick(cur, "", 3)
        with connect_to(port) as other:
            assert pick(other) == 3
        cur.execute("drop procedure judge_pick")
        with connect_to(port) as other:
            with pytest.raises(oracledb.DatabaseError):
                pick(other)
    finally:
        cur.execute("drop user judge_calls cascade")


STAT_SQL = """select ss.value from v$sesstat ss, v$statname sn
              where ss.sid = :sid and ss.statistic# = sn.statistic# and sn.name = :name"""


def test_session_statistics_count_round_trips_and_parses(port, conn):
    # Read from another session, as a monitor does: each request of the
    # session is one round trip, each statement sent as text one parse.
    sid = userenv(conn, "sid")
    with connect_to(port) as monitor:
        def stat(name):
            with monitor.cursor() as cur:
                cur.execute(STAT_SQL, sid=sid, name=name)
                return cur.fetchone()[0]

        trips, parses = stat("SQL*Net roundtrips to/from client"), stat("parse count (total)")
        cur = conn.cursor()
        cur.execute("create table judge_stats (a number)")
        rows = [(i,) for i in range(10)]
        cur.executemany("insert into judge_stats values (:1)", rows, batch_size=3)
        try:
            assert stat("SQL*Net roundtrips to/from client") - trips == 1 + 4
            assert stat("parse count (total)") - parses == 2
            cur.execute("select count(*) from v$mystat")
            assert cur.fetchone() == (2,)
        finally:
            cur.execute("drop table judge_stats")


@pytest.mark.parametrize("sql", [
    "select dbms_debug_jdwp.current_session_id, dbms_debug_jdwp.current_session_serial from dual",
    "select dbms_debug_jdwp.current_session_id(), dbms_debug_jdwp.current_session_serial() from dual",
    "select sid, serial# from v$session where sid = sys_context('userenv', 'sid')",
])
def test_the_session_id_and_serial_are_those_of_the_logon(port, sql):
    with connect_to(port) as c1, connect_to(port) as c2:
        for c in (c1, c2):
            cur = c.cursor()
            cur.execute(sql)
            assert cur.fetchone() == (c.session_id, c.serial_num)
