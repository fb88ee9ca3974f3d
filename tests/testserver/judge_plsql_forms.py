"""python-oracledb (thin) judges PL/SQL forms of stored units and blocks:
index-by table parameters of packages (elements assigned and read, passed
in, out and in out from the client's arrays), units made with compilation
errors, the PL/SQL errors of blocks that do not compile, CURSOR(...)
expressions of select lists (nested cursors), and the local subprograms and
RECORD types of blocks and units."""
import datetime

import oracledb
import pytest

from conftest import connect_to


@pytest.fixture(scope="module")
def units(port):
    """A connection with the program units of this module created."""
    with connect_to(port) as c:
        cur = c.cursor()
        for sql in [
            "create or replace package pf_arrays as "
            "type t_strings is table of varchar2(100) index by binary_integer; "
            "type t_dates is table of date index by binary_integer; "
            "function total_length(start_at number, a t_strings) return number; "
            "procedure rewrite(n number, a in out t_strings); "
            "procedure fill(n number, a out nocopy t_strings); "
            "procedure next_days(n number, a in out nocopy t_dates); "
            "end;",
            "create or replace package body pf_arrays as "
            "function total_length(start_at number, a t_strings) return number is t number := start_at; "
            "begin for i in 1 .. a.count loop t := t + length(a(i)); end loop; return t; end; "
            "procedure rewrite(n number, a in out t_strings) is "
            "begin for i in 1 .. n loop a(i) := a(i) || ' had length ' || to_char(length(a(i))); end loop; end; "
            "procedure fill(n number, a out nocopy t_strings) is "
            "begin for i in 1 .. n loop a(i) := 'element ' || to_char(i); end loop; end; "
            "procedure next_days(n number, a in out nocopy t_dates) is "
            "begin for i in 1 .. n loop a(i) := a(i) + 1; end loop; end; "
            "end;",
            "create or replace function pf_add(a number, b number default 0) return number is begin return a + b; end;",
            "create or replace procedure pf_touch(a number) is begin null; end;",
            "create or replace package pf_recs as type t_pair is record (n number, label varchar2(20)); "
            "function make(n number) return t_pair; function label_of(n number) return varchar2; end;",
            "create or replace package body pf_recs as "
            "function make(n number) return t_pair is r t_pair; begin r.n := n; r.label := 'pair ' || n; return r; end; "
            "function label_of(n number) return varchar2 is "
            "  function twice(x number) return number is begin return x * 2; end; "
            "  p t_pair; "
            "begin p := make(twice(n)); return p.label; end; "
            "end;",
        ]:
            cur.execute(sql)
        yield c


def test_index_by_parameters_in_out_and_in_out(units):
    cur = units.cursor()
    # in: passed inside an expression and by callfunc
    total = cur.var(int)
    cur.execute("begin :t := pf_arrays.total_length(:s, :a); end;", t=total, s=5, a=["ab", "cde", "f"])
    assert total.getvalue() == 11
    assert cur.callfunc("pf_arrays.total_length", int, [1, ["xyz"]]) == 4
    # in out
    a = cur.arrayvar(str, ["one", "three"], 100)
    cur.callproc("pf_arrays.rewrite", [2, a])
    assert a.getvalue() == ["one had length 3", "three had length 5"]
    # out
    out = cur.arrayvar(str, 5, 100)
    cur.callproc("pf_arrays.fill", [3, out])
    assert out.getvalue() == ["element 1", "element 2", "element 3"]
    # dates
    d = cur.arrayvar(oracledb.DATETIME, [datetime.datetime(2024, 2, 28, 10, 30), datetime.datetime(2024, 12, 31)], 10)
    cur.callproc("pf_arrays.next_days", [2, d])
    assert d.getvalue() == [datetime.datetime(2024, 2, 29, 10, 30), datetime.datetime(2025, 1, 1)]


