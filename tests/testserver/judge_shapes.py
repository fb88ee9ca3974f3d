"""python-oracledb (thin) judges query shapes Oracle takes and PostgreSQL
writes otherwise (a select-list alias inside an ORDER BY expression,
SELECT DISTINCT ordered by an expression over its columns, (+) outer
joins), and DBMS_PIPE as Oracle has it: a NUMBER time-out, item codes from
NEXT_ITEM_TYPE without parentheses, UNPACK_MESSAGE into OUT binds of each
type, DATE items."""
import datetime

import pytest

from conftest import connect_to


@pytest.fixture(scope="module")
def shapes(port):
    with connect_to(port) as c:
        cur = c.cursor()
        for sql in [
            "create table sh_dept (id number primary key, name varchar2(10))",
            "create table sh_emp (id number primary key, dept number, boss number, name varchar2(10))",
            "create table sh_note (emp number, text varchar2(10))",
            "insert into sh_dept values (1, 'ops')",
            "insert into sh_dept values (2, 'dev')",
            "insert into sh_emp values (10, 1, null, 'ann')",
            "insert into sh_emp values (11, 2, 10, 'bob')",
            "insert into sh_emp values (12, 2, 10, 'cy')",
            "insert into sh_note values (11, 'late')",
        ]:
            cur.execute(sql)
        c.commit()
        yield c


def test_an_alias_inside_an_order_by_expression(shapes):
    cur = shapes.cursor()
    cur.execute("select name who, id from sh_emp order by decode(who, 'cy', 0, 1), who")
    assert cur.fetchall() == [("cy", 12), ("ann", 10), ("bob", 11)]
    # a column of the table under its own name stays the column
    cur.execute("select id, name from sh_emp order by decode(name, 'bob', 0, 1), id desc")
    assert cur.fetchall() == [(11, "bob"), (12, "cy"), (10, "ann")]


def test_distinct_ordered_by_an_expression_over_its_columns(shapes):
    cur = shapes.cursor()
    cur.execute("select distinct '' c, e.dept d, d.name n from sh_emp e, sh_dept d where d.id = e.dept "
                "order by decode(e.dept, 2, 0, 1), e.dept")
    assert cur.fetchall() == [(None, 2, "dev"), (None, 1, "ops")]


def test_outer_joins_with_plus(shapes):
    cur = shapes.cursor()
    # two tables
    cur.execute("select e.name, n.text from sh_emp e, sh_note n where n.emp (+) = e.id order by e.id")
    assert cur.fetchall() == [("ann", None), ("bob", "late"), ("cy", None)]
    # three tables: an inner join and an outer one on two conditions
    cur.execute("select e.name, d.name, n.text from sh_emp e, sh_dept d, sh_note n "
                "where d.id = e.dept and n.emp (+) = e.id and n.text (+)= 'late' and e.id > 10 order by e.id")
    assert cur.fetchall() == [("bob", "dev", "late"), ("cy", "dev", None)]


def test_a_pipe_of_a_number_a_text_and_a_date(port):
    when = datetime.datetime(2021, 3, 4, 5, 6, 7)
    with connect_to(port) as sender, connect_to(port) as receiver:
        s = sender.cursor()
        r = s.var(int)
        s.execute("begin dbms_pipe.pack_message(:n); dbms_pipe.pack_message(:t); dbms_pipe.pack_message(:d); "
                  ":r := dbms_pipe.send_message(:p); end;", n=42.5, t="abc", d=when, r=r, p="sh_pipe")
        assert r.getvalue() == 0
        c = receiver.cursor()
        status = c.var(int)
        c.execute("begin :s := dbms_pipe.receive_message(:p, :t); end;", s=status, p="sh_pipe", t=1)
        assert status.getvalue() == 0
        items = []
        for out_type in (float, str, datetime.datetime):
            code = c.var(int)
            c.execute("begin :c := dbms_pipe.next_item_type; end;", c=code)
            item = c.var(out_type)
            c.execute("begin dbms_pipe.unpack_message(:i); end;", i=item)
            items.append((code.getvalue(), item.getvalue()))
        assert items == [(6, 42.5), (9, "abc"), (12, when)]
        code = c.var(int)
        c.execute("begin :c := dbms_pipe.next_item_type; end;", c=code)
        assert code.getvalue() == 0
        # nothing more comes within the time-out
        c.execute("begin :s := dbms_pipe.receive_message(:p, :t); end;", s=status, p="sh_pipe", t=0)
        assert status.getvalue() == 1
