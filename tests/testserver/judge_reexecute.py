"""python-oracledb (thin) judges statements run again on an open cursor after
their columns changed type (a view replaced between executions): the new
describe comes with the execute, a LOB column the client read as text or
bytes comes as LONG or LONG RAW, every other column in its new type, and the
rows of later executions keep that form. Also REF CURSOR values: one a block
never opens, an open query bound into a block or a DML statement's function
(read on from the client's row), and blocks that call procedures which
commit."""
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


@pytest.fixture
def letters(conn, table):
    """A table of five rows: (n, letter) for n = 1..5."""
    name = table("n number, letter varchar2(1)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)", [(i, "abcde"[i - 1]) for i in range(1, 6)])
    conn.commit()
    return name


# (rows the client prefetches, rows it fetched itself before the call)
POSITIONS = [(0, 0), (2, 0), (2, 2), (0, 3), (1, 4)]  # never all five: NULL is None


@pytest.mark.parametrize("prefetch,fetched", POSITIONS)
def test_an_open_query_passed_into_a_block_goes_on_from_the_clients_row(conn, letters, prefetch, fetched):
    query = conn.cursor()
    query.prefetchrows = prefetch
    query.arraysize = 1
    query.execute(f"select n, letter from {letters} order by n")
    for _ in range(fetched):
        query.fetchone()
    # the rows the client holds (fetched or prefetched) are not the block's
    held = max(fetched, prefetch)
    cur = conn.cursor()
    out = cur.var(str)
    cur.execute("""
        declare
            c sys_refcursor := :rc;
            n number;
            l varchar2(1);
            seen varchar2(100);
        begin
            loop
                fetch c into n, l;
                exit when c%notfound;
                seen := seen || n || l;
            end loop;
            :seen := seen;
        end;""", rc=query, seen=out)
    assert out.getvalue() == "".join(f"{i}{'abcde'[i - 1]}" for i in range(held + 1, 6))


def test_an_open_query_passed_to_a_function_of_a_dml_statement(conn, table, letters):
    target = table("id number, text varchar2(20)")
    cur = conn.cursor()
    cur.execute("""
        create or replace function judge_next_letter(c sys_refcursor) return varchar2 is
            n number;
            l varchar2(1);
        begin
            fetch c into n, l;
            return l || ' (' || n || ')';
        end;""")
    query = conn.cursor()
    query.execute(f"select n, letter from {letters} where n >= 2 order by n")
    rowid = cur.var(oracledb.ROWID)
    cur.execute(f"insert into {target} values (1, judge_next_letter(:1)) returning rowid into :2", [query, rowid])
    cur.execute(f"select text from {target} where rowid = :1", [rowid.getvalue()[0]])
    # the client prefetched two rows (2 and 3): the function reads the next
    assert cur.fetchall() == [("d (4)",)]
    cur.execute("drop function judge_next_letter")


def test_an_open_query_of_a_never_run_cursor_passed_as_a_ref_cursor(conn):
    # a cursor parsed but not run cannot go into a block: an error, and the
    # session goes on
    parsed = conn.cursor()
    parsed.parse("select :x from dual")
    cur = conn.cursor()
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute("begin :n := 1; end;", n=parsed)
    assert exc.value.args[0].code == 24338
    cur.execute("select 'on' from dual")
    assert cur.fetchone() == ("on",)


# ---------------------------------------------------------------- blocks calling procedures that commit

@pytest.fixture
def procedures(conn):
    cur = conn.cursor()
    made = []

    def make(name, body):
        cur.execute(f"create or replace procedure {name} {body}")
        made.append(name)

    yield make
    for name in made:
        cur.execute(f"drop procedure {name}")


def test_a_block_calling_a_procedure_that_commits(conn, table, procedures):
    name = table("n number")
    procedures("judge_commits", f"(v number) is begin insert into {name} values (v); commit; end;")
    procedures("judge_keeps", f"(v number) is begin insert into {name} values (v); end;")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1)")
    cur.execute("begin judge_commits(2); end;")
    cur.execute("begin judge_keeps(3); end;")
    conn.rollback()
    # the procedure's commit takes the work before it; the other's is undone
    cur.execute(f"select n from {name} order by n")
    assert cur.fetchall() == [(1,), (2,)]


def test_an_open_query_passed_to_a_procedure_that_commits(conn, table, letters, procedures):
    name = table("n number, letter varchar2(1)")
    procedures("judge_take_one", f"""(c sys_refcursor) is
            n number;
            l varchar2(1);
        begin
            fetch c into n, l;
            insert into {name} values (n, l);
            close c;
            commit;
        end;""")
    query = conn.cursor()
    query.execute(f"select n, letter from {letters} order by n")
    assert query.fetchone() == (1, "a")
    conn.cursor().execute("begin judge_take_one(:1); end;", [query])
    cur = conn.cursor()
    cur.execute(f"select n, letter from {name}")
    # two rows were prefetched with the execute: the procedure reads the third
    assert cur.fetchall() == [(3, "c")]


@pytest.mark.parametrize("select,description,rows", [
    ("select 'X' StringValue from dual", [("STRINGVALUE", oracledb.DB_TYPE_CHAR, 1)], [("X",)]),
    ("select 'abc ' a, 'x' || 'y' b from dual",
     [("A", oracledb.DB_TYPE_CHAR, 4), ("B", oracledb.DB_TYPE_VARCHAR, 4000)], [("abc ", "xy")]),
    # a set operation: its columns are not those of its first part alone
    ("select 'X' v from dual union all select 'long' from dual",
     [("V", oracledb.DB_TYPE_VARCHAR, 4000)], [("X",), ("long",)]),
])
def test_literal_columns_of_a_cursor_the_block_opens(conn, select, description, rows):
    cur = conn.cursor()
    ref = conn.cursor()
    cur.execute(f"begin open :c for {select}; end;", c=ref)
    assert [(d[0], d[1], d[2]) for d in ref.description] == description
    assert ref.fetchall() == rows
