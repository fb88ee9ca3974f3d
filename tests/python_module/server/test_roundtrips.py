"""executemany sends its rows as one array call: the server receives one
request for the whole batch (counted in its packet dump). The commit of an
autocommit session travels inside that call in Direct mode; the OCI
stand-in commits in a call of its own (a client library's commit in the
call is its own business), so commits are not counted here."""
import re
import tempfile

import pytest

import oracle
from conftest import Server, connect_string


COMMIT = "03 0e"  # TTC: a function call (3), commit (14)


def requests(dump):
    """The requests the server received, commits left out: the first data
    bytes after the packet's header and data flags."""
    dump.flush()
    with open(dump.name) as f:
        text = f.read()
    first_lines = re.findall(r"^\[conn \d+\] recv \d+ bytes\n0000:((?: [0-9a-f]{2})+)", text, re.M)
    return sum(1 for line in first_lines if line[31:36] != COMMIT)


@pytest.mark.parametrize("autocommit", [True, False])
def test_executemany_is_one_round_trip(mode, autocommit):
    with tempfile.NamedTemporaryFile("w+", suffix=".dump") as dump:
        own = Server("--dump-packets", stderr=dump)
        try:
            conn = oracle.connect(connect_string(mode, own.port, Autocommit=autocommit))
            cur = conn.cursor()
            cur.execute("create table rt (id number(5), name varchar2(10))")
            rows = [(i, f"r{i}") for i in range(300)]
            before = requests(dump)
            cur.executemany("insert into rt values (:1, :2)", rows)
            assert requests(dump) - before == 1
            assert cur.rowcount == 300
            before = requests(dump)
            cur.executemany("insert into rt values (:1, :2)", rows)  # again, on the prepared statement
            assert requests(dump) - before == 1
            conn.commit()
            cur.execute("select id from rt")
            assert cur.rowcount == 600
            conn.close()
        finally:
            own.stop()