def test_unit_with_compilation_errors_is_made_invalid_and_warns(units):
    cur = units.cursor()
    cur.execute("create or replace procedure pf_bad as\nbegin\n    null\nend;")
    assert cur.warning is not None and cur.warning.full_code == "DPY-7000"
    assert cur.execute("select name, type, line, position, text from user_errors where name = 'PF_BAD'").fetchall() == [
        ("PF_BAD", "PROCEDURE", 4, 1, 'PLS-00103: Encountered the symbol "end"')]
    assert cur.execute("select status from user_objects where object_name = 'PF_BAD'").fetchall() == [("INVALID",)]
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute("begin pf_bad; end;")
    assert exc.value.args[0].full_code == "ORA-06550" and "PLS-00905" in exc.value.args[0].message
    # made again without errors: valid, no warning, no errors left
    cur.execute("create or replace procedure pf_bad as\nbegin\n    null;\nend;")
    assert cur.warning is None
    assert cur.execute("select count(*) from user_errors where name = 'PF_BAD'").fetchone() == (0,)
    assert cur.execute("select status from user_objects where object_name = 'PF_BAD'").fetchall() == [("VALID",)]
    cur.execute("begin pf_bad; end;")
    # a function, and executemany
    cur.executemany("create or replace function pf_bad_f return number as\nbegin\n  return null\nend;", 1)
    assert cur.warning is not None and cur.warning.full_code == "DPY-7000"
    cur.execute("drop function pf_bad_f")
    assert cur.warning is None
    assert cur.execute("select count(*) from user_errors where name = 'PF_BAD_F'").fetchone() == (0,)


@pytest.mark.parametrize("sql,pls,offset", [
    ("begin t_Missing := 5; end;", "PLS-00201", 6),
    ("begin\n  pf_add(1);\nend;", "PLS-00221", 8),                 # a function called as a procedure
    ("declare n number; begin n := pf_touch(1); end;", "PLS-00222", 29),  # a procedure called as a function
    ("declare n number; begin n := pf_add(1, 2, 3); end;", "PLS-00306", 29),
    ("begin null end;", "PLS-00103", 11),
])
def test_blocks_that_do_not_compile(units, sql, pls, offset):
    cur = units.cursor()
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute(sql)
    err = exc.value.args[0]
    assert (err.full_code, err.message.splitlines()[1][:9], err.offset) == ("ORA-06550", pls, offset)
    assert cur.execute("select pf_add(1) from dual").fetchone() == (1,)


def test_dml_returning_into_in_a_block(units, table):
    name = table("id number, label varchar2(20)")
    cur = units.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)", [(1, "a"), (2, "b"), (3, "b")])
    out = cur.var(int)
    block = f"begin update {name} set id = id + 10 where label = :l returning id into :o; end;"
    cur.execute(block, l="a", o=out)
    assert out.getvalue() == 11
    cur.execute(block, l="none", o=out)  # no row: NULL, no error
    assert out.getvalue() is None
    with pytest.raises(oracledb.DatabaseError) as exc:  # two rows
        cur.execute(block, l="b", o=out)
    assert exc.value.args[0].code == 1422
    # SQL's RETURNING into a variable too small for the value: an error, not a cut value
    small = cur.var(str, 2)
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute(f"insert into {name} values (9, 'longer text') returning label into :s", s=small)
    assert exc.value.args[0].full_code == "DPY-4002"
    fits = cur.var(str, 20)
    cur.execute(f"insert into {name} values (9, 'longer text') returning label into :s", s=fits)
    assert fits.getvalue() == ["longer text"]
    units.rollback()


@pytest.mark.parametrize("sql", ["select :ROWID from dual", "select :rowid from dual", "select 1 from dual where :level = 1"])
def test_reserved_words_are_no_bind_names(units, sql):
    cur = units.cursor()
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute(sql, [1])
    assert exc.value.args[0].full_code == "ORA-01745"
    assert cur.execute('select :"ROWID" from dual', ["quoted"]).fetchone() == ("quoted",)


def test_nested_cursors(units, table):
    name = table("id number, label varchar2(20)")
    cur = units.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)", [(1, "one"), (2, "two"), (3, "three")])
    units.commit()
    # correlated: by an unqualified column and by the outer alias
    cur.execute(f"select id, cursor(select id * 10, 'of ' || t.label as l from dual) c from {name} t order by id")
    assert [d[:2] for d in cur.description] == [("ID", oracledb.DB_TYPE_NUMBER), ("C", oracledb.DB_TYPE_CURSOR)]
    assert [(i, c.fetchall()) for i, c in cur] == [(1, [(10, "of one")]), (2, [(20, "of two")]), (3, [(30, "of three")])]
    # over a table of its own, nested three deep, several in one row
    cur.execute(f"""select 'top', cursor(select label, cursor(select 'deep ' || x.label from dual) as d
                                           from {name} x where x.id >= 2 order by x.id) as mid,
                           cursor(select count(*) from {name}) as n from dual""")
    top, mid, n = cur.fetchone()
    assert (top, [(label, d.fetchall()) for label, d in mid], n.fetchall()) == (
        "top", [("two", [("deep two",)]), ("three", [("deep three",)])], [(3,)])
    # a value of every row's type comes back as it was (dates, NULLs, texts with quotes)
    cur.execute("select cursor(select d, s, z from dual) from "
                "(select date '2024-02-29' d, 'it''s' s, cast(null as number) z from dual)")
    assert cur.fetchone()[0].fetchall() == [(datetime.datetime(2024, 2, 29), "it's", None)]
    # nested beyond what the server translates: an error
    deep = "select 1 from dual"
    for _ in range(10):
        deep = f"select cursor({deep}) from dual"
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute(deep)
    assert exc.value.args[0].code == 3001


