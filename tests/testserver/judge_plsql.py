"""python-oracledb (thin) judges stored program units and what a driver
calls on its own: procedures and functions with OUT and IN OUT parameters,
packages with state and overloads, REF CURSOR out binds, implicit results,
the dictionary views over what was created, SYS.DIUTIL, DBMS_TRANSACTION
and the session's connect information."""
import oracledb
import pytest

from conftest import connect_to


@pytest.fixture(scope="module")
def units(port):
    """A connection with the program units of this module created."""
    with connect_to(port) as c:
        cur = c.cursor()
        for sql in [
            "create or replace procedure pu_scale(a in number, b out number, c in out varchar2) is "
            "begin b := a * 2; c := c || '!'; end;",
            "create or replace function pu_next(a number) return number is begin return a + 1; end;",
            "create or replace function pu_split(a number, rest out number) return varchar2 is "
            "begin rest := mod(a, 10); return to_char(trunc(a / 10)); end;",
            "create or replace function pu_fail(n number) return number is "
            "begin if n < 0 then raise_application_error(-20042, 'negative: ' || n); end if; return n; end;",
            "create or replace package pu_pkg is total number := 5; procedure add(n number); "
            "function get return number; function get(extra number) return number; "
            "function get(label varchar2) return varchar2; end pu_pkg;",
            "create or replace package body pu_pkg is "
            "procedure add(n number) is begin total := total + n; end; "
            "function get return number is begin return total; end; "
            "function get(extra number) return number is begin return total + extra; end; "
            "function get(label varchar2) return varchar2 is begin return label || '=' || total; end; "
            "end pu_pkg;",
        ]:
            cur.execute(sql)
        yield c


def test_procedure_with_out_and_in_out(units):
    cur = units.cursor()
    b = cur.var(int)
    c = cur.var(str)
    c.setvalue(0, "hey")
    cur.callproc("pu_scale", [21, b, c])
    assert (b.getvalue(), c.getvalue()) == (42, "hey!")


@pytest.mark.parametrize("name,rtype,args,expected", [
    ("pu_next", int, [41], 42),
    ("pu_next", int, [-1], 0),
    ("pu_fail", int, [7], 7),
])
def test_function_results(units, name, rtype, args, expected):
    assert units.cursor().callfunc(name, rtype, args) == expected


def test_function_with_an_out_parameter(units):
    cur = units.cursor()
    rest = cur.var(int)
    assert cur.callfunc("pu_split", str, [123, rest]) == "12"
    assert rest.getvalue() == 3


def test_raise_application_error_keeps_its_code(units):
    with pytest.raises(oracledb.DatabaseError) as e:
        units.cursor().callfunc("pu_fail", int, [-3])
    assert e.value.args[0].code == 20042
    assert "negative: -3" in e.value.args[0].message


def test_package_state_lasts_for_the_session_and_overloads_resolve(port, units):
    cur = units.cursor()
    cur.callproc("pu_pkg.add", [3])
    cur.callproc("pu_pkg.add", [4])
    assert cur.callfunc("pu_pkg.get", int) == 12
    assert cur.callfunc("pu_pkg.get", int, [100]) == 112
    assert cur.callfunc("pu_pkg.get", str, ["t"]) == "t=12"
    # another session starts from the package's defaults
    with connect_to(port) as other:
        assert other.cursor().callfunc("pu_pkg.get", int) == 5


def test_unknown_routine_is_ora_06550(units):
    with pytest.raises(oracledb.DatabaseError) as e:
        units.cursor().callproc("pu_no_such_thing", [1])
    assert e.value.args[0].code == 6550


def test_ref_cursor_out_bind(units):
    cur = units.cursor()
    rc = cur.var(oracledb.DB_TYPE_CURSOR)
    cur.execute("begin open :1 for select level n, 'r' || level t from dual connect by level <= 3; end;", [rc])
    inner = rc.getvalue()
    assert [d[0] for d in inner.description] == ["N", "T"]
    assert inner.fetchall() == [(1, "r1"), (2, "r2"), (3, "r3")]


def test_implicit_results(units):
    cur = units.cursor()
    cur.execute("declare c1 sys_refcursor; c2 sys_refcursor; begin "
                "open c1 for select 1 from dual; dbms_sql.return_result(c1); "
                "open c2 for select 2 from dual union all select 3 from dual; dbms_sql.return_result(c2); end;")
    assert [r.fetchall() for r in cur.getimplicitresults()] == [[(1,)], [(2,), (3,)]]
    # a block that returns none hands none over
    other = units.cursor()
    other.execute("declare c sys_refcursor; begin open c for select 1 from dual; close c; end;")
    with pytest.raises(oracledb.InterfaceError):
        other.getimplicitresults()


