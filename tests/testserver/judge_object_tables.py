"""python-oracledb (thin) judges the object-table forms of SQL: VALUE(alias)
of an object table's row or of a TABLE() element, what INSERT into an object
table takes and refuses, DEREF over TABLE() of REFs, and CREATE TABLE OF
with constraints."""
import oracledb
import pytest

from conftest import connect_to


@pytest.fixture(scope="module")
def db(port):
    with connect_to(port) as c:
        cur = c.cursor()
        for sql in [
            "create type ot_addr as object (zip varchar2(5), city varchar2(10))",
            "create type ot_person as object (name varchar2(10), age number, home ot_addr)",
            "create type ot_people as table of ot_person",
            "create table ot_tab of ot_person",
            "insert into ot_tab values (ot_person('ann', 30, ot_addr('12345', 'Oslo')))",
            "insert into ot_tab values ('bob', 40, null)",
            "insert into ot_tab values ('cy', null, null)",
        ]:
            cur.execute(sql)
        c.commit()
        yield c


def rows(conn, sql, *args):
    cur = conn.cursor()
    cur.execute(sql, *args)
    return cur.fetchall()


def plain(v):
    """An object as (type name, attribute values), collections as lists."""
    if isinstance(v, oracledb.DbObject):
        if v.type.iscollection:
            return [plain(x) for x in v.aslist()]
        return (v.type.name,) + tuple(plain(getattr(v, a.name)) for a in v.type.attributes)
    return v


ANN = ("OT_PERSON", "ann", 30, ("OT_ADDR", "12345", "Oslo"))
BOB = ("OT_PERSON", "bob", 40, None)
CY = ("OT_PERSON", "cy", None, None)


@pytest.mark.parametrize("sql, expected", [
    ("select value(p) from ot_tab p order by p.name", [(ANN,), (BOB,), (CY,)]),
    ("select value(p) from ot_tab p order by value(p).name desc", [(CY,), (BOB,), (ANN,)]),
    ("select p.name from ot_tab p where value(p).age > 35", [("bob",)]),
    ("select value(p).home.zip, value(p).name from ot_tab p where value(p).home is not null", [("12345", "ann")]),
    ("select count(*) from ot_tab p where value(p) = ot_person('bob', 40, null)", [(1,)]),
    ("select value(p) from ot_tab p where ref(p) is not null and p.name = 'cy'", [(CY,)]),
    ("select deref(ref(p)).name, value(p).age from ot_tab p where p.name = 'bob'", [("bob", 40)]),
    # over TABLE() of a collection of objects
    ("select value(e) from table(ot_people(ot_person('a', 1, null), ot_person('b', 2, ot_addr('1', 'x')))) e "
     "order by value(e).name desc",
     [(("OT_PERSON", "b", 2, ("OT_ADDR", "1", "x")),), (("OT_PERSON", "a", 1, None),)]),
    ("select value(e).name, e.age from table(ot_people(ot_person('a', 1, null))) e", [("a", 1)]),
])
def test_value_of_an_alias(db, sql, expected):
    assert [tuple(plain(v) for v in r) for r in rows(db, sql)] == expected


def test_value_of_a_nested_table_column(db):
    cur = db.cursor()
    cur.execute("create table ot_groups (id number, members ot_people) nested table members store as ot_groups_m")
    try:
        cur.execute("insert into ot_groups select 1, ot_people(value(p)) from ot_tab p where p.name = 'ann'")
        cur.execute("insert into ot_groups values (2, ot_people(ot_person('dee', 5, null), ot_person('eve', 6, null)))")
        got = rows(db, "select g.id, value(m) from ot_groups g, table(g.members) m order by g.id, value(m).name")
        assert [(i, plain(v)) for i, v in got] == [
            (1, ANN), (2, ("OT_PERSON", "dee", 5, None)), (2, ("OT_PERSON", "eve", 6, None))]
    finally:
        db.rollback()
        cur.execute("drop table ot_groups")


