"""python-oracledb (thin) judges Advanced Queuing: queues made with
DBMS_AQADM, RAW and object payloads through the enqueue, dequeue and array
calls, message properties, dequeue options (mode, navigation, correlation,
condition, consumer, msgid, wait), visibility with the session's
transaction, and the errors Oracle gives."""
import itertools
import threading
import time

import oracledb
import pytest

from conftest import connect_to

_names = itertools.count()


@pytest.fixture
def make_queue(conn):
    """make_queue(payload="RAW", **options) makes a started queue in a queue
    table of its own and gives its name; both go afterwards."""
    made = []
    cur = conn.cursor()

    def make(payload="RAW", multiple=False, sort_list=None):
        n = next(_names)
        table, queue = f"JUDGE_QT{n}", f"JUDGE_Q{n}"
        cur.execute("""
            begin
                dbms_aqadm.create_queue_table(:t, :p, sort_list => :s, multiple_consumers => :m);
                dbms_aqadm.create_queue(:q, :t);
                dbms_aqadm.start_queue(:q);
            end;""", t=table, p=payload, s=sort_list, m=multiple, q=queue)
        made.append((table, queue))
        return queue

    yield make
    conn.rollback()
    for table, queue in made:
        cur.execute("""
            begin
                dbms_aqadm.stop_queue(:q);
                dbms_aqadm.drop_queue(:q);
                dbms_aqadm.drop_queue_table(:t);
            end;""", q=queue, t=table)


@pytest.fixture
def book_type(conn):
    cur = conn.cursor()
    cur.execute("create or replace type judge_aq_book as object (title varchar2(40), price number(7,2))")
    yield conn.gettype("JUDGE_AQ_BOOK")


def raw_queue(conn, name, **deq):
    q = conn.queue(name)
    q.deqoptions.wait = oracledb.DEQ_NO_WAIT
    for k, v in deq.items():
        setattr(q.deqoptions, k, v)
    return q


def drain(q):
    out = []
    while (m := q.deqone()) is not None:
        out.append(m)
    return out


def ora_code(exc):
    return exc.value.args[0].full_code


def test_raw_messages_keep_their_properties_and_order(conn, make_queue):
    q = raw_queue(conn, make_queue())
    sent = [conn.msgproperties(payload=f"m{i}".encode(), correlation=f"c{i}", priority=i, expiration=300,
                               exceptionq="SCOTT.ELSEWHERE") for i in range(5)]
    for p in sent:
        q.enqone(p)
    conn.commit()
    got = drain(q)
    conn.commit()
    assert [m.payload for m in got] == [p.payload for p in sent]  # enqueue order: no sort list
    for m, p in zip(got, sent):
        assert (m.msgid, m.correlation, m.priority, m.expiration, m.exceptionq, m.delay, m.attempts, m.state) == \
            (p.msgid, p.correlation, p.priority, 300, "SCOTT.ELSEWHERE", 0, 0, oracledb.MSG_READY)
        assert m.deliverymode == oracledb.MSG_PERSISTENT
    assert len({m.msgid for m in got}) == 5 and all(len(m.msgid) == 16 for m in got)


def test_the_queue_table_shows_oracles_columns(conn, make_queue):
    q = raw_queue(conn, make_queue())
    props = conn.msgproperties(payload=b"abc", correlation="c", priority=4)
    q.enqone(props)
    cur = conn.cursor()
    cur.execute(f"select * from judge_qt{int(q.name[len('JUDGE_Q'):])}")
    names = [d[0] for d in cur.description]
    assert names[:5] == ["Q_NAME", "MSGID", "CORRID", "PRIORITY", "STATE"] and names[-1] == "USER_DATA"
    assert not any(n.startswith("ORA$") for n in names)
    row = dict(zip(names, cur.fetchone()))
    assert (row["Q_NAME"], row["MSGID"], row["CORRID"], row["PRIORITY"], row["STATE"], row["USER_DATA"]) == \
        (q.name, props.msgid, "c", 4, 0, b"abc")
    assert cur.description[1][1] == oracledb.DB_TYPE_RAW and cur.description[1][2] == 16