def test_a_function_that_writes_keeps_its_work_in_the_transaction(units):
    cur = units.cursor()
    cur.execute("create table pu_log (n number)")
    try:
        cur.execute("create or replace function pu_logged(n number) return number is "
                    "begin insert into pu_log values (n); return n; end;")
        r = cur.var(int)
        cur.execute("begin :r := pu_logged(5); end;", r=r)
        assert r.getvalue() == 5
        cur.execute("select count(*) from pu_log")
        assert cur.fetchone() == (1,)
        units.rollback()
        cur.execute("select count(*) from pu_log")
        assert cur.fetchone() == (0,)
    finally:
        cur.execute("drop table pu_log")
        cur.execute("drop function pu_logged")


def test_dictionary_follows_created_objects(units):
    cur = units.cursor()
    cur.execute("create table pu_t (id number primary key, code varchar2(10) constraint pu_t_code unique, v number(5, 2))")
    try:
        cur.execute("select object_name, object_type from user_objects where object_name like 'PU\\_%' escape '\\' "
                    "order by 1, 2")
        objects = cur.fetchall()
        for row in [("PU_NEXT", "FUNCTION"), ("PU_PKG", "PACKAGE"), ("PU_PKG", "PACKAGE BODY"),
                    ("PU_SCALE", "PROCEDURE"), ("PU_T", "TABLE")]:
            assert row in objects
        cur.execute("select column_name, data_type, data_precision, data_scale, nullable from user_tab_columns "
                    "where table_name = 'PU_T' order by column_id")
        assert cur.fetchall() == [("ID", "NUMBER", None, None, "N"), ("CODE", "VARCHAR2", None, None, "Y"),
                                  ("V", "NUMBER", 5, 2, "Y")]
        cur.execute("select c.constraint_type, cc.column_name from user_constraints c join user_cons_columns cc "
                    "on cc.constraint_name = c.constraint_name where c.table_name = 'PU_T' order by 1, 2")
        assert cur.fetchall() == [("P", "ID"), ("U", "CODE")]
        cur.execute("select i.uniqueness, ic.column_name from user_indexes i join user_ind_columns ic "
                    "on ic.index_name = i.index_name where i.table_name = 'PU_T' order by 2")
        assert cur.fetchall() == [("UNIQUE", "CODE"), ("UNIQUE", "ID")]
    finally:
        cur.execute("drop table pu_t")
    cur.execute("select count(*) from user_objects where object_name = 'PU_T'")
    assert cur.fetchone() == (0,)


def test_arguments_of_routines(units):
    cur = units.cursor()
    cur.execute("select object_name, argument_name, position, data_type, in_out from user_arguments "
                "where object_name in ('PU_SCALE', 'PU_SPLIT', 'PU_NEXT') order by object_name, position")
    assert cur.fetchall() == [
        ("PU_NEXT", None, 0, "NUMBER", "OUT"), ("PU_NEXT", "A", 1, "NUMBER", "IN"),
        ("PU_SCALE", "A", 1, "NUMBER", "IN"), ("PU_SCALE", "B", 2, "NUMBER", "OUT"),
        ("PU_SCALE", "C", 3, "VARCHAR2", "IN/OUT"),
        ("PU_SPLIT", None, 0, "VARCHAR2", "OUT"), ("PU_SPLIT", "A", 1, "NUMBER", "IN"),
        ("PU_SPLIT", "REST", 2, "NUMBER", "OUT"),
    ]
    cur.execute("select count(distinct overload) from user_arguments where package_name = 'PU_PKG' "
                "and object_name = 'GET'")
    assert cur.fetchone() == (3,)


@pytest.mark.parametrize("block,expected", [
    ("begin :r := sys.diutil.bool_to_int(sys.diutil.int_to_bool(7)); end;", 1),
    ("begin :r := sys.diutil.bool_to_int(false); end;", 0),
    ("begin :r := sys.diutil.bool_to_int(null); end;", None),
    ("begin :r := lengthb(chr(50050)); end;", 2),
    ("begin :r := lengthb(chr(14844588)); end;", 3),
    ("begin :r := lengthb(chr(16777216)); end;", 4),
])
def test_session_helpers(units, block, expected):
    cur = units.cursor()
    r = cur.var(int)
    cur.execute(block, r=r)
    assert r.getvalue() == expected


def test_session_connect_info(units):
    cur = units.cursor()
    cur.execute("select count(*), max(client_charset) from v$session_connect_info "
                "where sid = sys_context('USERENV', 'SID')")
    assert cur.fetchone() == (1, "AL32UTF8")


