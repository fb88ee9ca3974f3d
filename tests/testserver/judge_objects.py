"""python-oracledb (thin) judges object types in SQL: CREATE TYPE of objects,
VARRAYs and nested tables and DROP TYPE, the type catalogue (ALL_TYPES,
ALL_TYPE_ATTRS, ALL_COLL_TYPES, ALL_TAB_COLUMNS, ALL_OBJECTS), constructors,
an atomically NULL object against one of NULL attributes, attribute paths,
TABLE() over a collection and the VARRAY bound. Object values themselves are
read here through their attributes and elements only."""
import oracledb
import pytest

from conftest import connect_to, connected_after, rows

TYPES = [
    "create type ob_addr as object (street varchar2(30), zip number(5))",
    "create type ob_nums as varray(3) of number",
    "create type ob_addrs as table of ob_addr",
    "create type ob_person as object (name varchar2(20 char), born date, addr ob_addr, phones ob_nums, "
    "note nvarchar2(10), score float, ts timestamp(3) with time zone, doc sys.xmltype)",
    "create or replace type ob_grid as table of ob_nums",
]


@pytest.fixture(scope="module")
def db(port):
    yield from connected_after(port, TYPES + [
        "create table ob_people (id number, p ob_person, extra ob_addrs)",
        "insert into ob_people values (1, ob_person('ann', date '2000-01-02', ob_addr('main st', 12345), "
        "ob_nums(1, null, 3), null, 1.5, null, null), ob_addrs(ob_addr('a', 1), ob_addr('b', 2)))",
        # an object whose attributes are all NULL, and an atomically NULL one
        "insert into ob_people values (2, ob_person(null, null, null, null, null, null, null, null), ob_addrs())",
        "insert into ob_people values (3, null, null)",
    ])


def test_the_types_are_listed(db):
    assert rows(db, "select type_name, typecode, attributes, final, instantiable, supertype_name from user_types "
                    "where type_name like 'OB\\_%' escape '\\' order by type_name") == [
        ("OB_ADDR", "OBJECT", 2, "YES", "YES", None),
        ("OB_ADDRS", "COLLECTION", 0, "YES", "YES", None),
        ("OB_GRID", "COLLECTION", 0, "YES", "YES", None),
        ("OB_NUMS", "COLLECTION", 0, "YES", "YES", None),
        ("OB_PERSON", "OBJECT", 8, "YES", "YES", None),
    ]
    oids = rows(db, "select type_oid from all_types where owner = 'SCOTT'")
    assert all(len(o) == 16 for (o,) in oids) and len(set(oids)) == len(oids)
    assert rows(db, "select owner, typecode, type_oid from all_types where type_name = 'XMLTYPE'") == [
        ("SYS", "OBJECT", bytes.fromhex("00000000000000000000000000020100"))]
    assert rows(db, "select object_name from user_objects where object_type = 'TYPE' and object_name like 'OB\\_%' "
                    "escape '\\' order by 1") == [("OB_ADDR",), ("OB_ADDRS",), ("OB_GRID",), ("OB_NUMS",), ("OB_PERSON",)]
    # the constructors are no functions of the user's
    assert rows(db, "select count(*) from user_objects where object_type = 'FUNCTION' and object_name like 'OB\\_%' "
                    "escape '\\'") == [(0,)]


def test_the_attributes_are_listed(db):
    assert rows(db, "select attr_no, attr_name, attr_type_owner, attr_type_name, length, precision, scale, "
                    "character_set_name from user_type_attrs where type_name = 'OB_PERSON' order by attr_no") == [
        (1, "NAME", None, "VARCHAR2", 20, None, None, "CHAR_CS"),
        (2, "BORN", None, "DATE", None, None, None, None),
        (3, "ADDR", "SCOTT", "OB_ADDR", None, None, None, None),
        (4, "PHONES", "SCOTT", "OB_NUMS", None, None, None, None),
        (5, "NOTE", None, "NVARCHAR2", 10, None, None, "NCHAR_CS"),
        (6, "SCORE", None, "FLOAT", None, 126, None, None),
        (7, "TS", None, "TIMESTAMP WITH TZ", None, None, 3, None),
        (8, "DOC", "SYS", "XMLTYPE", None, None, None, None),
    ]
    assert rows(db, "select attr_name, attr_type_name, precision, scale from all_type_attrs "
                    "where owner = 'SCOTT' and type_name = 'OB_ADDR' order by attr_no") == [
        ("STREET", "VARCHAR2", None, None), ("ZIP", "NUMBER", 5, 0)]


