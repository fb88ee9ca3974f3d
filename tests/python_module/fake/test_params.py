"""Parameters: the forms of the parameters object, names, input sizes, and
values the module cannot carry."""
import array
import datetime
import decimal

import pytest

import oracle
from conftest import NUMBER, VARCHAR2, dtAnsiString, dtBoolean, dtInt64, dtMemo, dtBlob, executions, make_table

INSERT = "INSERT INTO T VALUES (:id, :name)"


@pytest.fixture
def cur(conn):
    make_table()
    return conn.cursor()


def last():
    return executions()[-1]


@pytest.mark.parametrize("args", [
    ((1, "a"),),
    ([1, "a"],),
    (1, "a"),
    ({"id": 1, "name": "a"},),
    ({"NAME": "a", "Id": 1},),
    ((x for x in (1, "a")),),
    (iter([1, "a"]),),
])
def test_parameter_forms(cur, args):
    cur.execute(INSERT, *args)
    assert last() == "execute INSERT INTO T VALUES (:id, :name) [1, a] autocommit"


def test_array_of_values(conn):
    oracle._fake_table("A", [("X", dtInt64, 0, NUMBER), ("Y", dtInt64, 0, NUMBER)])
    c = conn.cursor()
    c.execute("INSERT INTO A VALUES (:x, :y)", array.array("q", [7, 8]))
    assert last().endswith("[7, 8] autocommit")


def test_single_value_and_none(conn):
    oracle._fake_table("S", [("X", dtInt64, 0, NUMBER)])
    c = conn.cursor()
    c.execute("INSERT INTO S VALUES (:x)", 5)
    c.execute("INSERT INTO S VALUES (:x)", None)
    assert executions()[-2:] == ["execute INSERT INTO S VALUES (:x) [5] autocommit",
                                 "execute INSERT INTO S VALUES (:x) [NULL] autocommit"]
    with pytest.raises(oracle.OperationalError, match="^incorrect number of parameter values$"):
        c.execute("DELETE FROM S", None)


@pytest.mark.parametrize("args, message", [
    ((), "^incorrect number of parameter values$"),
    (((1,),), "^incorrect number of parameter values$"),
    (((1, "a", 3),), "^incorrect number of parameter values$"),
    (({"id": 1, "name": "a", "x": 2},), "^incorrect number of parameter values$"),
    (({"id": 1, "nome": "a"},), "^parameter `nome` not found$"),
    (({"id": 1, "ID": 2},), "^parameter `id` is given more than once$"),
])
def test_parameter_count_and_name_errors(cur, args, message):
    with pytest.raises(oracle.OperationalError, match=message):
        cur.execute(INSERT, *args)
    cur.execute(INSERT, (1, "a"))  # the cursor stays usable


def test_a_later_executemany_keeps_nothing_of_an_earlier_one(cur):
    cur.executemany(INSERT, [(1, "a"), (2, "b")])
    with pytest.raises(oracle.OperationalError, match="more than once"):
        cur.executemany(INSERT, [{"id": 3, "name": "c"}, {"id": 4, "ID": 5}])
    cur.executemany(INSERT, [{"id": 3, "name": None}, {"name": None, "id": 4}])
    assert last().endswith("iters=2 [3, NULL] [4, NULL] autocommit")


def test_executemany_rows_by_name_and_kinds_decided_by_the_first_value(cur):
    cur.executemany(INSERT, [{"id": None, "name": "a"}, {"name": "b", "id": 2}])
    assert last().endswith("iters=2 [NULL, a] [2, b] autocommit")
    cur.executemany(INSERT, [(None, None), (None, None)])
    assert last().endswith("iters=2 [NULL, NULL] [NULL, NULL] autocommit")


@pytest.mark.parametrize("value, cls, message", [
    (2 ** 63, oracle.DataError, "cannot create value from the int object: 9223372036854775808 does not fit"),
    (-(2 ** 64), oracle.DataError, "does not fit the parameter's 64-bit type"),
    (decimal.Decimal("1.5"), oracle.NotSupportedError, "^unsupported value type: decimal.Decimal$"),
    (object(), oracle.NotSupportedError, "^unsupported value type: object$"),
    (1j, oracle.NotSupportedError, "^unsupported value type: complex$"),
])
def test_values_the_module_cannot_carry(cur, value, cls, message):
    with pytest.raises(cls, match=message):
        cur.execute(INSERT, (value, "a"))
    assert not executions()
    cur.execute(INSERT, (2 ** 63 - 1, "a"))
    assert last().endswith("[9223372036854775807, a] autocommit")


def test_a_text_that_cannot_be_encoded(cur):
    # a lone surrogate is the one code point no character set carries
    with pytest.raises(oracle.DataError, match="lone surrogate"):
        cur.execute(INSERT, (1, "\ud800"))


def test_input_sizes_convert_values(cur):
    cur.setinputsizes(str, int)
    cur.execute(INSERT, (12, "34"))
    assert last().endswith("[12, 34] autocommit")
    cur.setinputsizes(None, int)
    with pytest.raises(oracle.OperationalError, match="^invalid parameter value$"):
        cur.execute(INSERT, (1, "not a number"))
    with pytest.raises(oracle.OperationalError, match="^invalid param type$"):
        cur.execute(INSERT, (1, datetime.date(2024, 1, 2)))


def test_bool_long_text_and_binary(conn):
    oracle._fake_table("V", [("B", dtBoolean, 0, NUMBER), ("M", dtMemo, 0, 118), ("L", dtBlob, 0, 117)])
    c = conn.cursor()
    text = "x" * 70000 + "\U0001F600"
    c.execute("INSERT INTO V VALUES (:b, :m, :l)", (True, text, oracle.Binary(b"\x00\x01\xff")))
    c.execute("SELECT * FROM V")
    row = c.fetchone()
    assert row[0] is True and row[1] == text
    assert row[2] == oracle.Binary(b"\x00\x01\xff") and isinstance(row[2], oracle.binary)
