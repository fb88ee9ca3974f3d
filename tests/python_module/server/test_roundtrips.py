"""Requests the server receives (counted in its packet dump): executemany
sends its rows as one array call, and a query's execute brings its first
rows. The commit of an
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


def test_single_row_query_is_one_round_trip(mode):
    """A query's execute brings its first rows, and with them the end of a
    short result: the describe, the execute and the fetch are one request."""
    with tempfile.NamedTemporaryFile("w+", suffix=".dump") as dump:
        own = Server("--dump-packets", stderr=dump)
        try:
            conn = oracle.connect(connect_string(mode, own.port))
            cur = conn.cursor()
            cur.execute("create table rtq (id number(9) primary key, name varchar2(20))")
            cur.executemany("insert into rtq values (:1, :2)", [(i, f"n{i}") for i in range(40)])
            conn.commit()
            for key, expected in [(3, [(3, "n3")]), (7, [(7, "n7")]), (99, [])]:
                before = requests(dump)
                cur.execute("select id, name from rtq where id = :k", [key])
                assert cur.fetchall() == expected
                assert requests(dump) - before == 1
            # The rows of one prefetch and the end come with the execute.
            before = requests(dump)
            cur.execute("select id from rtq where id < :n order by id", [25])
            assert cur.fetchall() == [(i,) for i in range(25)]
            assert requests(dump) - before == 1
            # More rows than that: the rest in fetches, none lost or doubled.
            cur.execute("select id, name from rtq order by id")
            assert cur.fetchall() == [(i, f"n{i}") for i in range(40)]
            conn.close()
        finally:
            own.stop()


def test_rows_of_the_execute_converted_beside_fetched_ones(conn, table):
    """Rows the execute brought travel in the columns' own types; when the
    defines ask for text of an INTERVAL, the client writes those rows' text
    and the server the later ones', and both agree."""
    try:
        name = table("id number(3), iv interval day to second")
    except oracle.DatabaseError:
        pytest.skip("the server keeps no INTERVAL columns")
    cur = conn.cursor()
    for i in range(60):
        cur.execute(f"insert into {name} values (:1, numtodsinterval(:2, 'SECOND'))", [i, 3600 * i + 1.5])
    cur.addtypecast("IV", str)
    cur.execute(f"select iv from {name} order by id")
    texts = [r[0] for r in cur.fetchall()]
    assert len(texts) == 60
    for i, t in enumerate(texts):
        days, hours = divmod(i, 24)
        assert t == f"+{days:02d} {hours:02d}:00:01.500000", (i, t)
