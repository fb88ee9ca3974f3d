#!/usr/bin/env python3
"""One workload with one driver, in a process of its own; prints one JSON line.

    workloads.py --driver oracledb|oracle --workload NAME --port PORT [--size N]
    workloads.py --driver floor --workload fetch [--size N]

Workloads (sizes are the defaults of the comparison):
  fetch       1,000,000 rows x five mixed columns, fetchmany with arraysize 1000
  executemany 100,000 rows of five columns in one call, then a commit
  connect     1,000 connect/close cycles
  pk_query    10,000 single-row queries by primary key

The driver "floor" runs the fetch loop over the rows of the C module
fetch_floor (bench/python/fetch_floor.cpp): the same tuples built from C
values without a database, the least a fetch can cost.

The figures: elapsed seconds, client CPU seconds (this process), rows or
operations per second, CPU seconds per million rows, and the peak memory
the workload added to the process (high-water mark of the resident set
against the resident set before it, in bytes). With BENCH_DUMP naming the
packet dump of the test server (--dump-packets), also the round trips the
work took: each turn of a connection from receiving to sending.
"""
import argparse
import json
import os
import resource
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drivers import DRIVERS  # noqa: E402

FETCH_SQL = ("select level, 'row ' || level, level * 1.25, to_char(level), sysdate "
             "from dual connect by level <= {rows}")
TABLE_DDL = "create table {name} (id number(10) primary key, name varchar2(40), amount number, " \
            "code varchar2(10), created date)"


def memory_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def reset_peak():
    """Starts a new high-water mark of the resident set (Linux)."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def drop(cur, name):
    try:
        cur.execute(f"drop table {name}")
    except Exception:  # noqa: BLE001 - the table may not exist
        pass


def round_trips(path):
    """Round trips in a packet dump so far: per connection, every turn from
    packets the server received to packets it sent."""
    if not path:
        return 0
    last, turns = {}, 0
    with open(path, errors="replace") as f:
        for line in f:
            if not line.startswith("[conn "):
                continue
            conn, _, rest = line.partition("] ")
            way = rest.split(" ", 1)[0]
            if way == "send" and last.get(conn) == "recv":
                turns += 1
            if way in ("send", "recv"):
                last[conn] = way
    return turns


def rows_for(n):
    import datetime
    day = datetime.datetime(2024, 1, 2, 3, 4, 5)
    return [{"id": i, "name": f"row {i}", "amount": i * 1.25, "code": str(i % 997), "created": day} for i in range(n)]


def drain(next_batch, size, verb):
    """Takes batches of rows (next_batch(rows so far)) until an empty one;
    the rows must number size."""
    n = 0
    while True:
        batch = next_batch(n)
        if not batch:
            break
        n += len(batch)
    if n != size:
        raise SystemExit(f"{verb} {n} rows, expected {size}")
    return n


def run_fetch(driver, conn, size):
    cur = conn.cursor()
    driver.tune(cur, 1000)

    def work():
        cur.execute(FETCH_SQL.format(rows=int(size)))
        return drain(lambda n: cur.fetchmany(1000), size, "fetched")

    return work


def run_fetch_floor(size):
    import fetch_floor
    fetch_floor.prepare(int(size))

    def work():
        return drain(lambda n: fetch_floor.build(n, 1000), size, "built")

    return work


def run_executemany(driver, conn, size):
    cur = conn.cursor()
    drop(cur, "bench_em")
    cur.execute(TABLE_DDL.format(name="bench_em"))
    data = rows_for(size)

    def work():
        cur.executemany("insert into bench_em values (:id, :name, :amount, :code, :created)", data)
        conn.commit()
        return size

    return work


def run_connect(driver, conn, size):
    conn.close()
    port = driver.port

    def work():
        for _ in range(size):
            driver.connect(port).close()
        return size

    return work


def run_pk_query(driver, conn, size):
    cur = conn.cursor()
    drop(cur, "bench_pk")
    cur.execute(TABLE_DDL.format(name="bench_pk"))
    cur.executemany("insert into bench_pk values (:id, :name, :amount, :code, :created)", rows_for(1000))
    conn.commit()

    def work():
        for i in range(size):
            cur.execute("select id, name, amount, code, created from bench_pk where id = :id", {"id": i % 1000})
            if cur.fetchone() is None:
                raise SystemExit(f"no row for id {i % 1000}")
        return size

    return work


WORKLOADS = {
    "fetch": (run_fetch, 1000000),
    "executemany": (run_executemany, 100000),
    "connect": (run_connect, 1000),
    "pk_query": (run_pk_query, 10000),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", choices=sorted(DRIVERS) + ["floor"], required=True)
    ap.add_argument("--workload", choices=sorted(WORKLOADS), required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--size", type=int)
    args = ap.parse_args()
    setup, default = WORKLOADS[args.workload]
    size = args.size or default
    result = {"driver": args.driver, "workload": args.workload, "size": size}
    try:
        if args.driver == "floor":
            if args.workload != "fetch":
                raise SystemExit("the floor driver runs the fetch workload only")
            result["version"] = "C"
            work = run_fetch_floor(size)
        else:
            driver = DRIVERS[args.driver]()
            driver.port = args.port
            result["version"] = str(driver.version())
            conn = driver.connect(args.port)
            work = setup(driver, conn, size)
    except Exception as e:  # noqa: BLE001 - reported, not raised: the other side still runs
        result["error"] = f"{type(e).__name__}: {e}"
        print(json.dumps(result))
        return
    dump = os.environ.get("BENCH_DUMP")
    trips0 = round_trips(dump)
    base = memory_kib("VmRSS")
    peak_ok = reset_peak()
    times0, cpu0, wall0 = resource.getrusage(resource.RUSAGE_SELF), time.process_time(), time.perf_counter()
    done = work()
    wall, cpu = time.perf_counter() - wall0, time.process_time() - cpu0
    times1 = resource.getrusage(resource.RUSAGE_SELF)
    if dump:
        time.sleep(0.2)  # the server's last lines
        result["round_trips"] = round_trips(dump) - trips0
    peak = memory_kib("VmHWM") if peak_ok else memory_kib("VmRSS")
    result.update({
        "count": done, "wall": wall, "cpu": cpu, "rate": done / wall if wall > 0 else float("inf"),
        "cpu_per_million": cpu / done * 1e6, "peak_bytes": max(0, peak - base) * 1024,
        # the kernel's share: each round trip's send and receive are paid there
        "user_per_million": (times1.ru_utime - times0.ru_utime) / done * 1e6,
        "kernel_per_million": (times1.ru_stime - times0.ru_stime) / done * 1e6,
    })
    print(json.dumps(result))


if __name__ == "__main__":
    main()
