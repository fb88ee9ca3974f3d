"""python-oracledb (thin) reads and writes object values through the test
server: described as named types, carried as pickled images both ways, in
queries, binds, PL/SQL parameters and RETURNING; and DBMS_PICKLER's type
shapes."""
import datetime
import struct

import oracledb
import pytest

from conftest import attribute_dict, connect_to, run_all

TYPES = [
    "create type jw_addr as object (street varchar2(40), zip number(9,2))",
    "create type jw_tags as varray(5) of number",
    "create type jw_person as object (name varchar2(30), born date, addr jw_addr, tags jw_tags, note clob)",
    "create type jw_people as table of jw_person",
]


@pytest.fixture(scope="module")
def types(port):
    with connect_to(port) as c:
        run_all(c, TYPES + ["create table jw_t (id number, p jw_person, ps jw_people, tags jw_tags)"])
    yield


def person(conn, name, born=None, street=None, zip_=None, tags=None, note=None):
    p = conn.gettype("JW_PERSON").newobject()
    p.NAME = name
    p.BORN = born
    if street is not None or zip_ is not None:
        a = conn.gettype("JW_ADDR").newobject()
        a.STREET = street
        a.ZIP = zip_
        p.ADDR = a
    if tags is not None:
        p.TAGS = conn.gettype("JW_TAGS").newobject(tags)
    if note is not None:
        p.NOTE = conn.createlob(oracledb.DB_TYPE_CLOB, note)
    return p


BORN = datetime.datetime(2024, 3, 5, 10, 20, 30)
LONG_NOTE = "é" * 20000  # 40,000 bytes

CASES = [
    # (id, SQL value of p, expected)
    (1, "jw_person('Ann', date '2024-03-05' + 37230/86400, jw_addr('Elm', 12.5), jw_tags(1, null, 3), 'n')",
     {"NAME": "Ann", "BORN": BORN, "ADDR": {"STREET": "Elm", "ZIP": 12.5}, "TAGS": [1, None, 3], "NOTE": "n"}),
    (2, "null", None),
    (3, "jw_person(null, null, jw_addr(null, null), jw_tags(), null)",
     {"NAME": None, "BORN": None, "ADDR": {"STREET": None, "ZIP": None}, "TAGS": [], "NOTE": None}),
    (4, "jw_person('Q \"x\", (y)', null, null, null, null)",
     {"NAME": 'Q "x", (y)', "BORN": None, "ADDR": None, "TAGS": None, "NOTE": None}),
]


def test_fetches_objects_and_collections(types, conn):
    cur = conn.cursor()
    for id_, sql, _ in CASES:
        cur.execute(f"insert into jw_t (id, p) values ({id_}, {sql})")
    cur.execute("insert into jw_t (id, ps) values (5, jw_people(jw_person('B', null, null, null, null), null))")
    cur.execute("select id, p from jw_t where id <= 4 order by id")
    assert cur.description[1][1] is oracledb.DB_TYPE_OBJECT
    assert [(i, attribute_dict(p)) for i, p in cur] == [(i, e) for i, _, e in CASES]
    cur.execute("select ps from jw_t where id = 5")
    (ps,) = cur.fetchone()
    assert ps.type.name == "JW_PEOPLE" and ps.type.iscollection
    assert attribute_dict(ps) == [{"NAME": "B", "BORN": None, "ADDR": None, "TAGS": None, "NOTE": None}, None]
    conn.rollback()


def test_binds_round_trip(types, conn):
    cur = conn.cursor()
    values = [
        person(conn, "Zoë \\ \"q\"", BORN, "x" * 40, 1234567.89, [1, None, 2.5], LONG_NOTE),
        person(conn, None),
        None,
    ]
    for i, p in enumerate(values):
        cur.execute("insert into jw_t (id, p) values (:1, :2)", [100 + i, p])
    cur.execute("select p from jw_t where id >= 100 order by id")
    got = [attribute_dict(r[0]) for r in cur]
    assert got == [attribute_dict(v) if v is not None else None for v in values]
    assert got[0]["NOTE"] == LONG_NOTE
    assert got[1] is not None and got[1]["NAME"] is None
    # a fetched object bound back is the same value
    cur.execute("select p from jw_t where id = 100")
    (back,) = cur.fetchone()
    cur.execute("update jw_t set p = :1 where id = 101", [back])
    cur.execute("select p from jw_t where id = 101")
    assert attribute_dict(cur.fetchone()[0]) == got[0]
    conn.rollback()