def test_local_transaction_id_follows_the_transaction(units):
    cur = units.cursor()
    units.rollback()
    cur.execute("select dbms_transaction.local_transaction_id from dual")
    assert cur.fetchone() == (None,)
    v = cur.var(str)
    cur.execute("begin :1 := dbms_transaction.local_transaction_id(true); end;", [v])
    first = v.getvalue()
    assert first is not None and first.count(".") == 2
    cur.execute("select sys.dbms_transaction.local_transaction_id from dual")
    assert cur.fetchone() == (first,)
    units.commit()
    cur.execute("select dbms_transaction.local_transaction_id from dual")
    assert cur.fetchone() == (None,)


def _transaction_id(cur, create):
    v = cur.var(str)
    cur.execute("begin :1 := dbms_transaction.local_transaction_id%s; end;" % ("(true)" if create else ""), [v])
    return v.getvalue()


@pytest.mark.parametrize("start,writes", [
    (None, True),
    ("set transaction read only", False),
    ("set transaction read write", True),
    ("set transaction isolation level serializable", True),
    ("set transaction name 'pu tx'", True),
])
@pytest.mark.parametrize("end", ["commit", "rollback"])
def test_transaction_id_is_the_transactions_until_it_ends(units, start, writes, end):
    cur = units.cursor()
    units.rollback()
    if not _has_table(cur, "PU_TXID"):
        cur.execute("create table pu_txid (id number)")
    if start:
        cur.execute(start)
    first = _transaction_id(cur, True)
    assert first is not None and len(first.split(".")) == 3 and all(p.isdigit() for p in first.split("."))
    cur.execute("select count(*) from pu_txid")
    cur.fetchone()
    if writes:
        cur.execute("insert into pu_txid values (1)")
    else:
        with pytest.raises(oracledb.DatabaseError) as e:
            cur.execute("insert into pu_txid values (1)")
        assert e.value.args[0].code == 1456
    # the same id however it is asked, for as long as the transaction lasts
    assert _transaction_id(cur, False) == first
    assert _transaction_id(cur, True) == first
    cur.execute("select dbms_transaction.local_transaction_id from dual")
    assert cur.fetchone() == (first,)
    getattr(units, end)()
    assert _transaction_id(cur, False) is None
    second = _transaction_id(cur, True)
    assert second is not None and second != first
    units.rollback()
    cur.execute("select count(*) from pu_txid")
    assert cur.fetchone() == ((1,) if writes and end == "commit" else (0,))
    cur.execute("delete from pu_txid")
    units.commit()


def _has_table(cur, name):
    cur.execute("select count(*) from user_tables where table_name = :1", [name])
    return cur.fetchone()[0] == 1


@pytest.mark.parametrize("block", [
    "declare n pu_ro.id%type; begin select id into n from pu_ro; :1 := n; end;",
    "declare r pu_ro%rowtype; begin select * into r from pu_ro; :1 := r.id; end;",
    "begin select max(id) into :1 from pu_ro; end;",
])
def test_blocks_naming_a_tables_types_run_in_a_read_only_transaction(units, block):
    cur = units.cursor()
    if not _has_table(cur, "PU_RO"):
        cur.execute("create table pu_ro (id number(5), name varchar2(10))")
        cur.execute("insert into pu_ro values (7, 'seven')")
        units.commit()
    cur.execute("set transaction read only")
    try:
        v = cur.var(int)
        cur.execute(block, [v])
        assert v.getvalue() == 7
    finally:
        units.rollback()


@pytest.mark.parametrize("create,drop,kind", [
    ("create procedure pu_gone(a number) is begin null; end;", "drop procedure pu_gone", "PROCEDURE"),
    ("create function pu_gone(a number) return number is begin return a; end;", "drop function pu_gone", "FUNCTION"),
    ("create package pu_gone is x number := 1; end;", "drop package pu_gone", "PACKAGE"),
])
def test_drop_program_units(units, create, drop, kind):
    cur = units.cursor()
    cur.execute(create)
    cur.execute("select count(*) from user_objects where object_name = 'PU_GONE' and object_type = :k", k=kind)
    assert cur.fetchone() == (1,)
    cur.execute(drop)
    cur.execute("select count(*) from user_objects where object_name = 'PU_GONE'")
    assert cur.fetchone() == (0,)
    with pytest.raises(oracledb.DatabaseError) as e:
        cur.execute(drop)
    assert e.value.args[0].code == 4043


