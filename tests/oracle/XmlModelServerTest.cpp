// XMLTYPE values of the object model against the test server, in 8-bit and
// UTF-16 environments: documents on both sides of the 4,000-byte limit and
// past 64 KB with non-ASCII text travel both ways unchanged; null states;
// streams; CLOB sources; the XML operations' refusals; and an object with
// an XMLTYPE attribute read, written and copied.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "ObjectTravel.h"
#include "OraModes.h"
#include "ObjectServerFixture.h"
#include "OraServerFixture.h"
#include "base/CLRClasses.Encoding.h"
#include "base/KwErrors.h"
#include "base/KwStream.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraValueLob.h"
#include "oracle/objects/OraCollection.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraObjectTypes.h"
#include "oracle/objects/OraXml.h"

namespace kw::test {
namespace {

// A document of exactly the given UTF-8 bytes, with two- and three-byte
// characters among plain ones.
std::string Document(size_t bytes) {
  std::string doc = "<doc>";
  const size_t end = bytes - 6;
  for (size_t i = 0; doc.size() < end; ++i) {
    const char* c = i % 5 == 0 ? "\xC3\xA9" : i % 7 == 0 ? "\xE2\x82\xAC" : "x";
    if (doc.size() + std::strlen(c) > end) c = "x";
    doc += c;
  }
  return doc + "</doc>";
}

// A document of the given number of UTF-16 code units (all two-byte UTF-8
// characters but the tags).
std::string WideDocument(size_t units) {
  std::string doc = "<w>";
  for (size_t i = 7; i < units; ++i) doc += "\xC3\xA9";
  return doc + "</w>";
}

// XMLTYPE needs a client of 9.0 or later.
std::vector<OraMode> XmlModes() {
  std::vector<OraMode> modes;
  for (const OraMode& m : WithUtf16(AllModes()))
    if (m.Direct || m.ClientVersion >= 9000) modes.push_back(m);
  return modes;
}

class OraXmlModelTest : public OraObjectServerTest {
 protected:
  static void SetUpTestSuite() {
    MakeSchema([](TOCIConnection& c) {
      DropAll(c, {"DROP TABLE XM_DOCS", "DROP TABLE XM_HOLDERS", "DROP TABLE XM_BAGS", "DROP TYPE XM_HOLDER FORCE",
                  "DROP TYPE XM_BAG FORCE", "DROP TYPE XM_LIST FORCE", "DROP TYPE XM_ROW FORCE"});
      RunAll(c, {"CREATE TABLE XM_DOCS (ID NUMBER, DOC XMLTYPE)",
                 "CREATE TYPE XM_HOLDER AS OBJECT (DOC XMLTYPE, NOTE VARCHAR2(10), ID NUMBER(5))",
                 "CREATE TABLE XM_HOLDERS (ID NUMBER, H XM_HOLDER)",
                 "CREATE TYPE XM_LIST AS TABLE OF XMLTYPE",
                 "CREATE TYPE XM_ROW AS VARRAY(3) OF SYS.XMLTYPE",
                 "CREATE TYPE XM_BAG AS OBJECT (ID NUMBER(5), LIST XM_LIST, ROW_ XM_ROW)",
                 "CREATE TABLE XM_BAGS (ID NUMBER, B XM_BAG)"});
    });
  }
  // A row id of its own per mode (the modes share the tables).
  int RowId(int n) const {
    const auto modes = XmlModes();
    for (size_t i = 0; i < modes.size(); ++i)
      if (modes[i].Name == GetParam().Name) return int(i) * 1000 + n;
    return n;
  }
  // Reading a value's text needs the XML stream (Direct mode) or a
  // UTF-16 environment (the PL/SQL block); a client library offers no
  // stream to this module.
  bool CanRead() const { return GetParam().Direct || GetParam().Utf16; }

