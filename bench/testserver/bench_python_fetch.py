#!/usr/bin/env python3
"""python-oracledb thin fetching generated rows from the test server.

Starts the test server, fetches the rows of one query with arraysize and
prefetchrows 1000 and discards them, and prints, per run:
  - the client's rate in rows per client CPU second (what python-oracledb
    itself can take),
  - the server's rate in rows per server CPU second over the same fetch
    (read from /proc, so it includes framing and socket writes),
  - the wall-clock rate and the ratio server / client.

    bench_python_fetch.py PATH/TO/testserver [--rows N] [--runs K]
"""
import argparse
import os
import subprocess
import sys
import time

try:
    import oracledb
except ImportError:  # nothing to measure without the client
    print("python-oracledb is not installed; skipped")
    sys.exit(0)

# the query of bench_testserver, the row count written in as there
SQL = ("select level, 'row ' || level, level * 1.25, to_char(level), sysdate "
       "from dual connect by level <= {rows}")


def process_cpu_seconds(pid):
    """User plus system CPU time of a process, from /proc/PID/stat."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime
    return ticks / os.sysconf("SC_CLK_TCK")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("server")
    ap.add_argument("--rows", type=int, default=1000000)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()

    proc = subprocess.Popen(
        [args.server, "--port", "0", "--service", "FREEPDB1", "--user", "bench/bench/18453"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(proc.stdout.readline())
        conn = oracledb.connect(user="bench", password="bench", dsn=f"127.0.0.1:{port}/FREEPDB1")
        cur = conn.cursor()
        cur.arraysize = 1000
        cur.prefetchrows = 1000
        print(f"python-oracledb {oracledb.__version__} thin, {args.rows} rows, arraysize/prefetchrows 1000")
        best = None
        for run in range(args.runs):
            server0 = process_cpu_seconds(proc.pid)
            client0 = time.process_time()
            wall0 = time.perf_counter()
            cur.execute(SQL.format(rows=int(args.rows)))
            rows = 0
            while True:
                batch = cur.fetchmany()
                if not batch:
                    break
                rows += len(batch)
            wall = time.perf_counter() - wall0
            client = time.process_time() - client0
            server = process_cpu_seconds(proc.pid) - server0
            if rows != args.rows:
                raise SystemExit(f"fetched {rows} rows, expected {args.rows}")
            client_rate = rows / client
            server_rate = rows / server if server > 0 else float("inf")
            print(f"run {run + 1}: client {client_rate / 1e6:.2f} M rows/client-CPU-s, "
                  f"server {server_rate / 1e6:.2f} M rows/server-CPU-s, "
                  f"wall {rows / wall / 1e6:.2f} M rows/s, server/client {server_rate / client_rate:.1f}x")
            if best is None or server_rate / client_rate < best:
                best = server_rate / client_rate
        print(f"lowest server/client ratio: {best:.1f}x")
        conn.close()
    finally:
        proc.terminate()
        proc.wait(timeout=10)


if __name__ == "__main__":
    main()
