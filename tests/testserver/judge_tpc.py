"""python-oracledb (thin) judges global (two-phase) transactions across
sessions: a branch left by one session is resumed, prepared and committed
by others; a branch cannot be in two sessions at once; a session keeps its
own settings when a branch takes its backend along; what a closed session
leaves attached is rolled back, what it left waits; prepared branches are
listed by DBA_PENDING_TRANSACTIONS with their ids byte for byte; COMMIT and
DDL are refused inside a branch; a left branch past its time is gone."""
import time

import oracledb
import pytest

from conftest import connect_to, rows


def full_code(exc_info):
    return exc_info.value.args[0].full_code


def numbers(conn, name):
    return [n for (n,) in rows(conn, f"select n from {name} order by n")]


def pending(conn):
    return rows(conn, "select formatid, globalid, branchid from dba_pending_transactions")


def test_a_branch_moves_between_sessions(port, conn, table):
    name = table("n number")
    xid = conn.xid(10, b"judge-move", b"b1")
    with connect_to(port) as first:
        first.tpc_begin(xid)
        first.cursor().execute(f"insert into {name} values (1)")
        first.tpc_end(xid, oracledb.TPC_END_SUSPEND)
        with connect_to(port) as second:
            second.tpc_begin(xid, oracledb.TPC_BEGIN_RESUME)
            cur = second.cursor()
            cur.execute(f"select n from {name}")
            assert cur.fetchall() == [(1,)]
            cur.execute(f"insert into {name} values (2)")
            assert second.tpc_prepare() is True
    # neither session is left; the prepared branch waits, unseen
    assert numbers(conn, name) == []
    assert (10, b"judge-move", b"b1") in pending(conn)
    conn.tpc_commit(xid)
    assert numbers(conn, name) == [1, 2]
    assert pending(conn) == []


def test_a_branch_is_in_one_session_at_a_time(port, conn, table):
    name = table("n number")
    xid = conn.xid(11, b"judge-busy", b"b")
    conn.tpc_begin(xid)
    conn.cursor().execute(f"insert into {name} values (1)")
    with connect_to(port) as other:
        for call in (lambda: other.tpc_begin(xid, oracledb.TPC_BEGIN_RESUME),
                     lambda: other.tpc_prepare(xid),
                     lambda: other.tpc_commit(xid),
                     lambda: other.tpc_rollback(xid)):
            with pytest.raises(oracledb.DatabaseError) as exc:
                call()
            assert full_code(exc) == "ORA-25351"
        with pytest.raises(oracledb.DatabaseError) as exc:
            other.tpc_begin(xid)
        assert full_code(exc) == "ORA-24757"
    conn.tpc_rollback(xid)
    assert numbers(conn, name) == []


def test_the_session_keeps_its_settings_when_a_branch_takes_its_backend(port, conn, table):
    name = table("n number, d date")
    cur = conn.cursor()
    cur.execute("alter session set nls_date_format = 'YYYY/MM/DD'")
    cur.execute("select sys_context('userenv', 'sid') from dual")
    sid = cur.fetchone()[0]
    xid = conn.xid(12, b"judge-settings", b"b")
    conn.tpc_begin(xid)
    cur.execute(f"insert into {name} values (1, date '2024-02-03')")
    cur.execute(f"select to_char(d) from {name}")
    assert cur.fetchone() == ("2024/02/03",)
    conn.tpc_end()
    # the session goes on with a backend of its own: the same settings
    cur.execute("select to_char(date '2025-06-07'), sys_context('userenv', 'sid') from dual")
    assert cur.fetchone() == ("2025/06/07", sid)
    cur.execute(f"select count(*) from {name}")
    assert cur.fetchone() == (0,)
    # and back in the branch: its work, seen with the session's settings
    conn.tpc_begin(xid, oracledb.TPC_BEGIN_RESUME)
    cur.execute(f"select n, to_char(d) from {name}")
    assert cur.fetchall() == [(1, "2024/02/03")]
    conn.tpc_commit(xid, one_phase=True)
    assert numbers(conn, name) == [1]


