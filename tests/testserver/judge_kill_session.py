"""python-oracledb (thin) judges ALTER SYSTEM KILL SESSION: the session
named by its id and serial number (those the logon gave) gets ORA-00028 at
its next call, which thin reports as the connection closed (DPY-4011), its
work is rolled back, and the killer's session goes on; a wrong id or serial,
the killer's own session or a malformed name are refused."""
import oracledb
import pytest

from conftest import connect_to


def test_a_killed_session_ends_at_its_next_call_and_its_work_is_undone(port, conn, table):
    name = table("n number")
    victim = connect_to(port)
    vcur = victim.cursor()
    vcur.execute(f"insert into {name} values (1)")
    cur = conn.cursor()
    cur.execute(f"alter system kill session '{victim.session_id},{victim.serial_num}'")
    with pytest.raises(oracledb.DatabaseError) as exc:
        vcur.execute("select user from dual")
    assert exc.value.args[0].full_code == "DPY-4011"
    assert exc.value.args[0].isrecoverable
    assert not victim.is_healthy()
    cur.execute(f"select count(*) from {name}")
    assert cur.fetchone() == (0,)
    # a session of the same name starts afresh
    with connect_to(port) as again:
        again.cursor().execute("select user from dual")


@pytest.mark.parametrize("words,code", [
    ("'{sid},{serial}' immediate", None),
    ("'{sid},{serial},@1'", None),
    ("'{sid},{wrong}'", 30),
    ("'99999,1001'", 30),
    ("'{own},{own_serial}'", 27),
    ("'{sid}'", 26),
    ("'a,b'", 26),
    ("", 26),
])
def test_session_names_the_kill_takes(port, conn, words, code):
    with connect_to(port) as victim:
        text = words.format(sid=victim.session_id, serial=victim.serial_num, wrong=victim.serial_num + 1,
                            own=conn.session_id, own_serial=conn.serial_num)
        cur = conn.cursor()
        if code is None:
            cur.execute(f"alter system kill session {text}")
            with pytest.raises(oracledb.DatabaseError, match="DPY-4011"):
                victim.cursor().execute("select 1 from dual")
        else:
            with pytest.raises(oracledb.DatabaseError) as exc:
                cur.execute(f"alter system kill session {text}")
            assert exc.value.args[0].code == code
            victim.cursor().execute("select 1 from dual")
        cur.execute("select user from dual")
        assert cur.fetchone() == ("SCOTT",)


def test_a_killed_sessions_locks_go_at_once(port, conn, table):
    name = table("n number")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1)")
    conn.commit()
    victim = connect_to(port)
    victim.cursor().execute(f"update {name} set n = 2")
    cur.execute(f"alter system kill session '{victim.session_id},{victim.serial_num}'")
    # the victim has not called again: its row lock is gone all the same
    cur.execute(f"select n from {name} for update nowait")
    assert cur.fetchall() == [(1,)]
    conn.rollback()
    with pytest.raises(oracledb.DatabaseError, match="DPY-4011"):
        victim.cursor().execute("select 1 from dual")

