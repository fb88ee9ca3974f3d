#!/usr/bin/env python3
"""python-oracledb thin doing what bench_direct_entry_table does, against the
same test server: the figures it prints stand beside the Direct client's.

    python_thin.py fetch PORT SERVICE USER PASSWORD ROWS_PER_CALL SQL
    python_thin.py connect PORT SERVICE USER PASSWORD COUNT

Prints one line: the rows fetched (or connects made), the wall seconds and
the client's CPU seconds of the measured part; "skipped" when
python-oracledb is not installed.
"""
import sys
import time

try:
    import oracledb
except ImportError:
    print("skipped")
    sys.exit(0)


def main():
    what, port, service, user, password = sys.argv[1:6]
    dsn = f"127.0.0.1:{port}/{service}"
    if what == "connect":
        count = int(sys.argv[6])
        cpu0, wall0 = time.process_time(), time.perf_counter()
        for _ in range(count):
            oracledb.connect(user=user, password=password, dsn=dsn).close()
        print(count, time.perf_counter() - wall0, time.process_time() - cpu0)
        return
    per_call, sql = int(sys.argv[6]), sys.argv[7]
    conn = oracledb.connect(user=user, password=password, dsn=dsn)
    cur = conn.cursor()
    cur.arraysize = per_call
    cur.prefetchrows = per_call
    cpu0, wall0 = time.process_time(), time.perf_counter()
    cur.execute(sql)
    rows = 0
    while True:
        batch = cur.fetchmany()
        if not batch:
            break
        rows += len(batch)
    print(rows, time.perf_counter() - wall0, time.process_time() - cpu0)
    conn.close()


if __name__ == "__main__":
    main()
