"""Module start-up: attributes, functions, types and docstrings."""
import inspect
import os
import subprocess
import sys

import pytest

import oracle


def test_loaded_from_this_build():
    want = os.environ.get("ORACLE_MODULE_DIR")
    if want:
        assert os.path.dirname(oracle.__file__) == want


@pytest.mark.parametrize(
    "name, value",
    [("apilevel", "2.0"), ("threadsafety", 2), ("paramstyle", "named"), ("version", "1.0.1")],
)
def test_attributes(name, value):
    got = getattr(oracle, name)
    assert got == value and type(got) is type(value)


def test_public_names():
    public = {n for n in dir(oracle) if not n.startswith("_")}
    assert public == {
        "connect", "Date", "Time", "Timestamp", "DateFromTicks", "TimeFromTicks", "TimestampFromTicks",
        "Binary", "binary", "connection_pool", "apilevel", "threadsafety", "paramstyle", "version",
        "STRING", "BINARY", "NUMBER", "DATETIME", "ROWID",
        "Warning", "Error", "InterfaceError", "DatabaseError", "DataError", "OperationalError",
        "IntegrityError", "InternalError", "ProgrammingError", "NotSupportedError", "OraOperationalError",
    }


def test_types_that_are_not_attributes():
    # connection, cursor, description, dbtype and the pool types are reached
    # through objects only.
    assert type(oracle.STRING).__name__ == "dbtype"
    assert type(oracle.STRING).__module__ == "oracle"
    assert type(oracle.connection_pool).__name__ == "connection_pool"
    assert oracle.binary.__name__ == "binary" and oracle.binary.__module__ == "oracle"


SUMMARIES = {
    oracle.Date: ("Creates an object that holds a date value.", "Date(year, month, day)"),
    oracle.Time: ("Creates an object that holds a time value.", "Time(hour, minute, second[, timezone])"),
    oracle.Timestamp: (
        "Creates an object that holds a timestamp value.",
        "Timestamp(year, month, day[, hour[, minute[, second[, timezone]]]])",
    ),
    oracle.DateFromTicks: ("Creates an object that holds a date value from the given ticks value", "DateFromTicks(ticks)"),
    oracle.TimeFromTicks: ("Creates an object that holds a time value from the given ticks value (number", "TimeFromTicks(ticks)"),
    oracle.TimestampFromTicks: (
        "Creates an object that holds a timestamp value from the given ticks value",
        "TimestampFromTicks(ticks)",
    ),
    oracle.Binary: ("Creates an object that holds binary data.", "Binary(value)"),
    oracle.connect: ("Creates a connection to the database server.", "connect(connection string|connection parameters)"),
}


@pytest.mark.parametrize("func", list(SUMMARIES), ids=lambda f: f.__name__)
def test_function_docstrings(func):
    summary, syntax = SUMMARIES[func]
    doc = func.__doc__
    assert doc.startswith(summary)
    assert "\r\n" in doc and "\n" not in doc.replace("\r\n", "")
    lines = doc.split("\r\n")
    assert "SYNTAX" in lines and "RETURN VALUE" in lines
    assert lines[lines.index("SYNTAX") + 1] == "    " + syntax


def test_connect_doc_lists_the_keys():
    doc = oracle.connect.__doc__
    assert "CONNECTION PARAMETERS" in doc
    for key in ("Direct", "Host", "HomeName", "Port", "ServiceName", "SID", "UserName", "Password",
                "ConnectMode", "Schema"):
        assert f"    {key}:" in doc


def test_help_shows_the_table_text():
    text = subprocess.run(
        [sys.executable, "-c", "import oracle; help(oracle.connect); help(oracle.binary)"],
        capture_output=True, text=True, env={**os.environ, "PAGER": "cat", "TERM": "dumb"}, check=True,
    ).stdout
    assert "Creates a connection to the database server." in text
    assert "Holds binary data." in text


def test_module_doc_is_the_about_text():
    doc = oracle.__doc__
    assert doc.startswith("Velkora Quillet for Oracle\r\n\r\n")
    assert "\r\n\r\nVersion: 1.0.1\r\n\r\nHomepage:\r\n    " in doc


def test_type_docs():
    assert oracle.binary.__doc__.startswith("Holds binary data.")
    assert type(oracle.STRING).__doc__.startswith("Type objects are used to establish type correspondence")
    assert type(oracle.connection_pool).__doc__.startswith("The settings of session pooling.")
    assert oracle.Warning.__doc__.startswith("This exception is raised for important warnings like data truncations while")


def test_connect_without_arguments_fails_cleanly():
    with pytest.raises(oracle.Error):
        oracle.connect()


def test_functions_take_positional_arguments_only():
    for f in (oracle.Date, oracle.Time, oracle.DateFromTicks, oracle.Binary):
        with pytest.raises(TypeError):
            f(value=1)


def test_stub_matches_the_module():
    import ast

    stub = os.path.join(os.path.dirname(__file__), "..", "..", "src", "python_module", "oracle-stubs",
                        "__init__.pyi")
    tree = ast.parse(open(stub).read())
    names = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
    public = {n for n in dir(oracle) if not n.startswith("_")}
    assert public <= names
    assert {n for n in names if not n.startswith("_")} <= public


def test_module_loads_in_a_fresh_interpreter_and_exits_cleanly():
    code = "import oracle, gc; b = oracle.Binary(b'x'); p = oracle.connection_pool[3]; del oracle; gc.collect()"
    subprocess.run([sys.executable, "-c", code], check=True, env=os.environ)
