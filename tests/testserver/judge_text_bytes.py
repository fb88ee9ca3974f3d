"""python-oracledb (thin) judges VARCHAR2 values whose bytes are not UTF-8
(made with UTL_RAW.CAST_TO_VARCHAR2): they are stored and come back byte for
byte, in fetches, PL/SQL out binds, LENGTHB, RAWTOHEX and
UTL_RAW.CAST_TO_RAW; a client decoding with encoding_errors="replace" reads
U+FFFD for each. Valid text, the code points near the server's stand-ins
among it, is unaffected, and a bound text holding a stand-in is refused
rather than changed."""
import oracledb
import pytest

# (bytes, as the client decodes them with errors="replace")
BYTES = [
    (b"\xdf", "\ufffd"),                                   # windows-1251 "Я"
    (b"ok\xc3\xa9", "ok\u00e9"),                          # valid UTF-8
    (b"a\x80b\xffc", "a\ufffdb\ufffdc"),
    (b"\xc3", "\ufffd"),                                   # a sequence cut short
    (b"\xe0\x80\x80", "\ufffd\ufffd\ufffd"),               # overlong
    (b"\xed\xa0\x80", "\ufffd\ufffd\ufffd"),               # a surrogate
    (b"x\x00y", "x\x00y"),                                 # a NUL
    (b"\xf4\x8f\xba\x80", "\U0010fe80"),                   # the bytes of a stand-in
    (b"\xf4\x8f\xbf\xbd\xfe", "\U0010fffd\ufffd"),
]


def replacing(cursor, fetch_info):
    return cursor.var(fetch_info.type_code, arraysize=cursor.arraysize, encoding_errors="replace")


@pytest.mark.parametrize("raw,text", BYTES)
def test_bytes_come_back_as_they_were(table, conn, raw, text):
    name = table("id number, s varchar2(20)")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1, utl_raw.cast_to_varchar2(:1))", [raw])
    cur.execute(f"select lengthb(s), rawtohex(s), utl_raw.cast_to_raw(s) from {name}")
    assert cur.fetchone() == (len(raw), raw.hex().upper(), raw)
    cur.outputtypehandler = replacing
    cur.execute(f"select s, utl_raw.cast_to_varchar2(:1) from {name}", [raw])
    assert cur.fetchone() == (text, text)
    out = cur.var(str, encoding_errors="replace")
    cur.execute(f"begin select s into :1 from {name}; end;", [out])
    assert out.getvalue() == text


def test_too_long_counts_bytes(table, conn):
    name = table("s varchar2(3)")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (utl_raw.cast_to_varchar2('DFDFDF'))")
    with pytest.raises(oracledb.DatabaseError, match="ORA-12899"):
        cur.execute(f"insert into {name} values (utl_raw.cast_to_varchar2('DFDFDFDF'))")


# valid text, among it the code points beside the stand-ins
TEXTS = ["plain", "caf\u00e9", "\u65e5\u672c", "\U0001f600", "\uffff\ufffe", "\U0010fe7f", "\U0010ff00",
         "\U0010ffff", "\U0010fffc", "a\x00b"]


@pytest.mark.parametrize("value", TEXTS)
def test_valid_text_is_unaffected(table, conn, value):
    name = table("s varchar2(40)")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (:1)", [value])
    cur.execute(f"select s, lengthb(s), rawtohex(s), :1 from {name}", [value])
    encoded = value.encode()
    assert cur.fetchone() == (value, len(encoded), encoded.hex().upper(), value)


@pytest.mark.parametrize("value", ["\U0010fe80", "x\U0010feffy", "\U0010fffd"])
def test_bound_stand_ins_are_refused(conn, value):
    with pytest.raises(oracledb.DatabaseError) as e:
        conn.cursor().execute("select :1 from dual", [value])
    assert e.value.args[0].code == 1460