LOCAL_BLOCKS = [
    # functions and procedures, IN OUT, named arguments, recursion
    ("""declare
          function twice(n number) return number is begin return n * 2; end;
          procedure bump(n in out number, by number default 1) is begin n := n + by; end;
          function fact(n number) return number is begin if n <= 1 then return 1; end if; return n * fact(n - 1); end;
          v number := :a;
        begin
          bump(v);
          bump(n => v, by => 10);
          :o := twice(v) + fact(4);
        end;""", 5, 56),
    # a record: fields set, selected into, returned by a local function, kept in a table of records
    ("""declare
          type t_pair is record (n number, label varchar2(10));
          type t_pairs is table of t_pair index by binary_integer;
          function mk(x number) return t_pair is r t_pair; begin r.n := x; r.label := 'r' || x; return r; end;
          p t_pair;
          q t_pair;
          ps t_pairs;
        begin
          p := mk(:a);
          select p.n + 1, p.label || 'y' into q.n, q.label from dual;
          ps(1) := p;
          ps(2) := q;
          :o := ps(1).n * 100 + ps(2).n;
        end;""", 7, 708),
]


@pytest.mark.parametrize("block,a,expected", LOCAL_BLOCKS)
def test_local_subprograms_and_records_in_blocks(units, block, a, expected):
    cur = units.cursor()
    out = cur.var(int)
    for _ in range(2):  # made once, then reused
        cur.execute(block, a=a, o=out)
        assert out.getvalue() == expected


def test_records_and_local_subprograms_in_stored_units(units):
    cur = units.cursor()
    assert cur.callfunc("pf_recs.label_of", str, [21]) == "pair 42"
    out = cur.var(str)
    cur.execute("declare p pf_recs.t_pair; begin p := pf_recs.make(3); :o := p.label; end;", o=out)
    assert out.getvalue() == "pair 3"


@pytest.mark.parametrize("block,code", [
    ("declare procedure p is begin null; end; n number; begin n := p(); end;", 6550),   # a procedure as a function
    ("declare type r is record (a number := 1); v r; begin null; end;", 6550),         # defaults: not served, an error
])
def test_local_forms_refused(units, block, code):
    cur = units.cursor()
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute(block)
    assert exc.value.args[0].code == code


@pytest.mark.parametrize("sql,code,text", [
    ("begin dbms_output.put_line('a' 'b'); end;", "ORA-06550", "PLS-00103"),              # met when it first runs
    ("declare n number; begin n := pf_add(true, 1); end;", "ORA-06550", "PLS-00306"),     # of types it does not take
    ("declare v no_such_type; begin null; end;", "ORA-06550", "PLS-00201"),
    ("begin execute immediate 'select 1 from dual ' || 'd1 d2'; end;", "ORA-00933", None),  # dynamic SQL: SQL's own error
])
def test_plsql_errors_met_when_running(units, sql, code, text):
    cur = units.cursor()
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute(sql)
    err = exc.value.args[0]
    assert err.full_code == code
    if text:
        assert err.message.splitlines()[1].startswith(text)


def test_block_with_more_binds_than_a_routine_takes(units):
    cur = units.cursor()
    n = 120
    outs = [cur.var(int) for _ in range(n)]
    text, raw, day = cur.var(str), cur.var(bytes), cur.var(oracledb.DATETIME)
    text.setvalue(0, 'it\'s "quoted", {braced}')
    raw.setvalue(0, b"\x00\x01\xff")
    day.setvalue(0, datetime.datetime(2024, 2, 28, 23, 59, 59))
    arr_in = cur.arrayvar(int, [1, 2, 3])
    arr_out = cur.arrayvar(str, 5, 20)
    parts = [f":o{i} := :i{i} * 2;" for i in range(n)]
    sql = ("begin " + " ".join(parts) + " :t := :t || '!'; :r := :r; :d := :d + 1; "
           ":n := :a.count + :a(3); :b(1) := 'x,y'; :b(2) := null; :z := null; end;")
    binds = {f"o{i}": outs[i] for i in range(n)}
    binds.update({f"i{i}": i for i in range(n)})
    nvar, zvar = cur.var(int), cur.var(str)
    zvar.setvalue(0, "gone")
    binds.update(t=text, r=raw, d=day, n=nvar, a=arr_in, b=arr_out, z=zvar)
    cur.execute(sql, binds)
    assert [v.getvalue() for v in outs] == [i * 2 for i in range(n)]
    assert (text.getvalue(), raw.getvalue(), day.getvalue()) == (
        'it\'s "quoted", {braced}!', b"\x00\x01\xff", datetime.datetime(2024, 2, 29, 23, 59, 59))
    assert (nvar.getvalue(), arr_out.getvalue(), zvar.getvalue()) == (6, ["x,y", None], None)
    # a RETURN there would leave before the binds are written back: refused
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute("begin if :i0 = 0 then return; end if; " + " ".join(parts) + " end;",
                    {k: v for k, v in binds.items() if k[0] in "oi"})
    assert exc.value.args[0].full_code == "ORA-06550"