def test_a_priority_sort_list_orders_by_priority_then_enqueue(conn, make_queue):
    q = raw_queue(conn, make_queue(sort_list="priority,enq_time"))
    for i, prio in enumerate([3, 1, 2, 1]):
        q.enqone(conn.msgproperties(payload=bytes([i]), priority=prio))
    assert [m.payload for m in drain(q)] == [b"\x01", b"\x03", b"\x02", b"\x00"]


def test_delayed_and_expired_messages_are_not_dequeued(conn, make_queue):
    q = raw_queue(conn, make_queue())
    q.enqone(conn.msgproperties(payload=b"later", delay=60))
    q.enqone(conn.msgproperties(payload=b"gone", expiration=0))
    q.enqone(conn.msgproperties(payload=b"now"))
    time.sleep(1.1)
    assert [m.payload for m in drain(q)] == [b"now"]


def test_expired_messages_go_to_the_exception_queue(conn, make_queue):
    name = make_queue()
    table = f"JUDGE_QT{name[len('JUDGE_Q'):]}"
    q = raw_queue(conn, name)
    q.enqone(conn.msgproperties(payload=b"short-lived", expiration=1))
    conn.commit()
    time.sleep(2.1)
    assert q.deqone() is None
    exq = raw_queue(conn, f"AQ$_{table}_E")
    with pytest.raises(oracledb.DatabaseError) as exc:
        exq.deqone()  # not started for dequeue
    assert ora_code(exc) == "ORA-25226"
    with pytest.raises(oracledb.DatabaseError) as exc:
        exq.enqone(conn.msgproperties(payload=b"x"))
    assert ora_code(exc) == "ORA-25207"
    conn.cursor().execute("begin dbms_aqadm.start_queue(:q, enqueue => false); end;", q=f"AQ$_{table}_E")
    m = exq.deqone()
    assert (m.payload, m.state) == (b"short-lived", oracledb.MSG_EXPIRED)
    assert exq.deqone() is None
    # an exception queue of the message's own, of the same queue table
    own = f"JUDGE_EXQ{name[len('JUDGE_Q'):]}"
    conn.cursor().execute("""
        begin
            dbms_aqadm.create_queue(:q, :t, queue_type => dbms_aqadm.exception_queue);
            dbms_aqadm.start_queue(:q, enqueue => false);
        end;""", q=own, t=table)
    q.enqone(conn.msgproperties(payload=b"mine", expiration=0, exceptionq=f"scott.{own.lower()}"))
    conn.commit()
    time.sleep(1.1)
    assert q.deqone() is None and exq.deqone() is None
    m = raw_queue(conn, own).deqone()
    assert (m.payload, m.state, m.exceptionq) == (b"mine", oracledb.MSG_EXPIRED, f"scott.{own.lower()}")
    conn.commit()
    conn.cursor().execute("begin dbms_aqadm.stop_queue(:q); dbms_aqadm.drop_queue(:q); end;", q=own)


def test_rolled_back_dequeues_count_attempts_up_to_the_exception_queue(conn, make_queue):
    name = make_queue()
    table = f"JUDGE_QT{name[len('JUDGE_Q'):]}"
    cur = conn.cursor()
    cur.execute("begin dbms_aqadm.alter_queue(:q, max_retries => 2); end;", q=name)
    q = raw_queue(conn, name)
    q.enqone(conn.msgproperties(payload=b"unlucky"))
    conn.commit()
    attempts = []
    for _ in range(3):
        m = q.deqone()
        attempts.append(m.attempts)
        conn.rollback()
    assert attempts == [0, 1, 2]
    assert q.deqone() is None  # a third rollback: past its two retries
    cur.execute("begin dbms_aqadm.start_queue(:q, enqueue => false); end;", q=f"AQ$_{table}_E")
    m = raw_queue(conn, f"AQ$_{table}_E").deqone()
    assert (m.payload, m.attempts, m.state) == (b"unlucky", 3, oracledb.MSG_EXPIRED)
    conn.commit()
    # a committed dequeue counts nothing; an IMMEDIATE one is no part of the transaction
    q.enqone(conn.msgproperties(payload=b"lucky"))
    conn.commit()
    q.deqoptions.visibility = oracledb.DEQ_IMMEDIATE
    assert q.deqone().attempts == 0
    conn.rollback()
    assert q.deqone() is None


