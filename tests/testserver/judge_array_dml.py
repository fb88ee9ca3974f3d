"""python-oracledb (thin) judges array DML over many rows, where the test
server sends the rows to PostgreSQL in runs of many: whatever run a failing
row falls in, the rows before it stay, the row itself is undone whole, batch
errors name each failing row with the others applied, the row counts and
the error's row are those of one execution a row, and autocommit commits an
execute that succeeded."""

import datetime

import oracledb
import pytest

from conftest import connect_to


def ids_in(conn, name):
    cur = conn.cursor()
    cur.execute(f"select id from {name} order by id")
    return [r[0] for r in cur]


# ---------------------------------------------------------------- the first failure stops

# {rows inserted, ids that repeat an earlier one (the first of them fails)}
STOP_CASES = [
    (5, [0]),          # the first row of all
    (3000, [1500]),    # inside a later run of rows
    (3000, [999]),     # the last row of the first run
    (3000, [1000]),    # the first row of the second run
    (3000, [2999]),    # the last row of all
]


@pytest.mark.parametrize("count,repeats", STOP_CASES)
def test_a_failing_row_stops_and_keeps_the_rows_before(conn, table, count, repeats):
    name = table("id number primary key, tag varchar2(10)")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (-1, 'x')")
    rows = [(i, "r") for i in range(count)]
    for at in repeats:
        rows[at] = (-1, "dup")
    with pytest.raises(oracledb.IntegrityError) as exc:
        cur.executemany(f"insert into {name} values (:1, :2)", rows)
    assert exc.value.args[0].code == 1
    first = min(repeats)
    assert cur.rowcount == first
    assert exc.value.args[0].offset == first
    assert ids_in(conn, name) == [-1] + list(range(first))


# ---------------------------------------------------------------- batch errors

# {rows, every how many a row repeats an id, rows given NULL for a NOT NULL column}
BATCH_CASES = [
    (2500, 7, []),
    (2500, 1000, [1001, 1002]),
    (1200, 1, []),          # every row fails
    (2100, 0, [0, 2099]),  # the first and the last
]


@pytest.mark.parametrize("count,every,nulls", BATCH_CASES)
def test_batch_errors_name_each_failing_row_and_apply_the_others(conn, table, count, every, nulls):
    name = table("id number primary key, tag varchar2(10) not null")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (-1, 'x')")
    rows = [(i, "r") for i in range(count)]
    expected = {}
    for i in range(count):
        if every and i % every == 0:
            rows[i] = (-1, "dup")
            expected[i] = 1
    for i in nulls:
        rows[i] = (rows[i][0], None)
        expected[i] = 1400 if rows[i][0] != -1 else 1
    cur.executemany(f"insert into {name} values (:1, :2)", rows, batcherrors=True, arraydmlrowcounts=True)
    assert {e.offset: e.code for e in cur.getbatcherrors()} == expected
    assert [e.offset for e in cur.getbatcherrors()] == sorted(expected)
    assert cur.getarraydmlrowcounts() == [0 if i in expected else 1 for i in range(count)]
    assert cur.rowcount == count - len(expected)
    assert ids_in(conn, name) == [-1] + [i for i in range(count) if i not in expected]


# ---------------------------------------------------------------- one row, many table rows

def test_a_failing_row_undoes_all_it_changed_and_the_row_counts_are_per_row(conn, table):
    name = table("id number primary key, grp number, val number check (val < 100)")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, :2, :3)", [(i, i % 3, 10 * (i % 5)) for i in range(1500)])
    # group 1 holds rows at 40 that go past the limit: none of the group changes
    cur.executemany(f"update {name} set val = val + :1 where grp = :2", [(5, 0), (65, 1), (1, 2), (2, 7)],
                    batcherrors=True, arraydmlrowcounts=True)
    assert [(e.offset, e.code) for e in cur.getbatcherrors()] == [(1, 2290)]
    assert cur.getarraydmlrowcounts() == [500, 0, 500, 0]
    cur.execute(f"select grp, sum(val) from {name} group by grp order by grp")
    base = {g: sum(10 * (i % 5) for i in range(1500) if i % 3 == g) for g in range(3)}
    assert cur.fetchall() == [(0, base[0] + 2500), (1, base[1]), (2, base[2] + 500)]


# ---------------------------------------------------------------- binds of changing types

def test_rows_whose_binds_change_type_keep_their_values(conn, table):
    name = table("id number, n number, s varchar2(20)")
    cur = conn.cursor()
    # NULLs come as text binds beside the numbers of other rows
    rows = [(i, None if i % 4 == 0 else i * 1.5, None if i % 3 == 0 else f"s{i}") for i in range(2400)]
    cur.executemany(f"insert into {name} values (:1, :2, :3)", rows)
    cur.execute(f"select id, n, s from {name} order by id")
    assert cur.fetchall() == [(i, n if n is None or n != int(n) else int(n), s) for i, n, s in rows]
    # an untyped parameter (":2 is null") in every row
    cur.executemany(f"update {name} set s = 'none' where id = :1 and :2 is null", [(i, None) for i in range(0, 2400, 600)])
    assert cur.rowcount == 4


# ---------------------------------------------------------------- autocommit

