"""Autocommit on and off, commit, rollback and close, success and failure;
what a second connection sees. Both models of the implicit transaction run:
the server's automatic-commit option switched off (Oracle's) and a started
transaction."""
import pytest

import oracle
from conftest import CONNECT, executions, make_table

INSERT = "INSERT INTO T VALUES (:id, :name)"


@pytest.fixture(params=[True, False], ids=["option", "transaction"])
def model(request):
    oracle._fake_server_autocommit(request.param)
    make_table()
    return request.param


@pytest.fixture
def watcher(model):
    """A second session: what it sees is what was committed."""
    c = oracle.connect(CONNECT)
    cur = c.cursor()

    def seen():
        cur.execute("SELECT * FROM T")
        return sorted(r[0] for r in cur.fetchall())

    yield seen
    c.close()


def open_conn(autocommit):
    return oracle.connect(CONNECT, Autocommit=autocommit)


def test_autocommit_on_commits_each_statement(watcher):
    c = open_conn(True)
    c.cursor().execute(INSERT, (1, "a"))
    assert watcher() == [1]
    log = oracle._fake_log()
    c.commit()
    c.rollback()
    assert oracle._fake_log() == log  # nothing is open: nothing is sent
    c.close()
    assert watcher() == [1]


@pytest.mark.parametrize("end", ["commit", "rollback", "close"])
def test_autocommit_off_holds_until_the_end(watcher, end):
    c = open_conn(False)
    cur = c.cursor()
    cur.execute(INSERT, (1, "a"))
    cur.executemany(INSERT, [(2, "b"), (3, "c")])
    assert watcher() == []
    assert oracle._fake_pending(c) == 3
    getattr(c, end)()
    assert watcher() == ([1, 2, 3] if end == "commit" else [])
    if end != "close":
        # The next statement opens the transaction again.
        cur.execute(INSERT, (4, "d"))
        assert watcher() == ([1, 2, 3] if end == "commit" else [])
        c.rollback()
        c.close()


def test_commit_and_rollback_before_any_statement_send_nothing(watcher):
    c = open_conn(False)
    log = oracle._fake_log()
    c.commit()
    c.rollback()
    assert oracle._fake_log() == log
    c.close()


@pytest.mark.parametrize("autocommit", [True, False])
def test_a_failed_statement_leaves_the_connection_usable(watcher, autocommit):
    c = open_conn(autocommit)
    cur = c.cursor()
    oracle._fake_fail("INSERT", 1, "ORA-00001: unique constraint violated", times=1)
    with pytest.raises(oracle.OraOperationalError, match="ORA-00001") as info:
        cur.execute(INSERT, (1, "a"))
    assert info.value.error_code == "1"
    cur.execute(INSERT, (2, "b"))
    if not autocommit:
        assert watcher() == []
        c.commit()
    assert watcher() == [2]
    c.close()


def test_running_the_failed_text_again_opens_the_transaction_again(watcher):
    # The same text is executed again without a new prepare: it must still
    # run inside an implicit transaction, not be committed by the server.
    c = open_conn(False)
    cur = c.cursor()
    oracle._fake_fail("INSERT", 1400, "ORA-01400: cannot insert NULL", times=1)
    with pytest.raises(oracle.OraOperationalError):
        cur.execute(INSERT, (None, "a"))
    cur.execute(INSERT, (1, "a"))
    assert len([l for l in oracle._fake_log() if l.startswith("prepare INSERT")]) == 1
    assert watcher() == []
    c.rollback()
    assert watcher() == []
    c.close()


@pytest.mark.parametrize("autocommit", [True, False])
def test_executemany_failing_half_way_keeps_no_row(watcher, autocommit):
    # The rows before the failing one were applied by the server but not
    # committed; they must not be committed by any later statement.
    c = open_conn(autocommit)
    cur = c.cursor()
    oracle._fake_fail("INSERT", 1, "ORA-00001: unique constraint violated", at=2, times=1)
    with pytest.raises(oracle.OraOperationalError):
        cur.executemany(INSERT, [(1, "a"), (2, "b"), (3, "c"), (4, "d")])
    assert len(executions("INSERT")) == 1  # one array call
    assert oracle._fake_pending(c) == 0
    cur.execute(INSERT, (9, "z"))
    c.commit()
    assert watcher() == [9]
    c.close()


def test_failure_inside_an_open_transaction_keeps_the_earlier_work(watcher):
    c = open_conn(False)
    cur = c.cursor()
    cur.execute(INSERT, (1, "a"))
    oracle._fake_fail("DELETE", 2292, "ORA-02292: integrity constraint violated", times=1)
    with pytest.raises(oracle.OraOperationalError):
        cur.execute("DELETE FROM T")
    assert oracle._fake_pending(c) == 1
    c.commit()
    assert watcher() == [1]
    c.close()


def test_turning_autocommit_on_commits_the_open_transaction(watcher):
    c = open_conn(False)
    c.cursor().execute(INSERT, (1, "a"))
    assert watcher() == []
    c.autocommit = True
    assert watcher() == [1]
    c.cursor().execute(INSERT, (2, "b"))
    assert watcher() == [1, 2]
    c.autocommit = False
    c.cursor().execute(INSERT, (3, "c"))
    assert watcher() == [1, 2]
    c.close()
    assert watcher() == [1, 2]


def test_queries_open_no_transaction(watcher):
    c = open_conn(False)
    cur = c.cursor()
    cur.execute("SELECT * FROM T")
    log = oracle._fake_log()
    c.commit()
    assert oracle._fake_log() == log
    c.close()