@pytest.mark.parametrize("payload", [b"", b"\x00\xff" * 100, bytes(range(256)) * 100])
def test_raw_payloads_come_back_unchanged(conn, make_queue, payload):
    q = raw_queue(conn, make_queue())
    q.enqone(conn.msgproperties(payload=payload))
    assert q.deqone().payload == payload


def test_a_raw_payload_beyond_32767_bytes_is_refused_and_the_session_goes_on(conn, make_queue):
    q = raw_queue(conn, make_queue())
    for call in (lambda: q.enqone(conn.msgproperties(payload=b"x" * 32768)),
                 lambda: q.enqmany([conn.msgproperties(payload=b"x" * 40000), conn.msgproperties(payload=b"y")])):
        with pytest.raises(oracledb.DatabaseError) as exc:
            call()
        assert ora_code(exc) == "ORA-25215"
    q.enqone(conn.msgproperties(payload=b"x" * 32767))
    assert [len(m.payload) for m in drain(q)] == [32767]


def test_visibility_follows_the_sessions_transaction(port, conn, make_queue):
    name = make_queue()
    q = raw_queue(conn, name)
    with connect_to(port) as other:
        oq = raw_queue(other, name)
        q.enqone(conn.msgproperties(payload=b"on commit"))
        assert oq.deqone() is None  # not committed
        conn.rollback()
        q.enqoptions.visibility = oracledb.ENQ_IMMEDIATE
        q.enqone(conn.msgproperties(payload=b"immediate"))
        conn.rollback()  # does not undo it
        m = oq.deqone()
        assert m.payload == b"immediate"
        other.rollback()  # a dequeue ON_COMMIT is undone: the message is back
        oq.deqoptions.visibility = oracledb.DEQ_IMMEDIATE
        assert oq.deqone().payload == b"immediate"
        other.rollback()  # an IMMEDIATE dequeue stays done
        assert oq.deqone() is None


def test_buffered_and_persistent_messages_are_told_apart(conn, make_queue):
    q = raw_queue(conn, make_queue())
    q.enqoptions.visibility = oracledb.ENQ_IMMEDIATE
    q.enqoptions.deliverymode = oracledb.MSG_BUFFERED
    q.enqone(conn.msgproperties(payload=b"buffered"))
    q.deqoptions.deliverymode = oracledb.MSG_PERSISTENT
    assert q.deqone() is None
    q.deqoptions.deliverymode = oracledb.MSG_PERSISTENT_OR_BUFFERED
    m = q.deqone()
    assert (m.payload, m.deliverymode) == (b"buffered", oracledb.MSG_BUFFERED)


def test_browse_locked_and_remove_modes(conn, make_queue):
    q = raw_queue(conn, make_queue())
    for i in range(3):
        q.enqone(conn.msgproperties(payload=bytes([i])))
    q.deqoptions.mode = oracledb.DEQ_BROWSE
    assert [q.deqone().payload for _ in range(3)] == [b"\x00", b"\x01", b"\x02"]
    assert q.deqone() is None  # browsing goes on from where it was
    q.deqoptions.navigation = oracledb.DEQ_FIRST_MSG
    first = q.deqone()
    assert first.payload == b"\x00"
    q.deqoptions.mode = oracledb.DEQ_LOCKED
    assert q.deqone().payload == b"\x00"
    q.deqoptions.mode = oracledb.DEQ_REMOVE_NODATA
    q.deqoptions.msgid = first.msgid
    assert q.deqone().payload == b""
    q.deqoptions.msgid = None
    q.deqoptions.mode = oracledb.DEQ_REMOVE
    assert [m.payload for m in drain(q)] == [b"\x01", b"\x02"]


