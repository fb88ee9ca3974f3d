"""python-oracledb (thin) judges object tables and REFs in SQL: CREATE TABLE
OF a type, whose rows carry a hidden object identifier that SELECT *, INSERT
without a column list and the dictionary do not show; REF(alias), DEREF,
REF columns, IS [NOT] DANGLING and a REF to a deleted row. Thin reads no REF
values (wire type 111), so REFs are read here through DEREF and REFTOHEX."""
import oracledb
import pytest

from conftest import connected_after, rows


@pytest.fixture(scope="module")
def db(port):
    yield from connected_after(port, [
        "create type rf_person as object (name varchar2(20), age number)",
        "create table rf_people of rf_person",
        "insert into rf_people values ('ann', 30)",
        "insert into rf_people (age, name) values (40, 'bob')",
        "insert into rf_people values ('cy', null)",
        "create table rf_holder (id number, r ref rf_person scope is rf_people)",
        "insert into rf_holder select 1, ref(p) from rf_people p where p.name = 'ann'",
        "insert into rf_holder select 2, ref(p) from rf_people p where p.name = 'bob'",
        "insert into rf_holder values (3, null)",
    ])


def test_the_object_identifier_is_hidden(db):
    cur = db.cursor()
    cur.execute("select * from rf_people order by name")
    assert [d[0] for d in cur.description] == ["NAME", "AGE"]
    assert cur.fetchall() == [("ann", 30), ("bob", 40), ("cy", None)]
    assert rows(db, "select table_name from user_tables where table_name like 'RF\\_%' escape '\\' order by 1") == [
        ("RF_HOLDER",), ("RF_PEOPLE",)]
    assert rows(db, "select column_name from user_tab_columns where table_name = 'RF_PEOPLE' order by column_id") == [
        ("NAME",), ("AGE",)]
    assert rows(db, "select count(*) from user_objects where object_name like 'RF\\_PEOPLE%' escape '\\'") == [(1,)]
    assert rows(db, "select count(*) from user_views where view_name like 'RF\\_%' escape '\\'") == [(0,)]
    assert rows(db, "select column_name, data_type, data_type_mod, data_type_owner from user_tab_columns "
                    "where table_name = 'RF_HOLDER' order by column_id") == [
        ("ID", "NUMBER", None, None), ("R", "RF_PERSON", "REF", "SCOTT")]


def test_rows_change_through_the_table(db):
    cur = db.cursor()
    cur.execute("update rf_people set age = age + 1 where name = 'ann'")
    assert cur.rowcount == 1
    cur.execute("insert into rf_people values ('dee', 7)")
    cur.execute("delete from rf_people where name = 'dee'")
    assert cur.rowcount == 1
    assert rows(db, "select age from rf_people where name = 'ann'") == [(31,)]
    db.rollback()


def test_refs_are_stable_and_distinct(db):
    got = rows(db, "select p.name, reftohex(ref(p)) from rf_people p order by 1")
    again = rows(db, "select p.name, reftohex(ref(p)) from rf_people p order by 1")
    assert got == again
    hexes = [h for _, h in got]
    assert len(set(hexes)) == 3 and all(len(h) == 72 for h in hexes)
    # the same table OID, a row OID of each
    assert len({h[8:40] for h in hexes}) == 1 and all(h.startswith("00220201") for h in hexes)


def test_deref_reads_the_row(db):
    assert rows(db, "select h.id, deref(h.r).name, deref(h.r).age from rf_holder h order by 1") == [
        (1, "ann", 30), (2, "bob", 40), (3, None, None)]
    (obj,), = rows(db, "select deref(h.r) from rf_holder h where h.id = 2")
    assert obj.type.name == "RF_PERSON" and (obj.NAME, obj.AGE) == ("bob", 40)
    assert rows(db, "select deref(ref(p)).name from rf_people p where p.age is null") == [("cy",)]


