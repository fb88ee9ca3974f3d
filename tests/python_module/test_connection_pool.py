"""The connection_pool object and the settings of numbered pools."""
import re

import pytest

import oracle


@pytest.fixture
def pool():
    p = oracle.connection_pool
    saved = (p.enabled, p.min_size, p.max_size, p.lifetime, p.validate)
    yield p
    p.enabled, p.min_size, p.max_size, p.lifetime, p.validate = saved


def test_defaults(pool):
    assert pool.enabled is False
    assert (pool.min_size, pool.max_size, pool.lifetime, pool.validate, pool.id) == (0, 100, 0, False, 0)
    assert re.fullmatch(
        r"<connection_pool object at 0x[0-9a-f]+; enabled=False, size = 0, max_connections = 100, "
        r"lifetime = 0, validate = False>",
        repr(pool),
    )


def test_settings(pool):
    pool.min_size = 3
    pool.max_size = 0
    pool.lifetime = 60000
    pool.validate = True
    pool.enabled = True
    assert (pool.min_size, pool.max_size, pool.lifetime, pool.validate, pool.enabled) == (3, 0, 60000, True, True)
    assert "enabled=True, size = 3, max_connections = 0, lifetime = 60000, validate = True" in repr(pool)


def test_min_above_max_is_accepted(pool):
    pool.max_size = 2
    pool.min_size = 5
    assert (pool.min_size, pool.max_size) == (5, 2)


@pytest.mark.parametrize(
    "attribute, value, message",
    [("min_size", -1, "Invalid pool size"), ("max_size", -1, "Invalid value"),
     ("lifetime", -1, "Invalid connection lifetime"), ("max_size", 2**40, "Invalid value")],
)
def test_refused_values(pool, attribute, value, message):
    before = getattr(pool, attribute)
    with pytest.raises(oracle.OraOperationalError, match=f"^{message}$"):
        setattr(pool, attribute, value)
    assert getattr(pool, attribute) == before


@pytest.mark.parametrize(
    "attribute, value",
    [("enabled", 1), ("validate", 0), ("min_size", True), ("max_size", 2.0), ("lifetime", "1"), ("enabled", None)],
)
def test_wrong_kinds(pool, attribute, value):
    with pytest.raises(oracle.ProgrammingError, match="^invalid param type$"):
        setattr(pool, attribute, value)


def test_numbered_pool_settings():
    s = oracle.connection_pool[7]
    s.max_size = 5
    again = oracle.connection_pool[7]
    assert again is not s and again.id == 7 == s.id
    assert (again.min_size, again.max_size, again.lifetime, again.validate) == (0, 5, 0, False)
    assert re.fullmatch(r"<connection_pool object at 0x[0-9a-f]+; size = 0, max_connections = 5, lifetime = 0>",
                        repr(again))
    assert not hasattr(again, "enabled")
    # Pool 0's settings are those of connection_pool itself.
    assert oracle.connection_pool[0].max_size == oracle.connection_pool.max_size


def test_negative_pool_ids():
    s = oracle.connection_pool[-4]
    s.lifetime = 9
    assert oracle.connection_pool[-4].lifetime == 9 and s.id == -4


def test_id_is_read_only():
    with pytest.raises(AttributeError):
        oracle.connection_pool[1].id = 2


def test_settings_type_cannot_be_called():
    with pytest.raises(TypeError):
        type(oracle.connection_pool[1])()


def test_not_iterable():
    with pytest.raises(TypeError):
        iter(oracle.connection_pool)


def test_settings_keep_their_pooling_object_alive():
    pooling = type(oracle.connection_pool)()
    s = pooling[2]
    del pooling
    s.min_size = 1
    assert s.min_size == 1