def test_drop_package_body_keeps_the_header(units):
    cur = units.cursor()
    cur.execute("create or replace package pu_half is function f return number; end;")
    cur.execute("create or replace package body pu_half is function f return number is begin return 9; end; end;")
    assert cur.callfunc("pu_half.f", int) == 9
    cur.execute("drop package body pu_half")
    cur.execute("select object_type from user_objects where object_name = 'PU_HALF'")
    assert cur.fetchall() == [("PACKAGE",)]
    with pytest.raises(oracledb.DatabaseError):
        cur.callfunc("pu_half.f", int)
    cur.execute("drop package pu_half")


KEY_LIST_BLOCK = """declare
  KeyList varchar2(1025);
  IndexOwner varchar2(128);
  IndexName varchar2(128);
begin
  if :TABLE_OWNER is null then :TABLE_OWNER := SYS_CONTEXT ('USERENV', 'CURRENT_SCHEMA'); end if;
  for Col in (select /*+ RULE */ cc.COLUMN_NAME from ALL_CONSTRAINTS c, ALL_CONS_COLUMNS cc
              where c.OWNER = :TABLE_OWNER and c.TABLE_NAME = :TABLE_NAME and c.CONSTRAINT_TYPE = 'P'
                and cc.OWNER = c.OWNER and cc.CONSTRAINT_NAME = c.CONSTRAINT_NAME
              order by cc.POSITION) loop
    if KeyList is null then KeyList := Col.COLUMN_NAME; else KeyList := KeyList || ';' || Col.COLUMN_NAME; end if;
  end loop;
  if KeyList is null then
    for Col in (select /*+ RULE */ i.OWNER, i.INDEX_NAME, ic.COLUMN_NAME from ALL_INDEXES i, ALL_IND_COLUMNS ic
                where i.TABLE_OWNER = :TABLE_OWNER and i.TABLE_NAME = :TABLE_NAME and i.UNIQUENESS = 'UNIQUE'
                  and ic.INDEX_OWNER = i.OWNER and ic.INDEX_NAME = i.INDEX_NAME
                order by decode(i.OWNER, :TABLE_OWNER, 0, 'PUBLIC', 1, 2), i.OWNER, i.TABLE_OWNER,
                         i.TABLE_NAME, i.INDEX_NAME, ic.COLUMN_POSITION) loop
      exit when IndexName is not null and (IndexOwner <> Col.OWNER or IndexName <> Col.INDEX_NAME);
      IndexOwner := Col.OWNER;
      IndexName := Col.INDEX_NAME;
      if KeyList is null then KeyList := Col.COLUMN_NAME; else KeyList := KeyList || ';' || Col.COLUMN_NAME; end if;
    end loop;
  end if;
  :KEY_LIST := KeyList;
end;"""


@pytest.mark.parametrize("ddl,table,expected", [
    ("create table pu_pk (a number, b number, c number, primary key (c, a))", "PU_PK", "C;A"),
    ("create table pu_uk (a number, b number, c number, constraint pu_uk_u unique (b, a))", "PU_UK", "B;A"),
    ("create table pu_nokey (a number)", "PU_NOKEY", None),
])
def test_cursor_for_loops_over_the_key_views(units, ddl, table, expected):
    cur = units.cursor()
    cur.execute(ddl)
    try:
        owner = cur.var(str)
        keys = cur.var(str)
        cur.execute(KEY_LIST_BLOCK, TABLE_OWNER=owner, TABLE_NAME=table, KEY_LIST=keys)
        assert owner.getvalue() == "SCOTT"
        assert keys.getvalue() == expected
    finally:
        cur.execute("drop table " + table)


def test_cursor_for_loop_over_an_inline_query(units):
    cur = units.cursor()
    total = cur.var(int)
    cur.execute("declare s number := 0; begin for r in (select level l from dual connect by level <= 4) loop "
                "s := s + r.l; end loop; :t := s; end;", t=total)
    assert total.getvalue() == 10