def test_the_collections_are_listed(db):
    assert rows(db, "select type_name, coll_type, upper_bound, elem_type_owner, elem_type_name from user_coll_types "
                    "where type_name like 'OB\\_%' escape '\\' order by type_name") == [
        ("OB_ADDRS", "TABLE", None, "SCOTT", "OB_ADDR"),
        ("OB_GRID", "TABLE", None, "SCOTT", "OB_NUMS"),
        ("OB_NUMS", "VARYING ARRAY", 3, None, "NUMBER"),
    ]


def test_object_columns_name_their_type(db):
    assert rows(db, "select column_name, data_type, data_type_owner from user_tab_columns "
                    "where table_name = 'OB_PEOPLE' order by column_id") == [
        ("ID", "NUMBER", None), ("P", "OB_PERSON", "SCOTT"), ("EXTRA", "OB_ADDRS", "SCOTT")]


def test_an_atomically_null_object_is_not_one_of_null_attributes(db):
    assert rows(db, "select id from ob_people t where t.p is null order by id") == [(3,)]
    assert rows(db, "select id from ob_people t where t.p.name is null order by id") == [(2,), (3,)]
    assert rows(db, "select id from ob_people t where t.p.addr is null order by id") == [(2,), (3,)]


def test_attribute_paths(db):
    assert rows(db, "select t.p.name, t.p.addr.street, t.p.addr.zip, t.p.born from ob_people t order by t.id") == [
        ("ann", "main st", 12345, __import__("datetime").datetime(2000, 1, 2)),
        (None, None, None, None), (None, None, None, None)]
    assert rows(db, "select id from ob_people t where t.p.addr.zip = 12345") == [(1,)]


@pytest.mark.parametrize("sql, expected", [
    ("select column_value from table(ob_nums(4, null, 6))", [(4,), (None,), (6,)]),
    ("select x.column_value from ob_people t, table(t.p.phones) x where t.id = 1", [(1,), (None,), (3,)]),
    ("select x.street, x.zip from ob_people t, table(t.extra) x where t.id = 1 order by x.zip", [("a", 1), ("b", 2)]),
    ("select count(*) from ob_people t, table(t.extra) x where t.id = 2", [(0,)]),
    ("select cardinality(t.extra) from ob_people t order by t.id", [(2,), (0,), (None,)]),
    ("select count(*) from table(cast(multiset(select level from dual connect by level <= 3) as ob_nums))", [(3,)]),
])
def test_collections_as_rows(db, sql, expected):
    assert rows(db, sql) == expected


@pytest.mark.parametrize("sql, code", [
    # one element past the bound of VARRAY(3), in a column and a constructor
    ("insert into ob_people (id, p) values (9, ob_person(null, null, null, ob_nums(1, 2, 3, 4), null, null, null, null))",
     22909),
    ("select cardinality(ob_nums(1, 2, 3, 4)) from dual", 22909),
    ("create type ob_addr as object (x number)", 955),
    ("create table ob_bad_t (x no_such_type)", 902),
    ("drop type ob_no_such_type", 4043),
    # used by a table and by other types
    ("drop type ob_addrs", 2303),
    ("drop type ob_addr", 2303),
    ("create or replace type ob_nums as varray(5) of number", 2303),
])
def test_errors(db, sql, code):
    with pytest.raises(oracledb.DatabaseError) as e:
        rows(db, sql) if sql.startswith("select") else db.cursor().execute(sql)
    assert e.value.args[0].code == code


