"""python-oracledb (thin) judges attribute paths through object columns and
object tables: alias.column giving the object, alias.column.attribute[...]
giving an attribute, in select lists, WHERE, ORDER BY and UPDATE SET; a path
without a table alias is refused as Oracle refuses it."""
import oracledb
import pytest

from conftest import attribute_values, connected_after, rows

SETUP = [
    "create type op_geo as object (lat number, lon number)",
    "create type op_addr as object (street varchar2(20), zip number(5), geo op_geo)",
    "create type op_person as object (name varchar2(20), home op_addr)",
    "create table op_rel (id number, home op_addr)",
    "create table op_obj of op_person",
    "insert into op_rel values (1, op_addr('main st', 222, op_geo(1.5, 2.5)))",
    "insert into op_rel values (2, op_addr('side st', 111, null))",
    "insert into op_rel values (3, null)",
    "insert into op_obj values ('ann', op_addr('elm st', 333, op_geo(3, 4)))",
    "insert into op_obj values ('bob', op_addr('oak st', 444, null))",
    "insert into op_obj values ('cy', null)",
]


@pytest.fixture(scope="module")
def db(port):
    yield from connected_after(port, SETUP)


@pytest.mark.parametrize("sql, expected", [
    # a relational table's object column: the object, its attributes, deeper
    ("select p.home from op_rel p order by p.id",
     [(("main st", 222, (1.5, 2.5)),), (("side st", 111, None),), (None,)]),
    ("select p.home.street, p.home.zip from op_rel p order by p.id",
     [("main st", 222), ("side st", 111), (None, None)]),
    ("select p.home.geo from op_rel p where p.id = 1", [((1.5, 2.5),)]),
    ("select p.home.geo.lat, p.home.geo.lon from op_rel p order by p.id", [(1.5, 2.5), (None, None), (None, None)]),
    ("select p.id from op_rel p where p.home.zip = 111", [(2,)]),
    ("select p.id from op_rel p where p.home.geo.lat > 1", [(1,)]),
    ("select p.id from op_rel p order by p.home.zip nulls first", [(3,), (2,), (1,)]),
    ("select p.id from op_rel p where p.home is null", [(3,)]),
    # an object table's row: its attributes, the object within, deeper
    ("select p.name from op_obj p order by p.name", [("ann",), ("bob",), ("cy",)]),
    ("select p.home from op_obj p order by p.name",
     [(("elm st", 333, (3, 4)),), (("oak st", 444, None),), (None,)]),
    ("select p.home.zip, p.home.geo.lon from op_obj p order by p.name", [(333, 4), (444, None), (None, None)]),
    ("select p.name from op_obj p where p.home.zip > 400", [("bob",)]),
    ("select p.name from op_obj p order by p.home.zip desc nulls last", [("bob",), ("ann",), ("cy",)]),
    ("select p.name from op_obj p where p.home.geo.lat = 3", [("ann",)]),
    # the object table's columns without an alias are its attributes
    ("select name, home from op_obj where name = 'bob'", [("bob", ("oak st", 444, None))]),
])
def test_paths(db, sql, expected):
    assert rows(db, sql, each=attribute_values) == expected


@pytest.mark.parametrize("sql, check, expected", [
    ("update op_rel p set p.home.zip = 555 where p.id = 1",
     "select p.home.zip from op_rel p where p.id = 1", [(555,)]),
    ("update op_rel p set p.home.geo.lat = 9 where p.id = 1",
     "select p.home.geo.lat, p.home.geo.lon from op_rel p where p.id = 1", [(9, 2.5)]),
    ("update op_rel p set p.home = op_addr('new st', 1, null) where p.id = 3",
     "select p.home from op_rel p where p.id = 3", [(("new st", 1, None),)]),
    ("update op_obj p set p.home.zip = 777 where p.name = 'ann'",
     "select p.home.zip from op_obj p where p.name = 'ann'", [(777,)]),
    ("update op_obj p set p.name = 'dee' where p.name = 'cy'",
     "select count(*) from op_obj p where p.name = 'dee'", [(1,)]),
])
def test_updates_through_paths(db, sql, check, expected):
    cur = db.cursor()
    cur.execute(sql)
    assert cur.rowcount == 1
    try:
        assert rows(db, check, each=attribute_values) == expected
    finally:
        db.rollback()


@pytest.mark.parametrize("sql", [
    # a path needs a table alias
    "select home.zip from op_rel",
    "select home.geo.lat from op_obj",
    "select id from op_rel where home.zip = 1",
    # no such attribute
    "select p.home.nope from op_rel p",
    "select p.nope from op_obj p",
])
def test_paths_refused(db, sql):
    with pytest.raises(oracledb.DatabaseError) as e:
        rows(db, sql, each=attribute_values)
    assert e.value.args[0].code == 904


@pytest.mark.parametrize("sql, key, expected", [
    # the constructor's attributes become the row's columns (nested objects kept)
    ("insert into op_obj values (op_person('eve', op_addr('elm st', 333, op_geo(3, 4))))",
     "eve", [("eve", ("elm st", 333, (3, 4)))]),
    ("insert into op_obj values (scott.op_person('fay', op_addr('oak st', null, null)))",
     "fay", [("fay", ("oak st", None, None))]),
    ("insert into op_obj values (op_person('gus', null))", "gus", [("gus", None)]),
    ("insert into op_obj values (op_person(:1, op_addr(:2, :3, op_geo(:4, :5))))",
     "hal", [("hal", ("pine st", 12, (1.5, -2)))]),
    # INSERT ... SELECT of constructed objects
    ("insert into op_obj select op_person('ida', op_addr(p.home.street, 1, null)) from op_obj p where p.name = 'ann'",
     "ida", [("ida", ("elm st", 1, None))]),
    ("insert into op_obj select op_person('jo', null) from dual", "jo", [("jo", None)]),
])
def test_constructor_insert_into_object_table(db, sql, key, expected):
    cur = db.cursor()
    try:
        if ":1" in sql:
            cur.execute(sql, [key, "pine st", 12, 1.5, -2])
        else:
            cur.execute(sql)
        assert cur.rowcount == 1
        assert rows(db, f"select * from op_obj where name = '{key}'", each=attribute_values) == expected
        assert rows(db, f"select deref(ref(p)) from op_obj p where p.name = '{key}'",
                    each=attribute_values) == [(expected[0],)]
        assert rows(db, f"select p.name, p.home.street from op_obj p where p.name = '{key}'",
                    each=attribute_values) == [(expected[0][0], expected[0][1] and expected[0][1][0])]
    finally:
        db.rollback()


@pytest.mark.parametrize("sql", [
    # the name is longer than its VARCHAR2(20)
    "insert into op_obj values (op_person('a name far too long for it', null))",
    # given as the attribute values, or set afterwards
    "update op_obj set name = 'a name far too long for it' where name = 'ann'",
    "insert into op_obj select op_person(p.name || ' and a name far too long', null) from op_obj p",
    "insert into op_obj values ('a name far too long for it', null)",
])
def test_constructor_insert_too_long(db, sql):
    cur = db.cursor()
    with pytest.raises(oracledb.DatabaseError) as e:
        cur.execute(sql)
    assert e.value.args[0].code == 12899
    assert rows(db, "select name from op_obj order by name", each=attribute_values) == [("ann",), ("bob",), ("cy",)]
