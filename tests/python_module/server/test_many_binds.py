"""A statement takes up to 65,535 binds; one with more is refused with
ORA-01745 and the connection goes on, as is a select list longer than the
server can run (ORA-01792). The binds go in IN lists of up to 1,000."""
import pytest

import oracle


def in_lists(n):
    """l IN (:1, ...) OR l IN (...): n binds in lists of 1,000."""
    return " or ".join("l in (" + ",".join(f":{k}" for k in range(s, min(n + 1, s + 1000))) + ")"
                       for s in range(1, n + 1, 1000))


LEVELS = "select count(*), sum(l) from (select level l from dual connect by level <= 20000) where "


def goes_on(conn):
    cur = conn.cursor()
    cur.execute("select :a || 'b' from dual", ["a"])
    assert cur.fetchall() == [("ab",)]


@pytest.mark.parametrize("n", [16000, 65535])
def test_many_binds_in_where_lists(conn, n):
    # the even numbers 2, 4, ...: those up to 20,000 match
    cur = conn.cursor()
    cur.execute(LEVELS + in_lists(n), [2 * (k + 1) for k in range(n)])
    assert cur.fetchall() == [(10000, 10000 * 10001)]


def test_too_many_binds_are_refused_and_the_connection_goes_on(conn):
    n = 70000
    cur = conn.cursor()
    with pytest.raises(oracle.DatabaseError) as failure:
        cur.execute(LEVELS + in_lists(n), list(range(n)))
    assert failure.value.error_code == "1745" and "ORA-01745" in str(failure.value)
    goes_on(conn)
    # rows of them
    with pytest.raises(oracle.DatabaseError, match="ORA-01745"):
        cur.executemany(LEVELS.replace("select count(*), sum(l) from", "insert into t_none select * from") +
                        in_lists(n), [list(range(n)), list(range(1, n + 1))])
    goes_on(conn)


def test_select_list_longer_than_the_server_runs(conn):
    cur = conn.cursor()
    cur.execute("select " + ", ".join(f"{k} c{k}" for k in range(1000)) + " from dual")
    assert cur.fetchall() == [tuple(float(k) for k in range(1000))]
    with pytest.raises(oracle.DatabaseError) as failure:
        cur.execute("select " + ", ".join(f"{k} c{k}" for k in range(2000)) + " from dual")
    assert failure.value.error_code == "1792"
    goes_on(conn)
