"""python-oracledb (thin) judges stored procedures with object-typed
arguments on the test server: ALL_ARGUMENTS and USER_ARGUMENTS name each
argument's type (procedures, functions, package members, another schema's
procedures), DBMS_DESCRIBE gives their codes, and calls with DbObject
arguments (callproc, callfunc) carry objects, VARRAYs, nested tables of
objects and function results both ways. Thin binds no REF and no XMLTYPE
input, so those arguments are passed from PL/SQL blocks. A procedure whose
argument type was dropped with FORCE stays, invalid."""
import subprocess

import oracledb
import pytest

from conftest import SERVER

SCOTT_SCHEMA = [
    "create type pj_pt as object (x number, y varchar2(20))",
    "create type pj_nums as varray(5) of number",
    "create type pj_pts as table of pj_pt",
    "create table pj_store (id number, p pj_pt)",
    "create table pj_objs of pj_pt",
    "insert into pj_objs values (pj_pt(3, 'three'))",
    "create procedure pj_put(id number, p pj_pt) is begin insert into pj_store values (id, p); end;",
    "create procedure pj_nums_out(n number, a out pj_nums) is begin a := pj_nums(n, n * 10, n * 100); end;",
    "create procedure pj_shift(a in out pj_pts) is begin "
    "for i in 1 .. a.count loop a(i).x := a(i).x + 1; end loop; a.extend; a(a.count) := pj_pt(99, 'new'); end;",
    "create function pj_make(x number, y varchar2) return pj_pt is begin return pj_pt(x, y); end;",
    "create procedure pj_deref(r ref pj_pt, y out varchar2) is begin "
    "select o.y into y from pj_objs o where ref(o) = r; end;",
    "create procedure pj_getref(x number, r out ref pj_pt) is begin "
    "select ref(o) into r from pj_objs o where o.x = x; end;",
    "create procedure pj_xml(d in out xmltype) is begin d := xmltype('<r>' || d.getStringVal() || '</r>'); end;",
    "create package pj_pkg is procedure p(a number, r out varchar2); procedure p(a pj_pt, r out varchar2); end;",
    "create package body pj_pkg is procedure p(a number, r out varchar2) is begin r := 'n' || a; end; "
    "procedure p(a pj_pt, r out varchar2) is begin r := a.y || a.x; end; end;",
    "commit",
]

BLAKE_SCHEMA = [
    "create type pj_b as object (n number)",
    "create procedure pj_other(b in out pj_b) is begin b.n := b.n * 2; end;",
    "grant execute on pj_other to scott",
    "grant execute on pj_b to scott",
]


