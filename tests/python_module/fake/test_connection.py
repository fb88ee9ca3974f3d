"""The connection object over the fake server: keys, state, errors, cursors."""
import gc

import pytest

import oracle
from conftest import CONNECT, make_table


def test_connect_builds_the_text_and_masks_the_password():
    c = oracle.connect("User ID=scott", Password="tiger", Autocommit=False)
    try:
        assert c.connectstring == "User ID=scott;Password=***;Autocommit=False"
        assert "tiger" not in repr(c)
        assert repr(c).endswith('connectstring="User ID=scott;Password=***;Autocommit=False", connected=True>')
        assert c.autocommit is False
    finally:
        c.close()


@pytest.mark.parametrize("text, autocommit, pool_id", [
    ("User ID=a", True, 0),
    ("User ID=a;Autocommit=false", False, 0),
    ("User ID=a;autocommit=0", False, 0),
    ("User ID=a;pool_id=3;disable_pooling=true", True, 3),
    ("User ID=a;PoolId=7;DSN=;Host=", True, 7),
])
def test_module_keys(text, autocommit, pool_id):
    c = oracle.connect(text)
    try:
        assert c.autocommit is autocommit
        assert c.pool_id == pool_id
        assert c.pooled is False
    finally:
        c.close()


@pytest.mark.parametrize("text, message", [
    ("User ID=a;Database=orcl", "Connection parameter name is unknown"),
    ("User ID=a;Autocommit=perhaps", "."),
    ("User ID=a;PoolId=x", "."),
])
def test_bad_keys_raise_operational_errors(text, message):
    with pytest.raises(oracle.OraOperationalError, match=message):
        oracle.connect(text)
    assert oracle._fake_sessions() == 0


def test_keyword_values_keep_separators():
    c = oracle.connect(**{"User ID": "a;Password=b"})
    try:
        assert oracle._fake_log()[0].endswith(" a;Password=b")
    finally:
        c.close()


def test_server_error_on_connect_carries_its_code():
    oracle._fake_fail("scott", 1017, "ORA-01017: invalid username/password; logon denied", phase="connect")
    with pytest.raises(oracle.OraOperationalError) as info:
        oracle.connect(CONNECT)
    assert info.value.error_code == "1017"
    assert str(info.value) == "ORA-01017: invalid username/password; logon denied"
    assert isinstance(info.value, oracle.OperationalError)


def test_close_twice_and_use_after_close():
    c = oracle.connect(CONNECT)
    c.close()
    assert oracle._fake_sessions() == 0
    assert "connected=False" in repr(c)
    for call in (c.close, c.cursor, c.commit, c.rollback):
        with pytest.raises(oracle.InterfaceError, match="^connection is closed$"):
            call()
    assert c.id is None and c.pooled is None and c.pool_id is None


def test_exception_classes_are_the_module_s():
    c = oracle.connect(CONNECT)
    try:
        for name in ("Warning", "Error", "InterfaceError", "DatabaseError", "DataError", "OperationalError",
                     "IntegrityError", "InternalError", "ProgrammingError", "NotSupportedError"):
            assert getattr(c, name) is getattr(oracle, name)
    finally:
        c.close()


def test_autocommit_setter_takes_only_bool(conn):
    with pytest.raises(oracle.ProgrammingError, match="^invalid param type$"):
        conn.autocommit = 1
    with pytest.raises(oracle.ProgrammingError, match="^invalid param type$"):
        del conn.autocommit
    conn.autocommit = False
    assert conn.autocommit is False


def test_closing_the_connection_closes_its_cursors_and_rolls_back():
    make_table()
    c = oracle.connect(CONNECT, Autocommit=False)
    cur = c.cursor()
    cur.execute("INSERT INTO T VALUES (:a, :b)", (1, "x"))
    other = c.cursor()
    c.close()
    for k in (cur, other):
        assert "CLOSED" in repr(k)
        with pytest.raises(oracle.InterfaceError, match="^the cursor already closed$"):
            k.execute("SELECT * FROM T")
        assert k.rowcount == -1
    assert oracle._fake_committed("T") == 0
    assert any(line.startswith("rollback ") for line in oracle._fake_log())


def test_a_cursor_keeps_its_connection_alive():
    make_table(rows=[(1, "a")])
    c = oracle.connect(CONNECT)
    cur = c.cursor()
    del c
    gc.collect()
    assert oracle._fake_sessions() == 1  # the cursor holds it
    cur.execute("SELECT * FROM T")
    assert cur.fetchall() == [(1, "a")]
    assert "connected=True" in repr(cur.connection)
    del cur
    gc.collect()
    assert oracle._fake_sessions() == 0  # freed with its last cursor


def test_freeing_a_connection_with_cursors_leaves_no_session():
    c = oracle.connect(CONNECT)
    cursors = [c.cursor() for _ in range(3)]
    cursors[1].close()
    del cursors, c
    gc.collect()
    assert oracle._fake_sessions() == 0


def test_cursor_of_a_closed_connection_cannot_be_made(conn):
    conn.close()
    with pytest.raises(oracle.InterfaceError, match="^connection is closed$"):
        conn.cursor()


def test_id_names_the_session_object(conn):
    assert isinstance(conn.id, int) and conn.id != 0
    other = oracle.connect(CONNECT)
    try:
        assert other.id != conn.id
    finally:
        other.close()


def test_rollback_failure_on_close_is_reported_and_the_connection_closes():
    make_table()
    c = oracle.connect(CONNECT, Autocommit=False)
    c.cursor().execute("INSERT INTO T VALUES (:a, :b)", (1, "x"))
    oracle._fake_fail("ROLLBACK", 3113, "ORA-03113: end-of-file on communication channel", times=1)
    with pytest.raises(oracle.OraOperationalError, match="ORA-03113") as info:
        c.close()
    assert info.value.error_code == "3113"
    assert oracle._fake_sessions() == 0
    with pytest.raises(oracle.InterfaceError):
        c.close()
