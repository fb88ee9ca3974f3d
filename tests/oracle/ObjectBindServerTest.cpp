// Object values bound through the Oracle command against the test server,
// in every mode: objects, collections, REFs, XMLTYPE and ANYDATA bound in
// and read back by our fetch and by python-oracledb thin, bound out and in
// out through PL/SQL blocks, arrays of them in batch execution, and a bind
// that fails leaving nothing behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ObjectServerFixture.h"
#include "ObjectTravel.h"
#include "OraModes.h"
#include "base/CLRClasses.Encoding.h"
#include "base/KwDateUtils.h"
#include "base/KwErrors.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraParamDesc.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueLob.h"
#include "oracle/OraValueTimeStamp.h"
#include "oracle/objects/OraAnyData.h"
#include "oracle/objects/OraCollection.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraRef.h"
#include "oracle/objects/OraXml.h"

namespace kw::test {
namespace {

std::vector<OraMode> BindModes() { return WithUtf16(ObjectModes()); }

// Text past 32 KB and 64 KB, not all ASCII.
std::string LongText(size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += "\xC3\xA9t\xC3\xA9 " + std::to_string(s.size()) + ";";
  return s;
}
std::u16string Wide(const std::string& s) { return Encoding::UTF8()->GetWideString(TBytes(s.begin(), s.end())); }
// Characters from..from+count-1 (1-based) of UTF-8 text, as SUBSTR gives them.
std::string Chars(const std::string& s, size_t from, size_t count) {
  const std::u16string w = Wide(s).substr(from - 1, count);
  const TBytes b = Encoding::UTF8()->GetBytes(w);
  return std::string(b.begin(), b.end());
}
std::string Document(size_t bytes) {
  std::string body = "<d>";
  while (body.size() + 4 < bytes) body += "x";
  return body + "</d>";
}
std::string WideDocument(size_t atLeast) {
  std::string body = "<d>";
  while (body.size() + 4 < atLeast) body += "\xC3\xA9\xE2\x82\xAC";
  return body + "</d>";
}

class OraObjectBindTest : public OraObjectServerTest {
 protected:
  OraObjectBindTest() { autoCommit_ = true; }
  static void SetUpTestSuite() {
    MakeSchema([](TOCIConnection& c) {
      DropAll(c, {"DROP TABLE BN_T", "DROP TABLE BN_PEOPLE", "DROP TYPE BN_ALL FORCE", "DROP TYPE BN_INNER FORCE",
                  "DROP TYPE BN_DOC FORCE", "DROP TYPE BN_NUMS FORCE", "DROP TYPE BN_ITEMS FORCE",
                  "DROP TYPE BN_PERSON FORCE", "DROP TABLE BN_BADS", "DROP TYPE BN_BAD FORCE"});
      RunAll(c, {"CREATE TYPE BN_INNER AS OBJECT (CODE VARCHAR2(10), QTY NUMBER(5))",
                 "CREATE TYPE BN_ALL AS OBJECT (V VARCHAR2(20), N NUMBER(9,2), D DATE, TS TIMESTAMP, "
                 "IDS INTERVAL DAY TO SECOND, SUB BN_INNER)",
                 "CREATE TYPE BN_DOC AS OBJECT (ID NUMBER(5), BODY CLOB)",
                 "CREATE TYPE BN_BAD AS OBJECT (BODY CLOB, CODE VARCHAR2(3))",
                 "CREATE TABLE BN_BADS (B BN_BAD)",
                 "CREATE TYPE BN_NUMS AS VARRAY(5) OF NUMBER",
                 "CREATE TYPE BN_ITEMS AS TABLE OF BN_INNER",
                 "CREATE TYPE BN_PERSON AS OBJECT (NAME VARCHAR2(10), AGE NUMBER(3))",
                 "CREATE TABLE BN_PEOPLE OF BN_PERSON",
                 "INSERT INTO BN_PEOPLE VALUES (BN_PERSON('ann', 30))",
                 "INSERT INTO BN_PEOPLE VALUES (BN_PERSON('bob', 40))",
                 "CREATE TABLE BN_T (ID NUMBER, A BN_ALL, DOC BN_DOC, NUMS BN_NUMS, ITEMS BN_ITEMS, X XMLTYPE, "
                 "AD SYS.ANYDATA, WHO REF BN_PERSON)",
                 "COMMIT"});
    });
  }
  // A row id of its own per mode (the modes share the table).
  int RowId(int n) const {
    const auto modes = BindModes();
    for (size_t i = 0; i < modes.size(); ++i)
      if (modes[i].Name == GetParam().Name) return int(i + 1) * 1000 + n;
    return n;
  }
  TOraType* Type(const std::string& name) { return TOraType::Create(Svc(), name); }

