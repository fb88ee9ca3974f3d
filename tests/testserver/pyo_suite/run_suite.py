#!/usr/bin/env python3
"""python-oracledb's own test suite (thin mode) as a judge of the test server.

Starts a test server, creates the suite's schema with the suite's own SQL
scripts as its administrative user, runs the suite's test files unmodified
with a time-out per test, prints pass/fail/skip per file and the total, and
compares the failures with expected_failures.txt. It fails when a test or a
schema statement fails that is not listed there, or when a listed one passes.

    run_suite.py --testserver build/release/testserver/testserver
    run_suite.py --testserver ... --only test_1100_connection.py test_4200_cursor_scrollable.py

The suite runs in a virtual environment of its own (requirements.txt beside
this file: the driver release the suite was written for), made on first use.
"""
import argparse
import hashlib
import os
import re
import secrets
import signal
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
DEFAULT_SUITE = os.path.join(REPO, "..", "shared", "peers", "python-oracledb-tests-4.0.2")
ADMIN = ("system", "manager")
MAIN_USER, PROXY_USER, EDITION = "pythontest", "pythontestproxy", "pythonedition"


def ensure_venv(venv):
    """The suite's Python with the pinned packages installed; made or
    refreshed when requirements.txt changes."""
    req = os.path.join(HERE, "requirements.txt")
    with open(req, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    python = os.path.join(venv, "bin", "python")
    stamp = os.path.join(venv, "requirements.sha256")
    if os.path.exists(stamp) and open(stamp).read() == digest and os.path.exists(python):
        return python
    print(f"run_suite: installing {req} into {venv}", flush=True)
    shutil.rmtree(venv, ignore_errors=True)
    subprocess.run([sys.executable, "-m", "venv", venv], check=True)
    subprocess.run([python, "-m", "pip", "install", "-q", "--disable-pip-version-check", "-r", req], check=True)
    with open(stamp, "w") as f:
        f.write(digest)
    return python


def start_server(binary, main_pw, proxy_pw, log):
    proc = subprocess.Popen(
        [binary, "--port", "0", "--service", "FREEPDB1",
         "--user", f"{ADMIN[0]}/{ADMIN[1]}/18453",
         "--user", f"{MAIN_USER}/{main_pw}/18453",
         "--user", f"{PROXY_USER}/{proxy_pw}/18453"],
        stdout=subprocess.PIPE, stderr=log, text=True)
    line = proc.stdout.readline()
    if not line.strip().isdigit():
        proc.kill()
        sys.exit("run_suite: the test server did not start")
    return proc, int(line)


# The statements of a suite script, as the suite's run_sql_script splits them
# (a line holding only "/" ends one; "&name." and "&name" are replaced), each
# with the line it starts on.
def script_statements(path, values):
    replace = [("&" + k + ".", v) for k, v in values.items()] + [("&" + k, v) for k, v in values.items()]
    parts, start = [], None
    with open(path) as f:
        for number, line in enumerate(f, 1):
            if line.strip() == "/":
                text = "".join(parts).strip()
                if text:
                    for a, b in replace:
                        text = text.replace(a, b)
                    yield start, text
                parts, start = [], None
            else:
                if start is None and line.strip():
                    start = number
                parts.append(line)


SCHEMA_RUNNER = r"""
import json, sys, oracledb
args = json.loads(sys.argv[1])
conn = oracledb.connect(user=args["user"], password=args["password"], dsn=args["dsn"])
cur = conn.cursor()
out = {}
for sid, text in args["statements"]:
    try:
        cur.execute(text)
    except oracledb.Error as e:
        out[sid] = str(e).splitlines()[0]
print(json.dumps(out))
"""


def create_schema(python, suite, dsn, main_pw, proxy_pw):
    """Runs drop_schema.sql and create_schema.sql (the server announces
    release 19, so no later script applies) statement by statement and
    returns {"sql/<script>:<line>": error} of those that failed."""
    import json
    values = {"main_user": MAIN_USER, "main_password": main_pw, "proxy_user": PROXY_USER,
              "proxy_password": proxy_pw, "edition_name": EDITION}
    statements = []
    for script in ("drop_schema", "create_schema"):
        path = os.path.join(suite, "tests", "sql", script + ".sql")
        statements += [(f"sql/{script}.sql:{line}", text) for line, text in script_statements(path, values)]
    args = json.dumps({"user": ADMIN[0], "password": ADMIN[1], "dsn": dsn, "statements": statements})
    done = subprocess.run([python, "-c", SCHEMA_RUNNER, args], capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        sys.exit("run_suite: the schema could not be created:\n" + done.stderr[-4000:])
    errors = json.loads(done.stdout)
    return {sid: errors[sid] for sid, _ in statements if sid in errors}


def id_key(ident):
    """Sorts "sql/x.sql:87" before "sql/x.sql:163"."""
    m = re.fullmatch(r"(sql/.*):(\d+)", ident)
    return (0, m.group(1), int(m.group(2)), "") if m else (1, "", 0, ident)


def load_expected(path):
    """{id: cause} from the expected-failures file: "<id> | <cause>" a line."""
    expected = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            ident, _, cause = line.partition(" | ")
            if not cause.strip():
                sys.exit(f"run_suite: no cause given for {ident} in {path}")
            expected[ident.strip()] = cause.strip()
    return expected


def read_junit(path):
    """[(file, test id, outcome, message)] from pytest's JUnit XML."""
    results = []
    for case in ET.parse(path).getroot().iter("testcase"):
        module = case.get("classname", "").split(".")
        # classname: tests.test_1000_module[.Class]
        names = [p for p in module if p.startswith("test_")]
        file = (names[0] if names else module[-1]) + ".py"
        ident = f"{file}::{case.get('name')}"
        outcome, message = "passed", ""
        for child in case:
            if child.tag in ("failure", "error"):
                lines = [line.strip() for line in (child.get("message") or "").splitlines() if line.strip()]
                outcome, message = "failed", " / ".join(lines[:2])[:300]
            elif child.tag == "skipped":
                if outcome == "passed":
                    outcome = "skipped"
        results.append((file, ident, outcome, message))
    return results


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--testserver", default=os.environ.get("TESTSERVER_BIN", "testserver"))
    ap.add_argument("--suite", default=os.environ.get("PYO_SUITE_DIR", DEFAULT_SUITE))
    ap.add_argument("--venv", default=os.path.join(REPO, "build", "pyo-venv"))
    ap.add_argument("--work", default=None, help="folder for the JUnit report (default: a temporary one)")
    ap.add_argument("--expected", default=os.path.join(HERE, "expected_failures.txt"))
    ap.add_argument("--timeout", type=int, default=60, help="seconds per test")
    ap.add_argument("--file-timeout", type=int, default=600, help="seconds per test file")
    ap.add_argument("--only", nargs="+", metavar="FILE", help="test files to run (the schema is made all the same)")
    ap.add_argument("-k", dest="keyword", help="pytest -k expression")
    ap.add_argument("--list-failures", action="store_true", help="print every failure with its message")
    ap.add_argument("--verbose", action="store_true", help="show pytest's own output (each test as it runs)")
    opts = ap.parse_args()

    suite = os.path.abspath(opts.suite)
    if not os.path.isdir(os.path.join(suite, "tests")):
        print(f"run_suite: no suite at {suite}")
        # CI always has the folder beside the repository: there a missing
        # suite fails instead of skipping
        return 1 if os.environ.get("CI", "") not in ("", "0", "false") else 77
    python = ensure_venv(opts.venv)
    expected = load_expected(opts.expected)
    work = opts.work or os.path.join(os.environ.get("TMPDIR", "/tmp"), f"pyo-suite-{os.getpid()}")
    os.makedirs(work, exist_ok=True)

    main_pw, proxy_pw = secrets.token_hex(8), secrets.token_hex(8)
    log_path = os.path.join(work, "testserver.log")
    log = open(log_path, "w")
    server, port = start_server(opts.testserver, main_pw, proxy_pw, log)
    dsn = f"127.0.0.1:{port}/FREEPDB1"
    try:
        began = time.monotonic()
        schema_errors = create_schema(python, suite, dsn, main_pw, proxy_pw)
        print(f"schema: {len(schema_errors)} statements failed ({time.monotonic() - began:.0f} s)")

        if opts.only:
            files = [f if f.startswith("tests/") else os.path.join("tests", f) for f in opts.only]
        else:
            files = sorted(os.path.join("tests", f) for f in os.listdir(os.path.join(suite, "tests"))
                           if re.fullmatch(r"test_\d+_\w+\.py", f))
        env = dict(os.environ,
                   PYO_TEST_MAIN_USER=MAIN_USER, PYO_TEST_MAIN_PASSWORD=main_pw,
                   PYO_TEST_PROXY_USER=PROXY_USER, PYO_TEST_PROXY_PASSWORD=proxy_pw,
                   PYO_TEST_ADMIN_USER=ADMIN[0], PYO_TEST_ADMIN_PASSWORD=ADMIN[1],
                   PYO_TEST_CONNECT_STRING=dsn, PYTHONDONTWRITEBYTECODE="1")
        # each file in a pytest of its own: a client that never gets its
        # answer stops that file only
        results = []
        began = time.monotonic()
        for file in files:
            junit = os.path.join(work, os.path.basename(file) + ".xml")
            if os.path.exists(junit):
                os.remove(junit)
            cmd = [python, "-m", "pytest", "-p", "no:cacheprovider", "-v" if opts.verbose else "-q", "--no-header",
                   "-rN", "--tb=short" if opts.verbose else "--tb=no", f"--timeout={opts.timeout}",
                   f"--junitxml={junit}", "-o", "junit_family=xunit1"]
            if opts.keyword:
                cmd += ["-k", opts.keyword]
            proc = subprocess.Popen(cmd + [file], cwd=suite, env=env, start_new_session=True,
                                    stdout=None if opts.verbose else subprocess.DEVNULL)
            try:
                proc.wait(timeout=opts.file_timeout)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
            name = os.path.basename(file)
            if os.path.exists(junit):
                results += read_junit(junit)
            else:
                results.append((name, name, "failed", f"the file did not finish in {opts.file_timeout} s"))
        elapsed = time.monotonic() - began
    finally:
        server.terminate()
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()
        log.close()
    with open(log_path) as f:
        ended = [line.strip() for line in f if " ended: " in line]
    if ended:
        print(f"the test server ended {len(ended)} connections on a request it could not read (see {log_path}):")
        for line in sorted(set(l.partition(" ended: ")[2] for l in ended)):
            print(f"    {line}")

    # per file, then the total
    per_file = {}
    for file, _, outcome, _ in results:
        per_file.setdefault(file, {"passed": 0, "failed": 0, "skipped": 0})[outcome] += 1
    print(f"{'file':<48}{'pass':>6}{'fail':>6}{'skip':>6}")
    for file in sorted(per_file):
        c = per_file[file]
        print(f"{file:<48}{c['passed']:>6}{c['failed']:>6}{c['skipped']:>6}")
    total = {k: sum(c[k] for c in per_file.values()) for k in ("passed", "failed", "skipped")}
    ran = total["passed"] + total["failed"]
    share = 100.0 * total["passed"] / ran if ran else 0.0
    print(f"{'total':<48}{total['passed']:>6}{total['failed']:>6}{total['skipped']:>6}"
          f"   {share:.1f}% of the tests that ran passed, in {elapsed:.0f} s")

    # against the expected failures (only those of what ran)
    failed = {ident: msg for _, ident, outcome, msg in results if outcome == "failed"}
    failed.update(schema_errors)
    ran_ids = {ident for _, ident, _, _ in results} | set(schema_errors)
    unexpected = sorted((i for i in failed if i not in expected), key=id_key)
    fixed = sorted((i for i in expected if i not in failed and (i.startswith("sql/") or i in ran_ids or i in per_file)),
                   key=id_key)
    if opts.list_failures:
        for ident in sorted(failed, key=id_key):
            print(f"FAILED {ident}: {failed[ident]}")
    for ident in unexpected:
        print(f"UNEXPECTED FAILURE {ident}: {failed[ident]}")
    for ident in fixed:
        print(f"NOW PASSES (remove from {os.path.basename(opts.expected)}) {ident}")
    open_faults = sum(1 for i in failed if i in expected and expected[i].startswith("open:"))
    if open_faults:
        print(f"{open_faults} listed failures are open faults (cause \"open:\"), not omissions")
    return 1 if unexpected or fixed else 0


if __name__ == "__main__":
    sys.exit(main())
