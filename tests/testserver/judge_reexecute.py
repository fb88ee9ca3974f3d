"""python-oracledb (thin) judges statements run again on an open cursor after
their columns changed type (a view replaced between executions): the new
describe comes with the execute, a LOB column the client read as text or
bytes comes as LONG or LONG RAW, every other column in its new type, and the
rows of later executions keep that form; and REF CURSOR values a block
hands back."""
import itertools

import oracledb
import pytest

_views = itertools.count()

# (select list before, value, select list after, value)
CHANGES = [
    ("cast('abc' as varchar2(15))", "abc", "to_clob('clob one')", "clob one"),
    ("cast('abc' as char(3))", "abc", "to_nclob('nclob one')", "nclob one"),
    ("cast('abc' as nvarchar2(15))", "abc", "to_clob('clob two')", "clob two"),
    ("utl_raw.cast_to_raw('abc')", b"abc", "to_blob(utl_raw.cast_to_raw('blob one'))", b"blob one"),
    ("to_number('42')", 42, "cast('forty-two' as varchar2(15))", "forty-two"),
    ("cast('abc' as varchar2(15))", "abc", "to_date('2022-01-04', 'YYYY-MM-DD')",
     __import__("datetime").datetime(2022, 1, 4)),
    ("to_clob('clob three')", None, "cast('after lob' as varchar2(15))", "after lob"),
]


@pytest.mark.parametrize("prefetch", [2, 0])
@pytest.mark.parametrize("before,first,after,second", CHANGES)
def test_columns_that_change_type_between_executions(conn, before, first, after, second, prefetch):
    view = f"v_judge_changes{next(_views)}"
    cur = conn.cursor()
    cur.prefetchrows = prefetch
    try:
        cur.execute(f"create or replace view {view} as select {before} as value from dual")
        cur.execute(f"select * from {view}")
        got = cur.fetchall()[0][0]
        if first is None:
            got = got.read()
            first = "clob three"
        assert got == first
        cur.execute(f"create or replace view {view} as select {after} as value from dual")
        # three runs: the change, then the same statement again unchanged
        for _ in range(3):
            cur.execute(f"select * from {view}")
            assert cur.fetchall() == [(second,)]
    finally:
        cur.execute(f"drop view {view}")


def test_text_defined_over_a_lob_then_the_column_becomes_text(conn):
    view = f"v_judge_changes{next(_views)}"

    def as_text(cursor, metadata):
        if metadata.type_code is oracledb.DB_TYPE_CLOB:
            return cursor.var(oracledb.DB_TYPE_VARCHAR, size=32768, arraysize=cursor.arraysize)

    conn.outputtypehandler = as_text
    cur = conn.cursor()
    try:
        cur.execute(f"create or replace view {view} as select to_clob('lob text') as value from dual")
        cur.execute(f"select * from {view}")
        assert cur.fetchall() == [("lob text",)]
        cur.execute(f"create or replace view {view} as select cast('plain' as varchar2(15)) as value from dual")
        cur.execute(f"select * from {view}")
        assert cur.description[0][1] is oracledb.DB_TYPE_VARCHAR
        assert cur.fetchall() == [("plain",)]
        cur.execute(f"create or replace view {view} as select to_clob('lob again') as value from dual")
        cur.execute(f"select * from {view}")
        assert cur.fetchall() == [("lob again",)]
    finally:
        conn.outputtypehandler = None
        cur.execute(f"drop view {view}")


# ---------------------------------------------------------------- REF CURSOR values

def test_a_ref_cursor_the_block_never_opens(conn):
    cur = conn.cursor()
    var = cur.var(oracledb.DB_TYPE_CURSOR)
    other = cur.var(str)
    cur.execute("""
        begin
            if false then
                open :rc for select 1 from dual;
            end if;
            :after := 'after the cursor';
        end;""", rc=var, after=other)
    # the value that follows the cursor's is read in place
    assert other.getvalue() == "after the cursor"
    ref = var.getvalue()
    if ref is not None:
        assert ref.description is None or ref.description == []
        with pytest.raises(oracledb.DatabaseError, match="DPY-4025"):
            ref.fetchall()
    # the session goes on
    cur.execute("select 'still here' from dual")
    assert cur.fetchone() == ("still here",)