def test_correlation_patterns_and_changes(conn, make_queue):
    q = raw_queue(conn, make_queue())
    for c in ["red-1", "red-2", "blue-1", "Red-3"]:
        q.enqone(conn.msgproperties(payload=c.encode(), correlation=c))
    q.deqoptions.correlation = "red-_"
    assert [m.payload for m in q.deqmany(10)] == [b"red-1", b"red-2"]
    q.deqoptions.correlation = "blue%"
    with pytest.raises(oracledb.DatabaseError) as exc:
        q.deqone()
    assert ora_code(exc) == "ORA-25241"
    q.deqoptions.navigation = oracledb.DEQ_FIRST_MSG
    assert q.deqone().payload == b"blue-1"


def test_dequeue_conditions(conn, make_queue, book_type):
    q = raw_queue(conn, make_queue())
    for prio in [5, 9, 9, 1]:
        q.enqone(conn.msgproperties(payload=b"x", priority=prio))
    q.deqoptions.condition = "priority = 9 and tab.corrid is null"
    assert len(q.deqmany(10)) == 2
    bq = conn.queue(make_queue("JUDGE_AQ_BOOK"), book_type)
    bq.deqoptions.wait = oracledb.DEQ_NO_WAIT
    for title, price in [("cheap", 5), ("dear", 50)]:
        book = book_type.newobject()
        book.TITLE, book.PRICE = title, price
        bq.enqone(conn.msgproperties(payload=book))
    bq.deqoptions.condition = "tab.user_data.price > 10"
    assert [m.payload.TITLE for m in bq.deqmany(5)] == ["dear"]


@pytest.mark.parametrize("condition,code", [
    ("1 = 1); delete from judge_victim where (1 = 1", "ORA-00933"),
    ("1 = 1 and (select 1); delete from judge_victim; select (1) = 1", "ORA-00911"),
    ("1 = 1 -- the rest", "ORA-00911"),
    ("1 = 1) or (1 = 1", "ORA-00933"),
    ("(1 = 1", "ORA-00907"),
    ("E'\\'' = ''", "ORA-00911"),
    ("$$x$$ = 'x'", "ORA-00911"),
    ("u&'\\0027' = ''", "ORA-00911"),
    ("no_such_column = 1", "ORA-00904"),
])
def test_a_condition_is_one_expression(conn, make_queue, table, condition, code):
    victim = table("n number")
    conn.cursor().execute(f"insert into {victim} values (1)")
    conn.commit()
    q = raw_queue(conn, make_queue())
    q.enqone(conn.msgproperties(payload=b"x"))
    q.deqoptions.condition = condition.replace("judge_victim", victim)
    with pytest.raises(oracledb.DatabaseError) as exc:
        q.deqone()
    assert ora_code(exc) == code
    cur = conn.cursor()
    cur.execute(f"select count(*) from {victim}")
    assert cur.fetchone() == (1,)
    q.deqoptions.condition = None
    assert q.deqone().payload == b"x"


def test_object_payloads(conn, make_queue, book_type):
    q = conn.queue(make_queue("JUDGE_AQ_BOOK"), book_type)
    q.deqoptions.wait = oracledb.DEQ_NO_WAIT
    books = []
    for title, price in [("a", 1.5), ("b \u00e9\u4e2d", 99999.99), (None, None)]:
        b = book_type.newobject()
        b.TITLE, b.PRICE = title, price
        books.append(b)
    q.enqmany([conn.msgproperties(payload=b) for b in books])
    got = q.deqmany(10)
    assert [(m.payload.TITLE, m.payload.PRICE) for m in got] == [("a", 1.5), ("b \u00e9\u4e2d", 99999.99), (None, None)]
    # a RAW queue takes no object, an object queue no bytes
    with pytest.raises(oracledb.DatabaseError) as exc:
        raw_queue(conn, make_queue()).enqone(conn.msgproperties(payload=books[0]))
    assert ora_code(exc) == "DPY-2062"