def test_plsql_parameters_and_returning(types, conn):
    cur = conn.cursor()
    ptype = conn.gettype("JW_PERSON")
    inout = cur.var(ptype)
    inout.setvalue(0, person(conn, "io", None, "s", 5))
    cur.execute("begin :1 := :1; end;", [inout])
    assert attribute_dict(inout.getvalue())["ADDR"] == {"STREET": "s", "ZIP": 5}
    out = cur.var(conn.gettype("JW_ADDR"))
    cur.execute("begin :1 := jw_addr('made', 7); end;", [out])
    assert attribute_dict(out.getvalue()) == {"STREET": "made", "ZIP": 7}
    name = cur.var(str)
    cur.execute("begin :1 := :2.name; end;", [name, person(conn, "attr")])
    assert name.getvalue() == "attr"
    cur.execute("insert into jw_t (id) values (200)")
    returned = cur.var(ptype)
    cur.execute("update jw_t set p = :1 where id = 200 returning p into :2", [person(conn, "ret", tags=[9]), returned])
    assert [attribute_dict(v)["TAGS"] for v in returned.getvalue()] == [[9]]
    conn.rollback()


def test_varray_limit(types, conn):
    cur = conn.cursor()
    with pytest.raises(oracledb.DatabaseError, match="ORA-22909"):
        cur.execute("insert into jw_t (id, tags) values (1, jw_tags(1, 2, 3, 4, 5, 6))")
    tags = conn.gettype("JW_TAGS").newobject([1, 2, 3, 4, 5])
    cur.execute("insert into jw_t (id, tags) values (1, :1)", [tags])
    cur.execute("select tags from jw_t where id = 1")
    assert attribute_dict(cur.fetchone()[0]) == [1, 2, 3, 4, 5]
    conn.rollback()


@pytest.mark.parametrize("sql,expected", [
    ("select jw_tags(5, 10, 15) from dual", [[5, 10, 15]]),
    ("select jw_people(jw_person('A', null, null, jw_tags(1), null)), 'x' from dual",
     [[{"NAME": "A", "BORN": None, "ADDR": None, "TAGS": [1], "NOTE": None}], "x"]),
    ("select cast(null as jw_tags), jw_tags() from dual", [None, []]),
    ("select t from (select jw_tags(7, 8) as t from dual)", [[7, 8]]),
    ("select jw_tags(9) from dual -- a note at the end", [[9]]),
])
def test_collections_made_in_expressions(types, conn, sql, expected):
    """A constructor's collection is described as its type and read as one."""
    cur = conn.cursor()
    cur.execute(sql)
    row = cur.fetchone()
    assert [attribute_dict(v) for v in row] == expected
    assert cur.description[0][1] == oracledb.DB_TYPE_OBJECT


@pytest.mark.parametrize("type_name,values", [("JW_TAGS", [1, 3, 6]), ("JW_TAGS", [])])
def test_collection_binds_selected_back(types, conn, type_name, values):
    typ = conn.gettype(type_name)
    cur = conn.cursor()
    cur.execute("select :1, :2 from dual", [typ.newobject(values), 4])
    back, n = cur.fetchone()
    assert back.type.name == type_name and back.aslist() == values and n == 4