def test_a_deleted_row_dangles(db):
    cur = db.cursor()
    states = "select id, case when r is dangling then 'D' when r is null then 'N' else 'L' end from rf_holder order by 1"
    assert rows(db, states) == [(1, "L"), (2, "L"), (3, "N")]
    cur.execute("delete from rf_people where name = 'ann'")
    assert rows(db, states) == [(1, "D"), (2, "L"), (3, "N")]
    assert rows(db, "select id from rf_holder where r is not dangling") == [(2,)]
    (obj,), = rows(db, "select deref(r) from rf_holder where id = 1")
    assert obj is None
    db.rollback()
    assert rows(db, states)[0] == (1, "L")


def test_types_and_tables_go_in_order(db):
    cur = db.cursor()
    with pytest.raises(oracledb.DatabaseError) as e:
        cur.execute("drop type rf_person")
    assert e.value.args[0].code == 2303
    cur.execute("create table rf_tmp of rf_person")
    cur.execute("drop table rf_tmp")
    assert rows(db, "select count(*) from user_objects where object_name like 'RF\\_TMP%' escape '\\'") == [(0,)]


def test_ref_attributes(db):
    cur = db.cursor()
    cur.execute("create type rf_emp as object (id number, boss ref rf_person) not final")
    cur.execute("create table rf_emps (e rf_emp)")
    try:
        cur.execute("insert into rf_emps select rf_emp(1, ref(p)) from rf_people p where p.name = 'bob'")
        cur.execute("insert into rf_emps values (rf_emp(2, null))")
        (bob,), = rows(db, "select reftohex(ref(p)) from rf_people p where p.name = 'bob'")
        assert rows(db, "select t.e.id, deref(t.e.boss).name, reftohex(t.e.boss) from rf_emps t order by 1") == [
            (1, "bob", bob), (2, None, None)]
        assert rows(db, "select attr_name, attr_type_mod, attr_type_owner, attr_type_name from user_type_attrs "
                        "where type_name = 'RF_EMP' order by attr_no") == [
            ("ID", None, None, "NUMBER"), ("BOSS", "REF", "SCOTT", "RF_PERSON")]
        # a subtype inherits the REF attribute
        cur.execute("create type rf_emp2 under rf_emp (note varchar2(10))")
        assert rows(db, "select attr_name, attr_type_mod, attr_type_name from user_type_attrs "
                        "where type_name = 'RF_EMP2' order by attr_no") == [
            ("ID", None, "NUMBER"), ("BOSS", "REF", "RF_PERSON"), ("NOTE", None, "VARCHAR2")]
        cur.execute("drop type rf_emp2")
    finally:
        db.rollback()
        cur.execute("drop table rf_emps")
        cur.execute("drop type rf_emp")


def test_collections_of_refs(db):
    cur = db.cursor()
    cur.execute("create type rf_refs as table of ref rf_person")
    cur.execute("create type rf_refarr as varray(2) of ref rf_person")
    cur.execute("create table rf_lists (id number, t rf_refs, v rf_refarr)")
    try:
        assert rows(db, "select type_name, coll_type, upper_bound, elem_type_mod, elem_type_owner, elem_type_name "
                        "from user_coll_types where type_name like 'RF\\_REF%' escape '\\' order by 1") == [
            ("RF_REFARR", "VARYING ARRAY", 2, "REF", "SCOTT", "RF_PERSON"),
            ("RF_REFS", "TABLE", None, "REF", "SCOTT", "RF_PERSON")]
        cur.execute("insert into rf_lists select 1, rf_refs(ref(a), null, ref(b)), rf_refarr(ref(b)) "
                    "from rf_people a, rf_people b where a.name = 'ann' and b.name = 'bob'")
        cur.execute("insert into rf_lists values (2, rf_refs(), null)")
        assert rows(db, "select l.id, cardinality(l.t) from rf_lists l order by 1") == [(1, 3), (2, 0)]
        with pytest.raises(oracledb.DatabaseError):
            cur.execute("insert into rf_lists select 3, null, rf_refarr(ref(p), ref(p), ref(p)) "
                        "from rf_people p where p.name = 'ann'")
    finally:
        db.rollback()
        cur.execute("drop table rf_lists")
        cur.execute("drop type rf_refarr")
        cur.execute("drop type rf_refs")