def test_what_a_closed_session_leaves(port, conn, table):
    name = table("n number")
    attached = conn.xid(13, b"judge-attached", b"b")
    left = conn.xid(13, b"judge-left", b"b")
    with connect_to(port) as gone:
        cur = gone.cursor()
        gone.tpc_begin(left)
        cur.execute(f"insert into {name} values (1)")
        gone.tpc_end()
        gone.tpc_begin(attached)
        cur.execute(f"insert into {name} values (2)")
    # the attached branch was rolled back: its id is free again
    conn.tpc_begin(attached)
    conn.tpc_rollback()
    # the left one waits for recovery: committed in one phase from here
    conn.tpc_commit(left, one_phase=True)
    assert numbers(conn, name) == [1]


def test_pending_transactions_keep_their_ids_byte_for_byte(port, conn, table):
    name = table("n number")
    ids = [
        (0, bytes(range(64)), bytes(range(192, 256))),
        (0x7FFFFFFF, b"\x00", b""),
        (4096, b"g", b"\xff" * 64),
    ]
    try:
        for i, (fmt, gtrid, bqual) in enumerate(ids):
            conn.tpc_begin(conn.xid(fmt, gtrid, bqual))
            conn.cursor().execute(f"insert into {name} values (:1)", [i])
            assert conn.tpc_prepare() is True
        # an empty RAW reads as NULL
        listed = [(f, g, b or None) for f, g, b in ids]
        assert sorted(pending(conn)) == sorted(listed)
        assert sorted(tuple(x) for x in conn.tpc_recover()) == sorted(listed)
    finally:
        for fmt, gtrid, bqual in ids:
            try:
                conn.tpc_rollback(conn.xid(fmt, gtrid, bqual))
            except oracledb.DatabaseError:
                pass
    assert pending(conn) == []
    assert numbers(conn, name) == []


@pytest.mark.parametrize("statement", ["commit", "create table t_judge_tpc_ddl (n number)",
                                       "begin commit; end;"])
def test_commit_and_ddl_are_refused_in_a_branch(conn, table, statement):
    name = table("n number")
    xid = conn.xid(14, b"judge-commit", b"b")
    conn.tpc_begin(xid)
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1)")
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute(statement)
    assert full_code(exc) == "ORA-02089"
    # the branch goes on with its work
    cur.execute(f"select count(*) from {name}")
    assert cur.fetchone() == (1,)
    with pytest.raises(oracledb.DatabaseError) as exc:
        conn.commit()
    assert full_code(exc) == "ORA-02089"
    conn.tpc_rollback()
    assert numbers(conn, name) == []


def test_a_left_branch_past_its_time_is_rolled_back(conn, table):
    name = table("n number")
    xid = conn.xid(15, b"judge-timeout", b"b")
    conn.tpc_begin(xid, timeout=1)
    conn.cursor().execute(f"insert into {name} values (1)")
    conn.tpc_end()
    # a resume's time-out is a wait: the branch keeps the one its begin gave
    conn.tpc_begin(xid, oracledb.TPC_BEGIN_RESUME, timeout=0)
    conn.tpc_end()
    time.sleep(1.5)
    with pytest.raises(oracledb.DatabaseError) as exc:
        conn.tpc_begin(xid, oracledb.TPC_BEGIN_RESUME)
    assert full_code(exc) == "ORA-24756"
    assert numbers(conn, name) == []


def test_read_only_branches_need_no_commit(port, conn, table):
    name = table("n number")
    xid = conn.xid(16, b"judge-ro", b"b")
    conn.tpc_begin(xid)
    conn.cursor().execute(f"select count(*) from {name}")
    conn.tpc_end()
    with connect_to(port) as other:
        assert other.tpc_prepare(xid) is False
        with pytest.raises(oracledb.DatabaseError) as exc:
            other.tpc_commit(xid)
        assert full_code(exc) == "ORA-24756"
    assert pending(conn) == []