def test_type_shapes(types, conn):
    """The two-image form: found types answer 0 with their catalogue OID and
    an image whose header counts their attributes; unknown ones answer 1."""
    cur = conn.cursor()
    result, version = cur.var(int), cur.var(int)
    oid, tds, lds = cur.var(bytes), cur.var(oracledb.DB_TYPE_LONG_RAW), cur.var(oracledb.DB_TYPE_LONG_RAW)
    sql = "begin :1 := sys.dbms_pickler.get_type_shape(:2,:3,:4,:5,:6,:7); end;"
    for name, count in [("JW_PERSON", 5), ("JW_ADDR", 2), ("JW_TAGS", 1)]:
        cur.execute(sql, [result, "SCOTT", name, oid, version, tds, lds])
        assert result.getvalue() == 0
        image = tds.getvalue()
        assert struct.unpack(">I", image[:4])[0] == len(image)
        assert struct.unpack(">H", image[8:10])[0] == count
        cur.execute("select type_oid from all_types where owner = 'SCOTT' and type_name = :1", [name])
        assert cur.fetchone()[0] == oid.getvalue()
    cur.execute(sql, [result, "SCOTT", "JW_NONE", oid, version, tds, lds])
    assert result.getvalue() != 0
    # the cursor form python-oracledb uses itself
    t = conn.gettype("JW_PEOPLE")
    assert t.iscollection and t.element_type.name == "JW_PERSON"
    assert [a.name for a in conn.gettype("JW_PERSON").attributes] == ["NAME", "BORN", "ADDR", "TAGS", "NOTE"]
    for name in ["JW_NONE", "A TYPE THAT DOES NOT EXIST", "PKG_X.UDT_Y", "JW_NONE%ROWTYPE"]:
        with pytest.raises(oracledb.DatabaseError, match="DPY-2035"):
            conn.gettype(name)
    # a table's %ROWTYPE: a record of its columns
    assert [a.name for a in conn.gettype("JW_T%ROWTYPE").attributes] == ["ID", "P", "PS", "TAGS"]


def test_xmltype_attributes(types, conn):
    """An XMLTYPE attribute travels as an opaque image holding the document;
    text that is no XML is refused."""
    cur = conn.cursor()
    cur.execute("create type jw_doc as object (n number(9), x sys.xmltype, s varchar2(60))")
    doc = "<item>é " + "x" * 300 + "</item>"
    cur.execute(f"select jw_doc(1, sys.xmltype('{doc}'), 's'), jw_doc(2, null, null) from dual")
    first, second = cur.fetchone()
    assert (first.N, first.X, first.S) == (1, doc, "s")
    assert (second.N, second.X, second.S) == (2, None, None)
    with pytest.raises(oracledb.DatabaseError, match="ORA-31011"):
        cur.execute("select xmltype('<a>') from dual")


def test_xmltype_columns(types, conn, table):
    """An XMLTYPE column is described as SYS.XMLTYPE and read as its text,
    also past 64 KB with non-ASCII characters."""
    name = table("id number, x xmltype, c clob")
    cur = conn.cursor()
    doc = "<data>" + "é" * 40000 + "</data>"
    lob = conn.createlob(oracledb.DB_TYPE_CLOB, doc)
    cur.execute(f"insert into {name} values (1, sys.xmltype(:1), 'plain')", [lob])
    cur.execute(f"insert into {name} (id, x) values (2, :1)", ["<a>b</a>"])
    cur.execute(f"insert into {name} (id) values (3)")
    cur.execute(f"select x, c from {name} order by id")
    assert cur.description[0][1] is oracledb.DB_TYPE_XMLTYPE
    assert cur.description[1][1] is oracledb.DB_TYPE_CLOB
    rows = cur.fetchall()
    assert [r[0] for r in rows] == [doc, "<a>b</a>", None]


