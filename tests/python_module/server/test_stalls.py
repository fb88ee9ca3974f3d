"""A server that falls silent: every wait ends, by the connect time-out
during a logon and by Ctrl-C at any time, and the module stays usable.

The silent peer is a relay in a process of its own (stall_relay.py): the
call under test holds the interpreter lock while it waits, so nothing in
this process could answer for the peer. Direct mode only: in OCI mode the
client library decides what a signal does."""
import os
import subprocess
import sys
import time

import pytest

import oracle
from conftest import connect_string

RELAY = os.path.join(os.path.dirname(__file__), "stall_relay.py")


class Relay:
    def __init__(self, server_port, point):
        self.proc = subprocess.Popen([sys.executable, RELAY, str(server_port), point], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()
        assert self.proc.stdout.readline().strip() == "ok"

    def close(self):
        self.proc.kill()
        self.proc.wait(timeout=30)


@pytest.fixture
def relay(server):
    made = []

    def make(point):
        r = Relay(server.port, point)
        made.append(r)
        return r

    yield make
    for r in made:
        r.close()


def stop(killer):
    """A call that ended early must not meet the signal later."""
    killer.kill()
    killer.wait(timeout=30)


def interrupt_in(seconds):
    """SIGINT to this process after a while, from another process: no thread
    of this one runs while the call under test holds the interpreter lock."""
    return subprocess.Popen(["sh", "-c", f"sleep {seconds}; kill -INT {os.getpid()}"])


# The point after which the peer falls silent, and what ends the wait.
@pytest.mark.parametrize("point", ["first", "protocol", "phase2", "version"],
                         ids=["after accept", "after ANO", "after phase 1", "after phase 2"])
def test_a_logon_that_stalls_ends_with_the_connect_timeout(server, relay, point):
    r = relay(point)
    start = time.monotonic()
    with pytest.raises(oracle.OperationalError) as e:
        oracle.connect(connect_string("direct", r.port, **{"Connection Timeout": 2}))
    took = time.monotonic() - start
    assert e.value.error_code == "12170", e.value
    assert "ORA-12170" in str(e.value)
    assert 1.5 < took < 4.0, took
    # The server itself is fine.
    oracle.connect(connect_string("direct", server.port)).close()


@pytest.mark.parametrize("point", ["first", "phase2"], ids=["after accept", "after phase 1"])
def test_ctrl_c_ends_a_stalled_logon_at_once(server, relay, point):
    r = relay(point)
    killer = interrupt_in(0.5)
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            oracle.connect(connect_string("direct", r.port))
        took = time.monotonic() - start
    finally:
        stop(killer)
    assert took < 1.5, took
    oracle.connect(connect_string("direct", server.port)).close()


def test_ctrl_c_ends_a_stalled_call_and_the_session_is_closed_cleanly(server, relay):
    r = relay("never")
    conn = oracle.connect(connect_string("direct", r.port))
    cur = conn.cursor()
    cur.execute("select 1 from dual")
    assert cur.fetchall() == [(1,)]
    r.command("stall")
    killer = interrupt_in(0.5)
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            cur.execute("select 2 from dual")
            cur.fetchall()
        took = time.monotonic() - start
    finally:
        stop(killer)
    assert took < 1.5, took
    # The silent peer never answered the break: that session is closed, and
    # says so at once instead of waiting again.
    start = time.monotonic()
    with pytest.raises(oracle.DatabaseError):
        conn.cursor().execute("select 2 from dual")
    assert time.monotonic() - start < 1.0
    fresh = oracle.connect(connect_string("direct", server.port))
    c = fresh.cursor()
    c.execute("select 3 from dual")
    assert c.fetchall() == [(3,)]
    fresh.close()


def test_ctrl_c_while_the_server_answers_the_break_keeps_the_session(server):
    # A call the server is still working on: the break is answered and the
    # session goes on.
    conn = oracle.connect(connect_string("direct", server.port))
    cur = conn.cursor()
    killer = interrupt_in(0.5)
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            cur.execute("begin dbms_lock.sleep(5); end;")
        took = time.monotonic() - start
    finally:
        stop(killer)
    assert took < 1.5, took
    cur.execute("select 4 from dual")
    assert cur.fetchall() == [(4,)]
    conn.close()