def test_array_calls_keep_order_and_ids(conn, make_queue):
    q = raw_queue(conn, make_queue())
    props = [conn.msgproperties(payload=str(i).encode()) for i in range(200)]
    q.enqmany(props)
    cur = conn.cursor()
    cur.execute(f"select count(*) from judge_qt{int(q.name[len('JUDGE_Q'):])}")
    assert cur.fetchone() == (200,)
    got = q.deqmany(150) + q.deqmany(150)
    assert [m.payload for m in got] == [p.payload for p in props]
    assert [m.msgid for m in got] == [p.msgid for p in props]
    assert q.deqmany(5) == []


def test_recipients_and_subscribers(conn, make_queue):
    name = make_queue(multiple=True)
    conn.cursor().execute("begin dbms_aqadm.add_subscriber(:q, sys.aq$_agent('SUB1', null, null)); end;", q=name)
    q = raw_queue(conn, name)
    q.enqone(conn.msgproperties(payload=b"to all"))
    q.enqone(conn.msgproperties(payload=b"to two", recipients=["r1", "r2"]))
    with pytest.raises(oracledb.DatabaseError) as exc:
        q.deqone()  # no consumer named
    assert ora_code(exc) == "ORA-25231"
    q.deqoptions.consumername = "sub1"
    assert [m.payload for m in drain(q)] == [b"to all"]
    for consumer in ("R1", "R2"):
        q.deqoptions.consumername = consumer
        q.deqoptions.navigation = oracledb.DEQ_FIRST_MSG
        assert [m.payload for m in drain(q)] == [b"to two"]
    cur = conn.cursor()
    cur.execute(f"select count(*) from judge_qt{int(name[len('JUDGE_Q'):])}")
    assert cur.fetchone() == (0,)  # every consumer has it


def test_the_dictionary_lists_queues_tables_and_subscribers(conn, make_queue, book_type):
    raw = make_queue(sort_list="priority,enq_time")
    obj = make_queue("JUDGE_AQ_BOOK", multiple=True)
    cur = conn.cursor()
    cur.execute("""
        begin
            dbms_aqadm.add_subscriber(:q, sys.aq$_agent('S1', null, null));
            dbms_aqadm.grant_queue_privilege('ALL', :q, 'PUBLIC');
            dbms_aqadm.stop_queue(:q, enqueue => false);
        end;""", q=obj)
    tables = {n.replace("Q", "QT", 1) for n in (raw, obj)}
    cur.execute("select queue_table, type, object_type, sort_order, recipients from user_queue_tables order by 1")
    rows = [r for r in cur if r[0] in tables]
    assert rows == [(raw.replace("Q", "QT", 1), "RAW", None, "PRIORITY, ENQUEUE_TIME", "SINGLE"),
                    (obj.replace("Q", "QT", 1), "OBJECT", "SCOTT.JUDGE_AQ_BOOK", "ENQUEUE_TIME", "MULTIPLE")]
    cur.execute("select name, queue_type, trim(enqueue_enabled), trim(dequeue_enabled) from user_queues "
                "where queue_table = :t order by 1", t=obj.replace("Q", "QT", 1))
    assert cur.fetchall() == [(f"AQ$_{obj.replace('Q', 'QT', 1)}_E", "EXCEPTION_QUEUE", "NO", "NO"),
                              (obj, "NORMAL_QUEUE", "YES", "NO")]
    cur.execute("select consumer_name from user_queue_subscribers where queue_name = :q", q=obj)
    assert cur.fetchall() == [("S1",)]
    cur.execute("begin dbms_aqadm.start_queue(:q); end;", q=obj)


