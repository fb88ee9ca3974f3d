"""python-oracledb (thin) judges grants on types: another user's type is
unseen (ALL_TYPES, ALL_TYPE_ATTRS, ALL_COLL_TYPES) and gettype() of it fails
with DPY-2035 until its owner grants EXECUTE (or ALL) on it to the user or
PUBLIC; REVOKE and DROP TYPE take the grant away. The owner and SYS's types
stay visible throughout."""
import subprocess

import oracledb
import pytest

from conftest import SERVER

USERS = {"owner_u": "pw1", "other_u": "pw2"}


@pytest.fixture(scope="module")
def port():
    args = [SERVER, "--port", "0", "--service", "FREEPDB1"]
    for user, password in USERS.items():
        args += ["--user", f"{user}/{password}/18453"]
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    yield int(proc.stdout.readline())
    proc.terminate()
    proc.wait(timeout=10)


def connect(port, user):
    return oracledb.connect(user=user, password=USERS[user], dsn=f"127.0.0.1:{port}/FREEPDB1")


@pytest.fixture(scope="module")
def owner(port):
    with connect(port, "owner_u") as c:
        cur = c.cursor()
        cur.execute("create type tg_point as object (x number, y number)")
        cur.execute("create type tg_points as varray(5) of tg_point")
        yield c


# (view, query for the other user, rows the owner's types give)
VIEWS = [
    ("ALL_TYPES", "select type_name from all_types where owner = 'OWNER_U' order by 1",
     [("TG_POINT",), ("TG_POINTS",)]),
    ("ALL_TYPE_ATTRS", "select type_name, attr_name from all_type_attrs where owner = 'OWNER_U' order by 1, 2",
     [("TG_POINT", "X"), ("TG_POINT", "Y")]),
    ("ALL_COLL_TYPES", "select type_name, elem_type_name from all_coll_types where owner = 'OWNER_U'",
     [("TG_POINTS", "TG_POINT")]),
]


def seen(port, user):
    with connect(port, user) as c:
        cur = c.cursor()
        out = {}
        for view, sql, _ in VIEWS:
            cur.execute(sql)
            out[view] = cur.fetchall()
        return out


def gettype_fails(port, user, name):
    with connect(port, user) as c:
        try:
            c.gettype(name)
        except oracledb.DatabaseError as e:
            assert e.args[0].full_code == "DPY-2035"
            return True
        return False


def test_grants_decide_what_another_user_sees(port, owner):
    cur = owner.cursor()
    everything = {view: rows for view, _, rows in VIEWS}
    nothing = {view: [] for view, _, _ in VIEWS}
    assert seen(port, "owner_u") == everything
    assert not gettype_fails(port, "owner_u", "TG_POINTS")
    # (step, what the other user sees, whether its gettype of the collection
    # fails; None: not asked, its element type is not granted yet)
    steps = [
        (None, nothing, True),
        ("grant execute on tg_point to other_u", {
            "ALL_TYPES": [("TG_POINT",)], "ALL_TYPE_ATTRS": everything["ALL_TYPE_ATTRS"], "ALL_COLL_TYPES": []}, True),
        ("grant all on type owner_u.tg_points to public", everything, False),
        ("revoke all on tg_points from public", {
            "ALL_TYPES": [("TG_POINT",)], "ALL_TYPE_ATTRS": everything["ALL_TYPE_ATTRS"], "ALL_COLL_TYPES": []}, True),
        ("revoke execute on tg_point from other_u", nothing, True),
        ("grant execute, debug on tg_points to scott, other_u with grant option", {
            "ALL_TYPES": [("TG_POINTS",)], "ALL_TYPE_ATTRS": [], "ALL_COLL_TYPES": everything["ALL_COLL_TYPES"]}, None),
        ("grant execute on tg_point to other_u", everything, False),
    ]
    for sql, visible, fails in steps:
        if sql:
            cur.execute(sql)
        assert seen(port, "other_u") == visible, sql
        if fails is not None:
            assert gettype_fails(port, "other_u", "OWNER_U.TG_POINTS") == fails, sql
    # SYS's types need no grant
    with connect(port, "other_u") as c:
        assert c.gettype("SYS.XMLTYPE") is not None


def test_drop_type_takes_its_grants(port, owner):
    cur = owner.cursor()
    cur.execute("create type tg_gone as object (a number)")
    cur.execute("grant execute on tg_gone to other_u")
    assert not gettype_fails(port, "other_u", "OWNER_U.TG_GONE")
    cur.execute("drop type tg_gone")
    cur.execute("create type tg_gone as object (a number)")
    assert gettype_fails(port, "other_u", "OWNER_U.TG_GONE")


def test_other_grants_change_nothing(port, owner):
    cur = owner.cursor()
    cur.execute("create table tg_table (n number)")
    for sql in ["grant select on tg_table to other_u", "grant create session to other_u",
                "revoke select on tg_table from other_u"]:
        cur.execute(sql)
