"""callproc and the results of PL/SQL: parameters back in a tuple (OUT
ones as the procedure set them), a procedure without parameters, bad names;
REF CURSOR outputs and implicit results read as the cursor's rows."""
import pytest

import oracle


@pytest.fixture
def units(conn, plsql_units, table):
    if not plsql_units:
        pytest.skip("the server cannot create stored procedures")
    name = table("id number(5), name varchar2(10)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)", [(i, f"n{i}") for i in range(5)])
    cur.execute("create or replace procedure pm_twice(n in number, twice out number, note in out varchar2) as "
                "begin twice := n * 2; note := note || '!'; end;")
    cur.execute(f"create or replace procedure pm_log(n in number) as begin insert into {name} values (n, 'log'); end;")
    cur.execute("create or replace procedure pm_nothing as begin null; end;")
    cur.execute(f"create or replace procedure pm_open(lo in number, rc out sys_refcursor) as "
                f"begin open rc for select id, name from {name} where id >= lo order by id; end;")
    cur.execute(f"create or replace procedure pm_implicit as c sys_refcursor; "
                f"begin open c for select id from {name} where id < 2 order by id; dbms_sql.return_result(c); end;")
    return name


@pytest.mark.parametrize("args,expected", [
    (("pm_twice", (21, None, "hi")), (21, 42, "hi!")),
    (("pm_twice", 4, 0, "x"), (4, 8, "x!")),
    (("pm_twice", [0.5, None, ""]), (0.5, 1, "!")),
    (("  pm_nothing  ",), None),
])
def test_callproc_gives_every_parameter_back(conn, units, args, expected):
    got = conn.cursor().callproc(*args)
    if expected is None:
        assert got is None
    else:
        assert got == expected


def test_callproc_runs_the_procedure_once(conn, units):
    cur = conn.cursor()
    cur.callproc("pm_log", (77,))
    cur.execute(f"select count(*) from {units} where id = 77")
    assert cur.fetchone()[0] == 1


@pytest.mark.parametrize("args,cls,text", [
    ((), oracle.ProgrammingError, "no procedure specified"),
    (("   ",), oracle.ProgrammingError, "invalid procedure specified"),
    ((42,), oracle.ProgrammingError, "invalid procedure specified"),
    (("pm_no_such_unit",), oracle.OraOperationalError, "ORA-04043"),
    (("pm_twice", (1,)), oracle.OperationalError, "incorrect number of parameter values"),
])
def test_callproc_errors(conn, units, args, cls, text):
    cur = conn.cursor()
    with pytest.raises(cls, match=text):
        cur.callproc(*args)
    assert cur.callproc("pm_twice", (1, None, "a")) == (1, 2, "a!")  # the cursor goes on


def test_named_cursor_calls_once(conn, units):
    cur = conn.cursor("once")
    cur.callproc("pm_nothing")
    with pytest.raises(oracle.ProgrammingError, match="named cursor can not be executed more than once"):
        cur.callproc("pm_nothing")


def test_ref_cursor_output(conn, units):
    cur = conn.cursor()
    got = cur.callproc("pm_open", (3, None))
    assert got[0] == 3 and got[1] is cur  # the REF CURSOR's rows are the cursor's own
    assert [d.name for d in cur.description] == ["ID", "NAME"]
    assert cur.fetchone() == (3, "n3")
    assert cur.fetchall() == [(4, "n4")]
    assert cur.rowcount == 2


def test_ref_cursor_block_runs_once_with_its_inputs(conn, units):
    # the block logs its input before it opens the cursor: run at describe,
    # before its values were bound, it would log a NULL too
    cur = conn.cursor()
    cur.execute(f"create or replace procedure pm_open_logged(lo in number, rc out sys_refcursor) as "
                f"begin insert into {units} values (lo + 100, 'log'); "
                f"open rc for select id from {units} where id >= lo and id < 100 order by id; end;")
    for lo, rows in [(3, [(3,), (4,)]), (1, [(1,), (2,), (3,), (4,)]), (9, [])]:
        cur.callproc("pm_open_logged", (lo, None))
        assert cur.fetchall() == rows
    cur.execute(f"select id from {units} where name = 'log' or id is null order by id")
    assert cur.fetchall() == [(101,), (103,), (109,)]


@pytest.mark.parametrize("block,rows", [
    ("begin pm_implicit; end;", [(0,), (1,)]),
    ("declare c sys_refcursor; begin open c for select id from {t} where id > 2 order by id desc; "
     "dbms_sql.return_result(c); end;", [(4,), (3,)]),
])
def test_implicit_results(conn, units, block, rows):
    cur = conn.cursor()
    cur.execute(block.format(t=units))
    assert [d.name for d in cur.description] == ["ID"]
    assert cur.fetchall() == rows


def test_implicit_result_block_runs_once_with_its_binds(conn, units):
    cur = conn.cursor()
    cur.execute(f"create or replace procedure pm_implicit_logged(lo in number) as c sys_refcursor; "
                f"begin insert into {units} values (lo + 100, 'log'); "
                f"open c for select id from {units} where id >= lo and id < 100 order by id; "
                f"dbms_sql.return_result(c); end;")
    cur.execute("begin pm_implicit_logged(:1); end;", (3,))
    assert cur.fetchall() == [(3,), (4,)]
    cur.execute(f"select id from {units} where name = 'log' or id is null")
    assert cur.fetchall() == [(103,)]


def test_cursor_goes_on_after_a_ref_cursor(conn, units):
    # the same cursor reads a REF CURSOR again, then runs other statements
    cur = conn.cursor()
    cur.callproc("pm_open", (4, None))
    assert cur.fetchall() == [(4, "n4")]
    cur.callproc("pm_open", (2, None))
    assert cur.fetchall() == [(2, "n2"), (3, "n3"), (4, "n4")]
    assert cur.callproc("pm_twice", (5, None, "a")) == (5, 10, "a!")
    assert cur.description is None
    cur.execute(f"select count(*) from {units}")
    assert cur.fetchall() == [(5,)]
    cur.execute("begin pm_nothing; end;")
    assert cur.description is None
    with pytest.raises(oracle.ProgrammingError, match="does not return rows"):
        cur.fetchall()