def test_arguments_converted_as_plsql_converts_them(units):
    cur = units.cursor()
    out = cur.var(int)
    cur.execute("begin :o := pf_add(:a, :b); end;", o=out, a="40", b=2)  # text to NUMBER
    assert out.getvalue() == 42
    assert cur.callfunc("pf_add", int, ["1", "2"]) == 3
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.callfunc("pf_add", int, [5, "hi"])
    assert exc.value.args[0].full_code == "ORA-06502"


@pytest.mark.parametrize("keys,expected", [
    ([-5, -4, -3], "-5,-4,-3,|-3,-4,-5,|-5,-3,null"),
    ([1, 2, 3], "1,2,3,|3,2,1,|1,3,null"),
    ([100], "100,|100,|100,100,null"),
    ([], "||null,null,null"),
])
def test_index_by_tables_walked_by_next_and_prior(port, keys, expected):
    """NEXT and PRIOR of an index-by table follow its keys, wherever they start."""
    sets = " ".join(f"a({k}) := {k};" for k in keys)
    last = keys[-1] if keys else 0
    block = f"""declare type t is table of number index by pls_integer; a t; k pls_integer; s varchar2(200);
        begin {sets}
          k := a.first; while k is not null loop s := s || k || ','; k := a.next(k); end loop;
          s := s || '|'; k := a.last; while k is not null loop s := s || k || ','; k := a.prior(k); end loop;
          s := s || '|' || nvl(to_char(a.next(-1000)), 'null') || ',' || nvl(to_char(a.prior(1000)), 'null')
                 || ',' || nvl(to_char(a.next({last})), 'null');
          :o := s; end;"""
    with connect_to(port) as c:
        out = c.cursor().var(str)
        c.cursor().execute(block, o=out)
        assert out.getvalue() == expected


WALK = ("k := a.first; while k is not null loop s := s || k || '=' || nvl(to_char(a(k)), 'null') || ','; "
        "k := a.next(k); end loop; s := s || '#' || a.count;")


@pytest.mark.parametrize("decls,body,expected", [
    # keys with gaps, negative and large, kept as they are (no elements made between them)
    ("type t is table of varchar2(20) index by binary_integer; a t; k pls_integer;",
     "a(284) := 'c'; a(-1048576) := 'a'; a(8388608) := 'd'; a(-576) := 'b'; " + WALK,
     "-1048576=a,-576=b,284=c,8388608=d,#4"),
    ("type t is table of number index by pls_integer; a t; k pls_integer;",
     "a(2147483647) := 2; a(-2147483648) := 1; " + WALK, "-2147483648=1,2147483647=2,#2"),
    # a NULL element is an element
    ("type t is table of number index by pls_integer; a t; k pls_integer;",
     "a(7) := null; a(7) := null; " + WALK + " s := s || case when a.exists(7) then 'y' end;", "7=null,#1y"),
    # DELETE of one key, then NEXT, PRIOR, EXISTS and COUNT around the gap; of a range; of all
    ("type t is table of number index by pls_integer; a t; k pls_integer;",
     "for i in 1 .. 5 loop a(i * 10) := i; end loop; a.delete(30); "
     "s := a.next(20) || ',' || a.prior(40) || ',' || a.count || ',' || case when a.exists(30) then 'y' else 'n' end || "
     "',' || a.next(25) || ',' || a.prior(35) || '|'; a.delete(15, 45); " + WALK + " a.delete; s := s || '|' || a.count || "
     "nvl(to_char(a.first), 'null');",
     "40,20,4,n,40,20|10=1,50=5,#2|0null"),
    # VARCHAR2 keys in binary order
    ("type t is table of number index by varchar2(10); a t; k varchar2(10);",
     "a('b') := 1; a('B') := 2; a('a') := 3; a('10') := 4; a('9') := 5; a('b') := 6; " + WALK
     + " s := s || '|' || a.prior('a') || ',' || a.next('A') || ',' || case when a.exists('c') then 'y' else 'n' end;",
     "10=4,9=5,B=2,a=3,b=6,#5|B,B,n"),
    # records as elements, read by field
    ("type r is record (n number, s varchar2(10)); type t is table of r index by pls_integer; a t; x r;",
     "x.n := 1; x.s := 'one'; a(-7) := x; x.n := 2; x.s := 'two'; a(900) := x; "
     "s := a(a.first).s || a(a.last).n || ',' || a.count;", "one2,2"),
    # filled by BULK COLLECT: keys 1 to n
    ("type t is table of varchar2(20) index by pls_integer; a t; k pls_integer;",
     "select 'r' || level bulk collect into a from dual connect by level <= 3; " + WALK, "1=r1,2=r2,3=r3,#3"),
])
def test_sparse_index_by_tables(port, decls, body, expected):
    """An index-by table holds its keys, not a run of slots from the first to the last."""
    block = f"declare {decls} s varchar2(400); begin {body} :o := s; end;"
    with connect_to(port) as c:
        out = c.cursor().var(str)
        c.cursor().execute(block, o=out)
        assert out.getvalue() == expected


