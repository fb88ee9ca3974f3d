"""python-oracledb (thin) judges CLOB, NCLOB, BLOB and BFILE: values of
10 MB and multi-byte text written and read, reads in pieces, temporary LOBs
made, written, trimmed and bound, LOBs fetched as strings and bytes, LOBs
written through the locators of DML RETURNING and of locked rows, PL/SQL
LOB parameters and DBMS_LOB, and files of a directory object."""
import os
import tempfile

import oracledb
import pytest

BIG_TEXT = ("Grüße, ☃ € ¤ " * 800000)[:10 * 1024 * 1024 // 2]
BIG_BYTES = bytes(i % 251 for i in range(10 * 1024 * 1024))


@pytest.fixture
def table(conn):
    cur = conn.cursor()
    cur.execute("create table t_lob (id number primary key, c clob, n nclob, b blob)")
    yield cur
    conn.rollback()
    cur.execute("drop table t_lob")


def fetch_as_values(cursor, metadata):
    if metadata.type_code is oracledb.DB_TYPE_CLOB or metadata.type_code is oracledb.DB_TYPE_NCLOB:
        return cursor.var(oracledb.DB_TYPE_LONG, arraysize=cursor.arraysize)
    if metadata.type_code is oracledb.DB_TYPE_BLOB:
        return cursor.var(oracledb.DB_TYPE_LONG_RAW, arraysize=cursor.arraysize)
    return None


# ---------------------------------------------------------------- values

def test_ten_megabyte_clob_and_blob_written_and_read(conn, table):
    table.setinputsizes(None, oracledb.DB_TYPE_CLOB, oracledb.DB_TYPE_BLOB)
    table.execute("insert into t_lob (id, c, b) values (:1, :2, :3)", [1, BIG_TEXT, BIG_BYTES])
    table.execute("select c, b, dbms_lob.getlength(c), dbms_lob.getlength(b) from t_lob where id = 1")
    c, b, clen, blen = table.fetchone()
    assert (clen, blen) == (len(BIG_TEXT), len(BIG_BYTES))
    assert c.size() == len(BIG_TEXT) and b.size() == len(BIG_BYTES)
    assert c.read() == BIG_TEXT
    assert b.read() == BIG_BYTES


def test_reads_in_pieces_count_characters(conn, table):
    text = "aé€𝄞z" * 3
    table.setinputsizes(oracledb.DB_TYPE_CLOB)
    table.execute("insert into t_lob (id, c) values (1, :1)", [text])
    table.execute("select c from t_lob")
    lob = table.fetchone()[0]
    # the offsets and amounts of a CLOB are UTF-16 units
    assert lob.size() == 18
    assert lob.read(1, 3) == "aé€"
    assert lob.read(4, 2) == "𝄞"
    assert lob.read(16) == "𝄞z"
    assert lob.read(100) == ""


def test_nclob_and_the_types_described(conn, table):
    table.execute("insert into t_lob (id, c, n, b) values (1, 'text', 'Grüße ☃', hextoraw('00ff'))")
    table.execute("select c, n, b from t_lob")
    assert [d[1] for d in table.description] == [oracledb.DB_TYPE_CLOB, oracledb.DB_TYPE_NCLOB, oracledb.DB_TYPE_BLOB]
    c, n, b = table.fetchone()
    assert (c.read(), n.read(), b.read()) == ("text", "Grüße ☃", b"\x00\xff")


def test_lobs_fetched_as_strings_and_bytes(conn, table):
    table.execute("insert into t_lob (id, c, b) values (1, 'as a string', hextoraw('010203'))")
    table.outputtypehandler = fetch_as_values
    table.execute("select c, b from t_lob")
    assert table.fetchone() == ("as a string", b"\x01\x02\x03")


def test_empty_lob_is_no_null(conn, table):
    table.execute("insert into t_lob (id, c, b) values (1, empty_clob(), empty_blob())")
    table.execute("insert into t_lob (id) values (2)")
    table.execute("select c, b from t_lob order by id")
    (c, b), nulls = table.fetchall()
    assert (c.read(), b.read(), c.size()) == ("", b"", 0)
    assert nulls == (None, None)


def test_lob_of_an_expression_is_temporary(conn):
    cur = conn.cursor()
    cur.execute("select to_clob('made ' || 'here'), dbms_lob.substr(to_clob('abcdef'), 2, 3) from dual")
    lob, piece = cur.fetchone()
    assert lob.read() == "made here" and piece == "cd"


# ---------------------------------------------------------------- temporary LOBs

def test_temporary_lobs_written_trimmed_and_bound(conn, table):
    clob = conn.createlob(oracledb.DB_TYPE_CLOB)
    clob.write("hello world")
    clob.write("W", 7)
    assert clob.read() == "hello World"
    clob.trim(5)
    assert clob.size() == 5
    blob = conn.createlob(oracledb.DB_TYPE_BLOB)
    blob.write(b"\x00\x01\x02")
    blob.write(b"\x09", 5)  # past the end: a zero byte between
    table.execute("insert into t_lob (id, c, b) values (1, :1, :2)", [clob, blob])
    table.execute("select c, b from t_lob")
    c, b = table.fetchone()
    assert c.read() == "hello" and b.read() == b"\x00\x01\x02\x00\x09"


def test_open_close_is_open(conn):
    lob = conn.createlob(oracledb.DB_TYPE_CLOB)
    assert not lob.isopen()
    lob.open()
    assert lob.isopen()
    with pytest.raises(oracledb.DatabaseError) as exc:
        lob.open()
    assert exc.value.args[0].code == 22293
    lob.close()
    assert not lob.isopen()


# ---------------------------------------------------------------- writing through locators

def test_returning_into_then_written_through_the_locator(conn, table):
    var = table.var(oracledb.DB_TYPE_CLOB)
    table.execute("insert into t_lob (id, c) values (1, empty_clob()) returning c into :1", [var])
    lob = var.getvalue()[0]
    lob.write("written ")
    lob.write("later", 9)
    conn.commit()
    table.execute("select c from t_lob")
    assert table.fetchone()[0].read() == "written later"


def test_locked_rows_take_writes_others_give_22920(conn, table):
    table.execute("insert into t_lob (id, c, b) values (1, 'old text', empty_blob())")
    table.execute("select c, b from t_lob where id = 1 for update")
    c, b = table.fetchone()
    c.write("new")
    b.write(b"\x05\x06")
    conn.commit()
    table.execute("select c, b from t_lob where id = 1")
    c, b = table.fetchone()
    assert (c.read(), b.read()) == ("new text", b"\x05\x06")
    with pytest.raises(oracledb.DatabaseError) as exc:
        c.write("no")
    assert exc.value.args[0].code == 22920


def test_rows_this_transaction_wrote_take_writes_without_for_update(conn, table):
    table.execute("insert into t_lob (id, c, b) values (1, 'abc', empty_blob())")
    table.execute("select c, b from t_lob where id = 1")
    c, b = table.fetchone()
    c.write("XY", 4)
    b.write(b"\x01")
    c.trim(4)
    conn.commit()
    table.execute("select c, b from t_lob where id = 1")
    c, b = table.fetchone()
    assert (c.read(), b.read()) == ("abcX", b"\x01")
    # an update of this transaction counts as its lock too
    table.execute("update t_lob set id = 2 where id = 1")
    table.execute("select c from t_lob where id = 2")
    (c,) = table.fetchone()
    c.write("Z", 1)
    conn.commit()
    assert table.execute("select c from t_lob").fetchone()[0].read() == "ZbcX"


# ---------------------------------------------------------------- PL/SQL and DBMS_LOB

def test_plsql_lob_parameters(conn):
    cur = conn.cursor()
    out = cur.var(oracledb.DB_TYPE_CLOB)
    cur.execute("declare l clob; begin dbms_lob.createtemporary(l, true); dbms_lob.writeappend(l, 3, 'abc'); "
                "dbms_lob.append(l, to_clob('def')); :1 := l; end;", [out])
    assert out.getvalue().read() == "abcdef"
    lob = conn.createlob(oracledb.DB_TYPE_CLOB)
    lob.write("hello world")
    # an IN OUT LOB changes the LOB the locator names (the module trims so)
    cur.execute("begin dbms_lob.trim(:1, :2); end;", [lob, 5])
    assert lob.read() == "hello"
    cur.execute("begin dbms_lob.write(:1, 3, 2, 'EXT'); end;", [lob])
    assert lob.read() == "hEXTo"


def test_dbms_lob_functions_in_sql(conn, table):
    table.execute("insert into t_lob (id, c, b) values (1, 'one two three two', hextoraw('0a0b0c0b'))")
    table.execute("select dbms_lob.getlength(c), dbms_lob.instr(c, 'two', 1, 2), dbms_lob.substr(c, 3, 5), "
                  "dbms_lob.getlength(b), dbms_lob.instr(b, hextoraw('0b'), 1, 2), dbms_lob.compare(c, c) "
                  "from t_lob")
    assert table.fetchone() == (17, 15, "two", 4, 4, 0)


# ---------------------------------------------------------------- BFILE

def test_bfile_of_a_directory_object(conn):
    folder = tempfile.mkdtemp()
    os.chmod(folder, 0o755)
    path = os.path.join(folder, "data.bin")
    with open(path, "wb") as f:
        f.write(b"file content\n")
    os.chmod(path, 0o644)
    cur = conn.cursor()
    try:
        cur.execute(f"create or replace directory tdir as '{folder}'")
        cur.execute("select bfilename('TDIR', 'data.bin'), bfilename('TDIR', 'none.bin'), "
                    "dbms_lob.getlength(bfilename('TDIR', 'data.bin')), dbms_lob.fileexists(bfilename('TDIR', 'data.bin')), "
                    "dbms_lob.fileexists(bfilename('TDIR', 'none.bin')) from dual")
        f, missing, length, exists, not_there = cur.fetchone()
        assert cur.description[0][1] is oracledb.DB_TYPE_BFILE
        assert (length, exists, not_there) == (13, 1, 0)
        assert f.getfilename() == ("TDIR", "data.bin")
        f.open()
        assert f.isopen()
        assert f.read() == b"file content\n"
        assert f.read(6, 7) == b"content"
        f.close()
        with pytest.raises(oracledb.DatabaseError) as exc:
            missing.open()
        assert exc.value.args[0].code == 22288
    finally:
        cur.execute("drop directory tdir")
        os.unlink(path)
        os.rmdir(folder)


def test_columns_an_is_json_constraint_holds_for_come_as_json(conn):
    """Describe flags such a column; the client then reads its values as
    JSON, for every execute of the query."""
    cur = conn.cursor()
    cur.execute("create table t_json (id number, jv varchar2(400) check (jv is json), jc clob, jb blob, "
                "plain clob, not_json varchar2(10) check (not_json is not json), "
                "constraint t_json_c check (jc is json format json), constraint t_json_b check (jb is json))")
    try:
        cur.execute("insert into t_json values (1, '[1, 2]', '{\"a\": [4, 5]}', utl_raw.cast_to_raw('[7]'), '[8]', 'x')")
        for _ in range(3):
            cur.execute("select jv, jc, jb, plain, not_json from t_json")
            jv, jc, jb, plain, not_json = cur.fetchone()
            assert (jv, jc, jb, not_json) == ([1, 2], {"a": [4, 5]}, [7], "x")
            assert plain.read() == "[8]"
    finally:
        conn.rollback()
        cur.execute("drop table t_json")


def test_temporary_lobs_are_counted_until_freed(conn):
    """V$TEMPORARY_LOBS counts the session's temporary LOBs: one made by the
    client and those a query hands out, until the client frees them."""
    cur = conn.cursor()
    cur.execute("select sys_context('USERENV', 'SID') from dual")
    (sid,) = cur.fetchone()

    def count():
        with conn.cursor() as c:
            c.execute("select cache_lobs + nocache_lobs + abstract_lobs from v$temporary_lobs where sid = :1", [sid])
            row = c.fetchone()
            return 0 if row is None else int(row[0])

    assert count() == 0
    made = conn.createlob(oracledb.DB_TYPE_CLOB, "made here")
    assert count() == 1
    cur.execute("select to_clob('a' || level) from dual connect by level <= 3")
    fetched = [lob for (lob,) in cur]
    assert [lob.read() for lob in fetched] == ["a1", "a2", "a3"]
    assert count() == 4
    cur.close()  # its fetch buffers hold the rows' LOBs too
    del made, fetched
    assert count() == 0
