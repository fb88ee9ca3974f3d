"""Reads a table back with python-oracledb (thin) for the direct-path loader
tests: one line per row, ordered by the first column, the values joined by
"|" in one canonical text each: <null>, numbers as exact decimals, binary
floats by repr, dates and time stamps as "YYYY-MM-DD HH:MM:SS[.ffffff]",
RAW and BLOB as upper-case hexadecimal, text as it is.

    dirpath_readback.py host:port/service user password table column...
"""
import datetime
import decimal
import sys

import oracledb


def text(value):
    if value is None:
        return "<null>"
    if isinstance(value, decimal.Decimal):
        return str(value)
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, datetime.datetime):
        return value.isoformat(" ")
    if isinstance(value, bytes):
        return value.hex().upper()
    return str(value)


def main():
    address, user, password, table, *columns = sys.argv[1:]
    oracledb.defaults.fetch_decimals = True
    oracledb.defaults.fetch_lobs = False
    with oracledb.connect(user=user, password=password, dsn=address) as conn:
        cur = conn.cursor()
        cur.execute(f"SELECT {', '.join(columns)} FROM {table} ORDER BY 1")
        out = sys.stdout
        for row in cur:
            out.write("|".join(text(v) for v in row) + "\n")


if __name__ == "__main__":
    main()
