"""python-oracledb (thin) judges the object-table forms of SQL: VALUE(alias)
of an object table's row or of a TABLE() element, what INSERT into an object
table takes and refuses, DEREF over TABLE() of REFs, and CREATE TABLE OF
with constraints."""
import oracledb
import pytest

from conftest import connected_after, plain, rows


@pytest.fixture(scope="module")
def db(port):
    yield from connected_after(port, [
        "create type ot_addr as object (zip varchar2(5), city varchar2(10))",
        "create type ot_person as object (name varchar2(10), age number, home ot_addr)",
        "create type ot_people as table of ot_person",
        "create table ot_tab of ot_person",
        "insert into ot_tab values (ot_person('ann', 30, ot_addr('12345', 'Oslo')))",
        "insert into ot_tab values ('bob', 40, null)",
        "insert into ot_tab values ('cy', null, null)",
    ])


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
    assert rows(db, sql, each=plain) == expected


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
    cur.execute("create table ot_later (id number)")
    cur.execute("alter table ot_later add (item ot_item)")
    yield
    db.rollback()
    cur.execute("drop table ot_later")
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
    ("insert into ot_later values (1, {})", "OT_LATER\".\"ITEM"),
])
def test_attribute_lengths_are_checked_at_every_depth(db, nested, item, column, insert, table):
    cur = db.cursor()
    cur.execute(insert.format(FITS))
    with pytest.raises(oracledb.DatabaseError) as e:
        cur.execute(insert.format(item))
    assert e.value.args[0].code == 12899
    assert f'"{table}"."{column}"' in e.value.args[0].message
    counts = [rows(db, f"select count(*) from {t}")[0][0] for t in ("ot_items", "ot_holder", "ot_later")]
    assert sorted(counts) == [0, 0, 1]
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


@pytest.fixture(scope="module")
def ref_lists(db):
    """A nested table and a VARRAY of REFs to ann and bob (and a NULL)."""
    cur = db.cursor()
    cur.execute("create type ot_refs as table of ref ot_person")
    cur.execute("create type ot_refarr as varray(3) of ref ot_person")
    cur.execute("create table ot_lists (id number, t ot_refs, v ot_refarr) nested table t store as ot_lists_t")
    cur.execute("insert into ot_lists select 1, ot_refs(ref(a), null, ref(b)), ot_refarr(ref(b)) "
                "from ot_tab a, ot_tab b where a.name = 'ann' and b.name = 'bob'")
    db.commit()
    yield
    cur.execute("drop table ot_lists")
    cur.execute("drop type ot_refarr")
    cur.execute("drop type ot_refs")


@pytest.mark.parametrize("sql, expected", [
    ("select deref(column_value) from ot_lists l, table(l.t)", [(ANN,), (None,), (BOB,)]),
    ("select deref(x.column_value).name, deref(x.column_value).age from ot_lists l, table(l.t) x",
     [("ann", 30), (None, None), ("bob", 40)]),
    ("select deref(column_value).name from table(select t from ot_lists where id = 1)", [("ann",), (None,), ("bob",)]),
    ("select deref(a.column_value).name, deref(b.column_value).name from ot_lists l, table(l.t) a, table(l.v) b "
     "where a.column_value is not null", [("ann", "bob"), ("bob", "bob")]),
    ("select count(*) from ot_lists l, table(l.v) where column_value is not dangling", [(1,)]),
])
def test_deref_over_a_collection_of_refs(db, ref_lists, sql, expected):
    assert rows(db, sql, each=plain) == expected


def test_elements_of_a_deleted_row_dangle(db, ref_lists):
    cur = db.cursor()
    hexes = rows(db, "select reftohex(column_value) from ot_lists l, table(l.t)")
    assert hexes == rows(db, "select reftohex(ref(p)) from ot_tab p where p.name = 'ann' union all select null "
                             "from dual union all select reftohex(ref(p)) from ot_tab p where p.name = 'bob'")
    cur.execute("delete from ot_tab where name = 'ann'")
    try:
        assert rows(db, "select count(*) from ot_lists l, table(l.t) where column_value is dangling") == [(1,)]
        assert [plain(v) for v, in rows(db, "select deref(column_value) from ot_lists l, table(l.t)")] == [
            None, None, BOB]
    finally:
        db.rollback()


