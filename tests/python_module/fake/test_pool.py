"""Pooled sessions: returned on close, taken by the next connect with equal
keys, reset to the state of a new session."""
import pytest

import oracle
from conftest import CONNECT, VARCHAR2, dtAnsiString, make_table

INSERT = "INSERT INTO T VALUES (:id, :name)"


@pytest.fixture(params=[True, False], ids=["option", "transaction"])
def pooling(request):
    oracle._fake_server_autocommit(request.param)
    oracle.connection_pool.enabled = True
    make_table()


def committed_ids():
    c = oracle.connect(CONNECT, DisablePooling=True)
    try:
        cur = c.cursor()
        cur.execute("SELECT * FROM T")
        return sorted(r[0] for r in cur.fetchall())
    finally:
        c.close()


def test_a_closed_session_is_taken_again(pooling):
    first = oracle.connect(CONNECT)
    session = first.id
    assert first.pooled is False  # made anew, joins the pool when closed
    first.close()
    assert oracle._fake_sessions() == 1
    second = oracle.connect(CONNECT)
    assert second.id == session and second.pooled is True
    third = oracle.connect(CONNECT)  # the pool is empty: a session of its own
    assert third.id != session and third.pooled is False
    assert oracle._fake_sessions() == 2
    second.close()
    third.close()
    assert oracle._fake_sessions() == 2  # both kept idle


def test_a_session_goes_back_with_autocommit_on(pooling):
    # The first user turned autocommit off and committed; the next user of
    # the same session, with autocommit on, must see its work committed.
    c = oracle.connect(CONNECT)
    c.autocommit = False
    c.cursor().execute(INSERT, (1, "a"))
    c.commit()
    c.close()
    c = oracle.connect(CONNECT)
    assert c.pooled is True and c.autocommit is True
    c.cursor().execute(INSERT, (2, "b"))
    assert committed_ids() == [1, 2]
    c.close()


def test_uncommitted_work_does_not_reach_the_next_user(pooling):
    c = oracle.connect(CONNECT, Autocommit=False)
    c.cursor().execute(INSERT, (1, "a"))
    c.close()
    c = oracle.connect(CONNECT, Autocommit=False)
    assert c.pooled is True
    assert oracle._fake_pending(c) == 0
    c.commit()
    assert committed_ids() == []
    c.close()


def test_cast_rules_do_not_outlive_the_user(pooling):
    oracle._fake_table("N", [("ID", 10, 0, 105, 0, True)])
    oracle._fake_insert("N", [(5,)])
    c = oracle.connect(CONNECT)
    c.addtypecast(105, str)
    cur = c.cursor()
    cur.execute("SELECT * FROM N")
    assert cur.fetchall() == [("5",)]
    c.close()
    c = oracle.connect(CONNECT)
    cur = c.cursor()
    cur.execute("SELECT * FROM N")
    assert cur.fetchall() == [(5,)]
    c.close()


def test_disable_pooling_and_pool_ids(pooling):
    c = oracle.connect(CONNECT, PoolId=7)
    s7 = c.id
    c.close()
    c = oracle.connect(CONNECT, DisablePooling=True)
    assert c.id != s7 and c.pooled is False
    c.close()
    c = oracle.connect(CONNECT)  # pool 0 holds nothing yet
    assert c.id != s7 and c.pooled is False
    c.close()
    c = oracle.connect(CONNECT, PoolId=7)
    assert c.id == s7 and c.pool_id == 7 and c.pooled is True
    c.close()


def test_other_keys_use_another_pool(pooling):
    c = oracle.connect(CONNECT)
    s = c.id
    c.close()
    c = oracle.connect("User ID=other;Password=tiger")
    assert c.id != s and c.pooled is False
    c.close()


def test_max_size_zero_keeps_no_idle_session(pooling):
    oracle.connection_pool[3].max_size = 0
    c = oracle.connect(CONNECT, PoolId=3)
    c.close()
    assert oracle._fake_sessions() == 0


def test_a_session_that_failed_to_close_is_not_reused(pooling):
    c = oracle.connect(CONNECT, Autocommit=False)
    s = c.id
    c.cursor().execute(INSERT, (1, "a"))
    oracle._fake_fail("ROLLBACK", 3113, "ORA-03113: end-of-file on communication channel", times=1)
    with pytest.raises(oracle.OraOperationalError):
        c.close()
    assert oracle._fake_sessions() == 0
    c = oracle.connect(CONNECT)
    assert c.id != s or c.pooled is False
    c.close()


def test_a_failed_own_connect_gives_up_its_place(pooling):
    oracle.connection_pool[4].max_size = 1
    oracle._fake_fail("scott", 12541, "ORA-12541: TNS:no listener", phase="connect", times=1)
    with pytest.raises(oracle.OraOperationalError):
        oracle.connect(CONNECT, PoolId=4)
    c = oracle.connect(CONNECT, PoolId=4)
    c.close()
    c = oracle.connect(CONNECT, PoolId=4)
    assert c.pooled is True
    c.close()


def test_a_session_older_than_its_lifetime_is_not_kept(pooling):
    import time
    oracle.connection_pool[5].lifetime = 1  # milliseconds
    c = oracle.connect(CONNECT, PoolId=5)
    time.sleep(0.02)
    c.close()
    assert oracle._fake_sessions() == 0
    oracle.connection_pool[5].lifetime = 0
    c = oracle.connect(CONNECT, PoolId=5)
    c.close()
    assert oracle._fake_sessions() == 1