  // A command over the connection with the text; its parameters parsed.
  std::unique_ptr<TOCICommand> Command(const std::string& sql) {
    auto c = std::make_unique<TOCICommand>();
    c->SetConnection(&connection_);
    c->SetSQL(sql);
    return c;
  }
  static TOraParamDesc* Param(TOCICommand& c, const char* name) {
    return static_cast<TOraParamDesc*>(c.Params.ParamByName(name));
  }
  static void SetObjectParam(TOraParamDesc* p, TDataTypeCode type, TParamDirection d, TSharedObject* value) {
    p->SetDataType(type);
    p->SetParamType(d);
    p->SetObject(value);
  }
  // The value of a SQL expression over the table (its one row) as text,
  // read through our command ("<null>" for NULL).
  std::string Scalar(const std::string& expression, const std::string& from) {
    auto c = Command("BEGIN SELECT " + expression + " INTO :R FROM " + from + "; END;");
    TOraParamDesc* r = Param(*c, "R");
    r->SetDataType(dtAnsiString);
    r->SetParamType(pdOutput);
    r->SetSize(4000);
    c->Execute();
    return r->GetNull() ? std::string("<null>") : VarToStr(r->GetValue());
  }
  // What python-oracledb thin reads for the query: each row's columns
  // joined by '|', rows by new lines; empty when the peer is missing.
  std::string Peer(const std::string& sql) {
    const std::string script =
        "import sys\n"
        "try:\n import oracledb\nexcept ImportError:\n print('<no peer>'); sys.exit(0)\n"
        "c = oracledb.connect(user='scott', password='tiger', dsn=sys.argv[1])\n"
        "for r in c.cursor().execute(sys.argv[2]):\n"
        " print('|'.join('<null>' if v is None else (v.read() if hasattr(v, 'read') else str(v)) for v in r))\n";
    const std::string command = "python3 -c \"$KW_PEER_SCRIPT\" '" + server_->Address() + "' \"$KW_PEER_SQL\" 2>&1";
    setenv("KW_PEER_SCRIPT", script.c_str(), 1);
    setenv("KW_PEER_SQL", sql.c_str(), 1);
    std::string out;
    if (FILE* f = popen(command.c_str(), "r")) {
      char buffer[65536];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
      pclose(f);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  TOraObject* NewAll(bool allNull = false) {
    Held<TOraType> type(Type("BN_ALL"));
    auto* o = new TOraObject(type.p);
    o->AllocObject();
    if (allNull) {
      o->SetIsNull(false);
      return o;
    }
    o->SetAttrAsString("V", "h\xC3\xA9llo");
    o->SetAttrAsFloat("N", 1234567.89);
    o->SetAttrAsDateTime("D", EncodeDate(2021, 3, 4) + EncodeTime(5, 6, 7, 0));
    o->GetAttrAsTimeStamp("TS")->SetAsDateTime(EncodeDate(2022, 1, 2) + EncodeTime(3, 4, 5, 123));
    o->GetAttrAsInterval("IDS")->SetDaySecond(2, 3, 4, 5, 500000000);
    o->SetAttrAsString("SUB.CODE", "in");
    o->SetAttrAsInteger("SUB.QTY", 7);
    return o;
  }
  TOraObject* NewDoc(const std::string& body) {
    Held<TOraType> type(Type("BN_DOC"));
    auto* o = new TOraObject(type.p);
    o->AllocObject();
    o->SetAttrAsInteger("ID", 1);
    o->GetAttrAsLob("BODY")->SetAsString(body);
    return o;
  }
  TOraArray* NewNums(const std::vector<std::optional<double>>& values) {
    Held<TOraType> type(Type("BN_NUMS"));
    auto* a = new TOraArray(type.p);
    a->AllocObject();
    a->SetIsNull(false);
    for (const auto& v : values) {
      const int32_t i = a->AppendItem();
      if (v) a->SetItemAsFloat(i, *v);
    }
    return a;
  }
  TOraArray* NewItems() {
    Held<TOraType> type(Type("BN_ITEMS"));
    auto* a = new TOraNestTable(type.p);
    a->AllocObject();
    a->SetIsNull(false);
    for (int k = 0; k < 3; ++k) {
      const int32_t i = a->AppendItem();
      TOraObject* item = a->GetItemAsObject(i);
      item->SetAttrAsString("CODE", "c" + std::to_string(k));
      item->SetAttrAsInteger("QTY", k * 10);
    }
    return a;
  }
  TOraRef* FetchRef(const std::string& name) {
    Held<TOraType> type(Type("BN_PERSON"));
    auto* ref = new TOraRef(type.p);
    ref->SetSvcCtx(Svc());
    auto c = Command("BEGIN SELECT REF(p) INTO :R FROM BN_PEOPLE p WHERE p.NAME = '" + name + "'; END;");
    SetObjectParam(Param(*c, "R"), dtReference, pdOutput, ref);
    c->Execute();
    return ref;
  }
  TOraXML* NewXml(const std::string& text) {
    auto* x = new TOraXML(Svc());
    x->SetAsString(text);
    return x;
  }
};

// Each case binds one value into its column of BN_T, then reads it back
// with the same SQL through our fetch and the peer.
struct InCase {
  const char* Name;
  const char* Column;
  TDataTypeCode Type;
  std::function<TSharedObject*()> Make;
  std::string Read;  // SQL over BN_T aliased t, its value as text
  std::string Expected;
};

TEST_P(OraObjectBindTest, ValuesBoundInReadBackUnchanged) {
  const std::string longBody = LongText(40000);
  const std::string doc4001 = Document(4001);
  const std::string docWide = WideDocument(70000);
  const std::vector<InCase> cases = {
      {"object", "A", dtObject, [&] { return NewAll(); },
       "t.A.V || '|' || TO_CHAR(t.A.N) || '|' || TO_CHAR(t.A.D, 'YYYY-MM-DD HH24:MI:SS') || '|' || TO_CHAR(t.A.TS, 'YYYY-MM-DD HH24:MI:SS.FF6') || '|' || "
       "TO_CHAR(t.A.IDS) || '|' || t.A.SUB.CODE || "
       "'|' || TO_CHAR(t.A.SUB.QTY)",
       "h\xC3\xA9llo|1234567.89|2021-03-04 05:06:07|2022-01-02 03:04:05.123000|P2DT3H4M5.5S|in|7"},
      {"atomically NULL object", "A", dtObject,
       [&] {
         TOraObject* o = NewAll();
         o->SetIsNull(true);
         return o;
       },
       "CASE WHEN t.A IS NULL THEN 'atomic' ELSE 'object' END", "atomic"},
      {"object of NULL attributes", "A", dtObject, [&] { return NewAll(true); },
       "CASE WHEN t.A IS NULL THEN 'atomic' WHEN t.A.V IS NULL AND t.A.N IS NULL AND t.A.SUB IS NULL "
       "THEN 'attributes' ELSE 'values' END",
       "attributes"},
      {"CLOB attribute past 32 KB", "DOC", dtObject, [&] { return NewDoc(longBody); },
       "TO_CHAR(DBMS_LOB.GETLENGTH(t.DOC.BODY)) || '|' || DBMS_LOB.SUBSTR(t.DOC.BODY, 20, 33000)",
       std::to_string(Wide(longBody).size()) + "|" + Chars(longBody, 33000, 20)},
      {"VARRAY with a NULL", "NUMS", dtArray, [&] { return NewNums({1, std::nullopt, 3.5}); },
       "(SELECT LISTAGG(NVL(TO_CHAR(COLUMN_VALUE), 'n'), ',') FROM TABLE(t.NUMS))", "1,n,3.5"},
      {"full VARRAY", "NUMS", dtArray, [&] { return NewNums({1, 2, 3, 4, 5}); },
       "(SELECT LISTAGG(TO_CHAR(COLUMN_VALUE), ',') FROM TABLE(t.NUMS))", "1,2,3,4,5"},
      {"nested table of objects", "ITEMS", dtTable, [&] { return NewItems(); },
       "(SELECT LISTAGG(CODE || '=' || QTY, ',') FROM TABLE(t.ITEMS))", "c0=0,c1=10,c2=20"},
      {"REF", "WHO", dtReference, [&] { return FetchRef("bob"); },
       "(SELECT p.NAME FROM BN_PEOPLE p WHERE REF(p) = t.WHO)", "bob"},
      {"XMLTYPE of 4,001 bytes", "X", dtXML, [&] { return NewXml(doc4001); },
       "TO_CHAR(LENGTH(t.X.GETCLOBVAL()))", "4001"},
      {"XMLTYPE past 64 KB, not ASCII", "X", dtXML, [&] { return NewXml(docWide); },
       "TO_CHAR(LENGTH(t.X.GETCLOBVAL())) || '|' || SUBSTR(t.X.GETCLOBVAL(), 1, 6)",
       std::to_string(Wide(docWide).size()) + "|" + Chars(docWide, 1, 6)},
      {"XMLTYPE NULL", "X", dtXML, [&] { return NewXml(""); },
       "CASE WHEN t.X IS NULL THEN 'null' ELSE 'value' END", "null"},
      {"NULL REF", "WHO", dtReference,
       [&] {
         Held<TOraType> type(Type("BN_PERSON"));
         auto* none = new TOraRef(type.p);
         none->SetSvcCtx(Svc());
         return none;
       },
       "CASE WHEN t.WHO IS NULL THEN 'null' ELSE 'value' END", "null"},
      {"ANYDATA NULL", "AD", dtOraAnyDataObj,
       [&] {
         auto* a = new TOraAnyData(Svc());
         a->AllocObject();
         return a;
       },
       "CASE WHEN t.AD IS NULL THEN 'null' ELSE 'value' END", "null"},
      {"ANYDATA number", "AD", dtOraAnyDataObj,
       [&] {
         auto* a = new TOraAnyData(Svc());
         a->AllocObject();
         a->SetAsFloat(-2.25);
         return a;
       },
       "TO_CHAR(SYS.ANYDATA.ACCESSNUMBER(t.AD))", "-2.25"},
      {"ANYDATA text", "AD", dtOraAnyDataObj,
       [&] {
         auto* a = new TOraAnyData(Svc());
         a->AllocObject();
         a->SetAsString("t\xC3\xA9xt");
         return a;
       },
       "SYS.ANYDATA.ACCESSVARCHAR2(t.AD)", "t\xC3\xA9xt"},
      {"ANYDATA object", "AD", dtOraAnyDataObj,
       [&] {
         auto* a = new TOraAnyData(Svc());
         a->AllocObject();
         Held<TOraType> type(Type("BN_PERSON"));
         Held<TOraObject> p(new TOraObject(type.p));
         p->AllocObject();
         p->SetAttrAsString("NAME", "cy");
         p->SetAttrAsInteger("AGE", 9);
         a->SetAsObject(p.p);
         return a;
       },
       "SYS.ANYDATA.GETTYPENAME(t.AD)", "SCOTT.BN_PERSON"},
  };
  std::string ids, readAll, expectAll;
  for (size_t k = 0; k < cases.size(); ++k) {
    const InCase& c = cases[k];
    SCOPED_TRACE(c.Name);
    const int id = RowId(int(k));
    Run("DELETE FROM BN_T WHERE ID = " + std::to_string(id));
    {
      auto cmd = Command(std::string("INSERT INTO BN_T (ID, ") + c.Column + ") VALUES (:ID, :V)");
      Param(*cmd, "ID")->SetValue(Variant(id));
      TSharedObject* value = nullptr;
      ASSERT_EQ(ErrorText([&] { value = c.Make(); }), "<no error>");
      SetObjectParam(Param(*cmd, "V"), c.Type, pdInput, value);
      value->Release();
      ASSERT_NO_THROW(cmd->Execute()) << ErrorText([&] { cmd->Execute(); });
      EXPECT_EQ(cmd->RowsProcessed, 1u);
    }
    const std::string from = "BN_T t WHERE ID = " + std::to_string(id);
    EXPECT_EQ(ErrorText([&] { EXPECT_EQ(Scalar(c.Read, from), c.Expected); }), "<no error>");
    const std::string read = "SELECT " + c.Read + " FROM " + from;
    readAll += (readAll.empty() ? "" : " UNION ALL ") + read;
    expectAll += (expectAll.empty() ? "" : "\n") + c.Expected;
  }
  const std::string peer = Peer(readAll);
  if (peer != "<no peer>") EXPECT_EQ(peer, expectAll);
  // The first row's object fetched whole into a value of the model.
  Held<TOraType> type(Type("BN_ALL"));
  Held<TOraObject> back(new TOraObject(type.p));
  back->AllocObject();
  void* instance = back->GetInstance();
  void* indicator = back->GetIndicator();
  ASSERT_EQ(TravelObject(connection_, "SELECT A FROM BN_T WHERE ID = " + std::to_string(RowId(0)),
                         type->TDO, &instance, &indicator, false),
            "");
  back->ReplaceInstance(instance, indicator);
  EXPECT_EQ(back->GetAttrAsString("V"), "h\xC3\xA9llo");
  EXPECT_DOUBLE_EQ(back->GetAttrAsFloat("N"), 1234567.89);
  EXPECT_EQ(back->GetAttrAsDateTime("D"), EncodeDate(2021, 3, 4) + EncodeTime(5, 6, 7, 0));
  EXPECT_EQ(back->GetAttrAsString("SUB.CODE"), "in");
  EXPECT_EQ(back->GetAttrAsInteger("SUB.QTY"), 7);
}

// Each case binds a value into a PL/SQL block as an output or an input
// output and reads what the block left in it.
struct OutCase {
  const char* Name;
  TDataTypeCode Type;
  TParamDirection Direction;
  std::function<TSharedObject*()> Make;
  std::string Block;
  std::function<std::string(TSharedObject*)> Read;
  std::string Expected;
};

TEST_P(OraObjectBindTest, ValuesBoundOutAndInOut) {
  const std::string longBody = LongText(40000);
  auto all = [](TSharedObject* v) {
    auto* o = static_cast<TOraObject*>(v);
    if (o->GetIsNull()) return std::string("<null>");
    return o->GetAttrAsString("V") + "|" + std::to_string(o->GetAttrAsFloat("N")) + "|" +
           (o->GetAttrIsNull("D") ? std::string("-") : std::to_string(o->GetAttrAsDateTime("D"))) + "|" +
           (o->GetAttrIsNull("SUB") ? std::string("-") : o->GetAttrAsString("SUB.CODE"));
  };
  auto anyData = [](TSharedObject* v) {
    auto* a = static_cast<TOraAnyData*>(v);
    return a->GetIsNull() ? std::string("<null>") : VarToStr(a->GetAsVariant());
  };
  const bool readsXml = GetParam().Direct || GetParam().Utf16;
  const std::vector<OutCase> cases = {
      {"object out", dtObject, pdOutput, [&] { return NewAll(); },
       "BEGIN :V := BN_ALL('out', 12.5, DATE '2020-01-02', NULL, NULL, BN_INNER('s', 2)); END;", all,
       "out|12.500000|" + std::to_string(EncodeDate(2020, 1, 2)) + "|s"},
      {"object in out", dtObject, pdInputOutput, [&] { return NewAll(); },
       "DECLARE x BN_ALL := :V; BEGIN x.V := x.V || '!'; x.N := x.N + 1; x.SUB := NULL; :V := x; END;", all,
       "h\xC3\xA9llo!|1234568.890000|" + std::to_string(EncodeDate(2021, 3, 4) + EncodeTime(5, 6, 7, 0)) + "|-"},
      {"object out NULL", dtObject, pdOutput, [&] { return NewAll(); }, "BEGIN :V := NULL; END;", all, "<null>"},
      {"CLOB attribute past 32 KB in out", dtObject, pdInputOutput, [&] { return NewDoc(longBody); },
       "DECLARE d BN_DOC := :V; BEGIN d.ID := d.ID + 1; d.BODY := d.BODY || TO_CLOB('!'); :V := d; END;",
       [](TSharedObject* v) {
         auto* o = static_cast<TOraObject*>(v);
         return std::to_string(o->GetAttrAsInteger("ID")) + "|" + o->GetAttrAsLob("BODY")->GetAsString();
       },
       "2|" + longBody + "!"},
      {"VARRAY out", dtArray, pdOutput, [&] { return NewNums({}); }, "BEGIN :V := BN_NUMS(4, NULL, 6); END;",
       [](TSharedObject* v) {
         auto* a = static_cast<TOraArray*>(v);
         std::string s;
         for (int32_t i = 0; i < a->GetSize(); ++i)
           s += (i ? "," : "") + (a->GetItemIsNull(i) ? std::string("n") : std::to_string(a->GetItemAsInteger(i)));
         return s;
       },
       "4,n,6"},
      {"nested table in out", dtTable, pdInputOutput, [&] { return NewItems(); },
       "DECLARE t BN_ITEMS := :V; BEGIN t.EXTEND; t(t.LAST) := BN_INNER('new', 99); :V := t; END;",
       [](TSharedObject* v) {
         auto* a = static_cast<TOraArray*>(v);
         std::string s;
         for (int32_t i = 0; i < a->GetSize(); ++i)
           s += (i ? "," : "") + a->GetItemAsObject(i)->GetAttrAsString("CODE");
         return s;
       },
       "c0,c1,c2,new"},
      {"REF out", dtReference, pdOutput, [&] { return FetchRef("bob"); },
       "BEGIN SELECT REF(p) INTO :V FROM BN_PEOPLE p WHERE p.NAME = 'ann'; END;",
       [](TSharedObject* v) { return static_cast<TOraRef*>(v)->GetAttrAsString("NAME"); }, "ann"},
      {"XMLTYPE out", dtXML, pdOutput, [&] { return NewXml("<old/>"); },
       "BEGIN :V := XMLTYPE('<a>\xC3\xA9</a>'); END;",
       [](TSharedObject* v) { return static_cast<TOraXML*>(v)->GetAsString(); }, "<a>\xC3\xA9</a>"},
      {"ANYDATA out into a value without one", dtOraAnyDataObj, pdOutput,
       [&] {
         auto* a = new TOraAnyData(Svc());
         a->AllocObject();
         return a;
       },
       "BEGIN :V := SYS.ANYDATA.CONVERTNUMBER(42); END;", anyData, "42"},
      {"ANYDATA in out", dtOraAnyDataObj, pdInputOutput,
       [&] {
         auto* a = new TOraAnyData(Svc());
         a->AllocObject();
         a->SetAsString("in");
         return a;
       },
       "BEGIN :V := SYS.ANYDATA.CONVERTVARCHAR2(SYS.ANYDATA.ACCESSVARCHAR2(:V) || 'out'); END;", anyData,
       "inout"},
  };
  for (const OutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto cmd = Command(c.Block);
    TSharedObject* value = nullptr;
    ASSERT_EQ(ErrorText([&] { value = c.Make(); }), "<no error>");
    Held<TSharedObject> held(value);
    SetObjectParam(Param(*cmd, "V"), c.Type, c.Direction, value);
    const std::string error = ErrorText([&] { cmd->Execute(); });
    if (c.Type == dtXML && !readsXml) {
      // The text of an instance cannot be read here: the error says so,
      // never an empty or old document.
      EXPECT_NE(error, "<no error>");
      continue;
    }
    ASSERT_EQ(error, "<no error>");
    EXPECT_EQ(ErrorText([&] { EXPECT_EQ(c.Read(value), c.Expected); }), "<no error>");
  }
}

// Arrays of object values in one batch execution, a NULL among them (the
// first value has no object at all, another is set NULL), each row read
// back by our fetch and the peer.
struct ArrayCase {
  const char* Name;
  const char* Column;
  TDataTypeCode Type;
  std::function<TSharedObject*(int row)> Make;  // rows 1..3; nullptr: no object
  std::string Read;
  std::vector<std::string> Expected;  // rows 0..3
};

TEST_P(OraObjectBindTest, ArraysOfValuesInABatch) {
  const std::vector<ArrayCase> cases = {
      {"objects", "A", dtObject,
       [&](int row) -> TSharedObject* {
         if (row == 2) {
           TOraObject* o = NewAll();
           o->SetIsNull(true);
           return o;
         }
         TOraObject* o = NewAll();
         o->SetAttrAsInteger("SUB.QTY", row);
         return o;
       },
       "NVL(TO_CHAR(t.A.SUB.QTY), 'null')", {"null", "1", "null", "3"}},
      {"VARRAYs", "NUMS", dtArray,
       [&](int row) -> TSharedObject* {
         if (row == 2) return NewNums({});
         return NewNums({double(row), double(row * 10)});
       },
       "(SELECT NVL(LISTAGG(TO_CHAR(COLUMN_VALUE), ','), 'empty') FROM TABLE(t.NUMS))",
       {"empty", "1,10", "empty", "3,30"}},
      {"nested tables", "ITEMS", dtTable,
       [&](int row) -> TSharedObject* {
         TOraArray* a = NewItems();
         if (row == 2) a->SetIsNull(true);
         return a;
       },
       "CASE WHEN t.ITEMS IS NULL THEN 'null' ELSE (SELECT LISTAGG(CODE, ',') FROM TABLE(t.ITEMS)) END",
       {"null", "c0,c1,c2", "null", "c0,c1,c2"}},
      {"REFs", "WHO", dtReference,
       [&](int row) -> TSharedObject* {
         if (row == 2) {
           Held<TOraType> type(Type("BN_PERSON"));
           auto* none = new TOraRef(type.p);
           none->SetSvcCtx(Svc());
           return none;
         }
         return FetchRef(row == 1 ? "ann" : "bob");
       },
       "NVL((SELECT p.NAME FROM BN_PEOPLE p WHERE REF(p) = t.WHO), 'none')", {"none", "ann", "none", "bob"}},
      {"XMLTYPE", "X", dtXML,
       [&](int row) -> TSharedObject* { return NewXml(row == 2 ? "" : "<r>" + std::to_string(row) + "</r>"); },
       "NVL(t.X.GETSTRINGVAL(), 'null')", {"null", "<r>1</r>", "null", "<r>3</r>"}},
      {"ANYDATA", "AD", dtOraAnyDataObj,
       [&](int row) -> TSharedObject* {
         auto* a = new TOraAnyData(Svc());
         a->AllocObject();
         if (row != 2) a->SetAsFloat(row + 0.5);
         return a;
       },
       "NVL(TO_CHAR(SYS.ANYDATA.ACCESSNUMBER(t.AD)), 'null')", {"null", "1.5", "null", "3.5"}},
  };
  std::string readAll, expectAll;
  for (size_t k = 0; k < cases.size(); ++k) {
    const ArrayCase& c = cases[k];
    SCOPED_TRACE(c.Name);
    const int first = RowId(100 + int(k) * 10);
    Run("DELETE FROM BN_T WHERE ID BETWEEN " + std::to_string(first) + " AND " + std::to_string(first + 3));
    {
      auto cmd = Command(std::string("INSERT INTO BN_T (ID, ") + c.Column + ") VALUES (:ID, :V)");
      TOraParamDesc* id = Param(*cmd, "ID");
      TOraParamDesc* v = Param(*cmd, "V");
      id->SetValueCount(4);
      v->SetDataType(c.Type);
      v->SetParamType(pdInput);
      v->SetValueCount(4);
      for (int row = 0; row < 4; ++row) {
        id->SetItemValue(row, Variant(first + row));
        if (row == 0) continue;
        TSharedObject* value = nullptr;
        ASSERT_EQ(ErrorText([&] { value = c.Make(row); }), "<no error>");
        v->SetItemObject(row, value);
        value->Release();
      }
      ASSERT_EQ(ErrorText([&] { cmd->ExecuteBatch(4, 0); }), "<no error>");
      EXPECT_EQ(cmd->RowsProcessed, 4u);
    }
    for (int row = 0; row < 4; ++row) {
      const std::string from = "BN_T t WHERE ID = " + std::to_string(first + row);
      EXPECT_EQ(ErrorText([&] { EXPECT_EQ(Scalar(c.Read, from), c.Expected[size_t(row)]) << row; }), "<no error>");
      readAll += (readAll.empty() ? "" : " UNION ALL ") + ("SELECT " + c.Read + " FROM " + from);
      expectAll += (expectAll.empty() ? "" : "\n") + c.Expected[size_t(row)];
    }
  }
  const std::string peer = Peer(readAll);
  if (peer != "<no peer>") EXPECT_EQ(peer, expectAll);
}

// An array whose values are of two object types is refused before it is
// sent, as is an array without any value to take the type from.
TEST_P(OraObjectBindTest, AnArrayOfMixedTypesIsRefused) {
  auto cmd = Command("INSERT INTO BN_T (ID, A) VALUES (:ID, :V)");
  Param(*cmd, "ID")->SetValueCount(2);
  Param(*cmd, "ID")->SetItemValue(0, Variant(RowId(900)));
  Param(*cmd, "ID")->SetItemValue(1, Variant(RowId(901)));
  TOraParamDesc* v = Param(*cmd, "V");
  v->SetDataType(dtObject);
  v->SetParamType(pdInput);
  v->SetValueCount(2);
  EXPECT_EQ(ErrorText([&] { cmd->ExecuteBatch(2, 0); }),
            "Parameter V: the value is not an object of the parameter's type");
  Held<TOraObject> all(NewAll());
  Held<TOraObject> doc(NewDoc("x"));
  v->SetItemObject(0, all.p);
  v->SetItemObject(1, doc.p);
  EXPECT_EQ(ErrorText([&] { cmd->ExecuteBatch(2, 0); }),
            "Parameter V: the value is not an object of the parameter's type");
  // A value of another kind than the parameter's is refused the same way.
  Held<TOraXML> xml(NewXml("<a/>"));
  v->SetItemObject(1, xml.p);
  EXPECT_EQ(ErrorText([&] { cmd->ExecuteBatch(2, 0); }),
            "Parameter V: the value is not an object of the parameter's type");
  EXPECT_EQ(Scalar("TO_CHAR(COUNT(*))", "BN_T WHERE ID IN (" + std::to_string(RowId(900)) + ", " +
                                            std::to_string(RowId(901)) + ")"),
            "0");
}

// A bind that fails on an attribute after a CLOB attribute was written
// leaves no temporary LOB and no instance behind; the command binds again
// once the value is mended.
TEST_P(OraObjectBindTest, AFailedBindLeavesNothingBehind) {
  auto temporaryLobs = [&] {
    return Scalar("TO_CHAR(CACHE_LOBS)", "V$TEMPORARY_LOBS WHERE SID = SYS_CONTEXT('USERENV', 'SID')");
  };
  const std::string lobsBefore = temporaryLobs();
  const OraHandleReport before = LeftOverHandles(GetParam());
  {
    Held<TOraType> type(Type("BN_BAD"));
    Held<TOraObject> bad(new TOraObject(type.p));
    bad->AllocObject();
    bad->GetAttrAsLob("BODY")->SetAsString(LongText(40000));
    bad->SetAttrAsString("CODE", "too long");
    auto cmd = Command("INSERT INTO BN_BADS (B) VALUES (:V)");
    SetObjectParam(Param(*cmd, "V"), dtObject, pdInput, bad.p);
    const std::string error = ErrorText([&] { cmd->Execute(); });
    EXPECT_NE(error.find("ORA-12899"), std::string::npos) << error;
    EXPECT_EQ(temporaryLobs(), lobsBefore) << error;
    // Mended, the same value binds again with its whole text.
    bad->SetAttrAsString("CODE", "ok");
    ASSERT_EQ(ErrorText([&] { cmd->Execute(); }), "<no error>");
    EXPECT_EQ(Scalar("TO_CHAR(DBMS_LOB.GETLENGTH(t.B.BODY)) || t.B.CODE", "BN_BADS t WHERE ROWNUM = 1"),
              std::to_string(Wide(LongText(40000)).size()) + "ok");
    Run("DELETE FROM BN_BADS");
  }
  const OraHandleReport after = LeftOverHandles(GetParam());
  EXPECT_EQ(after.Handles, before.Handles) << after.Text();
  EXPECT_EQ(after.Descriptors, before.Descriptors) << after.Text();
  EXPECT_EQ(temporaryLobs(), lobsBefore);
}

// A parameter's NULL state is its value's: asked of the object, and set
// on it for every object kind.
TEST_P(OraObjectBindTest, TheParameterNullStateIsTheValues) {
  TOraParamDesc p;
  auto check = [&](TDataTypeCode type, TSharedObject* value, const std::function<bool()>& valueNull) {
    p.SetDataType(type);
    EXPECT_TRUE(p.GetNull()) << "no value";
    p.SetObject(value);
    EXPECT_FALSE(p.GetNull());
    p.SetNull(true);
    EXPECT_TRUE(valueNull());
    EXPECT_TRUE(p.GetNull());
    p.SetObject(nullptr);
  };
  Held<TOraObject> all(NewAll());
  check(dtObject, all.p, [&] { return all->GetIsNull(); });
  Held<TOraArray> nums(NewNums({1}));
  check(dtArray, nums.p, [&] { return nums->GetIsNull(); });
  Held<TOraArray> items(NewItems());
  check(dtTable, items.p, [&] { return items->GetIsNull(); });
  Held<TOraRef> ref(FetchRef("ann"));
  check(dtReference, ref.p, [&] { return ref->GetIsNull(); });
  Held<TOraXML> xml(NewXml("<a/>"));
  check(dtXML, xml.p, [&] { return xml->GetIsNull(); });
  Held<TOraAnyData> any(new TOraAnyData(Svc()));
  any->AllocObject();
  any->SetAsFloat(1);
  check(dtOraAnyDataObj, any.p, [&] { return any->GetIsNull(); });
  // The parameter lets go of its values before the connection closes.
}

INSTANTIATE_TEST_SUITE_P(Modes, OraObjectBindTest, ::testing::ValuesIn(BindModes()), ModeName);

}  // namespace
}  // namespace kw::test