  // Stores the value as row id of XM_DOCS.
  std::string Insert(int id, TOraXML* value) {
    value->AllocObject();
    void* instance = value->GetInstance();
    void** indicator = value->GetIndicatorPtr();
    return TravelObject(connection_, "INSERT INTO XM_DOCS (ID, DOC) VALUES (" + std::to_string(id) + ", :1)",
                        value->GetOraType()->TDO, &instance, indicator, true);
  }
  // Row id of XM_DOCS as a new value, its text read.
  TOraXML* Select(int id, std::string& error) {
    auto* back = new TOraXML(Svc());
    back->CheckType();
    void* instance = nullptr;
    void* indicator = nullptr;
    error = TravelObject(connection_, "SELECT DOC FROM XM_DOCS WHERE ID = " + std::to_string(id),
                         back->GetOraType()->TDO, &instance, &indicator, false);
    if (error.empty()) {
      back->SetInstance(instance);
      // The fetched instance is the value's to free.
      back->ReadXML();
    }
    return back;
  }
};

TEST_P(OraXmlModelTest, DocumentsTravelBothWaysUnchanged) {
  struct Case {
    const char* Name;
    std::string Text;
  };
  const std::vector<Case> cases = {
      {"4,000 bytes", Document(4000)},
      {"4,001 bytes", Document(4001)},
      {"past 64 KB", Document(70001)},
      // A UTF-16 environment counts two bytes a character: 2,000 fit the
      // string constructor, 2,001 take a temporary CLOB.
      {"2,000 UTF-16 units", WideDocument(2000)},
      {"2,001 UTF-16 units", WideDocument(2001)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int id = RowId(++n);
    Held<TOraXML> x(new TOraXML(Svc()));
    x->SetAsString(c.Text);
    EXPECT_FALSE(x->GetIsNull());
    ASSERT_EQ(Insert(id, x.p), "");
    if (!CanRead()) continue;
    std::string error;
    Held<TOraXML> back(Select(id, error));
    ASSERT_EQ(error, "");
    EXPECT_EQ(back->GetAsString().size(), c.Text.size());
    EXPECT_TRUE(back->GetAsString() == c.Text);
    EXPECT_EQ(back->GetAsWideString(), Encoding::UTF8()->GetWideString(TBytes(c.Text.begin(), c.Text.end())));
  }
}

TEST_P(OraXmlModelTest, ReadingWithoutAStreamIsRefusedInAnOCIModeOf8BitText) {
  if (CanRead()) GTEST_SKIP() << "the text is read here";
  Held<TOraXML> x(new TOraXML(Svc()));
  x->SetAsString("<a/>");
  x->AllocObject();
  EXPECT_EQ(ErrorText([&] { x->ReadXML(); }), "OCI function is not linked");
}

TEST_P(OraXmlModelTest, NullStates) {
  Held<TOraXML> x(new TOraXML(Svc()));
  EXPECT_TRUE(x->GetIsNull());
  x->SetAsString("<a>1</a>");
  EXPECT_FALSE(x->GetIsNull());
  // Whatever the argument, the value is emptied.
  x->SetIsNull(false);
  EXPECT_TRUE(x->GetIsNull());
  x->SetAsString("");
  EXPECT_TRUE(x->GetIsNull());
  // An empty value bound is an empty document of the server; the value
  // stays null.
  x->AllocObject();
  EXPECT_NE(x->GetInstance(), nullptr);
  EXPECT_TRUE(x->GetIsNull());

  // A NULL column reads as null text.
  const int id = RowId(50);
  Run("INSERT INTO XM_DOCS (ID, DOC) VALUES (" + std::to_string(id) + ", NULL)");
  if (!CanRead()) return;
  std::string error;
  Held<TOraXML> back(Select(id, error));
  ASSERT_EQ(error, "");
  EXPECT_TRUE(back->GetIsNull());
  EXPECT_EQ(back->GetAsString(), "");
}

TEST_P(OraXmlModelTest, OwnIndicatorFromAClientOf10_1_2On) {
  Held<TOraXML> x(new TOraXML(Svc()));
  void** before = x->GetIndicatorPtr();
  x->SetAsString("<a/>");
  x->AllocObject();
  void** after = x->GetIndicatorPtr();
  ASSERT_NE(after, nullptr);
  ASSERT_NE(*after, nullptr);
  if (GetParam().Direct || GetParam().ClientVersion < 10102) {
    EXPECT_EQ(after, before) << "the instance's own indicator cell";
  } else {
    // The value's own not-null indicator.
    EXPECT_NE(after, before);
    EXPECT_EQ(*static_cast<int16_t*>(*after), 0);
  }
  x->SetIsNull(true);
  EXPECT_EQ(x->GetIndicatorPtr(), before);
}

TEST_P(OraXmlModelTest, StreamsAndCopies) {
  const std::string doc = Document(5000);
  Held<TOraXML> x(new TOraXML(Svc()));
  TBytesStream in(TBytes(doc.begin(), doc.end()));
  in.SetPosition(100);  // read from the start whatever the position
  x->LoadFromStream(in);
  EXPECT_TRUE(x->GetAsString() == doc);
  TBytesStream out;
  x->SaveToStream(out);
  EXPECT_TRUE(std::string(out.Bytes().begin(), out.Bytes().end()) == doc);
  TBytesStream empty;
  x->LoadFromStream(empty);
  EXPECT_TRUE(x->GetIsNull());

  // An assignment copies the text: the copy outlives its source.
  auto* source = new TOraXML(Svc());
  source->SetAsWideString(u"<p>\u00e9\u20ac</p>");
  source->AllocObject();
  Held<TOraXML> copy(new TOraXML(Svc()));
  copy->Assign(source);
  source->Release();
  EXPECT_EQ(copy->GetAsString(), "<p>\xC3\xA9\xE2\x82\xAC</p>");
  EXPECT_EQ(copy->GetInstance(), nullptr) << "made anew when bound";
  const int id = RowId(60);
  ASSERT_EQ(Insert(id, copy.p), "");
  if (!CanRead()) return;
  std::string error;
  Held<TOraXML> back(Select(id, error));
  ASSERT_EQ(error, "");
  EXPECT_EQ(back->GetAsString(), "<p>\xC3\xA9\xE2\x82\xAC</p>");
}

TEST_P(OraXmlModelTest, MadeOfAClob) {
  if (!CanRead()) GTEST_SKIP() << "the text is not read in this mode";
  const std::string doc = Document(9000);
  Held<TOraLob> lob(new TOraLob(Svc()));
  lob->LobType = ltClob;
  lob->SetIsUnicode(Svc()->UnicodeEnv());
  lob->CreateTemporary(ltClob);
  if (Svc()->UnicodeEnv()) {
    const std::u16string wide = Encoding::UTF8()->GetWideString(TBytes(doc.begin(), doc.end()));
    lob->Write(0, int64_t(wide.size() * 2), wide.data());
  } else {
    lob->Write(0, int64_t(doc.size()), doc.data());
  }
  lob->WriteLob();
  Held<TOraXML> x(new TOraXML(nullptr));
  x->CreateFromLob(Svc(), lob.p);
  EXPECT_TRUE(x->GetAsString() == doc);
}

TEST_P(OraXmlModelTest, TypeChecks) {
  Held<TOraXML> x(new TOraXML(Svc()));
  x->CheckType();
  EXPECT_EQ(x->GetOraType()->Name, "SYS.XMLTYPE");
  EXPECT_EQ(int(x->GetOraType()->DataType), dtXML);
  EXPECT_EQ(ErrorText([&] { x->AllocObjectOfType("XM_HOLDER"); }), "Type of object must be XML");
  x->AllocObjectOfType("sys.xmltype");
  EXPECT_NE(x->GetInstance(), nullptr);
  Held<TOraType> holder(TOraType::Create(Svc(), "XM_HOLDER"));
  EXPECT_EQ(ErrorText([&] { (new TOraXML(Svc(), holder.p))->Release(); }), "Type of object must be XML");
  // The attribute's type is the connection's SYS.XMLTYPE.
  TAttribute* doc = holder->AttributeByName("DOC");
  EXPECT_EQ(int(doc->DataType), dtXML);
  EXPECT_EQ(doc->ObjectType(), x->GetOraType());
}

// The XPath, transformation and schema calls need the client library's
// XML entries: Direct mode has none, and the 10.1.2-and-later client no
// existsNode.
TEST_P(OraXmlModelTest, XmlOperationsWithoutTheClientsEntries) {
  Held<TOraXML> x(new TOraXML(Svc()));
  Held<TOraXML> target(new TOraXML(Svc()));
  x->SetAsString("<a><b>1</b></a>");
  EXPECT_EQ(ErrorText([&] { x->Extract(target.p, "/a/b", ""); }), "OCI function is not linked");
  EXPECT_EQ(ErrorText([&] { x->Validate("http://x"); }), "OCI function is not linked");
  EXPECT_EQ(ErrorText([&] { x->IsSchemaBased(); }), "OCI function is not linked");
  const bool noExists = GetParam().IsOCI() && GetParam().ClientVersion >= 10102;
  EXPECT_EQ(ErrorText([&] { x->ExistsNode("/a/b", ""); }),
            noExists ? "Function not supported" : "OCI function is not linked");
  // The failures leave the text as it was.
  EXPECT_EQ(x->GetAsString(), "<a><b>1</b></a>");
  // No target: nothing asked of the server.
  EXPECT_EQ(ErrorText([&] { x->Extract(nullptr, "/a", ""); }), "<no error>");
}

// An object with an XMLTYPE attribute: written through the attribute's
// value, read back from the server, and copied so that the copy keeps the
// document after its source is gone.
TEST_P(OraXmlModelTest, AnXmlAttributeReadWrittenAndCopied) {
  const std::string doc = Document(70001);
  Held<TOraType> type(TOraType::Create(Svc(), "XM_HOLDER"));
  const int id = RowId(70);
  {
    Held<TOraObject> o(new TOraObject(type.p));
    o->AllocObject();
    o->SetAttrAsInteger("ID", 7);
    o->SetAttrAsString("NOTE", "n\xC3\xA9");
    TOraXML* x = o->GetAttrAsXML("DOC");
    EXPECT_TRUE(x->GetIsNull());
    x->SetAsString(doc);
    EXPECT_EQ(o->GetAttrAsXML("DOC"), x) << "one value per attribute";
    o->WriteLobs();
    EXPECT_FALSE(o->GetAttrIsNull("DOC"));
    void* instance = o->GetInstance();
    void* indicator = o->GetIndicator();
    ASSERT_EQ(TravelObject(connection_, "INSERT INTO XM_HOLDERS (ID, H) VALUES (" + std::to_string(id) + ", :1)",
                           type->TDO, &instance, &indicator, true),
              "");
    // A NULL attribute beside it.
    o->GetAttrAsXML("DOC")->SetIsNull(true);
    o->WriteLobs();
    EXPECT_TRUE(o->GetAttrIsNull("DOC"));
    ASSERT_EQ(TravelObject(connection_,
                           "INSERT INTO XM_HOLDERS (ID, H) VALUES (" + std::to_string(id + 1) + ", :1)", type->TDO,
                           &instance, &indicator, true),
              "");
  }
  if (!CanRead()) return;
  auto fetch = [&](int row, TOraObject* into) {
    void* instance = into->GetInstance();
    void* indicator = into->GetIndicator();
    return TravelObject(connection_, "SELECT H FROM XM_HOLDERS WHERE ID = " + std::to_string(row), type->TDO,
                        &instance, &indicator, false);
  };
  auto* source = new TOraObject(type.p);
  source->AllocObject();
  ASSERT_EQ(fetch(id, source), "");
  EXPECT_EQ(source->GetAttrAsInteger("ID"), 7);
  EXPECT_EQ(source->GetAttrAsString("NOTE"), "n\xC3\xA9");
  EXPECT_TRUE(source->GetAttrAsXML("DOC")->GetAsString() == doc);
  // A value of an attribute let go of its instance takes the slot's
  // instance again (never the slot's address) and reads its document.
  {
    TOraXML* sourceDoc = source->GetAttrAsXML("DOC");
    void* slotInstance = sourceDoc->GetInstance();
    ASSERT_NE(slotInstance, nullptr);
    sourceDoc->FreeObject(true);
    EXPECT_EQ(sourceDoc->GetInstance(), nullptr);
    sourceDoc->AllocObject();
    EXPECT_EQ(sourceDoc->GetInstance(), slotInstance);
    sourceDoc->ReadXML();
    EXPECT_TRUE(sourceDoc->GetAsString() == doc);
  }

  Held<TOraObject> copy(new TOraObject(type.p));
  copy->AllocObject();
  // A value made before the copy shows the copied document.
  EXPECT_TRUE(copy->GetAttrAsXML("DOC")->GetIsNull());
  copy->Assign(source);
  source->Release();
  EXPECT_TRUE(copy->GetAttrAsXML("DOC")->GetAsString() == doc);
  // The copy's instance holds the document itself: stored and read again.
  void* instance = copy->GetInstance();
  void* indicator = copy->GetIndicator();
  ASSERT_EQ(TravelObject(connection_, "INSERT INTO XM_HOLDERS (ID, H) VALUES (" + std::to_string(id + 2) + ", :1)",
                         type->TDO, &instance, &indicator, true),
            "");
  Held<TOraObject> again(new TOraObject(type.p));
  again->AllocObject();
  ASSERT_EQ(fetch(id + 2, again.p), "");
  EXPECT_TRUE(again->GetAttrAsXML("DOC")->GetAsString() == doc);

  Held<TOraObject> nullDoc(new TOraObject(type.p));
  nullDoc->AllocObject();
  ASSERT_EQ(fetch(id + 1, nullDoc.p), "");
  EXPECT_TRUE(nullDoc->GetAttrIsNull("DOC"));
  EXPECT_TRUE(nullDoc->GetAttrAsXML("DOC")->GetIsNull());
  EXPECT_EQ(nullDoc->GetAttrAsInteger("ID"), 7);
}

// XMLTYPE elements of a nested table and a VARRAY: written through the
// elements' values, NULL elements first, between documents and last, read
// back from the server with their multi-byte text unchanged.
TEST_P(OraXmlModelTest, XmlElementsOfCollectionsReadAndWritten) {
  struct Element {
    const char* Path;
    std::string Text;  // empty: a NULL element
  };
  const std::vector<Element> elements = {
      {"LIST[0]", Document(5000)},
      {"LIST[1]", ""},
      {"LIST[2]", "<c>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</c>"},
      {"LIST[3]", ""},  // a NULL element last is kept
      {"ROW_[0]", ""},
      {"ROW_[1]", Document(70001)},
  };
  Held<TOraType> type(TOraType::Create(Svc(), "XM_BAG"));
  const int id = RowId(80);
  {
    Held<TOraObject> o(new TOraObject(type.p));
    o->AllocObject();
    o->SetAttrAsInteger("ID", 8);
    // the elements made first (NULL), then each value set
    o->SetAttrIsNull("LIST[2]", true);
    o->SetAttrIsNull("ROW_[1]", true);
    for (const Element& e : elements) {
      TOraXML* x = o->GetAttrAsXML(e.Path);
      if (e.Text.empty())
        x->SetIsNull(true);
      else
        x->SetAsString(e.Text);
    }
    o->WriteLobs();
    for (const Element& e : elements) EXPECT_EQ(o->GetAttrIsNull(e.Path), e.Text.empty()) << e.Path;
    void* instance = o->GetInstance();
    void* indicator = o->GetIndicator();
    ASSERT_EQ(TravelObject(connection_, "INSERT INTO XM_BAGS (ID, B) VALUES (" + std::to_string(id) + ", :1)",
                           type->TDO, &instance, &indicator, true),
              "");
  }
  if (!CanRead()) return;
  Held<TOraObject> back(new TOraObject(type.p));
  back->AllocObject();
  void* instance = back->GetInstance();
  void* indicator = back->GetIndicator();
  ASSERT_EQ(TravelObject(connection_, "SELECT B FROM XM_BAGS WHERE ID = " + std::to_string(id), type->TDO, &instance,
                         &indicator, false),
            "");
  EXPECT_EQ(back->GetAttrAsInteger("ID"), 8);
  auto* list = dynamic_cast<TOraArray*>(back->GetAttrAsObject("LIST"));
  auto* row = dynamic_cast<TOraArray*>(back->GetAttrAsObject("ROW_"));
  ASSERT_NE(list, nullptr);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(list->GetSize(), 4);
  EXPECT_EQ(row->GetSize(), 2);
  for (const Element& e : elements) {
    SCOPED_TRACE(e.Path);
    EXPECT_EQ(back->GetAttrIsNull(e.Path), e.Text.empty());
    TOraXML* x = back->GetAttrAsXML(e.Path);
    EXPECT_EQ(x->GetIsNull(), e.Text.empty());
    EXPECT_EQ(x->GetAsString().size(), e.Text.size());
    EXPECT_TRUE(x->GetAsString() == e.Text);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OraXmlModelTest, ::testing::ValuesIn(XmlModes()), ModeName);

}  // namespace
}  // namespace kw::test
