"""python-oracledb (thin) reads XMLTYPE values held as PostgreSQL's xml:
columns and expressions described as SYS.XMLTYPE and read as their text,
the XMLTYPE methods and XPath functions, and the PL/SQL blocks that turn
text or a CLOB into an XMLTYPE and an XMLTYPE into a CLOB. Documents around
the 4,000-byte mark and past 64 KB with non-ASCII text come back unchanged."""
import oracledb
import pytest

from conftest import connect_to


def document(size):
    """A document of exactly size bytes in UTF-8, with two- and three-byte
    characters."""
    head, tail = "<doc><t>", "</t></doc>"
    body = size - len(head) - len(tail)
    text = "é€" * (body // 10)  # 5 bytes each pair
    text += "x" * (body - len(text.encode()))
    doc = head + text + tail
    assert len(doc.encode()) == size
    return doc


DOCS = [pytest.param(document(n), id=f"{n}-bytes") for n in (4000, 4001, 70003)]


@pytest.fixture(scope="module")
def xml_table(port):
    with connect_to(port) as c:
        c.cursor().execute("create table jx_docs (id number, x xmltype)")
    yield "jx_docs"


@pytest.mark.parametrize("doc", DOCS)
def test_documents_round_trip(conn, xml_table, doc):
    """A document put in as a CLOB comes back unchanged from the column,
    getClobVal and XMLTYPE(CLOB), and through the PL/SQL blocks."""
    cur = conn.cursor()
    cur.execute(f"delete from {xml_table}")
    lob = conn.createlob(oracledb.DB_TYPE_CLOB, doc)
    cur.execute(f"insert into {xml_table} values (1, sys.xmltype(:1))", [lob])
    cur.execute(f"select x, x.getClobVal(), t.x.getclobval(), xmltype(to_clob(x.getClobVal())) from {xml_table} t")
    assert [d[1] for d in cur.description] == [oracledb.DB_TYPE_XMLTYPE, oracledb.DB_TYPE_CLOB,
                                               oracledb.DB_TYPE_CLOB, oracledb.DB_TYPE_XMLTYPE]
    x, clob, clob2, again = cur.fetchone()
    assert x == doc and clob.read() == doc and clob2.read() == doc and again == doc

    # text or a CLOB into an XMLTYPE, and an XMLTYPE into a CLOB, as blocks
    out = cur.var(oracledb.DB_TYPE_CLOB)
    cur.execute("DECLARE VAL CLOB := :1; XML SYS.XMLTYPE; BEGIN XML := XMLTYPE(VAL); :2 := XML.GetClobVal; END;",
                [lob, out])
    assert out.getvalue().read() == doc
    cur.execute(f"DECLARE XML SYS.XMLTYPE; BEGIN SELECT x INTO XML FROM {xml_table}; :1 := XML.GetClobVal; END;", [out])
    assert out.getvalue().read() == doc
    if len(doc.encode()) <= 4000:
        cur.execute("DECLARE VAL VARCHAR2(4000) := :1; XML SYS.XMLTYPE; BEGIN XML := XMLTYPE(VAL); "
                    ":2 := XML.GetClobVal; END;", [doc, out])
        assert out.getvalue().read() == doc
        cur.execute(f"select x.getStringVal() from {xml_table}")
        assert cur.fetchone() == (doc,)


def test_text_binds_and_nulls(conn, table):
    """Text bound into an XMLTYPE column is parsed; text that is no XML fails
    with ORA-31011, a NULL stays NULL."""
    name = table("id number, x xmltype")
    cur = conn.cursor()
    cur.execute(f"insert into {name} values (1, :1)", ["<a>b &amp; c</a>"])
    cur.execute(f"insert into {name} values (2, null)")
    cur.execute(f"insert into {name} values (3, '<?xml version=\"1.0\"?><r>' || 'x' || '</r>')")
    for bad in ["<a>", "a < b", "<a></b>"]:
        with pytest.raises(oracledb.DatabaseError, match="ORA-31011"):
            cur.execute(f"insert into {name} values (4, :1)", [bad])
        with pytest.raises(oracledb.DatabaseError, match="ORA-31011"):
            cur.execute("select xmltype(:1) from dual", [bad])
    cur.execute(f"select id, x, x.getClobVal() from {name} order by id")
    rows = cur.fetchall()
    assert [(r[0], r[1]) for r in rows] == [(1, "<a>b &amp; c</a>"), (2, None), (3, "<r>x</r>")]
    assert rows[1][2] is None


def test_xpath(conn):
    """extract, existsNode, extractValue and getNumberVal through XPath."""
    cur = conn.cursor()
    doc = "<r><i n='1'>5</i><i n='2'>7.25</i><s>é &amp; ü</s></r>"
    cases = [
        ("extract(x, '/r/i[2]')", '<i n="2">7.25</i>'),
        ("x.extract('/r/i').getStringVal()", '<i n="1">5</i><i n="2">7.25</i>'),
        ("extract(x, '/r/none')", None),
        ("existsNode(x, '/r/s')", 1),
        ("x.existsNode('/r/none')", 0),
        ("extractValue(x, '/r/s')", "é & ü"),
        ("extractValue(x, '/r/i[@n=\"2\"]')", "7.25"),
        ("extractValue(x, '/r/none')", None),
        ("x.extract('/r/i[1]/text()').getNumberVal()", 5),
        ("extract(x, '/r/i[2]/text()').getNumberVal() * 4", 29),
    ]
    for expr, expected in cases:
        cur.execute(f"select {expr} from (select xmltype(:1) x from dual)", [doc])
        assert cur.fetchone() == (expected,), expr
    with pytest.raises(oracledb.DatabaseError, match="ORA-19025"):
        cur.execute("select extractValue(xmltype(:1), '/r/i') from dual", [doc])
    cur.execute("select extract(xmltype(:1), '/').getClobVal() from dual", [doc])
    (lob,) = cur.fetchone()
    assert lob.read() == doc
    # the datetime EXTRACT is still PostgreSQL's
    cur.execute("select extract(year from date '2026-12-15') from dual")
    assert cur.fetchone() == (2026,)


def test_xmlelement(conn):
    """XMLELEMENT makes an XMLTYPE, named as written when quoted."""
    cur = conn.cursor()
    cur.execute("""select XMLElement("IntCol", 5) as x, xmlelement(plain, 'a<b') from dual""")
    assert cur.description[0][:2] == ("X", oracledb.DB_TYPE_XMLTYPE)
    assert cur.fetchone() == ("<IntCol>5</IntCol>", "<PLAIN>a&lt;b</PLAIN>")


def test_xmltype_elements_of_collections(conn):
    """TABLE OF XMLTYPE and VARRAY OF XMLTYPE: documents and a NULL element
    stored through constructors, read as rows of TABLE() and as DbObjects,
    written back whole and through PL/SQL, multi-byte text unchanged."""
    cur = conn.cursor()
    for sql in ["create type jx_list as table of xmltype",
                "create type jx_row as varray(3) of sys.xmltype",
                "create table jx_bags (id number, l jx_list, r jx_row)"]:
        cur.execute(sql)
    big, small = document(70003), "<s>é€😀</s>"
    cur.setinputsizes(big=oracledb.DB_TYPE_CLOB)
    cur.execute("insert into jx_bags values (1, jx_list(xmltype(:big), null, xmltype(:small)), "
                "jx_row(null, xmltype(:small)))", big=big, small=small)

    def texts(id_, column):
        cur.execute(f"select x.column_value.getclobval() from jx_bags b, table(b.{column}) x where b.id = :1", [id_])
        return [None if v is None else v.read() for (v,) in cur.fetchall()]

    assert texts(1, "l") == [big, None, small]
    assert texts(1, "r") == [None, small]
    cur.execute("select l, r from jx_bags where id = 1")
    l, r = cur.fetchone()
    assert (l.type.name, r.type.name) == ("JX_LIST", "JX_ROW")
    assert [v is None for v in l.aslist()] == [False, True, False]
    assert [v is None for v in r.aslist()] == [True, False]
    # whole collections written back, and changed in PL/SQL
    cur.execute("insert into jx_bags select 2, l, r from jx_bags where id = 1")
    assert texts(2, "l") == [big, None, small] and texts(2, "r") == [None, small]
    count = cur.var(int)
    cur.execute("declare v jx_list; begin select l into v from jx_bags where id = 2; v(2) := xmltype('<n>ü</n>'); "
                "v.extend; v(4) := null; update jx_bags set l = v where id = 2; :n := v.count; end;", n=count)
    assert count.getvalue() == 4
    assert texts(2, "l") == [big, "<n>ü</n>", small, None]
    # a fourth element of the VARRAY(3) is refused
    with pytest.raises(oracledb.DatabaseError) as e:
        cur.execute("update jx_bags set r = jx_row(null, null, null, null) where id = 1")
    assert e.value.args[0].code == 22909
    conn.rollback()