@pytest.mark.parametrize("sql", [
    "insert into ot_tab values (ot_person('dee', 5, null), 2)",
    "insert into ot_tab values ('dee', ot_person('dee', 5, null))",
    "insert into ot_tab select ot_person('dee', 5, null), 2 from dual",
])
def test_an_object_is_the_whole_row(db, sql):
    cur = db.cursor()
    with pytest.raises(oracledb.DatabaseError) as e:
        cur.execute(sql)
    assert e.value.args[0].code == 913
    assert rows(db, "select count(*) from ot_tab") == [(3,)]


@pytest.fixture(scope="module")
def nested(db):
    """An object table and a table with an object column, both holding an
    embedded object whose attributes have lengths."""
    cur = db.cursor()
    cur.execute("create type ot_tag as object (code char(2), label varchar2(3 char), bits raw(2))")
    cur.execute("create type ot_item as object (name varchar2(6), tag ot_tag)")
    cur.execute("create table ot_items of ot_item")
    cur.execute("create table ot_holder (id number, item ot_item)")
    yield
    db.rollback()
    cur.execute("drop table ot_holder")
    cur.execute("drop table ot_items")
    cur.execute("drop type ot_item")
    cur.execute("drop type ot_tag")


FITS = "ot_item('abcdef', ot_tag('ab', 'äöü', 'a1b2'))"


@pytest.mark.parametrize("item, column", [
    ("ot_item('abcdefg', null)", "NAME"),
    ("ot_item('a', ot_tag('abc', null, null))", "TAG\".\"CODE"),
    ("ot_item('a', ot_tag(null, 'äöüx', null))", "TAG\".\"LABEL"),
    ("ot_item('a', ot_tag(null, null, 'a1b2c3'))", "TAG\".\"BITS"),
])
@pytest.mark.parametrize("insert, table", [
    ("insert into ot_items values ({})", "OT_ITEMS"),
    ("insert into ot_holder values (1, {})", "OT_HOLDER\".\"ITEM"),
])
def test_attribute_lengths_are_checked_at_every_depth(db, nested, item, column, insert, table):
    cur = db.cursor()
    cur.execute(insert.format(FITS))
    with pytest.raises(oracledb.DatabaseError) as e:
        cur.execute(insert.format(item))
    assert e.value.args[0].code == 12899
    assert f'"{table}"."{column}"' in e.value.args[0].message
    assert rows(db, "select count(*) from ot_items") + rows(db, "select count(*) from ot_holder") in (
        [(1,), (0,)], [(0,), (1,)])
    db.rollback()


def test_updates_of_embedded_objects_are_checked(db, nested):
    cur = db.cursor()
    cur.execute(f"insert into ot_holder values (1, {FITS})")
    cur.execute(f"insert into ot_items values ({FITS})")
    for sql in ["update ot_holder h set h.item.tag = ot_tag('abc', null, null)",
                "update ot_items set tag = ot_tag(null, 'abcd', null)"]:
        with pytest.raises(oracledb.DatabaseError) as e:
            cur.execute(sql)
        assert e.value.args[0].code == 12899
    assert rows(db, "select h.item.tag.label from ot_holder h") == [("äöü",)]
    assert rows(db, "select t.tag.code from ot_items t") == [("ab",)]
    db.rollback()


def test_a_bound_object_is_checked(db, nested):
    item_type = db.gettype("OT_ITEM")
    tag = db.gettype("OT_TAG").newobject()
    tag.LABEL = "abcd"
    item = item_type.newobject()
    item.NAME = "x"
    item.TAG = tag
    cur = db.cursor()
    with pytest.raises(oracledb.DatabaseError) as e:
        cur.execute("insert into ot_holder values (1, :1)", [item])
    assert e.value.args[0].code == 12899
    tag.LABEL = "abc"
    item.TAG = tag
    cur.execute("insert into ot_holder values (1, :1)", [item])
    assert rows(db, "select h.item.tag.label from ot_holder h") == [("abc",)]
    db.rollback()
