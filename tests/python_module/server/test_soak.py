"""10,000 connect/execute/fetch/close cycles grow neither the Python heap
nor the process, in each mode. Run by a ctest entry of its own in the
normal build (the sanitizer's quarantine keeps freed memory, so the
resident set says nothing there)."""
import ctypes
import gc
import os
import tracemalloc

import pytest

import oracle
from conftest import connect_string

pytestmark = pytest.mark.soak


def rss_kib():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def test_cycles_do_not_grow_the_process(mode, server):
    text = connect_string(mode, server.port)
    # The client-library stand-in logs every statement text it prepares;
    # the log is emptied as the loop goes (its buffer is kept and reused).
    forget = ctypes.CDLL(os.environ["OCI_STANDIN"]).standin_reset if mode == "oci" else (lambda: None)
    admin = oracle.connect(text)
    admin.cursor().execute("create table soak (id number(5), name varchar2(20), at timestamp)")

    def cycle():
        c = oracle.connect(text)
        cur = c.cursor()
        cur.execute("insert into soak values (:1, :2, localtimestamp)", (1, "x"))
        cur.execute("select id, name, at from soak where id = :1", [1])
        cur.fetchall()
        cur.execute("delete from soak")
        c.close()

    def cycles(n):
        for i in range(n):
            cycle()
            if i % 100 == 0:
                forget()

    try:
        cycles(300)
        gc.collect()
        rss = rss_kib()
        tracemalloc.start()
        before = tracemalloc.take_snapshot()
        cycles(10000)
        gc.collect()
        after = tracemalloc.take_snapshot()
        tracemalloc.stop()
        grown = sum(s.size_diff for s in after.compare_to(before, "filename"))
        del before, after
        gc.collect()
        assert grown < 64 * 1024, grown  # Python objects
        assert rss_kib() - rss < 4096  # everything else, C++ included
    finally:
        admin.cursor().execute("drop table soak")
        admin.close()


def test_runs_of_one_query_keep_the_process_as_it_was(conn):
    # One cursor runs a query of short texts, texts longer than the string
    # heap's small buffers and NULLs again and again, read in part, in
    # full, or not at all before the next run: every text fetched goes into
    # a heap buffer of its own, and each run gives the last run's back.
    cur = conn.cursor()
    cur.arraysize = 100
    sql = ("select level, 'row ' || level, case when mod(level, 5) = 0 then null "
           "else rpad('w', 2000 + mod(level, 300), 'w') end from dual connect by level <= 600")

    def run(i):
        cur.execute(sql)
        if i % 3 == 0:
            rows = cur.fetchall()
            assert len(rows) == 600 and rows[-1][1] == "row 600"
        elif i % 3 == 1:
            assert cur.fetchmany(150)[149][1] == "row 150"

    for i in range(30):
        run(i)
    gc.collect()
    rss = rss_kib()
    for i in range(150):
        run(i)
    gc.collect()
    assert rss_kib() - rss < 4096
