"""Autocommit on and off x commit, rollback and close x a statement that
succeeds or fails; what a second session sees. executemany that fails
half-way, and a failed statement run again with the same text."""
import uuid

import pytest

import oracle


@pytest.fixture
def people(connect, table):
    """A table, and seen(): the ids a second session sees (what was
    committed)."""
    name = table("id number(5) primary key, name varchar2(20)")
    watcher = connect().cursor()

    def seen():
        watcher.execute(f"select id from {name} order by id")
        return [r[0] for r in watcher.fetchall()]

    return name, seen


@pytest.mark.parametrize("autocommit", [True, False])
@pytest.mark.parametrize("end", ["commit", "rollback", "close"])
@pytest.mark.parametrize("outcome", ["success", "failure"])
def test_autocommit_matrix(connect, people, autocommit, end, outcome):
    name, seen = people
    conn = connect(Autocommit=autocommit)
    assert conn.autocommit is autocommit
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (:1, :2)", (1, "one"))
    cur.executemany(f"insert into {name} values (:1, :2)", [(2, "two"), (3, "three")])
    if outcome == "failure":
        with pytest.raises(oracle.DatabaseError) as failure:
            cur.execute(f"insert into {name} values (:1, :2)", (1, "duplicate"))
        assert failure.value.error_code == "1" and "ORA-00001" in str(failure.value)
    # with autocommit on every statement that succeeded is committed at once
    assert seen() == ([1, 2, 3] if autocommit else [])
    getattr(conn, end)()
    committed = autocommit or end == "commit"
    assert seen() == ([1, 2, 3] if committed else [])
    if end != "close":
        # the session goes on, and a new statement opens the next transaction
        cur.execute(f"insert into {name} values (:1, :2)", (4, "four"))
        assert seen() == ([1, 2, 3, 4] if autocommit else [1, 2, 3] if committed else [])
        conn.rollback()
        assert seen() == ([1, 2, 3, 4] if autocommit else [1, 2, 3] if committed else [])


def test_switching_autocommit_on_commits_the_open_work(connect, people):
    name, seen = people
    conn = connect(Autocommit=False)
    conn.cursor().execute(f"insert into {name} values (1, 'a')")
    assert seen() == []
    conn.autocommit = True
    assert seen() == [1]
    conn.autocommit = False
    conn.cursor().execute(f"insert into {name} values (2, 'b')")
    assert seen() == [1]
    conn.rollback()
    assert seen() == [1]
    with pytest.raises(oracle.ProgrammingError, match="invalid param type"):
        conn.autocommit = 1


def test_a_failed_statement_run_again_keeps_the_transaction(connect, people):
    # The text that failed is run again on the prepared statement: it must
    # still run inside the implicit transaction, not be committed by the
    # server.
    name, seen = people
    conn = connect(Autocommit=False)
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (:1, :2)", (1, "a"))
    conn.commit()
    insert = f"insert into {name} values (:1, :2)"
    with pytest.raises(oracle.DatabaseError):
        cur.execute(insert, (1, "again"))
    cur.execute(insert, (2, "b"))
    assert seen() == [1]
    conn.rollback()
    assert seen() == [1]
    conn.close()


@pytest.mark.parametrize("autocommit", [True, False])
def test_executemany_failing_half_way(connect, people, autocommit):
    name, seen = people
    conn = connect(Autocommit=autocommit)
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (3, 'three')")
    conn.commit()
    rows = [(1, "a"), (2, "b"), (3, "duplicate"), (4, "d")]
    with pytest.raises(oracle.DatabaseError) as failure:
        cur.executemany(f"insert into {name} values (:1, :2)", rows)
    assert failure.value.error_code == "1"
    # The rows before the failing one are not left behind to be committed
    # by a later statement: the array runs as one statement.
    assert seen() == [3]
    cur.execute(f"insert into {name} values (9, 'nine')")
    conn.commit()
    assert seen() == [3, 9]
    conn.close()


def test_executemany_failing_inside_an_open_transaction(connect, people):
    # Work of the open transaction stays with it; the rows the array did
    # before the failing one are part of that transaction, as on the
    # server, and go with its commit or rollback.
    name, seen = people
    conn = connect(Autocommit=False)
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (7, 'seven')")
    with pytest.raises(oracle.DatabaseError):
        cur.executemany(f"insert into {name} values (:1, :2)", [(1, "a"), (7, "again"), (8, "h")])
    assert seen() == []
    conn.rollback()
    assert seen() == []
    cur.execute(f"insert into {name} values (7, 'seven')")
    conn.commit()
    assert seen() == [7]
    conn.close()


def test_close_rolls_back_and_the_cursors_close(connect, people):
    name, seen = people
    conn = connect(Autocommit=False)
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1, 'a')")
    query = conn.cursor()
    query.execute(f"select * from {name}")
    conn.close()
    assert seen() == []
    with pytest.raises(oracle.InterfaceError, match="the cursor already closed"):
        query.fetchall()
    with pytest.raises(oracle.InterfaceError, match="connection is closed"):
        conn.cursor()
    with pytest.raises(oracle.InterfaceError, match="connection is closed"):
        conn.commit()
    with pytest.raises(oracle.InterfaceError, match="connection is closed"):
        conn.close()
    assert query.rowcount == -1


# What a second session did to a table, and whether the table's owner can
# drop it before that session ends its transaction: a query holds nothing
# (its session's start included), work and row locks hold the table.
DDL_AFTER_OTHER_SESSION = [
    ("query, autocommit on", True, "select * from {t}", False),
    ("query, autocommit off", False, "select * from {t}", False),
    ("query with a bind", False, "select id from {t} where id = :1", False),
    ("rows locked", False, "select * from {t} for update", True),
    ("row inserted", False, "insert into {t} values (2, 'b')", True),
    ("row updated", False, "update {t} set name = 'c'", True),
]


@pytest.mark.parametrize("autocommit, sql, blocks", [c[1:] for c in DDL_AFTER_OTHER_SESSION],
                         ids=[c[0] for c in DDL_AFTER_OTHER_SESSION])
def test_ddl_after_another_sessions_statement(connect, autocommit, sql, blocks):
    owner = connect(Autocommit=True).cursor()
    name = "T_" + uuid.uuid4().hex[:12].upper()
    owner.execute(f"create table {name} (id number(5), name varchar2(10))")
    owner.execute(f"insert into {name} values (1, 'a')")
    other = connect(Autocommit=autocommit)
    cur = other.cursor()
    text = sql.format(t=name)
    cur.execute(text, [1] if ":1" in text else [])
    if cur.description:
        assert cur.fetchall() == ([(1,)] if ":1" in text else [(1, "a")])
    if blocks:
        with pytest.raises(oracle.DatabaseError) as busy:
            owner.execute(f"drop table {name}")
        assert "ORA-00054" in str(busy.value)
        other.rollback()
    owner.execute(f"drop table {name}")
