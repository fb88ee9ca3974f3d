"""Direct mode against a misbehaving server: one table of faults.

A relay (hostile_peer.py, a process of its own) passes the conversation
between the module and the test server and spoils one reply of it, chosen
by the request it answers. Each row gives the error the call must raise
(class, error_code, a piece of the text) and a bound on the time it may
take. After the error the connection is closed on the client's side: the
next call on it fails like a cut connection and reads nothing from the
spoiled stream, and a new connection works.
"""
import json
import os
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

import pytest

import oracle
from conftest import SERVICE, USER, PASSWORD, connect_string

PEER = Path(__file__).with_name("hostile_peer.py")

# The query whose replies the row faults spoil, and a LOB the client reads
# with a LOB call.
QUERY = "select 'hostile' || level, level from dual connect by level <= 3"
LOB_QUERY = "select to_clob(rpad('x', 4000, 'x')) from dual"
CUT = ("3113", "3114")  # what a call on a cut connection gives


class Peer:
    """The peer process; events() are the lines it reported."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([sys.executable, str(PEER), *args], stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.strip())

    def wait_for(self, prefix, seconds=5.0):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for line in list(self.lines):
                if line.startswith(prefix):
                    return line
            time.sleep(0.02)
        return None

    def stop(self):
        self.proc.kill()
        self.proc.wait()


@dataclass
class Fault:
    name: str
    fault: dict            # the relay's fault, or None for the redirecting peer
    step: str              # "connect", "query" or "lob": the call that meets it
    cls: type
    code: str
    text: str
    seconds: float         # the error arrives within this time
    keys: dict = field(default_factory=dict)
    interrupt: float = 0   # Ctrl-C (SIGINT) this many seconds into the call


def replace(when, old, new, nth=1, raw=False):
    return {"when": when, "nth": nth, "action": "replace", "old": old, "new": new, "raw": raw}


MALFORMED = "the server sent a malformed reply"

FAULTS = [
    # A malformed length in each kind of reply the client reads: longer
    # than any packet, shorter than a header, a sub-packet length over its
    # limit, a run length that leaves the rest of the reply to be read as
    # other fields.
    Fault("accept packet longer than any buffer", replace("connect", "00 20 00 00 02", "ff f0 00 00 02", raw=True),
          "connect", oracle.OperationalError, "12592", "TNS:bad packet (Net error 203", 5),
    Fault("accept packet shorter than its header", replace("connect", "00 20 00 00 02", "00 06 00 00 02", raw=True),
          "connect", oracle.OperationalError, "12592", "TNS:bad packet (Net error 207", 5),
    Fault("ANO version length", replace("ano", "00 04 00 05 13 00 00 00", "00 09 00 05 13 00 00 00"),
          "connect", oracle.OperationalError, "12699", "Native service internal error", 5),
    Fault("protocol reply banner", replace("protocol", "00 69 03", "01 69 03"),
          "connect", oracle.OperationalError, "12592", "bytes past the end of its reply", 5),
    Fault("phase-1 key length", replace("auth1", "01 0c 0c 41 55 54 48 5f 53", "01 0c 05 41 55 54 48 5f 53"),
          "connect", oracle.OperationalError, "3106", MALFORMED, 5),
    Fault("phase-2 key length", replace("auth2", "01 13 13 41 55 54 48 5f 56", "01 13 05 41 55 54 48 5f 56"),
          "connect", oracle.OperationalError, "3106", MALFORMED, 5),
    Fault("version reply banner length", replace("version", "08 01 59 59", "08 01 59 20"),
          "connect", oracle.OperationalError, "3106", MALFORMED, 5),
    # A query's columns come in its execute reply (no describe call precedes
    # it), and so do its first rows.
    Fault("execute reply column name length", replace("execute", "01 10 10 27 48", "01 10 05 27 48"),
          "query", oracle.OperationalError, "3106", MALFORMED, 5),
    # The row of the issue: a value one byte longer than its length says;
    # the next query on the connection once read the spoiled stream.
    Fault("row value length", replace({"contains": "hostile"}, "07 08 68 6f 73 74 69 6c 65 32",
                                      "07 08 68 6f 73 74 69 6c 65 32 05"),
          "query", oracle.OperationalError, "3106", MALFORMED, 5),
    Fault("LOB read chunk length", replace("lob", "0e fe 02 1f 40", "0e fe 05 1f 40"),
          "lob", oracle.OperationalError, "3106", MALFORMED, 5),
    Fault("error reply text length", replace({"contains": "no_such_table"}, "00 27 4f 52 41", "00 05 4f 52 41"),
          "error", oracle.OperationalError, "12592", "bytes past the end of its reply", 5),
    # The server closes in the middle of a reply.
    Fault("close mid-reply", {"when": {"contains": "hostile"}, "action": "close", "after": 40},
          "query", oracle.OperationalError, "3113", "end-of-file on communication channel", 5),
    # The logon's proof of the server: missing (its key renamed), or wrong
    # (one hex digit of it changed).
    Fault("missing server proof", replace("auth2", "53 56 52 5f 52 45 53 50 4f 4e 53 45",
                                          "53 56 52 5f 52 45 53 50 4f 4e 53 58"),
          "connect", oracle.OperationalError, "28041", "Authentication protocol internal error", 5),
    Fault("wrong server proof", {"when": "auth2", "action": "alter",
                                 "at": "53 56 52 5f 52 45 53 50 4f 4e 53 45 01", "offset": 15},
          "connect", oracle.OperationalError, "28041", "server proof mismatch", 5),
    # A listener that redirects to itself: the client gives up after 8 hops.
    Fault("redirect loop", None, "connect", oracle.OperationalError, "12564", "redirect loop", 5),
    # A peer that falls silent: during the logon the connect time-out ends
    # the wait, whatever the step; during a call Ctrl-C does, and as the
    # break is never answered the connection is closed.
    *[Fault(f"stall after {after}", {"when": request, "action": "stall"}, "connect", oracle.OperationalError,
            "12170", "Connect timeout", 3.5, keys={"Connection Timeout": 2})
      for after, request in [("accept", "ano"), ("ANO", "protocol"), ("phase 1", "auth2"), ("phase 2", "version")]],
    Fault("stall mid-fetch", {"when": {"contains": "hostile"}, "action": "stall", "after": 40}, "query",
          KeyboardInterrupt, None, "", 1.5, interrupt=0.5),
]


def interrupt_in(seconds):
    """SIGINT to this process after a while, sent by another process: no
    thread of this one runs while a call holds the interpreter lock."""
    return subprocess.Popen(["sh", "-c", f"sleep {seconds}; kill -INT {os.getpid()}"])


def stop(killer):
    """A call that ended early must not meet the signal later."""
    if killer is not None:
        killer.kill()
        killer.wait(timeout=30)


def through(port, **keys):
    text = f"Direct=True;Host=127.0.0.1;Port={port};Service Name={SERVICE};User ID={USER};Password={PASSWORD}"
    for key, value in keys.items():
        text += f";{key}={value}"
    return text


def run_step(conn, step):
    cur = conn.cursor()
    if step == "query":
        cur.execute(QUERY)
        return cur.fetchall()
    if step == "lob":
        cur.execute(LOB_QUERY)
        return cur.fetchall()
    if step == "error":
        cur.execute("select * from no_such_table")
    raise AssertionError(step)


@pytest.mark.parametrize("row", FAULTS, ids=[f.name for f in FAULTS])
def test_hostile_server(server, row):
    peer = Peer("relay", str(server.port), json.dumps(row.fault)) if row.fault else Peer("redirect")
    conn = killer = None
    try:
        started = time.monotonic()
        with pytest.raises(row.cls) as failure:
            conn = oracle.connect(through(peer.port, **row.keys))
            if row.step != "connect":
                started = time.monotonic()
                killer = interrupt_in(row.interrupt) if row.interrupt else None
                run_step(conn, row.step)
        elapsed = time.monotonic() - started
        stop(killer)
        e = failure.value
        if row.fault:
            assert peer.wait_for("fault"), "the fault was never applied: the pattern is not in the reply"
        if row.code is not None:
            assert e.error_code == row.code, str(e)
        assert row.text in str(e)
        assert elapsed < row.seconds
        if conn is not None:
            # The session is closed: the next call reads nothing from the
            # spoiled stream and fails as on a cut connection.
            assert peer.wait_for("client-closed"), "the client kept the spoiled connection open"
            cur = conn.cursor()
            with pytest.raises(oracle.OperationalError) as again:
                cur.execute("select 'again', 42 from dual")
                pytest.fail(f"a call after the fault returned {cur.fetchall()!r}")
            assert again.value.error_code in CUT, str(again.value)
    finally:
        stop(killer)
        peer.stop()
    fresh = oracle.connect(connect_string("direct", server.port))
    cur = fresh.cursor()
    cur.execute("select 'again', 42 from dual")
    assert cur.fetchall() == [("again", 42)]
    fresh.close()


def _closed_port():
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()  # nothing listens there now
    return port


@pytest.mark.parametrize("host,code,text", [
    ("127.0.0.1", "12541", "Connection refused"),
    ("no-such-host.invalid", "12545", "Unknown host 'no-such-host.invalid'"),
])
def test_transport_failures_carry_client_codes(host, code, text):
    """A failure on the way to the server has a code no server error has
    (the client library's), never 1."""
    started = time.monotonic()
    with pytest.raises(oracle.OperationalError) as failure:
        oracle.connect(through(_closed_port(), **{"Connection Timeout": 3}).replace("127.0.0.1", host))
    assert failure.value.error_code == code, str(failure.value)
    assert text in str(failure.value)
    assert time.monotonic() - started < 5
