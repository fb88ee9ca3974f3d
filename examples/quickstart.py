#!/usr/bin/env python3
"""Quick start with the module `oracle`: connect in Direct mode (no Oracle
client library), create a table, insert rows with one executemany, query
with binds, call a procedure.

    python examples/quickstart.py --testserver PATH/TO/testserver
        starts the project's test server on a free port and uses it;
    python examples/quickstart.py --host HOST --port 1521 --service SERVICE --user USER --password PASSWORD
        uses a server of your own.
"""
import argparse
import datetime
import subprocess

import oracle


def start_testserver(path):
    """The test server on a free port (it prints the port first)."""
    proc = subprocess.Popen([path, "--port", "0", "--service", "FREEPDB1", "--user", "scott/tiger/18453"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return proc, int(proc.stdout.readline())


def run(host, port, service, user, password):
    # Keyword arguments become the connect string
    # "Direct=True;Host=...;Port=...;ServiceName=...;UserName=...;Password=...".
    conn = oracle.connect(Direct=True, Host=host, Port=port, ServiceName=service, UserName=user, Password=password)
    print("connected:", conn)
    cur = conn.cursor()

    try:
        cur.execute("drop table qs_people")
    except oracle.DatabaseError:
        pass  # not there yet
    cur.execute("create table qs_people (id number(10) primary key, name varchar2(40), born date, score number)")

    people = [
        (1, "Ada", datetime.datetime(1815, 12, 10), 99.5),
        (2, "Grace", datetime.datetime(1906, 12, 9), 97.0),
        (3, "Edsger", datetime.datetime(1930, 5, 11), 42.0),
        (4, "Barbara", datetime.datetime(1939, 11, 7), 88.25),
    ]
    # One round trip for all rows: the rows travel as arrays.
    cur.executemany("insert into qs_people values (:id, :name, :born, :score)", people)
    print(cur.rowcount, "rows inserted")
    conn.commit()  # autocommit is on by default; commit does nothing then

    # Binds by name from a dict (paramstyle "named").
    cur.execute("select id, name, born, score from qs_people where score >= :minimum order by id", {"minimum": 50})
    print("columns:", [d.name for d in cur.description])
    for row in cur:
        print("  ", row)

    # A procedure with an IN and an OUT parameter: callproc gives back all
    # parameters, the OUT one as the procedure set it.
    cur.execute("create or replace procedure qs_double(n in number, twice out number) as "
                "begin twice := n * 2; end;")
    print("qs_double(21) ->", cur.callproc("qs_double", (21, None)))

    cur.execute("drop table qs_people")
    conn.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--testserver", help="path of the project's test server, started on a free port")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=1521)
    ap.add_argument("--service", default="FREEPDB1")
    ap.add_argument("--user", default="scott")
    ap.add_argument("--password", default="tiger")
    args = ap.parse_args()
    if args.testserver:
        proc, port = start_testserver(args.testserver)
        try:
            run("127.0.0.1", port, "FREEPDB1", "scott", "tiger")
        finally:
            proc.terminate()
            proc.wait(timeout=10)
    else:
        run(args.host, args.port, args.service, args.user, args.password)


if __name__ == "__main__":
    main()
