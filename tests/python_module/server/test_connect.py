"""Connect strings and keyword arguments, every module key, the pool: a
session given back and taken again starts as a new one would."""
import pytest

import oracle
from conftest import PASSWORD, SERVICE, USER, connect_string


def forms(mode, port):
    """The same session asked for in every way the module reads."""
    server = f"127.0.0.1:{port}/{SERVICE}"
    direct = mode == "direct"
    base = dict(Direct=direct) if direct else {}
    yield "text", (connect_string(mode, port),), {}
    yield "keywords", (), dict(base, **({"Host": "127.0.0.1", "Port": port, "ServiceName": SERVICE} if direct
                                        else {"Data Source": server}), UserName=USER, Password=PASSWORD)
    for key in ("DSN", "Data Source", "Server"):
        yield key, (f"Direct={direct};{key}={server};User ID={USER};PWD={PASSWORD}",), {}
    yield "text and keywords", (f"User ID={USER};Password={PASSWORD}",), dict(base, Server=server)
    yield "synonyms", (f"direct={direct};server={server};uid={USER};password={PASSWORD};"
                       "disable_pooling=true;pool_id=3;autocommit=false;timekind=UTC",), {}
    yield "empty ignorable keys", (f"{connect_string(mode, port)};DATABASE=",), {}


def test_every_form_connects(mode, server):
    for label, args, kwargs in forms(mode, server.port):
        conn = oracle.connect(*args, **kwargs)
        try:
            cur = conn.cursor()
            cur.execute("select 'x' from dual")
            assert cur.fetchall() == [("x",)], label
        finally:
            conn.close()


def test_module_keys(connect):
    conn = connect(Autocommit="False", DisablePooling="True", PoolId=7, TimeKind="UTC")
    assert conn.autocommit is False and conn.pool_id == 7 and conn.pooled is False
    conn = connect()
    assert conn.autocommit is True and conn.pool_id == 0 and conn.pooled is False


@pytest.mark.parametrize("extra,message", [
    ("Nonsense=1", "Connection parameter name is unknown: Nonsense"),
    ("database=orcl", "unknown: database"),
    ("Autocommit=maybe", "boolean"),
    ("PoolId=seven", "integer"),
])
def test_bad_keys_are_refused(mode, server, extra, message):
    with pytest.raises(oracle.OperationalError, match=message):
        oracle.connect(connect_string(mode, server.port) + ";" + extra)


def test_wrong_password_gives_the_server_error(mode, server):
    text = connect_string(mode, server.port).replace(f"Password={PASSWORD}", "Password=wrong")
    with pytest.raises(oracle.OraOperationalError) as failure:
        oracle.connect(text)
    assert failure.value.error_code == "1017"
    assert "ORA-01017" in str(failure.value)
    assert isinstance(failure.value, oracle.OperationalError) and isinstance(failure.value, oracle.DatabaseError)


def test_arguments_are_checked():
    with pytest.raises(oracle.ProgrammingError, match="no arguments specified"):
        oracle.connect()
    with pytest.raises(oracle.ProgrammingError, match="incorrect number of arguments"):
        oracle.connect("a", "b")


def test_keyword_values_cannot_inject_keys(mode, server):
    # A ';' inside a keyword value stays part of that value.
    text = connect_string(mode, server.port).replace(f";Password={PASSWORD}", "")
    for value in (f"wrong;Password={PASSWORD}", f'wrong";Password={PASSWORD};x="'):
        with pytest.raises(oracle.OraOperationalError) as failure:
            oracle.connect(text, Password=value)
        assert failure.value.error_code == "1017"
    oracle.connect(text, Password=PASSWORD).close()


def test_the_password_is_never_shown(conn):
    assert PASSWORD not in conn.connectstring and PASSWORD not in repr(conn)
    assert "Password=***" in conn.connectstring


@pytest.fixture
def pooling():
    oracle.connection_pool.enabled = True
    yield oracle.connection_pool
    oracle.connection_pool.enabled = False


def test_a_pooled_session_is_reused_and_reset(connect, table, pooling):
    name = table("id number(5)")
    first = connect(PoolId=11, Autocommit=False)
    assert first.pooled is False  # the pool had none yet: it joins it when closed
    session = first.id
    first.cursor().execute(f"insert into {name} values (1)")  # never committed
    first.addtypecast(oracle.NUMBER, str)
    first.close()
    second = connect(PoolId=11, Autocommit=False)
    assert second.pooled is True and second.id == session
    cur = second.cursor()
    cur.execute(f"select id from {name}")
    assert cur.fetchall() == []  # the uncommitted work went with the close
    cur.execute(f"insert into {name} values (2)")
    cur.execute(f"select id from {name}")
    assert cur.fetchall() == [(2,)]  # no cast of the former user
    second.close()
    third = connect(PoolId=11)  # another connect string: another pool
    assert third.pooled is False and third.id != session
    third.close()
    fourth = connect(PoolId=11)
    assert fourth.pooled is True and fourth.autocommit is True
    fourth.cursor().execute(f"insert into {name} values (3)")
    watcher = connect(DisablePooling=True).cursor()
    watcher.execute(f"select id from {name}")
    assert watcher.fetchall() == [(3,)]  # autocommit is on again for its new user
    fourth.close()


def test_pool_settings(pooling):
    pool = oracle.connection_pool[12]
    pool.max_size = 2
    assert oracle.connection_pool[12].max_size == 2 and pool.id == 12
    with pytest.raises(oracle.OperationalError, match="Invalid value"):
        pool.max_size = -1
    with pytest.raises(oracle.ProgrammingError, match="invalid param type"):
        pool.validate = 1