@pytest.fixture(scope="module")
def dsn():
    """A server of its own with SCOTT and BLAKE, their schemas made."""
    proc = subprocess.Popen([SERVER, "--port", "0", "--service", "FREEPDB1", "--user", "scott/tiger/18453",
                             "--user", "blake/lion/18453"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        dsn = f"127.0.0.1:{int(proc.stdout.readline())}/FREEPDB1"
        for user, password, schema in (("scott", "tiger", SCOTT_SCHEMA), ("blake", "lion", BLAKE_SCHEMA)):
            with oracledb.connect(user=user, password=password, dsn=dsn) as c:
                cur = c.cursor()
                for sql in schema:
                    cur.execute(sql)
        yield dsn
    finally:
        proc.terminate()
        proc.wait(timeout=10)


@pytest.fixture
def conn(dsn):
    with oracledb.connect(user="scott", password="tiger", dsn=dsn) as c:
        yield c


def test_argument_views_name_the_types(conn):
    cur = conn.cursor()
    cur.execute("select object_name, package_name, overload, position, argument_name, data_type, in_out, "
                "type_owner, type_name from user_arguments "
                "where (object_name like 'PJ\\_%' escape '\\' or package_name = 'PJ_PKG') and data_level = 0 "
                "order by package_name nulls first, object_name, overload, position")
    assert cur.fetchall() == [
        ("PJ_DEREF", None, None, 1, "R", "REF", "IN", "SCOTT", "PJ_PT"),
        ("PJ_DEREF", None, None, 2, "Y", "VARCHAR2", "OUT", None, None),
        ("PJ_GETREF", None, None, 1, "X", "NUMBER", "IN", None, None),
        ("PJ_GETREF", None, None, 2, "R", "REF", "OUT", "SCOTT", "PJ_PT"),
        ("PJ_MAKE", None, None, 0, None, "OBJECT", "OUT", "SCOTT", "PJ_PT"),
        ("PJ_MAKE", None, None, 1, "X", "NUMBER", "IN", None, None),
        ("PJ_MAKE", None, None, 2, "Y", "VARCHAR2", "IN", None, None),
        ("PJ_NUMS_OUT", None, None, 1, "N", "NUMBER", "IN", None, None),
        ("PJ_NUMS_OUT", None, None, 2, "A", "VARRAY", "OUT", "SCOTT", "PJ_NUMS"),
        ("PJ_PUT", None, None, 1, "ID", "NUMBER", "IN", None, None),
        ("PJ_PUT", None, None, 2, "P", "OBJECT", "IN", "SCOTT", "PJ_PT"),
        ("PJ_SHIFT", None, None, 1, "A", "TABLE", "IN/OUT", "SCOTT", "PJ_PTS"),
        ("PJ_XML", None, None, 1, "D", "OPAQUE/XMLTYPE", "IN/OUT", "SYS", "XMLTYPE"),
        ("P", "PJ_PKG", "1", 1, "A", "NUMBER", "IN", None, None),
        ("P", "PJ_PKG", "1", 2, "R", "VARCHAR2", "OUT", None, None),
        ("P", "PJ_PKG", "2", 1, "A", "OBJECT", "IN", "SCOTT", "PJ_PT"),
        ("P", "PJ_PKG", "2", 2, "R", "VARCHAR2", "OUT", None, None),
    ]
    # another schema's procedure, through ALL_ARGUMENTS with its owner
    cur.execute("select argument_name, type_owner, type_name from all_arguments "
                "where owner = 'BLAKE' and object_name = 'PJ_OTHER' and nvl(overload, 1) = :1 and data_level = 0 "
                "order by position", ["1"])
    assert cur.fetchall() == [("B", "BLAKE", "PJ_B")]
    # the same query with a package that does not exist finds nothing
    cur.execute("select count(*) from user_arguments where object_name = 'PJ_OTHER' and package_name = 'BLAKE'")
    assert cur.fetchone() == (0,)


def describe(conn, name):
    """DBMS_DESCRIBE.DESCRIBE_PROCEDURE: (overload, position, level, name, code, in_out) per entry."""
    cur = conn.cursor()
    arrays = [cur.arrayvar(int, 20) for _ in range(3)] + [cur.arrayvar(str, 20, 30)] + \
             [cur.arrayvar(int, 20) for _ in range(8)]
    cur.execute("begin sys.dbms_describe.describe_procedure(:1, null, null, :2, :3, :4, :5, :6, :7, :8, :9, :10, "
                ":11, :12, :13); end;", [name] + arrays)
    values = [a.getvalue() for a in arrays]
    return list(zip(values[0], values[1], values[2], values[3], values[4], values[6]))


@pytest.mark.parametrize("name, entries", [
    ("PJ_PUT", [(0, 1, 0, "ID", 2, 0), (0, 2, 0, "P", 121, 0)]),
    ("PJ_NUMS_OUT", [(0, 1, 0, "N", 2, 0), (0, 2, 0, "A", 123, 1)]),
    ("PJ_SHIFT", [(0, 1, 0, "A", 122, 2)]),
    ("PJ_MAKE", [(0, 0, 0, None, 121, 1), (0, 1, 0, "X", 2, 0), (0, 2, 0, "Y", 1, 0)]),
    ("PJ_DEREF", [(0, 1, 0, "R", 110, 0), (0, 2, 0, "Y", 1, 1)]),
    ("PJ_XML", [(0, 1, 0, "D", 58, 2)]),
    ("PJ_PKG.P", [(1, 1, 0, "A", 2, 0), (1, 2, 0, "R", 1, 1), (2, 1, 0, "A", 121, 0), (2, 2, 0, "R", 1, 1)]),
    ("BLAKE.PJ_OTHER", [(0, 1, 0, "B", 121, 2)]),
])
def test_dbms_describe_gives_the_codes(conn, name, entries):
    assert describe(conn, name) == entries


def test_calls_with_object_arguments(conn):
    cur = conn.cursor()
    pt = conn.gettype("PJ_PT")
    p = pt.newobject()
    p.X, p.Y = 5, "five"
    # an object IN argument, then what the procedure stored
    cur.callproc("pj_put", [1, p])
    cur.execute("select p from pj_store where id = 1")
    (stored,) = cur.fetchone()
    assert (stored.X, stored.Y) == (5, "five")
    # an OUT VARRAY
    nums = cur.var(conn.gettype("PJ_NUMS"))
    assert cur.callproc("pj_nums_out", [3, nums])[0] == 3
    assert nums.getvalue().aslist() == [3, 30, 300]
    # an IN OUT nested table of objects
    pts_type = conn.gettype("PJ_PTS")
    pts = cur.var(pts_type)
    pts.setvalue(0, pts_type.newobject([p]))
    cur.callproc("pj_shift", [pts])
    assert [(e.X, e.Y) for e in pts.getvalue().aslist()] == [(6, "five"), (99, "new")]
    # a function returning an object
    made = cur.callfunc("pj_make", pt, [7, "seven"])
    assert (made.X, made.Y) == (7, "seven")
    # a package procedure of two overloads, one over the object type
    out = cur.var(str)
    cur.callproc("pj_pkg.p", [p, out])
    assert out.getvalue() == "five5"
    cur.callproc("pj_pkg.p", [4, out])
    assert out.getvalue() == "n4"
    # another schema's procedure by a two-part name
    b_type = conn.gettype("BLAKE.PJ_B")
    b = cur.var(b_type)
    obj = b_type.newobject()
    obj.N = 21
    b.setvalue(0, obj)
    cur.callproc("blake.pj_other", [b])
    assert b.getvalue().N == 42
    conn.rollback()


def test_ref_and_xmltype_arguments_from_plsql(conn):
    cur = conn.cursor()
    y = cur.var(str)
    # a REF taken by a procedure's OUT argument, given to another's IN
    cur.execute("declare r ref pj_pt; begin pj_getref(3, r); pj_deref(r, :1); end;", [y])
    assert y.getvalue() == "three"
    cur.execute("begin for x in (select ref(o) r from pj_objs o) loop pj_deref(x.r, :1); end loop; end;", [y])
    assert y.getvalue() == "three"
    # an XMLTYPE IN OUT argument
    cur.execute("declare d xmltype := xmltype(:1); begin pj_xml(d); :2 := d.getStringVal(); end;", ["<a>1</a>", y])
    assert y.getvalue() == "<r><a>1</a></r>"


def test_an_argument_type_dropped_leaves_the_procedure_invalid(conn):
    cur = conn.cursor()
    cur.execute("create type pj_gone as object (n number)")
    cur.execute("create procedure pj_uses_gone(g pj_gone, r out number) is begin r := g.n; end;")
    cur.execute("drop type pj_gone force")
    cur.execute("select object_type, status from user_objects where object_name = 'PJ_USES_GONE'")
    assert cur.fetchall() == [("PROCEDURE", "INVALID")]
    cur.execute("select text from user_errors where name = 'PJ_USES_GONE'")
    assert cur.fetchall() == [("PLS-00201: identifier 'PJ_GONE' must be declared",)]
    with pytest.raises(oracledb.DatabaseError, match="ORA-20003"):
        describe(conn, "PJ_USES_GONE")
    with pytest.raises(oracledb.DatabaseError, match="ORA-06550"):
        cur.callproc("pj_uses_gone", [None, cur.var(int)])