def test_queue_errors(conn, make_queue):
    cur = conn.cursor()
    for bad in ("NO_SUCH_QUEUE", 'a"b', "a.b.c", "x" * 129, " "):
        with pytest.raises(oracledb.DatabaseError) as exc:
            raw_queue(conn, bad).deqone()
        assert ora_code(exc) == "ORA-24010"
    name = make_queue()
    q = raw_queue(conn, name)
    q.deqoptions.msgid = b"\x01" * 16
    with pytest.raises(oracledb.DatabaseError) as exc:
        q.deqone()
    assert ora_code(exc) == "ORA-25263"
    cur.execute("begin dbms_aqadm.stop_queue(:q); end;", q=name)
    with pytest.raises(oracledb.DatabaseError) as exc:
        q.enqone(conn.msgproperties(payload=b"x"))
    assert ora_code(exc) == "ORA-25207"
    q.deqoptions.msgid = None
    with pytest.raises(oracledb.DatabaseError) as exc:
        q.deqone()
    assert ora_code(exc) == "ORA-25226"
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute("begin dbms_aqadm.create_queue_table(:t, 'RAW'); end;", t=f"JUDGE_QT{name[len('JUDGE_Q'):]}")
    assert ora_code(exc) == "ORA-24001"
    cur.execute("begin dbms_aqadm.start_queue(:q); end;", q=name)
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute("begin dbms_aqadm.drop_queue(:q); end;", q=name)
    assert ora_code(exc) == "ORA-24011"
    with pytest.raises(oracledb.DatabaseError) as exc:
        cur.execute("begin dbms_aqadm.create_queue_table('JUDGE_BAD', 'NO_SUCH_TYPE'); end;")
    assert ora_code(exc) == "ORA-24007"


def test_a_waiting_dequeue_gets_a_later_message_and_holds_no_one_up(port, conn, make_queue):
    name = make_queue()
    results = []

    def wait_for_one():
        with connect_to(port) as waiter:
            q = waiter.queue(name)
            q.deqoptions.wait = 20
            results.append(q.deqone().payload)
            waiter.commit()

    thread = threading.Thread(target=wait_for_one)
    thread.start()
    time.sleep(0.5)
    began = time.monotonic()
    with connect_to(port) as other:  # other sessions go on meanwhile
        other.cursor().execute("select 1 from dual")
    q = raw_queue(conn, name)
    q.enqone(conn.msgproperties(payload=b"late"))
    conn.commit()
    thread.join(15)
    assert results == [b"late"]
    assert time.monotonic() - began < 5


def test_a_waiting_dequeue_holds_off_no_ddl(port, conn, make_queue):
    name = make_queue()
    done = []

    def wait():
        with connect_to(port) as waiter:
            q = waiter.queue(name)
            q.deqoptions.wait = 3
            done.append(q.deqone())

    thread = threading.Thread(target=wait)
    thread.start()
    time.sleep(0.5)
    began = time.monotonic()
    cur = conn.cursor()
    cur.execute("begin dbms_aqadm.create_queue_table('JUDGE_DDL_QT', 'RAW'); dbms_aqadm.drop_queue_table('JUDGE_DDL_QT'); end;")
    cur.execute(f"alter table judge_qt{int(name[len('JUDGE_Q'):])}$aq add (judge_extra number)")
    assert time.monotonic() - began < 2
    thread.join(10)
    assert done == [None]


def test_a_wait_ends_at_its_time_or_at_a_break(conn, make_queue):
    q = conn.queue(make_queue())
    q.deqoptions.wait = 1
    began = time.monotonic()
    assert q.deqone() is None
    assert 0.9 < time.monotonic() - began < 5
    q.deqoptions.wait = oracledb.DEQ_WAIT_FOREVER
    timer = threading.Timer(0.5, conn.cancel)
    timer.start()
    with pytest.raises(oracledb.DatabaseError) as exc:
        q.deqone()
    timer.join()
    assert ora_code(exc) == "ORA-01013"
    cur = conn.cursor()
    cur.execute("select 1 from dual")
    assert cur.fetchone() == (1,)


def test_a_session_killed_while_it_waits_ends(port, conn, make_queue):
    name = make_queue()
    victim = connect_to(port)
    errors = []

    def wait_for_ever():
        q = victim.queue(name)
        try:
            q.deqone()
        except oracledb.DatabaseError as e:
            errors.append(e.args[0].full_code)

    thread = threading.Thread(target=wait_for_ever)
    thread.start()
    time.sleep(0.5)
    conn.cursor().execute(f"alter system kill session '{victim.session_id},{victim.serial_num}'")
    thread.join(10)
    assert not thread.is_alive()
    assert errors and errors[0] in ("ORA-00028", "DPY-4011")
