"""python-oracledb (thin) judges PL/SQL forms of stored units and blocks:
index-by table parameters of packages (elements assigned and read, passed
in, out and in out from the client's arrays)."""
import datetime

import oracledb
import pytest

from conftest import connect_to


@pytest.fixture(scope="module")
def units(port):
    """A connection with the program units of this module created."""
    with connect_to(port) as c:
        cur = c.cursor()
        for sql in [
            "create or replace package pf_arrays as "
            "type t_strings is table of varchar2(100) index by binary_integer; "
            "type t_dates is table of date index by binary_integer; "
            "function total_length(start_at number, a t_strings) return number; "
            "procedure rewrite(n number, a in out t_strings); "
            "procedure fill(n number, a out nocopy t_strings); "
            "procedure next_days(n number, a in out nocopy t_dates); "
            "end;",
            "create or replace package body pf_arrays as "
            "function total_length(start_at number, a t_strings) return number is t number := start_at; "
            "begin for i in 1 .. a.count loop t := t + length(a(i)); end loop; return t; end; "
            "procedure rewrite(n number, a in out t_strings) is "
            "begin for i in 1 .. n loop a(i) := a(i) || ' had length ' || to_char(length(a(i))); end loop; end; "
            "procedure fill(n number, a out nocopy t_strings) is "
            "begin for i in 1 .. n loop a(i) := 'element ' || to_char(i); end loop; end; "
            "procedure next_days(n number, a in out nocopy t_dates) is "
            "begin for i in 1 .. n loop a(i) := a(i) + 1; end loop; end; "
            "end;",
        ]:
            cur.execute(sql)
        yield c


def test_index_by_parameters_in_out_and_in_out(units):
    cur = units.cursor()
    # in: passed inside an expression and by callfunc
    total = cur.var(int)
    cur.execute("begin :t := pf_arrays.total_length(:s, :a); end;", t=total, s=5, a=["ab", "cde", "f"])
    assert total.getvalue() == 11
    assert cur.callfunc("pf_arrays.total_length", int, [1, ["xyz"]]) == 4
    # in out
    a = cur.arrayvar(str, ["one", "three"], 100)
    cur.callproc("pf_arrays.rewrite", [2, a])
    assert a.getvalue() == ["one had length 3", "three had length 5"]
    # out
    out = cur.arrayvar(str, 5, 100)
    cur.callproc("pf_arrays.fill", [3, out])
    assert out.getvalue() == ["element 1", "element 2", "element 3"]
    # dates
    d = cur.arrayvar(oracledb.DATETIME, [datetime.datetime(2024, 2, 28, 10, 30), datetime.datetime(2024, 12, 31)], 10)
    cur.callproc("pf_arrays.next_days", [2, d])
    assert d.getvalue() == [datetime.datetime(2024, 2, 29, 10, 30), datetime.datetime(2025, 1, 1)]
