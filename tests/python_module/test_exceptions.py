"""The DB-API exception hierarchy."""
import pytest

import oracle

HIERARCHY = [
    ("Warning", Exception),
    ("Error", Exception),
    ("InterfaceError", oracle.Error),
    ("DatabaseError", oracle.Error),
    ("DataError", oracle.DatabaseError),
    ("OperationalError", oracle.DatabaseError),
    ("IntegrityError", oracle.DatabaseError),
    ("InternalError", oracle.DatabaseError),
    ("ProgrammingError", oracle.DatabaseError),
    ("NotSupportedError", oracle.DatabaseError),
    ("OraOperationalError", oracle.OperationalError),
]


@pytest.mark.parametrize("name, base", HIERARCHY)
def test_class(name, base):
    cls = getattr(oracle, name)
    assert cls.__bases__ == (base,)
    assert cls.__module__ == "oracle" and cls.__name__ == name
    assert repr(cls) == f"<class 'oracle.{name}'>"
    assert cls.__doc__


def test_ora_operational_error_is_every_kind_of_error():
    for base in (oracle.OperationalError, oracle.DatabaseError, oracle.Error, Exception):
        assert issubclass(oracle.OraOperationalError, base)
    assert not issubclass(oracle.Warning, oracle.Error)


def test_docs_name_their_base():
    # OraOperationalError shares the doc of OperationalError.
    for name, base in HIERARCHY[:-1]:
        doc = getattr(oracle, name).__doc__.replace("\r\n", " ")
        assert doc.rstrip(". ").endswith(f"subclass of {base.__name__}"), name
    assert oracle.OraOperationalError.__doc__ == oracle.OperationalError.__doc__


def test_errors_from_internal_layers_are_ora_operational_errors():
    # A value the pool refuses is an internal error without a code.
    with pytest.raises(oracle.OraOperationalError, match="^Invalid value$") as info:
        oracle.connection_pool[11].max_size = -1
    assert not hasattr(info.value, "error_code")


def test_argument_errors_are_programming_errors():
    with pytest.raises(oracle.ProgrammingError, match="^invalid param type$") as info:
        oracle.connection_pool.enabled = 1
    assert type(info.value) is oracle.ProgrammingError


def test_messages_are_text():
    try:
        oracle.DateFromTicks(float("nan"))
    except oracle.ProgrammingError as e:
        assert isinstance(e.args[0], str) and e.args == (str(e),)
