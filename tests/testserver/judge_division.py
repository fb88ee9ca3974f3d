"""python-oracledb (thin) judges division by zero: ORA-01476 wherever a
NUMBER is divided by zero (a query at row k, DML, a PL/SQL assignment), the
rows before the failing row first; null operands give null, MOD(x, 0) is x,
and the same statements without a zero divisor give exact quotients."""

import oracledb
import pytest


# {query failing at row k, k}: the generator's own form, PostgreSQL's (a bound in
# parentheses), a WHERE and a nested expression
QUERIES = [
    ("select level, 60 / (level - :k) from dual connect by level <= 20", 7),
    ("select level, 60 / (level - :k) from dual connect by level <= (20)", 7),
    ("select level, 1 from dual where 1 / (level - :k) <> 0 connect by level <= (20)", 4),
    ("select level, abs(-level / (:k - level) * 2) from dual connect by level <= (20)", 12),
    ("select level, 5 / (level - :k) from dual connect by level <= 20", 1),
]


@pytest.mark.parametrize("sql,k", QUERIES)
@pytest.mark.parametrize("arraysize,prefetch", [(3, 2), (100, 100), (1, 0)])
def test_query_fails_at_row_k(conn, sql, k, arraysize, prefetch):
    cur = conn.cursor()
    cur.arraysize = arraysize
    cur.prefetchrows = prefetch
    got, errors = [], []
    try:
        cur.execute(sql, k=k)
    except oracledb.DatabaseError as e:
        errors.append(e.args[0].code)
    # python-oracledb raises the error of a reply first and hands out the
    # reply's rows on the calls after it; then the cursor is closed
    for _ in range(50):
        try:
            row = cur.fetchone()
        except oracledb.DatabaseError as e:
            errors.append(e.args[0].code)
            continue
        except oracledb.InterfaceError:
            break
        if row is None:
            break
        got.append(row)
    assert [r[0] for r in got] == list(range(1, k))
    assert errors[:1] == [1476]


def test_message_and_what_is_not_an_error(conn):
    cur = conn.cursor()
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute("select 1 / 0 from dual")
    assert exc.value.args[0].code == 1476
    assert "ORA-01476: divisor is equal to zero" in str(exc.value)
    cur.execute("select null / 0, 5 / null, mod(7, 0), mod(7.5, 0), 7 / 2, 1 / 3 * 3, -6 / 4 from dual")
    assert cur.fetchone() == (None, None, 7, 7.5, 3.5, 1, -1.5)


def test_dml(conn):
    cur = conn.cursor()
    try:
        cur.execute("drop table div_judge")
    except oracledb.DatabaseError:
        pass
    cur.execute("create table div_judge (n number, d number)")
    cur.executemany("insert into div_judge values (:1, :2)", [(8, 2), (6, 3), (5, 0)])
    conn.commit()
    for sql in ["update div_judge set n = n / d",
                "insert into div_judge values (1 / 0, 1)",
                "insert into div_judge select n / d, d from div_judge",
                "delete from div_judge where n / d > 1"]:
        with pytest.raises(oracledb.DatabaseError) as exc:
            cur.execute(sql)
        assert exc.value.args[0].code == 1476, sql
    cur.execute("select n from div_judge order by n")
    assert cur.fetchall() == [(5,), (6,), (8,)]
    cur.execute("update div_judge set n = n / d where d <> 0")
    assert cur.rowcount == 2
    cur.execute("select n from div_judge order by n")
    assert cur.fetchall() == [(2,), (4,), (5,)]
    conn.rollback()
    cur.execute("drop table div_judge")


@pytest.mark.parametrize("sql", [
    "begin :x := 1/0; end;",
    "begin :x := :y / (:y - 3); end;",
    "begin select 10 / (length(dummy) - 1) into :x from dual; end;",
])
def test_plsql(conn, sql):
    cur = conn.cursor()
    x = cur.var(int)
    binds = {"x": x}
    if ":y" in sql:
        binds["y"] = 3
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute(sql, binds)
    assert exc.value.args[0].code == 1476
    cur.execute("begin :x := 7 / 2; end;", x=(v := cur.var(float)))
    assert v.getvalue() == 3.5
