"""python-oracledb (thin) judges SYS.ANYDATA in SQL: ConvertNumber,
ConvertVarchar2, ConvertDate and ConvertObject, the Access* functions and
GetTypeName, a type mismatch (ORA-22626), and ANYDATA columns, which are
described as objects of SYS.ANYDATA (their images: AnyDataTest.cpp; the
JDBC judge reads their values)."""
import datetime

import oracledb
import pytest

from conftest import connected_after, rows


@pytest.fixture(scope="module")
def db(port):
    yield from connected_after(port, [
        "create type ad_p as object (name varchar2(20), age number)",
        "create table ad_t (id number, a sys.anydata)",
        "insert into ad_t values (1, sys.anydata.convertnumber(42))",
        "insert into ad_t values (2, sys.anydata.convertvarchar2('x'))",
        "insert into ad_t values (3, sys.anydata.convertdate(date '2024-03-05'))",
        "insert into ad_t values (4, sys.anydata.convertobject(ad_p('ann', 30)))",
        "insert into ad_t values (5, null)",
    ])


def test_values_keep_their_types(db):
    assert rows(db, "select id, sys.anydata.gettypename(a) from ad_t order by 1") == [
        (1, "SYS.NUMBER"), (2, "SYS.VARCHAR2"), (3, "SYS.DATE"), (4, "SCOTT.AD_P"), (5, None)]


@pytest.mark.parametrize("access, row, want", [
    ("accessnumber", 1, 42),
    ("accessvarchar2", 2, "x"),
    ("accessdate", 3, datetime.datetime(2024, 3, 5)),
])
def test_access_reads_the_value(db, access, row, want):
    assert rows(db, f"select sys.anydata.{access}(a) from ad_t where id = :1", [row]) == [(want,)]


def test_access_of_another_type_is_a_mismatch(db):
    with pytest.raises(oracledb.DatabaseError) as e:
        rows(db, "select sys.anydata.accessnumber(a) from ad_t where id = 2")
    assert e.value.args[0].code == 22626


def test_columns_are_anydata_objects(db):
    cur = db.cursor()
    # every kind travels, the object inside one too
    cur.execute("select a from ad_t order by id")
    assert cur.description[0][1] == oracledb.DB_TYPE_OBJECT
    got = [obj for (obj,) in cur.fetchall()]
    assert len(got) == 5 and got[4] is None
    assert all(o.type.schema == "SYS" and o.type.name == "ANYDATA" for o in got[:4])
    assert rows(db, "select data_type, data_type_owner from user_tab_columns where table_name = 'AD_T' "
                    "and column_name = 'A'") == [("ANYDATA", "SYS")]