@pytest.mark.parametrize("body,code", [
    ("a(1) := 1; a(3) := 3; :o := a(2);", "ORA-01403"),
    ("a(1) := 1; :o := a(null);", "ORA-06502"),
])
def test_sparse_index_by_table_errors(port, body, code):
    block = f"declare type t is table of number index by pls_integer; a t; begin {body} end;"
    with connect_to(port) as c:
        with pytest.raises(oracledb.DatabaseError) as exc:
            c.cursor().execute(block, o=c.cursor().var(str))
        assert exc.value.args[0].full_code == code


SPARSE_PKG = [
    "create or replace package pf_sparse as "
    "type t_names is table of varchar2(30) index by pls_integer; "
    "function walk(a t_names) return varchar2; "
    "procedure fill(a out nocopy t_names); "
    "procedure shift(a in out t_names); end;",
    "create or replace package body pf_sparse as "
    "function walk(a t_names) return varchar2 is s varchar2(400); k pls_integer := a.first; begin "
    "while k is not null loop s := s || k || '=' || a(k) || ','; k := a.next(k); end loop; return s || '#' || a.count; end; "
    "procedure fill(a out nocopy t_names) is begin a(8388608) := 'last'; a(-1048576) := 'first'; a(0) := 'zero'; end; "
    "procedure shift(a in out t_names) is begin a.delete(a.first); a(a.last + 1000) := 'added'; end; end;",
]


def test_sparse_index_by_tables_bound_in_and_out(port):
    """A client's index-by table with gaps between its keys goes in, comes
    out and goes in and out with its keys."""
    with connect_to(port) as c:
        cur = c.cursor()
        for sql in SPARSE_PKG:
            cur.execute(sql)
        typ = c.gettype("PF_SPARSE.T_NAMES")
        a = typ.newobject()
        for k, v in [(500, "c"), (-3, "a"), (7, "b")]:
            a.setelement(k, v)
        assert cur.callfunc("pf_sparse.walk", str, [a]) == "-3=a,7=b,500=c,#3"
        out = typ.newobject()
        cur.callproc("pf_sparse.fill", [out])
        assert out.asdict() == {-1048576: "first", 0: "zero", 8388608: "last"}
        assert (out.first(), out.next(0), out.prev(0), out.last()) == (-1048576, 8388608, -1048576, 8388608)
        cur.callproc("pf_sparse.shift", [a])
        assert a.asdict() == {7: "b", 500: "c", 1500: "added"}
        # a client's array (keys 1 to n) passed to the same parameter
        assert cur.callfunc("pf_sparse.walk", str, [["x", "y"]]) == "1=x,2=y,#2"
        cur.execute("drop package pf_sparse")


def test_table_of_rowtypes_in_a_block_leaves_the_table_free(port):
    """A block's index-by table of a table's rows holds its rows by key, and
    the table can be dropped afterwards."""
    with connect_to(port) as c:
        cur = c.cursor()
        cur.execute("create table pf_rows (id number, label varchar2(10))")
        cur.execute("insert into pf_rows values (1, 'one')")
        out = cur.var(str)
        cur.execute("declare type t is table of pf_rows%rowtype index by pls_integer; a t; "
                    "begin for r in (select * from pf_rows) loop a(r.id * 1000) := r; end loop; "
                    ":o := a.first || a(1000).label || a.count; end;", o=out)
        assert out.getvalue() == "1000one1"
        cur.execute("drop table pf_rows")