def test_replace_and_drop(port):
    with connect_to(port) as c:
        cur = c.cursor()
        cur.execute("create type ob_tmp as object (a number)")
        (oid,) = rows(c, "select type_oid from user_types where type_name = 'OB_TMP'")[0]
        cur.execute("create or replace type ob_tmp as object (a number, b varchar2(5))")
        assert rows(c, "select attributes from user_types where type_name = 'OB_TMP'") == [(2,)]
        cur.execute("create type ob_tmps as varray(2) of ob_tmp")
        cur.execute("create table ob_tmp_t (id number, v ob_tmps)")
        cur.execute("insert into ob_tmp_t values (1, ob_tmps(ob_tmp(1, 'x')))")
        assert rows(c, "select x.b from ob_tmp_t t, table(t.v) x") == [("x",)]
        # FORCE takes what depends on it too
        cur.execute("drop type ob_tmp force")
        assert rows(c, "select count(*) from user_types where type_name in ('OB_TMP', 'OB_TMPS')") == [(0,)]
        assert rows(c, "select count(*) from user_type_attrs where type_name = 'OB_TMP'") == [(0,)]
        assert oid is not None


def test_a_type_naming_an_unknown_type_is_made_invalid(port):
    with connect_to(port) as c:
        cur = c.cursor()
        cur.execute("create or replace type ob_broken as object (x ob_no_such_type)")
        assert cur.warning is not None and cur.warning.full_code == "DPY-7000"
        assert rows(c, "select status from user_objects where object_name = 'OB_BROKEN'") == [("INVALID",)]
        assert rows(c, "select text from user_errors where name = 'OB_BROKEN' and type = 'TYPE'") == [
            ("PLS-00201: identifier 'OB_NO_SUCH_TYPE' must be declared",)]
        cur.execute("drop type ob_broken")
        assert cur.warning is None
        assert rows(c, "select count(*) from user_errors where name = 'OB_BROKEN'") == [(0,)]


@pytest.mark.parametrize("block, expected", [
    # object variables: constructor, attributes, atomic NULL
    ("declare v ob_addr := ob_addr('x st', 7); begin :o := v.street || v.zip; end;", "x st7"),
    ("declare v ob_addr; begin :o := case when v is null then 'null' end; v := ob_addr(null, null); "
     ":o := :o || case when v is not null then ' set' end; end;", "null set"),
    # an object selected into a variable of its type, an atomically NULL one too
    ("declare v ob_person; begin select p into v from ob_people where id = 1; :o := v.name || v.addr.zip; end;",
     "ann12345"),
    ("declare v ob_person; begin select p into v from ob_people where id = 3; "
     ":o := case when v is null then 'null' end; end;", "null"),
    # collection methods, indexes from 1
    ("declare v ob_nums := ob_nums(10, 20); begin v.extend; v(3) := 30; "
     ":o := v.count || ':' || v(3) || ':' || v.first || ':' || v.last; end;", "3:30:1:3"),
    ("declare v ob_nums := ob_nums(10, 20); begin :o := nvl(to_char(v.next(2)), 'none') || ':' || v.prior(2) "
     "|| ':' || v.next(0) || ':' || v.prior(9); end;", "none:1:1:2"),
    ("declare v ob_nums := ob_nums(1, 2); begin :o := case when v.exists(2) and not v.exists(3) then 'ok' end; end;",
     "ok"),
    ("declare v ob_nums := ob_nums(1); w ob_addrs := ob_addrs(); begin :o := v.limit || ':' || nvl(to_char(w.limit), 'none') "
     "|| ':' || v(1); end;", "3:none:1"),
    ("declare v ob_addrs := ob_addrs(ob_addr('a', 1)); begin v(1).street := 'b'; :o := v(1).street || v(1).zip; end;",
     "b1"),
    ("declare v ob_addrs := ob_addrs(); begin v.extend(2); v(2) := ob_addr('b', 2); :o := v.count || v(2).street; "
     "v.trim; :o := :o || v.count; v.delete; :o := :o || v.count; end;", "2b10"),
])
def test_plsql_objects_and_collections(db, block, expected):
    cur = db.cursor()
    out = cur.var(str)
    cur.execute(block, o=out)
    assert out.getvalue() == expected


