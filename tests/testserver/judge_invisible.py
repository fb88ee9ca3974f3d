"""python-oracledb (thin) judges INVISIBLE columns: SELECT *, INSERT without
a column list, the describe of a query and a table's %ROWTYPE leave them out;
naming one explicitly reads and writes it; the dictionary shows it hidden
without a COLUMN_ID; ALTER TABLE ... MODIFY makes a column visible (it then
comes last) or invisible again."""
import oracledb
import pytest

from conftest import connect_to


@pytest.fixture(scope="module")
def db(port):
    with connect_to(port) as c:
        cur = c.cursor()
        for sql in [
            "create table iv_t (a number, h number invisible, b varchar2(10), r raw(4) invisible)",
            "create table iv_u (k number, note varchar2(10))",
            "insert into iv_t values (1, 'one')",
            "insert into iv_t (a, h, b, r) values (2, 20, 'two', hextoraw('0A0B'))",
            "insert into iv_u values (1, 'u1')",
        ]:
            cur.execute(sql)
        c.commit()
        yield c


def names(cur):
    return [d[0] for d in cur.description]


# (query, the columns it describes, its rows)
QUERIES = [
    ("select * from iv_t order by a", ["A", "B"], [(1, "one"), (2, "two")]),
    ("select t.* from iv_t t order by a", ["A", "B"], [(1, "one"), (2, "two")]),
    ("select iv_t.* from iv_t order by a", ["A", "B"], [(1, "one"), (2, "two")]),
    ("select scott.iv_t.* from scott.iv_t order by a", ["A", "B"], [(1, "one"), (2, "two")]),
    ("select a, h, r from iv_t order by a", ["A", "H", "R"], [(1, None, None), (2, 20, b"\x0a\x0b")]),
    ("select t.*, t.h from iv_t t order by a", ["A", "B", "H"], [(1, "one", None), (2, "two", 20)]),
    ("select * from iv_t t, iv_u u where t.a = u.k", ["A", "B", "K", "NOTE"], [(1, "one", 1, "u1")]),
    ("select * from iv_t t join iv_u u on t.a = u.k", ["A", "B", "K", "NOTE"], [(1, "one", 1, "u1")]),
    ("select u.*, t.* from iv_t t join iv_u u on t.a = u.k", ["K", "NOTE", "A", "B"], [(1, "u1", 1, "one")]),
    ("select * from (select * from iv_t) order by 1", ["A", "B"], [(1, "one"), (2, "two")]),
    ("select * from iv_t join iv_u on a = k", ["A", "B", "K", "NOTE"], [(1, "one", 1, "u1")]),
    ("select * from iv_t x join iv_t y using (a) where a = 1", ["A", "B", "B"], [(1, "one", "one")]),
    ("select * from iv_t x join iv_t y using (b, a) where a = 2", ["B", "A"], [("two", 2)]),
    ("select count(*) from iv_t", ["COUNT(*)"], [(2,)]),
    ("select * from iv_t where a in (select a from iv_t where h = 20)", ["A", "B"], [(2, "two")]),
]


@pytest.mark.parametrize("sql,columns,rows", QUERIES)
def test_star_leaves_invisible_columns_out(db, sql, columns, rows):
    cur = db.cursor()
    cur.execute(sql)
    assert names(cur) == columns
    assert cur.fetchall() == rows


def test_dictionary_shows_invisible_columns_hidden(db):
    cur = db.cursor()
    cur.execute("select column_name, column_id from user_tab_columns where table_name = 'IV_T' "
                "order by column_name")
    assert cur.fetchall() == [("A", 1), ("B", 2), ("H", None), ("R", None)]
    cur.execute("select column_name, hidden_column, column_id from user_tab_cols where table_name = 'IV_T' "
                "order by internal_column_id")
    assert cur.fetchall() == [("A", "NO", 1), ("H", "YES", None), ("B", "NO", 2), ("R", "YES", None)]


def test_rowtype_has_the_visible_columns(db):
    typ = db.gettype("IV_T%ROWTYPE")
    assert [a.name for a in typ.attributes] == ["A", "B"]


def test_modify_visible_puts_the_column_last(port):
    with connect_to(port) as c:
        cur = c.cursor()
        cur.execute("create table iv_m (x number, y number invisible, z number)")
        try:
            cur.execute("insert into iv_m values (1, 3)")
            cur.execute("select * from iv_m")
            assert (names(cur), cur.fetchall()) == (["X", "Z"], [(1, 3)])
            cur.execute("alter table iv_m modify y visible")
            cur.execute("select * from iv_m")
            assert (names(cur), cur.fetchall()) == (["X", "Z", "Y"], [(1, 3, None)])
            cur.execute("insert into iv_m values (4, 6, 5)")
            cur.execute("select x, y, z from iv_m where x = 4")
            assert cur.fetchall() == [(4, 5, 6)]
            cur.execute("select column_name from user_tab_columns where table_name = 'IV_M' order by column_id")
            assert cur.fetchall() == [("X",), ("Z",), ("Y",)]
            cur.execute("alter table iv_m modify (x invisible)")
            cur.execute("select * from iv_m order by z")
            assert (names(cur), cur.fetchall()) == (["Z", "Y"], [(3, None), (6, 5)])
            cur.execute("alter table iv_m add w varchar2(5) invisible")
            cur.execute("select * from iv_m order by z")
            assert names(cur) == ["Z", "Y"]
            # not every column may be invisible
            cur.execute("alter table iv_m modify z invisible")
            with pytest.raises(oracledb.DatabaseError, match="ORA-54039"):
                cur.execute("alter table iv_m modify y invisible")
        finally:
            cur.execute("drop table iv_m purge")


def test_dropped_table_leaves_nothing_behind(port):
    with connect_to(port) as c:
        cur = c.cursor()
        cur.execute("create table iv_d (p number invisible, q number)")
        cur.execute("drop table iv_d purge")
        cur.execute("create table iv_d (p number, q number)")
        try:
            cur.execute("insert into iv_d values (1, 2)")
            cur.execute("select * from iv_d")
            assert (names(cur), cur.fetchall()) == (["P", "Q"], [(1, 2)])
        finally:
            cur.execute("drop table iv_d purge")


def test_plain_tables_keep_star(db):
    cur = db.cursor()
    cur.execute("select * from iv_u")
    assert names(cur) == ["K", "NOTE"]
