"""The binary type and its buffer export."""
import array
import io
import struct

import pytest

import oracle


@pytest.mark.parametrize(
    "value, held",
    [
        (b"ab", b"ab"),
        (b"", b""),
        ("ab", b"ab"),
        ("a\u00e9", b"a\xc3\xa9"),
        ("ab\x00cd", b"ab"),
        ("\U0001f600", "\U0001f600".encode()),
        (bytearray(b"xyz"), b"xyz"),
        (memoryview(b"mv"), b"mv"),
        (array.array("B", [1, 2]), b"\x01\x02"),
    ],
)
def test_value(value, held):
    b = oracle.binary(value)
    assert b.value == held and type(b.value) is bytes
    assert oracle.Binary(value).value == held
    assert oracle.binary(value=value).value == held


def test_bytes_are_shared_not_copied():
    data = b"shared bytes"
    assert oracle.binary(data).value is data


def test_bytearray_is_copied():
    ba = bytearray(b"ab")
    b = oracle.binary(ba)
    ba[0] = ord("z")
    assert b.value == b"ab"


def test_equality():
    b = oracle.binary(b"ab")
    assert b == b"ab" and b == "ab" and b == oracle.binary(b"ab")
    assert b != b"abc" and not (b == b"abc")
    assert b"ab" == b and "ab" == b
    assert oracle.binary("a\x00b") == b"a"
    assert (b == 5) is False and (b != 5) is True
    assert b.__eq__(5) is NotImplemented
    with pytest.raises(TypeError):
        b < b"ac"


@pytest.mark.parametrize("value", [5, 2.5, None, object()])
def test_unsuitable_values(value):
    with pytest.raises(BufferError, match="^incorrect argument type$"):
        oracle.binary(value)


@pytest.mark.parametrize("args, kwargs", [((), {}), ((b"a", b"b"), {}), ((b"a",), {"value": b"b"})])
def test_argument_count(args, kwargs):
    with pytest.raises(oracle.ProgrammingError, match="^incorrect number of arguments$"):
        oracle.binary(*args, **kwargs)


def test_unknown_keyword():
    with pytest.raises(TypeError):
        oracle.binary(data=b"a")


def test_repr_and_str():
    b = oracle.binary(b"ab")
    assert repr(b) == f"<oracle.binary object at {hex(id(b))}; value=b'ab'>"
    assert str(b) == "b'ab'"
    assert str(oracle.binary(b"")) == "b''"


def test_value_setter():
    b = oracle.binary(b"ab")
    b.value = "cd"
    assert b.value == b"cd"
    with pytest.raises(BufferError):
        b.value = 5
    # A failed assignment leaves no value.
    assert b.value is None
    assert repr(b).endswith("; value=b''>") and str(b) == "b''"
    assert b == b"" and bytes(memoryview(b)) == b""
    b.value = b"x"
    del b.value
    assert b.value is None


def test_read_only_buffer():
    b = oracle.binary(b"abc")
    m = memoryview(b)
    assert m.readonly and m.tobytes() == b"abc" and m.ndim == 1 and m.itemsize == 1 and m.format == "B"
    with pytest.raises(TypeError):
        m[0] = 1
    assert bytes(b) == b"abc"


@pytest.mark.parametrize(
    "write",
    [
        lambda b: struct.pack_into("B", b, 0, 0x7A),
        lambda b: io.BytesIO(b"zz").readinto(b),
    ],
    ids=["pack_into", "readinto"],
)
def test_writable_request_is_refused(write):
    data = b"abc"
    b = oracle.binary(data)
    with pytest.raises((BufferError, TypeError)):
        write(b)
    assert data == b"abc" and b.value == b"abc"


def test_buffer_outlives_a_new_value():
    b = oracle.binary(b"first")
    m = memoryview(b)
    b.value = b"second"
    assert m.tobytes() == b"first"
    m.release()


def test_binary_of_a_binary():
    assert oracle.binary(oracle.binary(b"ab")).value == b"ab"


def test_subclass():
    class Sub(oracle.binary):
        pass

    s = Sub(b"ab")
    assert type(s) is Sub and s == b"ab"