@pytest.mark.parametrize("fail_at", [None, 1700])
def test_autocommit_commits_only_a_whole_execute(port, conn, table, fail_at):
    name = table("id number primary key")
    conn.commit()
    conn.autocommit = True
    rows = [(i,) for i in range(2000)]
    if fail_at is not None:
        rows[fail_at] = (0,)
    cur = conn.cursor()
    if fail_at is None:
        cur.executemany(f"insert into {name} values (:1)", rows)
    else:
        with pytest.raises(oracledb.IntegrityError):
            cur.executemany(f"insert into {name} values (:1)", rows)
    # a failed execute commits nothing: its rows before the failing one
    # stay in the transaction
    kept = list(range(2000 if fail_at is None else fail_at))
    with connect_to(port) as other:
        assert ids_in(other, name) == (kept if fail_at is None else [])
    assert ids_in(conn, name) == kept


# ---------------------------------------------------------------- what a row sees of the rows before it

def test_a_foreign_key_is_checked_row_by_row(conn, table):
    name = table("id number primary key, parent number")
    cur = conn.cursor()
    cur.execute(f"alter table {name} add constraint {name}_fk foreign key (parent) references {name} (id)")
    # each row's parent is inserted before it: every row holds
    cur.executemany(f"insert into {name} values (:1, :2)", [(i, i - 1 if i else None) for i in range(100)])
    assert cur.rowcount == 100
    # each row's parent comes after it: the first row fails at once
    rows = [(1000 + i, 1001 + i) for i in range(99)] + [(1099, None)]
    cur.executemany(f"insert into {name} values (:1, :2)", rows, batcherrors=True, arraydmlrowcounts=True)
    assert [(e.offset, e.code) for e in cur.getbatcherrors()] == [(i, 2291) for i in range(99)]
    assert ids_in(conn, name) == list(range(100)) + [1099]


def test_a_row_reading_the_table_sees_the_rows_before_it(conn, table):
    name = table("id number, seen number")
    cur = conn.cursor()
    cur.executemany(f"insert into {name} values (:1, (select count(*) from {name}))", [(i,) for i in range(50)])
    cur.execute(f"select id, seen from {name} order by id")
    assert cur.fetchall() == [(i, i) for i in range(50)]


@pytest.mark.parametrize("count", [2, 15, 16, 17, 501, 1234])
def test_rows_of_every_count_arrive_whole_with_the_last_rowid(conn, table, count):
    name = table("id number, label varchar2(20), at date")
    cur = conn.cursor()
    rows = [(i, f"label {i}", None) for i in range(count)]
    cur.executemany(f"insert into {name} values (:1, :2, :3)", rows, arraydmlrowcounts=True)
    assert cur.getarraydmlrowcounts() == [1] * count
    cur.execute(f"select id, label, at from {name} where rowid = :1", [cur.lastrowid])
    assert cur.fetchall() == [rows[-1]]
    cur.execute(f"select id, label, at from {name} order by id")
    assert cur.fetchall() == rows


# Texts and bytes that an array of values must quote or escape, dates and
# time stamps with fractions; with NULLs in every column, and without.
AWKWARD_TEXTS = ['plain', 'with "quotes"', 'back\\slash', '{braces},', 'NULL', ' lead and trail ', 'ünïcödé €',
                 "it's", '\\x41', 'a,b}"{\\']


@pytest.mark.parametrize("with_nulls", [False, True])
def test_values_an_array_quotes_come_back_exactly(conn, table, with_nulls):
    name = table("id number, s varchar2(40), n number, r raw(8), d date, ts timestamp(6)")
    cur = conn.cursor()
    day = datetime.datetime(2024, 2, 29, 23, 59, 58)
    rows = []
    for i in range(700):
        null = with_nulls and i % 5 == 3
        rows.append((i, None if null else AWKWARD_TEXTS[i % len(AWKWARD_TEXTS)],
                     None if null else (i - 350) * 1.25,
                     None if null else bytes([i % 256, 92, 34, 123, 44, 0]),
                     None if null else day + datetime.timedelta(days=i, seconds=i),
                     None if null else day + datetime.timedelta(microseconds=i * 1001)))
    # a datetime binds as a DATE unless told: the fractions need a TIMESTAMP
    cur.setinputsizes(None, None, None, None, None, oracledb.DB_TYPE_TIMESTAMP)
    cur.executemany(f"insert into {name} values (:1, :2, :3, :4, :5, :6)", rows)
    assert cur.rowcount == len(rows)
    cur.execute(f"select id, s, n, r, d, ts from {name} order by id")
    assert cur.fetchall() == rows


def test_the_same_insert_after_its_table_is_made_again(conn):
    cur = conn.cursor()
    sql = "insert into t_arr_again values (:1, :2)"
    rows = [(i, f"v{i}") for i in range(600)]

    def make(columns):
        try:
            cur.execute("drop table t_arr_again purge")
        except oracledb.DatabaseError:
            pass
        cur.execute(f"create table t_arr_again ({columns})")

    try:
        make("id number, label varchar2(10)")
        cur.executemany(sql, rows)
        make("id number")
        with pytest.raises(oracledb.DatabaseError):
            cur.executemany(sql, rows)
        assert cur.rowcount == 0
        make("label varchar2(10), id number")
        cur.executemany(sql, [(f"w{i}", i) for i in range(600)])
        cur.execute("select count(*), min(id), max(label) from t_arr_again")
        assert cur.fetchone() == (600, 0, "w99")
    finally:
        conn.rollback()
        cur.execute("drop table t_arr_again purge")
