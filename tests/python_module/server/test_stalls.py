"""Ctrl-C during a wait on the server: KeyboardInterrupt arrives at once,
whether the server is silent (a peer that stalls, from the hostile-server
suite) or busy, and the module stays usable. Direct mode only: in OCI mode
the client library decides what a signal does. The silent rows of the fault
table are in test_hostile.py."""
import json
import time

import pytest

import oracle
from conftest import connect_string
from test_hostile import Peer, interrupt_in, stop, through


@pytest.mark.parametrize("request_kind", ["ano", "auth2"], ids=["after accept", "after phase 1"])
def test_ctrl_c_ends_a_stalled_logon_at_once(server, request_kind):
    peer = Peer("relay", str(server.port), json.dumps({"when": request_kind, "action": "stall"}))
    killer = interrupt_in(0.5)
    try:
        start = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            oracle.connect(through(peer.port))
        took = time.monotonic() - start
    finally:
        stop(killer)
        peer.stop()
    assert took < 1.5, took
    oracle.connect(connect_string("direct", server.port)).close()


def test_ctrl_c_while_the_server_works_keeps_the_session(server):
    # The server answers the break: the call ends with KeyboardInterrupt and
    # the session goes on.
    conn = oracle.connect(connect_string("direct", server.port))
    cur = conn.cursor()
    killer = interrupt_in(0.5)
    try:
        start = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            cur.execute("begin dbms_lock.sleep(5); end;")
        took = time.monotonic() - start
    finally:
        stop(killer)
    assert took < 1.5, took
    cur.execute("select 4 from dual")
    assert cur.fetchall() == [(4,)]
    conn.close()