@pytest.fixture
def two_users():
    """A server of its own with SCOTT and BLAKE: the dsn."""
    import subprocess
    from conftest import SERVER
    proc = subprocess.Popen([SERVER, "--port", "0", "--service", "FREEPDB1", "--user", "scott/tiger/18453",
                             "--user", "blake/tiger/18453"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        yield f"127.0.0.1:{int(proc.stdout.readline())}/FREEPDB1"
    finally:
        proc.terminate()
        proc.wait(timeout=10)


def test_one_block_text_reads_each_users_own_tables(two_users):
    """Sessions share the server-side form of a block; its names still
    resolve in the schema of the session that runs it, also after the table
    it names is dropped and made again with other columns."""
    dsn = two_users
    block = "begin select max(v) into :v from pu_shared; end;"
    users = {"scott": "'scott''s'", "blake": "'blake''s'"}
    conns = {u: oracledb.connect(user=u, password="tiger", dsn=dsn) for u in users}
    for u, value in users.items():
        cur = conns[u].cursor()
        cur.execute("create table pu_shared (v varchar2(20))")
        cur.execute(f"insert into pu_shared values ({value})")
        conns[u].commit()
    for u in users:
        cur = conns[u].cursor()
        v = cur.var(str)
        cur.execute(block, v=v)
        assert v.getvalue() == f"{u}'s"
    cur = conns["scott"].cursor()
    cur.execute("drop table pu_shared")
    cur.execute("create table pu_shared (v number)")
    cur.execute("insert into pu_shared values (42)")
    for u, expected in [("scott", None), ("blake", "blake's")]:
        with oracledb.connect(user=u, password="tiger", dsn=dsn) as fresh:
            cur = fresh.cursor()
            v = cur.var(str)
            cur.execute(block, v=v)
            assert v.getvalue() == expected
    conns["scott"].commit()
    with oracledb.connect(user="scott", password="tiger", dsn=dsn) as fresh:
        cur = fresh.cursor()
        v = cur.var(int)
        cur.execute(block, v=v)
        assert v.getvalue() == 42
    for c in conns.values():
        c.close()


def test_a_new_cursor_of_a_known_text_follows_the_session(two_users):
    """A query text already run in the session, opened again in a new
    cursor, is described for what its names mean now: another current
    schema, or a table made again with other columns."""
    dsn = two_users
    with oracledb.connect(user="blake", password="tiger", dsn=dsn) as blake:
        cur = blake.cursor()
        cur.execute("create table pu_cs (v varchar2(10))")
        cur.execute("insert into pu_cs values ('blake')")
        blake.commit()
    with oracledb.connect(user="scott", password="tiger", dsn=dsn) as scott:
        scott.stmtcachesize = 0  # every execute opens a new cursor
        cur = scott.cursor()
        cur.execute("create table pu_cs (v number(5))")
        cur.execute("insert into pu_cs values (7)")
        query = "select v from pu_cs"

        def run():
            c = scott.cursor()
            c.execute(query)
            return c.description[0][1], c.fetchall()

        assert run() == (oracledb.DB_TYPE_NUMBER, [(7,)])
        cur.execute("alter session set current_schema = blake")
        assert run() == (oracledb.DB_TYPE_VARCHAR, [("blake",)])
        cur.execute("alter session set current_schema = scott")
        assert run() == (oracledb.DB_TYPE_NUMBER, [(7,)])
        cur.execute("drop table pu_cs")
        cur.execute("create table pu_cs (v varchar2(3))")
        cur.execute("insert into pu_cs values ('new')")
        assert run() == (oracledb.DB_TYPE_VARCHAR, [("new",)])
        cur.execute("begin execute immediate 'alter session set current_schema = blake'; end;")
        assert run() == (oracledb.DB_TYPE_VARCHAR, [("blake",)])


def test_blocks_a_session_began_with_leave_nothing_in_later_sessions(two_users):
    """A new session's backend has already run the blocks recent sessions
    began with (so that they are compiled there); nothing of those runs shows
    in the session: not the settings such a block makes, not its rows."""
    import time
    dsn = two_users
    with oracledb.connect(user="scott", password="tiger", dsn=dsn) as c:
        c.cursor().execute("create table pu_warm (v number)")
    block = ("begin dbms_application_info.set_client_info('warm'); dbms_session.set_identifier('warm'); "
             "select count(*) into :n from pu_warm; end;")
    query = ("select sys_context('USERENV', 'CLIENT_INFO'), sys_context('USERENV', 'CLIENT_IDENTIFIER'), "
             "(select count(*) from pu_warm) from dual")
    for _ in range(4):
        with oracledb.connect(user="scott", password="tiger", dsn=dsn) as c:
            cur = c.cursor()
            n = cur.var(int)
            cur.execute(block, n=n)
            assert n.getvalue() == 0
            cur.execute(query)
            assert cur.fetchone() == ("warm", "warm", 0)
    time.sleep(1)  # backends made meanwhile run the block
    for user in ["scott", "scott", "scott", "scott", "blake", "scott"]:
        with oracledb.connect(user=user, password="tiger", dsn=dsn) as c:
            cur = c.cursor()
            if user == "blake":
                cur.execute("select sys_context('USERENV', 'CLIENT_INFO'), "
                            "sys_context('USERENV', 'CLIENT_IDENTIFIER'), 0 from dual")
            else:
                cur.execute(query)
            assert cur.fetchone() == (None, None, 0)
