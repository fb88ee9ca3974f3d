"""The type stubs against the objects the module makes. stubtest checks what
the module exports; the types it does not export (connection, cursor,
description, dbtype, connection_pool) are reached through live objects here:
the stub of each names exactly its public members, and declares no special
method the object lacks (iteration by index counts as __iter__)."""
import ast
import os

import pytest

import oracle
from conftest import connect_string

STUB = os.path.join(os.path.dirname(__file__), "..", "..", "..", "src", "python_module", "oracle-stubs",
                    "__init__.pyi")


def stub_classes():
    classes = {}
    for node in ast.parse(open(STUB).read()).body:
        if isinstance(node, ast.ClassDef):
            members = set()
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    members.add(item.name)
                elif isinstance(item, ast.AnnAssign):
                    members.add(item.target.id)
            classes[node.name] = members
    return classes


def test_stubs_name_the_members_of_the_objects(server):
    conn = oracle.connect(connect_string("direct", server.port))
    try:
        cur = conn.cursor()
        cur.execute("select 1 as a from dual")
        objects = {"_Connection": conn, "_Cursor": cur, "_Description": cur.description[0],
                   "_DbType": oracle.NUMBER, "_ConnectionPool": oracle.connection_pool}
        stubs = stub_classes()
        for name, obj in objects.items():
            declared = stubs[name]
            public = {m for m in dir(type(obj)) if not m.startswith("_")}
            assert {m for m in declared if not m.startswith("_")} == public, name
            for special in (m for m in declared if m.startswith("__")):
                if special == "__iter__":
                    iter(obj)
                else:
                    assert hasattr(type(obj), special), (name, special)
        # A type object's entries are read by index only, as the stubs say;
        # a description slices as a tuple does.
        for entries in (cur.description[0], oracle.NUMBER):
            assert entries[-1] == list(entries)[len(entries) - 1]
        assert cur.description[0][0:2] == tuple(cur.description[0])[0:2]
        with pytest.raises(TypeError):
            oracle.NUMBER[0:2]
    finally:
        conn.close()
