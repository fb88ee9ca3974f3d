"""A query run again after its table changed (columns added, dropped or of
other types) is described afresh: the new rows come back exactly, through
the same cursor and through the statement cache on another cursor, and the
connection goes on working."""

import pytest

import oracle

# before: columns and rows; after: the table made again with these columns
# and rows; the query is "select * from the table order by 1".
CASES = {
    "a column added": (
        "a number(5), b varchar2(10)", [(1, "x"), (2, "yy")],
        "a number(5), b varchar2(10), c date", [(1, "x", None), (3, "zzz", None)]),
    "a column dropped": (
        "a number(5), b varchar2(10), c number(9)", [(1, "x", 7), (2, "y", 8)],
        "a number(5), b varchar2(10)", [(1, "one"), (2, "two")]),
    "a column of another type": (
        "a number(5), b number(9)", [(1, 10), (2, 20)],
        "a number(5), b varchar2(20)", [(1, "not a number"), (2, "é€")]),
    "same count, other types": (
        "a varchar2(10), b number(9)", [("p", 1), ("q", 2)],
        "a number(9), b varchar2(30)", [(5, "five"), (6, "six")]),
    "a wider varchar2": (
        "a number(5), b varchar2(5)", [(1, "abcde")],
        "a number(5), b varchar2(4000)", [(1, "w" * 4000), (2, "ü" * 1000)]),
    "a number of another scale": (
        "a number(5), b number(5)", [(1, 2)],
        "a number(5), b number(9,2)", [(1, 2.5), (2, -1234567.25)]),
    "a column renamed": (
        "a number(5), b varchar2(10)", [(1, "x")],
        "a number(5), c varchar2(10)", [(1, "y")]),
    "raw in place of number": (
        "a number(5), b number(5)", [(1, 2)],
        "a number(5), b raw(20)", [(1, b"\x00\x01\xff")]),
}


def fill(conn, name, columns, rows):
    cur = conn.cursor()
    cur.execute(f"create table {name} ({columns})")
    if rows:
        marks = ", ".join(f":{i + 1}" for i in range(len(rows[0])))
        cur.executemany(f"insert into {name} values ({marks})", rows)


def normal(row):
    return tuple(bytes(v) if isinstance(v, (bytearray, memoryview, oracle.binary)) else v for v in row)


@pytest.mark.parametrize("same_cursor", [True, False], ids=["same cursor", "another cursor"])
@pytest.mark.parametrize("case", list(CASES))
def test_a_query_run_after_its_table_changed_is_described_again(connect, table, case, same_cursor):
    before_cols, before_rows, after_cols, after_rows = CASES[case]
    conn = connect()
    other = connect()
    name = table(before_cols)
    # the table fixture made it empty; fill it
    cur = conn.cursor()
    marks = ", ".join(f":{i + 1}" for i in range(len(before_rows[0])))
    cur.executemany(f"insert into {name} values ({marks})", before_rows)
    sql = f"select * from {name} order by 1"
    for _ in range(2):  # the second run is the re-executed one
        cur.execute(sql)
        assert [normal(r) for r in cur.fetchall()] == before_rows
    ocur = other.cursor()
    ocur.execute(f"drop table {name}")
    fill(other, name, after_cols, after_rows)
    run = cur if same_cursor else conn.cursor()
    run.execute(sql)
    assert [d[0] for d in run.description] == [c.split()[0].upper() for c in after_cols.split(", ")]
    assert [normal(r) for r in run.fetchall()] == after_rows
    run.execute(sql)
    assert [normal(r) for r in run.fetchall()] == after_rows
    # the connection goes on
    run.execute("select 1 from dual")
    assert run.fetchall() == [(1,)]


def test_description_entries_are_tuples(conn, table):
    name = table("id number(5) not null, t varchar2(10)")
    cur = conn.cursor()
    cur.execute(f"select id, t from {name}")
    d = cur.description[0]
    assert d[0:2] == ("ID", d[1])
    assert d[-1] == d[6] and d[::-1][0] == d[6]
    name_, type_code, display, internal, precision, scale, null_ok = d
    assert (name_, type_code) == (d.name, d.type_code)
    assert d == tuple(d) and tuple(d) == d and d != tuple(d)[:6]
    assert d == cur.description[0] and d != cur.description[1]
    assert hash(d) == hash(tuple(d))
    assert d + ("x",) == tuple(d) + ("x",)
    assert "ID" in d and len(d) == 7
    with pytest.raises(IndexError):
        d[7]
    with pytest.raises(TypeError):
        d["name"]


@pytest.mark.parametrize("change, after", [
    ("add (c varchar2(10))", [(1, "x", None), (2, "yy", None)]),
    ("drop column b", [(1,), (2,)]),
])
def test_a_query_run_after_alter_table_is_described_again(connect, table, change, after):
    conn = connect()
    name = table("a number(5), b varchar2(10)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2)", [(1, "x"), (2, "yy")])
    sql = f"select * from {name} order by 1"
    for _ in range(2):
        cur.execute(sql)
        assert cur.fetchall() == [(1, "x"), (2, "yy")]
    connect().cursor().execute(f"alter table {name} {change}")
    cur.execute(sql)
    assert cur.fetchall() == after
    cur.execute("select 1 from dual")
    assert cur.fetchall() == [(1,)]
