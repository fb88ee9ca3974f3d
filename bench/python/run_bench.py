#!/usr/bin/env python3
"""The module `oracle` (Direct mode) beside python-oracledb thin, on one test
server in one run: each workload runs in a fresh process per driver, the
drivers taking turns, repeated; the best run of each counts.

    run_bench.py PATH/TO/testserver [--runs 3] [--workloads fetch,executemany,connect,pk_query]
                 [--drivers oracledb,oracle] [--scale 1.0] [--module-dir DIR] [--floor-dir DIR] [--strict]

--module-dir names the directory of a built `oracle` module (for example
build/release/python); otherwise the installed one is used. --floor-dir
names the directory of the built fetch_floor module (by default
../bench/python beside --module-dir): the fetch's tuples built from C
values alone, whose CPU per row is printed beside the fetch's (goal: the
module's fetch within 1.3x of it). Without it the floor is left out.

Prints per workload and driver: the rate, client CPU seconds per million
rows or operations (split into user and kernel time), the peak memory the workload added (and per row for
the fetch), the round trips per operation (counted in the packet dump of a
second test server, in a short run of its own: one query of the fetch, one
executemany call with its commit, one connect/close, one single-row query),
then the ratios oracle / python-oracledb beside the goals: rate of the
fetch >= 2x, of the others >= 1x (no slower); client CPU of the fetch,
executemany and single-row queries <= 0.5x. Peak memory per fetched row is
printed without a goal (the cursor keeps every row; thin streams).

A driver that cannot run (not installed, or unable to connect) is reported
and the other still runs; --strict makes that an error.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ORDER = ["fetch", "executemany", "connect", "pk_query"]
DEFAULT_SIZES = {"fetch": 1000000, "executemany": 100000, "connect": 1000, "pk_query": 10000}
UNITS = {"fetch": "rows", "executemany": "rows", "connect": "connects", "pk_query": "queries"}
GOALS = {"fetch": 2.0, "executemany": 1.0, "connect": 1.0, "pk_query": 1.0}
CPU_GOALS = {"fetch": 0.5, "executemany": 0.5, "pk_query": 0.5}
NAMES = {"oracledb": "python-oracledb thin", "oracle": "oracle (Direct)", "floor": "floor (tuples from C)"}
FLOOR_GOAL = 1.3


TRIP_SIZES = {"fetch": 10000, "executemany": 1000, "connect": 5, "pk_query": 50}
TRIP_OPERATIONS = {"fetch": 1, "executemany": 1, "connect": 5, "pk_query": 50}


def start_server(path, dump=None):
    extra = ["--dump-packets"] if dump else []
    proc = subprocess.Popen([path, "--port", "0", "--service", "FREEPDB1", "--user", "bench/bench/18453", *extra],
                            stdout=subprocess.PIPE, stderr=dump or subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    if not line.strip().isdigit():
        proc.kill()
        raise SystemExit(f"the test server did not start: {line!r}")
    return proc, int(line)


def run_one(driver, workload, port, size, env):
    out = subprocess.run([sys.executable, os.path.join(HERE, "workloads.py"), "--driver", driver, "--workload",
                          workload, "--port", str(port), "--size", str(size)],
                         capture_output=True, text=True, timeout=3600, env=env)
    lines = [l for l in out.stdout.splitlines() if l.startswith("{")]
    if out.returncode != 0 or not lines:
        tail = (out.stderr or out.stdout).strip().splitlines()[-1:] or ["no output"]
        return {"driver": driver, "workload": workload, "error": f"exit {out.returncode}: {tail[0]}"}
    return json.loads(lines[-1])


def count_round_trips(server, workload, drivers, env):
    """Round trips per operation of each driver, from a short run against a
    server that dumps its packets."""
    trips = {}
    with tempfile.NamedTemporaryFile("w+", suffix=".dump") as dump:
        proc, port = start_server(server, dump)
        try:
            for d in drivers:
                r = run_one(d, workload, port, TRIP_SIZES[workload], dict(env, BENCH_DUMP=dump.name))
                if "round_trips" in r:
                    trips[d] = r["round_trips"] / TRIP_OPERATIONS[workload]
        finally:
            proc.terminate()
            proc.wait(timeout=10)
    return trips


def mib(n):
    return f"{n / 1048576:.1f} MiB"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("server")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--workloads", default=",".join(ORDER))
    ap.add_argument("--drivers", default="oracledb,oracle")
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies every size (a quick check: 0.001)")
    ap.add_argument("--module-dir", help="directory of the oracle module to load")
    ap.add_argument("--floor-dir", help="directory of the fetch_floor module")
    ap.add_argument("--strict", action="store_true", help="fail when a driver cannot run")
    args = ap.parse_args()
    workloads = [w for w in args.workloads.split(",") if w]
    drivers = [d for d in args.drivers.split(",") if d]
    for w in workloads:
        if w not in DEFAULT_SIZES:
            raise SystemExit(f"unknown workload {w}")

    env = dict(os.environ)
    floor_dir = args.floor_dir
    if not floor_dir and args.module_dir:
        floor_dir = os.path.join(args.module_dir, os.pardir, "bench", "python")
    paths = [os.path.abspath(d) for d in (args.module_dir, floor_dir) if d] + [env.get("PYTHONPATH")]
    env["PYTHONPATH"] = os.pathsep.join(p for p in paths if p)
    proc, port = start_server(args.server)
    failed = False
    try:
        print(f"test server on port {port}; {args.runs} run(s) each, best counts")
        for w in workloads:
            size = max(1, int(DEFAULT_SIZES[w] * args.scale))
            best, errors = {}, {}
            runners = drivers + (["floor"] if w == "fetch" and floor_dir and "oracle" in drivers else [])
            for _ in range(args.runs):
                for d in runners:
                    r = run_one(d, w, port, size, env)
                    if "error" in r:
                        errors[d] = r["error"]
                    elif d not in best or r["rate"] > best[d]["rate"]:
                        best[d] = r
            print(f"\n{w}: {size} {UNITS[w]}")
            for d in runners:
                if d in best:
                    r = best[d]
                    extra = f", {r['peak_bytes'] / size:.0f} B/row" if w == "fetch" else ""
                    print(f"  {NAMES[d]:22} {r['rate']:>12,.0f} {UNITS[w]}/s   "
                          f"{r['cpu_per_million']:8.3f} CPU s/M (user {r.get('user_per_million', 0):.3f}, "
                          f"kernel {r.get('kernel_per_million', 0):.3f})   peak +{mib(r['peak_bytes'])}{extra}"
                          f"   [{r.get('version', '?')}]")
                else:
                    print(f"  {NAMES[d]:22} not run: {errors.get(d, 'no result')}")
                    failed = failed or (args.strict and d in drivers)
            trips = count_round_trips(args.server, w, [d for d in drivers if d in best], env)
            if trips:
                print("  round trips per operation: " +
                      ", ".join(f"{NAMES[d]} {t:g}" for d, t in trips.items()))
            if "oracle" in best and "floor" in best and best["floor"]["cpu_per_million"]:
                floor = best["oracle"]["cpu_per_million"] / best["floor"]["cpu_per_million"]
                print(f"  fetch CPU / floor: {floor:.2f}x (goal <= {FLOOR_GOAL:g}x, "
                      f"{'met' if floor <= FLOOR_GOAL else 'MISSED'})")
            if "oracle" in best and "oracledb" in best:
                o, b = best["oracle"], best["oracledb"]
                rate = o["rate"] / b["rate"]
                cpu = o["cpu_per_million"] / b["cpu_per_million"] if b["cpu_per_million"] else float("inf")
                line = f"  ratio oracle / oracledb: rate {rate:.2f}x (goal >= {GOALS[w]:g}x"
                line += ", met)" if rate >= GOALS[w] else ", MISSED)"
                line += f", CPU {cpu:.2f}x"
                if w in CPU_GOALS:
                    line += f" (goal <= {CPU_GOALS[w]:g}x, {'met' if cpu <= CPU_GOALS[w] else 'MISSED'})"
                if w == "fetch" and b["peak_bytes"]:
                    mem = o["peak_bytes"] / b["peak_bytes"]
                    line += f", memory per row {mem:.2f}x (no goal)"
                print(line)
    finally:
        proc.terminate()
        proc.wait(timeout=10)
    if failed:
        raise SystemExit(1)


if __name__ == "__main__":
    main()
