"""python-oracledb (thin) judges direct path load: the prepare's describe
(types, sizes, NOT NULL), rows of each type read back as they went in
(values split over pieces, rows of more than 255 values, NULLs), batches,
commit on finish, rollback on abort, and the errors Oracle gives."""
import datetime

import oracledb
import pytest

from conftest import connect_to


def load(conn, table, columns, rows, **kw):
    conn.direct_path_load(schema_name="SCOTT", table_name=table, column_names=columns, data=rows, **kw)


def test_types_read_back(conn, table):
    conn.outputtypehandler = lambda cur, meta: (
        cur.var(oracledb.DB_TYPE_LONG, arraysize=cur.arraysize) if meta.type_code is oracledb.DB_TYPE_CLOB
        else cur.var(oracledb.DB_TYPE_LONG_RAW, arraysize=cur.arraysize) if meta.type_code is oracledb.DB_TYPE_BLOB
        else None)
    name = table("id number(9), n number(20,4), s varchar2(30), ns nvarchar2(20), c char(4), d date, "
                 "ts timestamp, bd binary_double, bf binary_float, r raw(8), cl clob, bl blob")
    big_text = "Zürich ☃ " * 20000          # past one 64 KB piece, in UTF-16 on the wire
    big_raw = bytes(range(256)) * 600
    rows = [
        (1, 12345678.9012, "plain", "ñandú", "ab", datetime.datetime(2001, 2, 3, 4, 5, 6),
         datetime.datetime(2020, 12, 31, 23, 59, 59, 123456), 1.5e300, 0.25, b"\x00\xff", big_text, big_raw),
        (2, -0.0001, None, None, None, None, None, None, None, None, None, None),
        (3, None, "x" * 30, "ten chars!", "wxyz", datetime.datetime(1, 1, 1), datetime.datetime(9999, 12, 31),
         -2.0, -1.0, b"", "", b"\x01"),
    ]
    cols = ["ID", "N", "S", "NS", "C", "D", "TS", "BD", "BF", "R", "CL", "BL"]
    load(conn, name, cols, rows)
    cur = conn.cursor()
    cur.execute(f"select {', '.join(cols)} from {name} order by id")
    got = cur.fetchall()
    assert got[0][:4] == rows[0][:4] and got[0][4] == "ab  "  # CHAR pads
    assert got[0][5:11] == rows[0][5:11] and got[0][11] == big_raw
    # empty text and raw are NULL, as in Oracle
    assert got[1] == (2, -0.0001) + (None,) * 10
    assert got[2] == (3, None, "x" * 30, "ten chars!", "wxyz", datetime.datetime(1, 1, 1),
                      datetime.datetime(9999, 12, 31), -2.0, -1.0, None, None, b"\x01")


def test_describe_sizes_and_not_null(conn, table):
    name = table("id number(9) not null, s varchar2(5)")
    with pytest.raises(oracledb.Error, match="DPY-8000"):
        load(conn, name, ["ID", "S"], [(1, "abcdef")])
    with pytest.raises(oracledb.Error, match="DPY-8001"):
        load(conn, name, ["ID", "S"], [(None, "a")])
    load(conn, name, ["id", "s"], [(1, "abcde")])  # names fold to capitals
    assert conn.cursor().execute(f"select * from {name}").fetchall() == [(1, "abcde")]


def test_wide_rows(conn, table):
    # more than 255 values a row: the row goes on in pieces without a first flag
    width = 300
    name = table(", ".join(f"c{i} number(9)" for i in range(width)))
    rows = [tuple(r * 1000 + i for i in range(width)) for r in range(3)]
    load(conn, name, [f"C{i}" for i in range(width)], rows, batch_size=2)
    cur = conn.cursor()
    cur.execute(f"select * from {name} order by c0")
    assert cur.fetchall() == rows


def test_finish_commits_for_others(conn, table, port):
    name = table("id number(9), s varchar2(10)")
    rows = [(i, f"r{i}") for i in range(250)]
    load(conn, name, ["ID", "S"], rows, batch_size=7)
    with connect_to(port) as other:
        assert other.cursor().execute(f"select count(*), sum(id) from {name}").fetchone() == (250, sum(range(250)))


def test_abort_rolls_back_earlier_batches(conn, table):
    name = table("id number(9), s varchar2(3)")
    rows = [(1, "a"), (2, "b"), (3, "toolong")]
    with pytest.raises(oracledb.Error, match="DPY-8000"):
        load(conn, name, ["ID", "S"], rows, batch_size=1)
    assert conn.cursor().execute(f"select count(*) from {name}").fetchone() == (0,)


@pytest.mark.parametrize("table_name, columns, code", [
    ("NO_SUCH_TABLE", ["ID"], "ORA-00942"),
    (None, ["ID", "NOPE"], "ORA-00904"),
    (None, ["ID", "id"], "ORA-00957"),
])
def test_errors(conn, table, table_name, columns, code):
    name = table("id number(9)")
    with pytest.raises(oracledb.DatabaseError, match=code):
        load(conn, table_name or name, columns, [(1,) * len(columns)])
    # the connection goes on
    load(conn, name, ["ID"], [(7,)])
    assert conn.cursor().execute(f"select id from {name}").fetchall() == [(7,)]
