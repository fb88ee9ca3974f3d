"""connect()'s arguments, before any server is reached."""
import pytest

import oracle


def test_no_arguments():
    with pytest.raises(oracle.ProgrammingError, match="^no arguments specified$"):
        oracle.connect()


def test_two_positional_arguments():
    with pytest.raises(oracle.ProgrammingError, match="^incorrect number of arguments$"):
        oracle.connect("a=b", "c=d")


def test_positional_must_be_text():
    with pytest.raises(TypeError):
        oracle.connect(5)


@pytest.mark.parametrize("key", ["a;b", "a=b", 'a"b'])
def test_keyword_names_cannot_inject(key):
    with pytest.raises(oracle.ProgrammingError, match="invalid connection parameter name"):
        oracle.connect(**{key: 1})


def test_keyword_values_that_fail_str():
    class Bad:
        def __str__(self):
            raise RuntimeError("no text")

    with pytest.raises(RuntimeError, match="no text"):
        oracle.connect(Host=Bad())