@pytest.mark.parametrize("block, code", [
    ("declare v ob_nums := ob_nums(1, 2, 3); begin v.extend; end;", 6532),
    ("declare v ob_nums := ob_nums(1); begin v.trim(2); end;", 6533),
    ("declare v ob_addr; begin v := ob_addr(1); end;", 2315),
    # element indexes: past the count, outside the bound, of a NULL collection
    ("declare v ob_nums := ob_nums(1, 2); n number; begin n := v(3); end;", 6533),
    ("declare v ob_nums := ob_nums(1, 2); begin v(4) := 1; end;", 6532),
    ("declare v ob_nums := ob_nums(1, 2); begin v(0) := 1; end;", 6532),
    ("declare v ob_addrs; n number; begin n := v(1).zip; end;", 6531),
    ("declare v ob_addrs; begin v(1) := ob_addr('a', 1); end;", 6531),
    ("declare v ob_nums; n number; begin n := v.count; end;", 6531),
])
def test_plsql_collection_errors(db, block, code):
    with pytest.raises(oracledb.DatabaseError) as e:
        db.cursor().execute(block)
    assert e.value.args[0].code == code


def test_collections_as_parameters_and_results(db):
    cur = db.cursor()
    cur.execute("create or replace procedure ob_count (a in ob_nums, b out varchar2) is begin b := a.count; end;")
    cur.execute("create or replace function ob_make return ob_nums is begin return ob_nums(7, 8); end;")
    out = cur.var(str)
    cur.execute("begin ob_count(ob_nums(1, 2, 3), :o); end;", o=out)
    assert out.getvalue() == "3"
    assert rows(db, "select column_value from table(ob_make())") == [(7,), (8,)]


def test_update_of_attributes_and_paths_in_expressions(port):
    with connect_to(port) as c:
        cur = c.cursor()
        cur.execute("create type ob_in as object (n number, s varchar2(10))")
        cur.execute("create type ob_out as object (a number, d ob_in)")
        cur.execute("create table ob_upd (id number, o ob_out, k number)")
        cur.execute("insert into ob_upd values (1, ob_out(1, ob_in(2, 'x')), 0)")
        cur.execute("update ob_upd t set t.o.a = 5, t.k = 9, t.o.d.s = 'y' where t.id = 1")
        assert rows(c, "select t.o.a, t.o.d.n, t.o.d.s, t.k, '<' || t.o.d.s || '>' from ob_upd t") == [
            (5, 2, "y", 9, "<y>")]
        out = cur.var(str)
        cur.execute("declare v ob_out := ob_out(1, ob_in(2, 'x')); begin v.a := 3; v.d.s := 'z'; "
                    ":o := v.a || v.d.s || v.d.n; end;", o=out)
        assert out.getvalue() == "3z2"


def test_arguments_of_object_types(db):
    cur = db.cursor()
    cur.execute("create or replace procedure ob_args (a in ob_addr, b in ob_nums, c out ob_addrs) is "
                "begin c := ob_addrs(a); end;")
    assert rows(db, "select argument_name, data_type from user_arguments where object_name = 'OB_ARGS' "
                    "order by position") == [("A", "OBJECT"), ("B", "VARRAY"), ("C", "TABLE")]
    # a type's constructor is no procedure or function of the user's
    assert rows(db, "select count(*) from user_arguments where object_name like 'OB\\_%' escape '\\' "
                    "and object_name <> 'OB_ARGS' and object_name not in ('OB_COUNT', 'OB_MAKE')") == [(0,)]
