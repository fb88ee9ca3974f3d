#!/usr/bin/env python3
"""Where a workload's wall time goes, request by request: the time the test
server takes to answer each request of each driver, measured by a relay
between the driver and the server.

    request_times.py PATH/TO/testserver [--workload connect] [--size 20]
                     [--drivers oracledb,oracle] [--module-dir DIR]

The relay notes when the last bytes of a request pass towards the server and
when the first bytes of the answer come back; the gap is the server's time
for that request (its work and the loopback, no client CPU). Per driver it
prints, for the connections of the workload that share the most common
number of requests, the median gap of each request in order with the first
bytes the client sent in it, then the sum: what a driver's extra requests
cost in server time, call by call.
"""
import argparse
import os
import socket
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run_bench import NAMES, start_server  # noqa: E402


class Relay:
    """Accepts on a loopback port and relays each connection to the server,
    recording every turn: (seconds from request to answer, request bytes)."""

    def __init__(self, server_port):
        self.server_port = server_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.connections = []
        self.lock = threading.Lock()
        self.closed = False
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while not self.closed:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.server_port))
            for s in (client, server):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            turns = []
            with self.lock:
                self.connections.append(turns)
            state = {"sent": None, "head": b""}
            threading.Thread(target=self.pump, args=(client, server, state, turns, True), daemon=True).start()
            threading.Thread(target=self.pump, args=(server, client, state, turns, False), daemon=True).start()

    @staticmethod
    def pump(source, target, state, turns, to_server):
        try:
            while True:
                data = source.recv(65536)
                now = time.perf_counter()
                if not data:
                    break
                if to_server:
                    if state["sent"] is None:
                        state["head"] = data[:24]
                    state["sent"] = now
                elif state["sent"] is not None:
                    turns.append((now - state["sent"], state["head"]))
                    state["sent"] = None
                target.sendall(data)
        except OSError:
            pass
        finally:
            for s in (source, target):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def take(self):
        with self.lock:
            taken, self.connections = self.connections, []
        return taken

    def close(self):
        self.closed = True
        self.listener.close()


def label(head):
    # The TNS packet type, and for data packets the first TTC bytes.
    if len(head) < 5:
        return "?"
    kinds = {1: "connect", 6: "data", 12: "marker", 14: "control"}
    text = kinds.get(head[4], f"type {head[4]}")
    if head[4] == 6 and len(head) > 12:
        text += " " + " ".join(f"{b:02x}" for b in head[10:13])
    return text


def report(driver, connections):
    counts = {}
    for c in connections:
        counts[len(c)] = counts.get(len(c), 0) + 1
    if not counts:
        print(f"  {NAMES[driver]}: no requests seen")
        return
    n = max(counts, key=lambda k: (counts[k], k))
    same = [c for c in connections if len(c) == n]
    print(f"  {NAMES[driver]}: {len(same)} connection(s) of {n} requests")
    total = 0.0
    for i in range(n):
        gap = statistics.median(c[i][0] for c in same) * 1000
        total += gap
        print(f"    {i + 1:3}  {gap:8.2f} ms  {label(same[0][i][1])}")
    print(f"    sum  {total:8.2f} ms of server time per connection")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("server")
    ap.add_argument("--workload", default="connect")
    ap.add_argument("--size", type=int, default=20)
    ap.add_argument("--drivers", default="oracledb,oracle")
    ap.add_argument("--module-dir")
    args = ap.parse_args()
    env = dict(os.environ)
    if args.module_dir:
        env["PYTHONPATH"] = os.pathsep.join(p for p in (os.path.abspath(args.module_dir), env.get("PYTHONPATH")) if p)
    proc, port = start_server(args.server)
    relay = Relay(port)
    try:
        print(f"{args.workload}: {args.size} operations per driver, through a relay")
        for d in [d for d in args.drivers.split(",") if d]:
            out = subprocess.run([sys.executable, os.path.join(HERE, "workloads.py"), "--driver", d, "--workload",
                                  args.workload, "--port", str(relay.port), "--size", str(args.size)],
                                 capture_output=True, text=True, timeout=1800, env=env)
            time.sleep(0.2)  # the last answers
            if out.returncode != 0 or '"error"' in out.stdout:
                print(f"  {NAMES[d]}: not run: {(out.stdout + out.stderr).strip().splitlines()[-1:]}")
                relay.take()
                continue
            report(d, relay.take())
    finally:
        relay.close()
        proc.terminate()
        proc.wait(timeout=10)


if __name__ == "__main__":
    main()