@pytest.mark.parametrize("constraints, good, bad, code", [
    ("(id primary key)", "ot_row(1, 'a', 1)", "ot_row(1, 'b', 2)", 1),
    ("(constraint ot_c_pk primary key (id))", "ot_row(1, 'a', 1)", "ot_row(1, 'b', 2)", 1),
    ("(id constraint ot_c_id primary key, name unique)", "ot_row(1, 'a', 1)", "ot_row(2, 'a', 2)", 1),
    ("(name not null)", "ot_row(1, 'a', 1)", "ot_row(2, null, 2)", 1400),
    ("(check (age > 0))", "ot_row(1, 'a', 1)", "ot_row(2, 'b', -1)", 2290),
    ("(age check (age < 100), name not null) object identifier is system generated",
     "ot_row(1, 'a', 1)", "ot_row(2, 'b', 100)", 2290),
])
def test_object_tables_with_constraints(db, constraints, good, bad, code):
    cur = db.cursor()
    cur.execute("create type ot_row as object (id number, name varchar2(10), age number)")
    try:
        cur.execute(f"create table ot_c of ot_row {constraints}")
        cur.execute(f"insert into ot_c values ({good})")
        with pytest.raises(oracledb.DatabaseError) as e:
            cur.execute(f"insert into ot_c values ({bad})")
        assert e.value.args[0].code == code
        if code == 1400:
            assert '"OT_C"."NAME"' in e.value.args[0].message
        assert [plain(v) for v, in rows(db, "select value(c) from ot_c c")] == [
            ("OT_ROW",) + tuple(eval(good[6:]))]
    finally:
        db.rollback()
        cur.execute("drop table ot_c")
        cur.execute("drop type ot_row")


def test_constraint_defaults_and_errors(db):
    cur = db.cursor()
    cur.execute("create type ot_row as object (id number, name varchar2(10), age number)")
    try:
        cur.execute("create table ot_c of ot_row (id primary key, name default 'anon')")
        cur.execute("insert into ot_c (id, age) values (1, 5)")
        assert rows(db, "select * from ot_c") == [(1, "anon", 5)]
        with pytest.raises(oracledb.DatabaseError) as e:
            cur.execute("create table ot_d of ot_row (nosuch primary key)")
        assert e.value.args[0].code == 904
    finally:
        db.rollback()
        cur.execute("drop table ot_c")
        cur.execute("drop type ot_row")


@pytest.fixture(scope="module")
def methods(db):
    """Types with member functions (one of them a MAP function) and their
    bodies, an object table and a table with an object column of them."""
    cur = db.cursor()
    cur.execute("create type ot_place as object (zip varchar2(5), city varchar2(10), "
                "member function label return varchar2)")
    cur.execute("create type ot_member as object (name varchar2(10), age number, home ot_place, "
                "member function greet return varchar2, member function older(n number) return number, "
                "map member function sort_key return varchar2)")
    cur.execute("""
        create type body ot_place as
            member function label return varchar2 is
            begin
                return zip || ' ' || city;
            end;
        end;""")
    cur.execute("""
        create or replace type body ot_member as
            member function greet return varchar2 is
            begin
                return 'hi ' || name;
            end;
            member function older(n number) return number is
                total number := 0;
            begin
                total := self.age + n;
                return total;
            end;
            map member function sort_key return varchar2 is begin return lower(name); end;
        end;""")
    cur.execute("create type ot_members as table of ot_member")
    cur.execute("create table ot_club of ot_member")
    cur.execute("create table ot_cards (id number, m ot_member)")
    cur.execute("insert into ot_club values ('Ann', 30, ot_place('12345', 'Oslo'))")
    cur.execute("insert into ot_club values ('bob', 40, null)")
    cur.execute("insert into ot_cards select 1, value(c) from ot_club c where c.name = 'Ann'")
    db.commit()
    yield
    for sql in ["drop table ot_cards", "drop table ot_club", "drop type ot_members", "drop type ot_member",
                "drop type ot_place"]:
        cur.execute(sql)


@pytest.mark.parametrize("sql, expected", [
    ("select c.greet(), c.older(2), value(c).older(c.age) from ot_club c order by c.sort_key()",
     [("hi Ann", 32, 60), ("hi bob", 42, 80)]),
    ("select c.name from ot_club c where c.older(1) > 35", [("bob",)]),
    # on an atomically NULL object a member function gives NULL
    ("select c.name, c.home.label() from ot_club c order by 1", [("Ann", "12345 Oslo"), ("bob", None)]),
    ("select k.m.greet(), k.m.home.label() from ot_cards k", [("hi Ann", "12345 Oslo")]),
    ("select deref(ref(c)).greet() from ot_club c where c.name = 'bob'", [("hi bob",)]),
    ("select e.greet(), value(e).older(1) from table(ot_members(ot_member('x', 1, null))) e", [("hi x", 2)]),
    ("select ot_member('y', 2, null).greet() from dual", [("hi y",)]),
])
def test_member_functions_in_sql(db, methods, sql, expected):
    assert rows(db, sql) == expected


def test_a_type_body_goes_with_drop_type_body(db, methods):
    cur = db.cursor()
    cur.execute("create type ot_temp as object (n number, member function twice return number)")
    try:
        cur.execute("create type body ot_temp as member function twice return number is begin return n * 2; end; end;")
        assert rows(db, "select ot_temp(4).twice() from dual") == [(8,)]
        cur.execute("create or replace type body ot_temp as "
                    "member function twice return number is begin return n + n + 1; end; end;")
        assert rows(db, "select ot_temp(4).twice() from dual") == [(9,)]
        cur.execute("drop type body ot_temp")
        with pytest.raises(oracledb.DatabaseError):
            cur.execute("select ot_temp(4).twice() from dual")
        # the methods of other types stay
        assert rows(db, "select ot_member('z', 1, null).greet() from dual") == [("hi z",)]
    finally:
        cur.execute("drop type ot_temp")
