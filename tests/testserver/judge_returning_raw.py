"""python-oracledb (thin) judges DML RETURNING INTO a RAW bind: a text value
is read as hex digits as Oracle converts it, one that is none fails the
statement with ORA-01465 and undoes it, RAW values come as they are, also
beside a returned LOB and over many rows."""
import oracledb
import pytest


@pytest.fixture
def raws(conn, table):
    return table("id number, text varchar2(40), bytes raw(20), doc clob")


@pytest.mark.parametrize("returned,value,expected", [
    ("text", "ABCD", b"\xab\xcd"),
    ("text", "abc", b"\x0a\xbc"),          # an odd count of digits: a leading 0
    ("bytes", None, b"\x01\x02"),
    ("text", "", None),                    # '' is NULL
])
def test_values_returned_into_raw(conn, raws, returned, value, expected):
    cur = conn.cursor()
    out = cur.var(oracledb.DB_TYPE_RAW)
    cur.execute(f"insert into {raws} (id, text, bytes) values (1, :v, hextoraw('0102')) returning {returned} into :o",
                v=value, o=out)
    assert out.getvalue() == [expected]


def test_text_that_is_no_hex_fails_the_statement(conn, raws):
    cur = conn.cursor()
    cur.execute(f"insert into {raws} (id, text) values (1, 'kept')")
    out = cur.var(oracledb.DB_TYPE_RAW)
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute(f"insert into {raws} (id, text) values (2, 'Value for first row') returning text into :1", [out])
    assert exc.value.args[0].code == 1465
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute(f"update {raws} set id = 3 returning text into :1", [out])
    assert exc.value.args[0].code == 1465
    cur.execute(f"select id, text from {raws}")
    assert cur.fetchall() == [(1, "kept")]


def test_raw_beside_a_lob_over_many_rows(conn, raws):
    cur = conn.cursor()
    cur.executemany(f"insert into {raws} (id, text, doc) values (:1, :2, :3)",
                    [(1, "0A", "one"), (2, "0B", "two"), (3, "0C", "three")])
    ids = cur.var(int, arraysize=3)
    raw = cur.var(oracledb.DB_TYPE_RAW, arraysize=3)
    doc = cur.var(oracledb.DB_TYPE_CLOB, arraysize=3)
    cur.execute(f"update {raws} set id = id + 10 returning id, text, doc into :1, :2, :3", [ids, raw, doc])
    got = sorted(zip(ids.getvalue(), raw.getvalue(), [d.read() for d in doc.getvalue()]))
    assert got == [(11, b"\x0a", "one"), (12, b"\x0b", "two"), (13, b"\x0c", "three")]