@pytest.fixture
def admin_and_scott():
    """A server of its own with SCOTT and an administrative user: the dsn."""
    import subprocess
    from conftest import SERVER
    proc = subprocess.Popen([SERVER, "--port", "0", "--service", "FREEPDB1", "--user", "scott/tiger/18453",
                             "--user", "system/manager/18453"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    try:
        yield f"127.0.0.1:{int(proc.stdout.readline())}/FREEPDB1"
    finally:
        proc.terminate()
        proc.wait(timeout=10)


def test_package_made_for_another_user_over_its_types(admin_and_scott):
    """A package an administrator makes in SCOTT's schema names SCOTT's
    types unqualified; its overloads over object and collection types call
    one another by the bare name (PostgreSQL picks the overload)."""
    dsn = admin_and_scott
    with oracledb.connect(user="scott", password="tiger", dsn=dsn) as scott:
        cur = scott.cursor()
        for sql in ["create type jo_sub as object (n number)",
                    "create type jo_subs as varray(5) of jo_sub",
                    "create type jo_obj as object (n number, s varchar2(20), sub jo_sub, subs jo_subs)"]:
            cur.execute(sql)
    with oracledb.connect(user="system", password="manager", dsn=dsn) as admin:
        cur = admin.cursor()
        cur.execute("create or replace package scott.jo_pkg as "
                    "function rep(a jo_obj) return varchar2; function nums return jo_subs; "
                    "procedure make(n number, s varchar2, a out nocopy jo_obj); end;")
        cur.execute("create or replace package body scott.jo_pkg as "
                    "function rep(a jo_sub) return varchar2 is begin "
                    "if a is null then return 'null'; end if; return 'sub(' || a.n || ')'; end; "
                    "function rep(a jo_subs) return varchar2 is r varchar2(200) := 'subs('; begin "
                    "if a is null then return 'null'; end if; "
                    "for i in 1 .. a.count loop r := r || rep(a(i)); end loop; return r || ')'; end; "
                    "function rep(a jo_obj) return varchar2 is begin "
                    "if a is null then return 'null'; end if; "
                    "return 'obj(' || a.n || ', ' || a.s || ', ' || rep(a.sub) || ', ' || rep(a.subs) || ')'; end; "
                    "function nums return jo_subs is begin return jo_subs(jo_sub(1), jo_sub(2)); end; "
                    "procedure make(n number, s varchar2, a out nocopy jo_obj) is begin "
                    "a := jo_obj(n, s, jo_sub(n + 1), null); end; end;")
    with oracledb.connect(user="scott", password="tiger", dsn=dsn) as scott:
        cur = scott.cursor()
        obj_type = scott.gettype("JO_OBJ")
        assert cur.callfunc("jo_pkg.rep", str, [cur.var(obj_type)]) == "null"
        subs = cur.callfunc("jo_pkg.nums", scott.gettype("JO_SUBS"))
        assert [e.N for e in subs.aslist()] == [1, 2]
        obj = obj_type.newobject()
        obj.N, obj.S, obj.SUBS = 7, "x", subs
        assert cur.callfunc("jo_pkg.rep", str, [obj]) == "obj(7, x, null, subs(sub(1)sub(2)))"
        out = cur.var(obj_type)
        cur.callproc("jo_pkg.make", [28, "made", out])
        assert cur.callfunc("jo_pkg.rep", str, [out.getvalue()]) == "obj(28, made, sub(29), null)"


PKG_TYPES = [
    "create or replace package jw_ix as "
    "type flags is table of boolean index by binary_integer; "
    "type names is table of varchar2(20) index by pls_integer; "
    "type stamps is table of date index by binary_integer; "
    "function count_true(a flags) return number; "
    "procedure fill(n number, a out nocopy names); "
    "procedure shout(a in out names); "
    "function first_key(a names) return number; "
    "procedure days(d date, a in out stamps); end;",
    "create or replace package body jw_ix as "
    "function count_true(a flags) return number is r number := 0; begin "
    "for i in 1 .. a.count loop if a(i) then r := r + 1; end if; end loop; return r; end; "
    "procedure fill(n number, a out nocopy names) is begin for i in 1 .. n loop a(i) := 'n' || i; end loop; end; "
    "procedure shout(a in out names) is begin for i in a.first .. a.last loop a(i) := upper(a(i)); end loop; end; "
    "function first_key(a names) return number is begin return a.first; end; "
    "procedure days(d date, a in out stamps) is begin for i in 1 .. a.count loop a(i) := a(i) + 1; end loop; "
    "a(a.count + 1) := d; end; end;",
]


def test_index_by_tables_of_packages(types, conn):
    """Index-by tables a package's header declares are types clients look
    up (ALL_PLSQL_TYPES, DBMS_PICKLER) and bind: IN, OUT and IN OUT, their
    keys kept, gaps between them too."""
    cur = conn.cursor()
    for sql in PKG_TYPES:
        cur.execute(sql)
    cur.execute("select type_name, typecode from user_plsql_types where package_name = 'JW_IX' order by 1")
    assert cur.fetchall() == [("FLAGS", "COLLECTION"), ("NAMES", "COLLECTION"), ("STAMPS", "COLLECTION")]
    cur.execute("select type_name, coll_type, elem_type_name, length from user_plsql_coll_types "
                "where package_name = 'JW_IX' order by 1")
    assert cur.fetchall() == [("FLAGS", "PL/SQL INDEX TABLE", "BOOLEAN", None),
                              ("NAMES", "PL/SQL INDEX TABLE", "VARCHAR2", 20),
                              ("STAMPS", "PL/SQL INDEX TABLE", "DATE", None)]
    flags_type = conn.gettype("JW_IX.FLAGS")
    assert flags_type.iscollection and flags_type.package_name == "JW_IX" and flags_type.name == "FLAGS"
    names_type = conn.gettype(f"{conn.username.upper()}.JW_IX.NAMES")
    flags = flags_type.newobject()
    flags.setelement(1, True)
    flags.extend([False, True, None, True])
    assert cur.callfunc("jw_ix.count_true", int, [flags]) == 3
    names = names_type.newobject()
    cur.callproc("jw_ix.fill", [3, names])
    assert names.asdict() == {1: "n1", 2: "n2", 3: "n3"}
    # keys that start elsewhere than 1 keep their place both ways
    names = names_type.newobject()
    for k, v in [(-2, "a"), (-1, "b"), (0, None)]:
        names.setelement(k, v)
    assert cur.callfunc("jw_ix.first_key", int, [names]) == -2
    cur.callproc("jw_ix.shout", [names])
    assert names.asdict() == {-2: "A", -1: "B", 0: None}
    stamps = conn.gettype("JW_IX.STAMPS").newobject()
    stamps.setelement(1, datetime.datetime(2024, 2, 28))
    cur.callproc("jw_ix.days", [datetime.datetime(2000, 1, 1), stamps])
    assert stamps.aslist() == [datetime.datetime(2024, 2, 29), datetime.datetime(2000, 1, 1)]
    # keys with gaps are kept: the loop from FIRST to LAST reads key 2, which is none
    gaps = names_type.newobject()
    gaps.setelement(5, "y")
    gaps.setelement(1, "x")
    assert cur.callfunc("jw_ix.first_key", int, [gaps]) == 1
    with pytest.raises(oracledb.DatabaseError, match="ORA-01403"):
        cur.callproc("jw_ix.shout", [gaps])
    # the types go with the package
    cur.execute("drop package jw_ix")
    cur.execute("select count(*) from user_plsql_types where package_name = 'JW_IX'")
    assert cur.fetchone() == (0,)
    with pytest.raises(oracledb.ProgrammingError, match="DPY-2035"):
        oracledb.connect(user="scott", password="tiger", dsn=conn.dsn).gettype("JW_IX.NAMES")


REC_TYPES = [
    "create or replace package jw_rec as "
    "type inner is record (a number, b pls_integer); "
    "type rec is record (n number(5,1), s varchar2(10), d date, f boolean, p pls_integer, i inner); "
    "type recs is table of rec index by binary_integer; "
    "function show(r rec) return varchar2; "
    "procedure bump(r in out rec); "
    "procedure make(n number, r out rec); "
    "function total(a recs) return number; "
    "procedure fill(n number, a out recs); end;",
    "create or replace package body jw_rec as "
    "function show(r rec) return varchar2 is begin return r.n || '/' || r.s || '/' || to_char(r.d, 'YYYY-MM-DD') "
    "|| '/' || case when r.f then 'T' when not r.f then 'F' else '-' end || '/' || r.p || '/' || r.i.a || '/' || r.i.b; end; "
    "procedure bump(r in out rec) is begin r.n := r.n + 1; r.s := upper(r.s); r.f := not r.f; r.p := -r.p; "
    "r.i.b := r.i.b * 2; end; "
    "procedure make(n number, r out rec) is begin r.n := n; r.s := 'made'; r.p := 2147483647; r.f := true; end; "
    "function total(a recs) return number is t number := 0; r rec; begin "
    "for i in a.first .. a.last loop r := a(i); t := t + i * 100 + r.n + r.p; end loop; return t; end; "
    "procedure fill(n number, a out recs) is r rec; begin for i in 1 .. n loop r.n := i; r.s := 'r' || i; "
    "r.p := -i; a(i) := r; end loop; end; end;",
]


def test_records_of_packages(types, conn):
    """Records a package's header declares are types clients look up and
    bind: IN, OUT and IN OUT, with BOOLEAN and PLS_INTEGER fields and records
    inside records, and index-by tables of them."""
    cur = conn.cursor()
    for sql in REC_TYPES:
        cur.execute(sql)
    cur.execute("select type_name, typecode, attributes from user_plsql_types where package_name = 'JW_REC' order by 1")
    assert cur.fetchall() == [("INNER", "PL/SQL RECORD", 2), ("REC", "PL/SQL RECORD", 6), ("RECS", "COLLECTION", 0)]
    cur.execute("select attr_name, attr_type_package, attr_type_name, length, precision, scale from user_plsql_type_attrs "
                "where package_name = 'JW_REC' and type_name = 'REC' order by attr_no")
    assert cur.fetchall() == [("N", None, "NUMBER", None, 5, 1), ("S", None, "VARCHAR2", 10, None, None),
                              ("D", None, "DATE", None, None, None), ("F", None, "PL/SQL BOOLEAN", None, None, None),
                              ("P", None, "PL/SQL PLS INTEGER", None, None, None),
                              ("I", "JW_REC", "INNER", None, None, None)]
    rec_type = conn.gettype("JW_REC.REC")
    assert not rec_type.iscollection and rec_type.package_name == "JW_REC"
    assert [(a.name, a.type) for a in rec_type.attributes][3:5] == [
        ("F", oracledb.DB_TYPE_BOOLEAN), ("P", oracledb.DB_TYPE_BINARY_INTEGER)]
    r = rec_type.newobject()
    r.N = 2.5
    r.S = "abc"
    r.D = datetime.datetime(2024, 2, 29)
    r.F = False
    r.P = 7  # (the client packs no negative PLS_INTEGER; the server sends them)
    inner = conn.gettype("JW_REC.INNER").newobject()
    inner.B = 21
    r.I = inner
    assert cur.callfunc("jw_rec.show", str, [r]) == "2.5/abc/2024-02-29/F/7//21"
    cur.callproc("jw_rec.bump", [r])
    assert (r.N, r.S, r.F, r.P, r.I.A, r.I.B) == (3.5, "ABC", True, -7, None, 42)
    out = rec_type.newobject()
    cur.callproc("jw_rec.make", [4, out])
    assert (out.N, out.S, out.D, out.F, out.P) == (4, "made", None, True, 2147483647)
    recs_type = conn.gettype("JW_REC.RECS")
    assert recs_type.iscollection and recs_type.element_type.name == "REC"
    assert recs_type.element_type.package_name == "JW_REC"
    cur.execute("select elem_type_owner, elem_type_package, elem_type_name from user_plsql_coll_types "
                "where package_name = 'JW_REC'")
    assert cur.fetchall() == [(conn.username.upper(), "JW_REC", "REC")]
    recs = recs_type.newobject()
    for i in range(3):
        e = rec_type.newobject()
        e.N = i + 1
        e.P = 10 * i
        recs.append(e)  # (keys 0, 1, 2)
    assert cur.callfunc("jw_rec.total", int, [recs]) == 300 + 36
    filled = recs_type.newobject()
    cur.callproc("jw_rec.fill", [2, filled])
    assert [(k, e.N, e.S, e.P) for k, e in filled.asdict().items()] == [(1, 1, "r1", -1), (2, 2, "r2", -2)]
    cur.execute("drop package jw_rec")
    cur.execute("select count(*) from user_plsql_types where package_name = 'JW_REC'")
    assert cur.fetchone() == (0,)
