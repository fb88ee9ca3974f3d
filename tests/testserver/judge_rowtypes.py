"""python-oracledb (thin) judges a table's %ROWTYPE as a type clients look
up: gettype("TABLE%ROWTYPE") gives the columns as attributes with their
types and sizes, and an index-by table a package declares of a %ROWTYPE
(directly or through a subtype) names it as its element type. Values of
both are bound in and out."""
import oracledb
import pytest

from conftest import connect_to


@pytest.fixture(scope="module")
def db(port):
    with connect_to(port) as c:
        cur = c.cursor()
        for sql in [
            "create type rt_point as object (x number, y number)",
            "create type rt_points as table of rt_point",
            "create table rt_all (n number, s varchar2(60), fc char(10), ns nvarchar2(60), nfc nchar(10), "
            "r raw(16), i integer, re real, dp number(20, 6), f float, bf binary_float, bd binary_double, "
            "d date, ts timestamp, tstz timestamp with time zone, c clob, nc nclob, b blob, "
            "p rt_point, ps rt_points) nested table ps store as rt_all_ps",
            "create table rt_small (id number(9), label varchar2(20 char))",
            "create or replace package rt_pkg as "
            "subtype t_row is rt_small%rowtype; "
            "type t_rows is table of t_row index by binary_integer; "
            "type t_direct is table of rt_small%rowtype index by pls_integer; "
            "type t_qualified is table of scott.rt_all%rowtype index by pls_integer; "
            "function total(a t_rows) return number; "
            "procedure fill(a out t_rows); "
            "function label_of(r rt_small%rowtype) return varchar2; "
            "end;",
            "create or replace package body rt_pkg as "
            "function total(a t_rows) return number is t number := 0; "
            "begin for i in 1 .. a.count loop t := t + a(i).id; end loop; return t; end; "
            "procedure fill(a out t_rows) is r rt_small%rowtype; "
            "begin for x in (select * from rt_small order by id) loop a(a.count + 1) := x; end loop; end; "
            "function label_of(r rt_small%rowtype) return varchar2 is begin return r.label || '#' || r.id; end; "
            "end;",
            "insert into rt_small values (1, 'one')",
            "insert into rt_small values (2, 'two')",
        ]:
            cur.execute(sql)
        yield c


def shape(typ):
    return [(a.name, a.type, a.precision, a.scale, a.max_size) for a in typ.attributes]


def test_rowtype_attributes_are_the_columns(db):
    point = db.gettype("RT_POINT")
    points = db.gettype("RT_POINTS")
    assert shape(db.gettype("RT_ALL%ROWTYPE")) == [
        ("N", oracledb.DB_TYPE_NUMBER, 0, -127, None),
        ("S", oracledb.DB_TYPE_VARCHAR, None, None, 60),
        ("FC", oracledb.DB_TYPE_CHAR, None, None, 10),
        ("NS", oracledb.DB_TYPE_NVARCHAR, None, None, 120),
        ("NFC", oracledb.DB_TYPE_NCHAR, None, None, 20),
        ("R", oracledb.DB_TYPE_RAW, None, None, 16),
        ("I", oracledb.DB_TYPE_NUMBER, 38, 0, None),
        ("RE", oracledb.DB_TYPE_NUMBER, 63, -127, None),
        ("DP", oracledb.DB_TYPE_NUMBER, 20, 6, None),
        ("F", oracledb.DB_TYPE_NUMBER, 126, -127, None),
        ("BF", oracledb.DB_TYPE_BINARY_FLOAT, None, None, None),
        ("BD", oracledb.DB_TYPE_BINARY_DOUBLE, None, None, None),
        ("D", oracledb.DB_TYPE_DATE, None, None, None),
        ("TS", oracledb.DB_TYPE_TIMESTAMP, 0, 6, None),
        ("TSTZ", oracledb.DB_TYPE_TIMESTAMP_TZ, 0, 6, None),
        ("C", oracledb.DB_TYPE_CLOB, None, None, None),
        ("NC", oracledb.DB_TYPE_NCLOB, None, None, None),
        ("B", oracledb.DB_TYPE_BLOB, None, None, None),
        ("P", point, None, None, None),
        ("PS", points, None, None, None),
    ]


@pytest.mark.parametrize("name", ["RT_SMALL%ROWTYPE", "SCOTT.RT_SMALL%ROWTYPE", "rt_small%rowtype"])
def test_rowtype_names(db, name):
    typ = db.gettype(name)
    assert [a.name for a in typ.attributes] == ["ID", "LABEL"]
    assert shape(typ)[1] == ("LABEL", oracledb.DB_TYPE_VARCHAR, None, None, 80)


@pytest.mark.parametrize("name", ["RT_NONE%ROWTYPE", "NOBODY.RT_SMALL%ROWTYPE"])
def test_unknown_rowtypes(db, name):
    with pytest.raises(oracledb.ProgrammingError, match="DPY-2035"):
        db.gettype(name)


@pytest.mark.parametrize("name,columns", [
    ("RT_PKG.T_ROWS", ["ID", "LABEL"]),
    ("RT_PKG.T_DIRECT", ["ID", "LABEL"]),
    ("SCOTT.RT_PKG.T_QUALIFIED", ["N", "S", "FC"]),
])
def test_index_by_tables_of_rowtypes(db, name, columns):
    typ = db.gettype(name)
    assert typ.iscollection
    assert [a.name for a in typ.element_type.attributes][:len(columns)] == columns


def test_the_catalogue_names_the_element(db):
    cur = db.cursor()
    cur.execute("select type_name, coll_type, elem_type_owner, elem_type_package, elem_type_name "
                "from user_plsql_coll_types where package_name = 'RT_PKG' order by type_name")
    assert cur.fetchall() == [
        ("T_DIRECT", "PL/SQL INDEX TABLE", "SCOTT", None, "RT_SMALL%ROWTYPE"),
        ("T_QUALIFIED", "PL/SQL INDEX TABLE", "SCOTT", None, "RT_ALL%ROWTYPE"),
        ("T_ROWS", "PL/SQL INDEX TABLE", "SCOTT", None, "RT_SMALL%ROWTYPE"),
    ]


def row(db, id_, label):
    r = db.gettype("RT_SMALL%ROWTYPE").newobject()
    r.ID = id_
    r.LABEL = label
    return r


def test_rowtype_values_bound_in_and_out(db):
    cur = db.cursor()
    rows = db.gettype("RT_PKG.T_ROWS").newobject()
    rows.setelement(1, row(db, 5, "five"))
    rows.setelement(2, row(db, 7, "seven"))
    assert cur.callfunc("rt_pkg.total", int, [rows]) == 12
    assert cur.callfunc("rt_pkg.label_of", str, [row(db, 3, "three")]) == "three#3"
    out = cur.var(db.gettype("RT_PKG.T_ROWS"))
    cur.callproc("rt_pkg.fill", [out])
    assert [(r.ID, r.LABEL) for r in out.getvalue().aslist()] == [(1, "one"), (2, "two")]
    cur.execute("select :1 from dual", [row(db, 9, "nine")])
    back = cur.fetchone()[0]
    assert (back.type.name, back.ID, back.LABEL) == ("RT_SMALL%ROWTYPE", 9, "nine")
