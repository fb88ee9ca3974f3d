#!/usr/bin/env python3
"""Client CPU of fetching object rows beside the same values as plain
columns, the module in Direct mode against one test server.

    object_fetch.py PATH/TO/testserver [--module-dir DIR] [--rows 100000] [--runs 3]

Fetches ROWS rows of an object of three attributes (NUMBER(9),
VARCHAR2(20), NUMBER(9,2)) and the same three values as plain columns;
prints the best client CPU (time.process_time) of each over RUNS runs and
their ratio (goal: at most 2). With python-oracledb installed, thin mode
reads the same rows beside it: the objects as DbObjects with their three
attributes read, and the plain columns.
"""
import argparse
import os
import subprocess
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("testserver")
    ap.add_argument("--module-dir")
    ap.add_argument("--rows", type=int, default=100000)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    if args.module_dir:
        sys.path.insert(0, args.module_dir)
    import oracle

    server = subprocess.Popen([args.testserver, "--port", "0", "--service", "XEPDB1", "--user",
                               "scott/tiger/18453"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(server.stdout.readline())
        conn = oracle.connect(f"Direct=True;Host=127.0.0.1;Port={port};Service Name=XEPDB1;"
                              "User ID=scott;Password=tiger")
        cur = conn.cursor()
        cur.execute("create type bench_triple as object (a number(9), b varchar2(20), c number(9,2))")
        cur.execute("create table bench_objects (o bench_triple)")
        cur.execute("create table bench_plain (a number(9), b varchar2(20), c number(9,2))")
        rows = [(i, f"text{i % 1000}", i + 0.25) for i in range(args.rows)]
        for start in range(0, args.rows, 10000):
            part = rows[start:start + 10000]
            cur.executemany("insert into bench_objects values (bench_triple(:1, :2, :3))", part)
            cur.executemany("insert into bench_plain values (:1, :2, :3)", part)
        conn.commit()

        def best(sql):
            times = []
            for _ in range(args.runs):
                t = time.process_time()
                cur.execute(sql)
                got = cur.fetchall()
                times.append(time.process_time() - t)
                assert len(got) == args.rows
            return min(times)

        objects = best("select o from bench_objects")
        plain = best("select a, b, c from bench_plain")
        print(f"{args.rows} rows: object {objects:.3f} s, plain columns {plain:.3f} s, "
              f"ratio {objects / plain:.2f} (goal <= 2)")
        try:
            import oracledb
        except ImportError:
            return
        thin = oracledb.connect(user="scott", password="tiger", dsn=f"127.0.0.1:{port}/XEPDB1")
        tcur = thin.cursor()
        tcur.arraysize = tcur.prefetchrows = cur.arraysize

        def thin_best(sql, read):
            times = []
            for _ in range(args.runs):
                t = time.process_time()
                tcur.execute(sql)
                got = [read(r) for r in tcur.fetchall()]
                times.append(time.process_time() - t)
                assert len(got) == args.rows
            return min(times)

        thin_objects = thin_best("select o from bench_objects", lambda r: (r[0].A, r[0].B, r[0].C))
        thin_plain = thin_best("select a, b, c from bench_plain", lambda r: r)
        print(f"python-oracledb thin: object {thin_objects:.3f} s, plain columns {thin_plain:.3f} s, "
              f"ratio {thin_objects / thin_plain:.2f}")
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
