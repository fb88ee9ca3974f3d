#!/usr/bin/env python3
"""python-oracledb thin's connect + logon + close, driven by bench_logon.

    bench_logon_python.py HOST:PORT/SERVICE USER PASSWORD

Reads commands from stdin, one a line: "run SECONDS" connects and closes for
that long and answers "COUNT WALL_SECONDS CPU_SECONDS" (CPU of this process);
"quit" ends. Prints "skip" first when python-oracledb is not installed, else
"ready VERSION".
"""
import sys
import time

try:
    import oracledb
except ImportError:
    print("skip", flush=True)
    sys.exit(0)


def main():
    dsn, user, password = sys.argv[1:4]
    oracledb.connect(user=user, password=password, dsn=dsn).close()  # warm up
    print(f"ready {oracledb.__version__}", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words or words[0] == "quit":
            break
        seconds = float(words[1])
        count = 0
        cpu0 = time.process_time()
        wall0 = time.perf_counter()
        while time.perf_counter() - wall0 < seconds:
            oracledb.connect(user=user, password=password, dsn=dsn).close()
            count += 1
        wall = time.perf_counter() - wall0
        cpu = time.process_time() - cpu0
        print(f"{count} {wall} {cpu}", flush=True)


if __name__ == "__main__":
    main()
