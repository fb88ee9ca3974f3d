// The object model in Direct mode against the test server: type
// descriptors of every attribute kind with their layout (equal to the
// Direct layer's), the per-connection registry, null states, attribute
// paths and the typed readers and writers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "OraModes.h"
#include "ObjectServerFixture.h"
#include "OraServerFixture.h"
#include "base/KwDateUtils.h"
#include "base/KwErrors.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraPropCodes.h"
#include "oracle/client/OraError.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetTypeDescriptor.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueLob.h"
#include "oracle/OraValueTimeStamp.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraObjectTypes.h"

namespace kw::test {
namespace {

// One reference to a type or object, released at the end of the scope.
class OraObjectModelTest : public OraObjectServerTest {
 protected:
  static void SetUpTestSuite() {
    MakeSchema([](TOCIConnection& c) {
      DropAll(c, {"DROP TYPE OM_ALL FORCE", "DROP TYPE OM_PERSON FORCE", "DROP TYPE OM_ADDR FORCE",
                  "DROP TYPE OM_NUMS FORCE", "DROP TYPE OM_TEXTS FORCE",
                  "DROP TYPE OM_HOLD FORCE", "DROP TYPE OM_BASE FORCE"});
      RunAll(c, {
          "CREATE TYPE OM_ADDR AS OBJECT (STREET VARCHAR2(20), ZIP NUMBER(5))",
          "CREATE TYPE OM_NUMS AS VARRAY(5) OF NUMBER",
          "CREATE TYPE OM_TEXTS AS TABLE OF VARCHAR2(10)",
          "CREATE TYPE OM_BASE AS OBJECT (K NUMBER(5)) NOT FINAL",
          "CREATE TYPE OM_HOLD AS OBJECT (X NUMBER(5), B OM_BASE, Y VARCHAR2(5))",
          "CREATE TYPE OM_PERSON AS OBJECT (NAME VARCHAR2(10), HOME OM_ADDR, LUCKY OM_NUMS, BORN DATE)",
          "CREATE TYPE OM_ALL AS OBJECT (V VARCHAR2(10), NV NVARCHAR2(5), C CHAR(3), N5 NUMBER(5), "
          "N12 NUMBER(12), N NUMBER, N72 NUMBER(7,2), I INTEGER, F FLOAT, BF BINARY_FLOAT, BD BINARY_DOUBLE, "
          "D DATE, R RAW(16), CL CLOB, BL BLOB, TS TIMESTAMP, TSTZ TIMESTAMP WITH TIME ZONE, "
          "IDS INTERVAL DAY TO SECOND, IYM INTERVAL YEAR TO MONTH, A OM_ADDR, NUMS OM_NUMS, TX OM_TEXTS)"});
    });
  }
  TNetServiceContext* NetContext() const {
    return static_cast<TNetServiceContext*>(static_cast<TNetHandle*>(Svc()->SvcCtxHandle()));
  }
  TOraType* Type(const std::string& name) { return TOraType::Create(Svc(), name); }
  TOraObject* NewObject(TOraType* type) {
    auto* o = new TOraObject(type);
    o->AllocObject();
    return o;
  }
};

struct AttrRow {
  const char* Name;
  int DataType;
  int SubDataType;
  int Length;
  int Scale;
  int Size;
  int DataSize;
};

// Direct mode: no padding. A client library's image puts texts, RAW,
// LOBs, date-times, intervals, binary floats, collections and an embedded
// object with such an attribute on 8 bytes (the embedded image's size
// rounded to 4). One 16-bit indicator per attribute, the embedded OM_ADDR
// contributing its own three.
TEST_P(OraObjectModelTest, DescribesEveryAttributeKind) {
  if (RefusesDateTimeAttributes(GetParam())) {
    // TIMESTAMP and INTERVAL attributes are refused, the type with them.
    EXPECT_EQ(ErrorText([&] { Type("om_all")->Release(); }), "Data type is not supported");
    return;
  }
  Held<TOraType> t(Type("om_all"));
  EXPECT_EQ(t->Name, "OM_ALL");
  EXPECT_EQ(t->State, tsInit);
  EXPECT_EQ(t->DataType, dtObject);
  EXPECT_EQ(t->TypeCode, 108u);
  EXPECT_TRUE(t->IsFinal);
  // Text attributes hold UTF-16 in a Unicode environment: two units a
  // character at most, and a terminating unit.
  const bool wide = GetParam().Utf16;
  const bool padded = !GetParam().Direct;
  auto text = [&](const char* name, int subType, int wideSubType, int chars) {
    return wide ? AttrRow{name, dtWideString, wideSubType, chars, 0, (chars * 2 + 1) * 2, 8}
                : AttrRow{name, dtAnsiString, subType, chars, 0, chars * 4 + 1, 8};
  };
  const int clob = wide ? dtOraWideClobObj : dtOraClobObj;
  const std::vector<AttrRow> rows = {
      text("V", dtAnsiString, dtWideString, 10),
      text("NV", dtOraNVarChar, dtOraWideNVarChar, 5),
      text("C", dtAnsiString, dtWideString, 3),
      {"N5", dtInt32, 0, 5, 0, 4, 22},
      // Beyond 9 digits, an unconstrained NUMBER and INTEGER: never 32 bits.
      {"N12", dtDouble, 0, 12, 0, 8, 22},
      // Unconstrained: precision 0, scale -127.
      {"N", dtDouble, 0, 0, 127, 8, 22},
      {"N72", dtDouble, 0, 7, 2, 8, 22},
      {"I", dtDouble, 0, 38, 0, 8, 22},
      // FLOAT values are NUMBER bytes: the 22-byte slot.
      {"F", dtDouble, 0, 126, 127, 8, 22},
      {"BF", dtDouble, dtOraBinaryFloat, 0, 0, 8, 4},
      {"BD", dtDouble, dtOraBinaryDouble, 0, 0, 8, 8},
      {"D", dtDateTime, 0, 0, 0, 8, 8},
      {"R", dtAnsiString, dtVarBytes, 32, 0, 33, 8},
      {"CL", clob, clob, 0, 0, 8, 8},
      {"BL", dtOraBlobObj, 0, 0, 0, 8, 8},
      {"TS", dtOraTimeStampObj, 0, 0, 0, 8, 8},
      {"TSTZ", dtOraTimeStampTZObj, 0, 0, 0, 8, 8},
      {"IDS", dtOraIntervalDSObj, 0, 0, 0, 8, 8},
      {"IYM", dtOraIntervalYMObj, 0, 0, 0, 8, 8},
      {"A", dtObject, 0, 0, 0, 8, padded ? 32 : 30},
      {"NUMS", dtArray, 0, 0, 0, 8, 8},
      {"TX", dtTable, 0, 0, 0, 8, 8},
  };
  ASSERT_EQ(t->AttributeCount(), int32_t(rows.size()));
  // The attributes a client library's image aligns to 8 bytes.
  const std::set<std::string> aligned = {"V",  "NV", "C",   "BF",  "BD",  "R", "CL",   "BL",
                                         "TS", "TSTZ", "IDS", "IYM", "A", "NUMS", "TX"};
  int32_t offset = 0, indicator = 2;
  for (size_t i = 0; i < rows.size(); ++i) {
    const AttrRow& r = rows[i];
    TAttribute* a = t->GetAttribute(int32_t(i));
    SCOPED_TRACE(r.Name);
    if (padded && aligned.count(r.Name)) offset = (offset + 7) / 8 * 8;
    EXPECT_EQ(a->Name, r.Name);
    EXPECT_EQ(int(a->DataType), r.DataType);
    EXPECT_EQ(int(a->SubDataType), r.SubDataType);
    EXPECT_EQ(int(a->Length), r.Length);
    EXPECT_EQ(int(a->Scale), r.Scale);
    EXPECT_EQ(a->Size, r.Size);
    EXPECT_EQ(a->DataSize, r.DataSize);
    EXPECT_EQ(a->Offset, offset);
    EXPECT_EQ(a->IndicatorOffset, indicator);
    EXPECT_EQ(a->AttributeNo, int16_t(i + 1));
    EXPECT_EQ(a->Fixed, std::string(r.Name) == "C");
    offset += a->DataSize;
    indicator += std::string(r.Name) == "A" ? 6 : 2;
  }
  EXPECT_EQ(t->DataSize, offset);
  EXPECT_EQ(t->IndicatorSize, indicator);
  // The nested types are registered descriptors of this connection.
  auto* addr = static_cast<TOraType*>(t->AttributeByName("A")->ObjectType());
  EXPECT_EQ(addr->Name, "SCOTT.OM_ADDR");
  EXPECT_EQ(ObjectTypes().FindType(Svc(), "scott.om_addr"), addr);
  EXPECT_EQ(addr->DataSize, 30);
  EXPECT_EQ(addr->IndicatorSize, 6);
  auto* nums = static_cast<TOraType*>(t->AttributeByName("NUMS")->ObjectType());
  EXPECT_EQ(nums->DataType, dtArray);
  EXPECT_EQ(nums->Size, 5);
  ASSERT_EQ(nums->AttributeCount(), 1);
  EXPECT_EQ(nums->GetAttribute(0)->Name, "ELEMENT");
  EXPECT_EQ(nums->GetAttribute(0)->DataType, dtDouble);
  auto* texts = static_cast<TOraType*>(t->AttributeByName("TX")->ObjectType());
  EXPECT_EQ(texts->DataType, dtTable);
  EXPECT_EQ(texts->GetAttribute(0)->DataType, wide ? dtWideString : dtAnsiString);
}

// The model's offsets in Direct mode are the Direct layer's value offsets,
// attribute by attribute (embedded attributes in place, an attribute of a
// type that is not final as one pointer), and its indicator offsets the
// Direct instance's indicator words.
TEST_P(OraObjectModelTest, OffsetsEqualTheDirectLayout) {
  if (!GetParam().Direct) GTEST_SKIP() << "Direct mode only: a client library's image is padded";
  for (const char* name : {"OM_ALL", "OM_PERSON", "OM_ADDR", "OM_HOLD"}) {
    SCOPED_TRACE(name);
    Held<TOraType> t(Type(name));
    TNetTypeDescriptor* net = NetContext()->GetTypeByName("SCOTT", name);
    ASSERT_NE(net, nullptr);
    // The model's attributes flattened as the Direct entries are.
    std::vector<std::pair<int32_t, int32_t>> model;  // value offset, indicator offset
    std::function<void(TOraType*, int32_t, int32_t)> flatten = [&](TOraType* type, int32_t base, int32_t indBase) {
      for (int32_t i = 0; i < type->AttributeCount(); ++i) {
        TAttribute* a = type->GetAttribute(i);
        model.emplace_back(base + a->Offset, indBase + a->IndicatorOffset);
        auto* nested = static_cast<TOraType*>(a->ObjectType());
        if (a->DataType == dtObject && nested->IsFinal)
          flatten(nested, base + a->Offset, indBase + a->IndicatorOffset);
      }
    };
    flatten(t.p, 0, 0);
    ASSERT_EQ(model.size(), net->Entries.size());
    for (size_t i = 0; i < model.size(); ++i) {
      SCOPED_TRACE(net->Entries[i]->Name);
      EXPECT_EQ(uint32_t(model[i].first), net->Entries[i]->Offset);
      // Entry n's indicator is word n + 1 of the instance's indicators.
      EXPECT_EQ(model[i].second, int32_t((i + 1) * 2));
    }
    EXPECT_EQ(uint32_t(t->DataSize), net->ValueAreaSize);
  }
}

TEST_P(OraObjectModelTest, XmlTypeIsItsOwnKind) {
  if (RefusesDateTimeAttributes(GetParam())) GTEST_SKIP() << "an 8.0 client has no XMLTYPE";
  Held<TOraType> t(Type("SYS.XMLTYPE"));
  EXPECT_EQ(t->DataType, dtXML);
  EXPECT_EQ(t->TypeCode, 58u);
}

TEST_P(OraObjectModelTest, AnUnknownTypeIs4043) {
  try {
    Type("OM_NO_SUCH_TYPE")->Release();
    FAIL() << "no error";
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 4043) << e.what();
  }
  EXPECT_EQ(ObjectTypes().Count(), 0u);
}

TEST_P(OraObjectModelTest, TheRegistryKeepsOneDescriptorPerConnectionAndName) {
  Held<TOraType> t(Type("om_addr"));
  // Names compare as normalised: case folds, a schema part is part of
  // the name.
  for (const char* name : {"om_addr", "OM_ADDR", "Om_Addr"})
    EXPECT_EQ(ObjectTypes().FindType(Svc(), name), t.p) << name;
  for (const char* name : {"\"om_addr\"", "SCOTT.OM_ADDR", "OM_ADDRX"})
    EXPECT_EQ(ObjectTypes().FindType(Svc(), name), nullptr) << name;
  EXPECT_EQ(ObjectTypes().FindType(nullptr, "OM_ADDR"), nullptr);

  TOCIConnection other;
  Open(other);
  Held<TOraType> t2(TOraType::Create(other.GetSvcCtx(), "OM_ADDR"));
  EXPECT_NE(t2.p, t.p);
  EXPECT_EQ(ObjectTypes().FindType(other.GetSvcCtx(), "OM_ADDR"), t2.p);
  EXPECT_EQ(ObjectTypes().FindType(Svc(), "OM_ADDR"), t.p);
  // A disconnect drops what only the registry knew and invalidates what is
  // still held.
  Held<TOraType> person(TOraType::Create(other.GetSvcCtx(), "OM_PERSON"));
  const size_t before = ObjectTypes().Count();
  other.Disconnect();
  EXPECT_EQ(ObjectTypes().FindType(other.GetSvcCtx(), "OM_ADDR"), nullptr);
  EXPECT_EQ(t2->State, tsUnknown);
  EXPECT_EQ(t2->SvcCtx(), nullptr);
  EXPECT_EQ(person->State, tsUnknown);
  EXPECT_EQ(person->AttributeCount(), 0);
  EXPECT_LT(ObjectTypes().Count(), before);  // OM_NUMS went
  EXPECT_EQ(ObjectTypes().FindType(Svc(), "OM_ADDR"), t.p);
  // A held object re-describes its type on its next use.
  Held<TOraObject> o(new TOraObject(person.p));
  o->SetSvcCtx(Svc());
  o->SetAttrAsString("NAME", "x");
  EXPECT_EQ(o->GetAttrAsString("NAME"), "x");
  EXPECT_EQ(person->State, tsInit);
  EXPECT_EQ(person->AttributeCount(), 4);
}

TEST_P(OraObjectModelTest, KeepOCIDataReattachesWithoutADescribe) {
  TOCIConnection other;
  ApplyMode(GetParam(), other);
  other.SetProp(prKeepOCIData, Variant(true));
  Open(other);
  Held<TOraType> t(TOraType::Create(other.GetSvcCtx(), "OM_ADDR"));
  TAttribute* zip = t->AttributeByName("ZIP");
  other.Disconnect();
  EXPECT_EQ(t->State, tsDisconnected);
  EXPECT_EQ(t->TDO, nullptr);
  EXPECT_EQ(t->AttributeByName("ZIP"), zip);
  Open(other);
  t->Init(other.GetSvcCtx());
  EXPECT_EQ(t->State, tsInit);
  EXPECT_NE(t->TDO, nullptr);
  EXPECT_EQ(t->AttributeByName("ZIP"), zip);  // the layout stayed
  other.Disconnect();
}

TEST_P(OraObjectModelTest, NullStates) {
  Held<TOraType> t(Type("OM_ADDR"));
  {
    Held<TOraObject> untyped(new TOraObject());
    EXPECT_TRUE(untyped->GetIsNull());
    EXPECT_EQ(ErrorText([&] { untyped->AllocObject(); }), "Type of object must be defined");
  }
  Held<TOraObject> o(NewObject(t.p));
  // A new object is atomically null.
  EXPECT_TRUE(o->GetIsNull());
  EXPECT_TRUE(o->GetAttrIsNull("ZIP"));
  // Not null with every attribute null: told apart from atomic null.
  o->SetIsNull(false);
  EXPECT_FALSE(o->GetIsNull());
  EXPECT_TRUE(o->GetAttrIsNull("STREET"));
  EXPECT_TRUE(o->GetAttrIsNull("ZIP"));
  o->SetIsNull(true);
  EXPECT_TRUE(o->GetIsNull());
  // Writing an attribute makes the object not null.
  o->SetAttrAsInteger("ZIP", 12345);
  EXPECT_FALSE(o->GetIsNull());
  EXPECT_FALSE(o->GetAttrIsNull("ZIP"));
  EXPECT_EQ(o->GetAttrAsInteger("ZIP"), 12345);
  o->SetAttrIsNull("ZIP", true);
  EXPECT_TRUE(o->GetAttrIsNull("ZIP"));
  EXPECT_EQ(o->GetAttrAsInteger("ZIP"), 0);
  EXPECT_FALSE(o->GetIsNull());
  // An atomically null object reads its attributes as null.
  o->SetAttrAsInteger("ZIP", 7);
  o->SetIsNull(true);
  EXPECT_TRUE(o->GetAttrIsNull("ZIP"));
}

TEST_P(OraObjectModelTest, PathsThroughEmbeddedObjectsAndCollections) {
  Held<TOraType> t(Type("OM_PERSON"));
  Held<TOraObject> o(NewObject(t.p));
  // Writing inside a null embedded object makes both not null.
  EXPECT_TRUE(o->GetAttrIsNull("HOME.ZIP"));
  o->SetAttrAsString("home.street", "Main St");
  o->SetAttrAsInteger("HOME.ZIP", 4711);
  EXPECT_FALSE(o->GetIsNull());
  EXPECT_FALSE(o->GetAttrIsNull("HOME"));
  EXPECT_EQ(o->GetAttrAsString("HOME.STREET"), "Main St");
  EXPECT_EQ(o->GetAttrAsInteger("HOME.ZIP"), 4711);
  // The child object of the embedded attribute sees the same image.
  TOraObject* home = o->GetAttrAsObject("HOME");
  EXPECT_EQ(home->GetAttrAsString("STREET"), "Main St");
  home->SetAttrAsInteger("ZIP", 99);
  EXPECT_EQ(o->GetAttrAsInteger("HOME.ZIP"), 99);
  EXPECT_FALSE(home->GetIsNull());
  home->SetIsNull(true);
  EXPECT_TRUE(o->GetAttrIsNull("HOME"));
  EXPECT_TRUE(o->GetAttrIsNull("HOME.ZIP"));

  for (const char* bad : {"NOPE", "HOME.NOPE", "NAME.X", "HOME[", "LUCKY[x]"})
    EXPECT_EQ(ErrorText([&] { o->GetAttrAsString(bad); }), std::string("Attribute ") + bad + " not found") << bad;
  EXPECT_EQ(ErrorText([&] { o->SetAttrAsString("NOPE", "x"); }), "Attribute NOPE not found");
}

TEST_P(OraObjectModelTest, TypedAccessorsAndTheirConversions) {
  if (RefusesDateTimeAttributes(GetParam())) GTEST_SKIP() << "OM_ALL has TIMESTAMP attributes";
  Held<TOraType> t(Type("OM_ALL"));
  Held<TOraObject> o(NewObject(t.p));
  // Values beyond 32 bits keep every digit.
  o->SetAttrAsLargeInt("N12", 987654321012LL);
  EXPECT_EQ(o->GetAttrAsLargeInt("N12"), 987654321012LL);
  o->SetAttrAsLargeInt("I", 9007199254740993LL);
  EXPECT_EQ(o->GetAttrAsLargeInt("I"), 9007199254740993LL);
  o->SetAttrAsFloat("N72", 12345.67);
  EXPECT_DOUBLE_EQ(o->GetAttrAsFloat("N72"), 12345.67);
  o->SetAttrAsFloat("F", 0.125);
  EXPECT_DOUBLE_EQ(o->GetAttrAsFloat("F"), 0.125);
  // The integer reader truncates binary floats toward zero.
  o->SetAttrAsFloat("BD", 2.9);
  EXPECT_EQ(o->GetAttrAsInteger("BD"), 2);
  o->SetAttrAsFloat("BD", -2.9);
  EXPECT_EQ(o->GetAttrAsInteger("BD"), -2);
  o->SetAttrAsFloat("BF", 1.5);
  EXPECT_DOUBLE_EQ(o->GetAttrAsFloat("BF"), 1.5);
  // The date-time writer drops milliseconds.
  const TDateTime when = EncodeDateTime(2026, 12, 15, 12, 0, 0, 750);
  o->SetAttrAsDateTime("D", when);
  EXPECT_DOUBLE_EQ(o->GetAttrAsDateTime("D"), EncodeDateTime(2026, 12, 15, 12, 0, 0, 0));
  const TOCIDate d = o->GetAttrAsOCIDate("D");
  EXPECT_EQ(d.Year, 2026);
  EXPECT_EQ(d.Second, 0);
  // Multi-byte text is never cut at the declared length in bytes.
  const std::string text = "\xC3\xA4\xC3\xB6\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80xyzabc";  // 10 characters
  o->SetAttrAsString("V", text);
  EXPECT_EQ(o->GetAttrAsString("V"), text);
  EXPECT_EQ(o->GetAttrAsWideString("V"), u"\u00e4\u00f6\u00fc\u20ac\U0001F600xyzabc");
  // RAW travels as hexadecimal text over its bytes, zeros included.
  o->SetAttrAsString("R", "00ff10");
  EXPECT_EQ(o->GetAttrAsString("R"), "00FF10");
  EXPECT_THROW(o->SetAttrAsString("R", "0G"), EConvertError);
  EXPECT_THROW(o->SetAttrAsString("R", "123"), EConvertError);
  EXPECT_EQ(o->GetAttrAsString("R"), "00FF10");
  // A fixed-width value is handed out as stored.
  o->SetAttrAsString("C", "AB ");
  EXPECT_EQ(o->GetAttrAsString("C"), "AB ");
  // Beyond 65535 characters a write raises (never wraps).
  EXPECT_NE(ErrorText([&] { o->SetAttrAsString("V", std::string(65536, 'x')); }), "<no error>");
  EXPECT_EQ(o->GetAttrAsString("V"), text);

  struct Wrong {
    const char* Path;
    std::function<void()> Call;
    const char* Message;
  };
  const std::vector<Wrong> wrong = {
      {"V as number", [&] { o->GetAttrAsInteger("V"); }, "Cannot convert type to OCINumber"},
      {"D as float", [&] { o->SetAttrAsFloat("D", 1); }, "Cannot convert type to OCINumber"},
      {"N5 as date", [&] { o->GetAttrAsDateTime("N5"); }, "Cannot convert type to OCIDate"},
      {"N5 as string", [&] { o->GetAttrAsString("N5"); }, "Cannot convert type to OCIString"},
      {"D as string", [&] { o->SetAttrAsString("D", "x"); }, "Cannot convert type to OCIString"},
      {"V as lob", [&] { o->GetAttrAsLob("V"); }, "Cannot convert type to Lob"},
      {"V as object", [&] { o->GetAttrAsObject("V"); }, "Cannot convert type to Object"},
      {"N5 as timestamp", [&] { o->GetAttrAsTimeStamp("N5"); }, "Cannot convert type to TimeStamp"},
      {"TS as interval", [&] { o->GetAttrAsInterval("TS"); }, "Cannot convert type to Interval"},
  };
  for (const Wrong& w : wrong) {
    SCOPED_TRACE(w.Path);
    try {
      w.Call();
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), w.Message);
    }
  }
}

TEST_P(OraObjectModelTest, TheRecordStoreInterface) {
  Held<TOraType> t(Type("OM_PERSON"));
  Held<TOraObject> o(NewObject(t.p));
  void* value = nullptr;
  uint16_t length = 0;
  bool blank = false, native = false;
  // A null scalar: blank, no block.
  o->GetAttributeValue("NAME", value, length, blank, native);
  EXPECT_TRUE(blank);
  EXPECT_TRUE(native);
  EXPECT_EQ(value, nullptr);

  // Text in its record-store form: UTF-8 bytes, or UTF-16 units in a
  // Unicode environment (the length counting units).
  const std::string name = "Zo\xC3\xAB";
  const std::u16string wideName = u"Zo\u00eb";
  if (GetParam().Utf16)
    o->SetAttributeValue("NAME", wideName.data(), uint16_t(wideName.size()));
  else
    o->SetAttributeValue("NAME", name.data(), uint16_t(name.size()));
  const int32_t zip = 4711;
  o->SetAttributeValue("HOME.ZIP", &zip, 4);
  o->GetAttributeValue("NAME", value, length, blank, native);
  EXPECT_FALSE(blank);
  EXPECT_FALSE(native);
  if (GetParam().Utf16)
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(value), length), wideName);
  else
    EXPECT_EQ(std::string(static_cast<char*>(value), length), name);
  std::free(value);
  o->GetAttributeValue("HOME.ZIP", value, length, blank, native);
  EXPECT_EQ(*static_cast<int32_t*>(value), 4711);
  std::free(value);
  // A null object-typed attribute still hands out its child object.
  Held<TOraObject> fresh(NewObject(t.p));
  fresh->SetIsNull(false);
  fresh->GetAttributeValue("HOME", value, length, blank, native);
  EXPECT_TRUE(blank);
  EXPECT_FALSE(native);
  ASSERT_NE(value, nullptr);
  std::free(value);
  // Dates travel as milliseconds since 0001-01-01 (fractions dropped).
  const double msecs = (EncodeDate(2000, 1, 2) + 693594.0) * 86400000.0 + 1500.0;
  o->SetAttributeValue("BORN", &msecs, 8);
  EXPECT_DOUBLE_EQ(o->GetAttrAsDateTime("BORN"), EncodeDateTime(2000, 1, 2, 0, 0, 1, 0));
  // An object-typed attribute hands out its child object.
  o->GetAttributeValue("HOME", value, length, blank, native);
  EXPECT_FALSE(native);
  void* handle;
  std::memcpy(&handle, value, sizeof handle);
  std::free(value);
  EXPECT_EQ(handle, o->GetAttrAsObject("HOME")->GetHandle());
  // NULL through the interface.
  o->SetAttributeValue("HOME.ZIP", nullptr, 0);
  EXPECT_TRUE(o->GetAttrIsNull("HOME.ZIP"));
}

TEST_P(OraObjectModelTest, CollectionElementsByPath) {
  Held<TOraType> t(Type("OM_PERSON"));
  Held<TOraObject> o(NewObject(t.p));
  // Writing element 3 of an empty VARRAY appends four elements.
  o->SetAttrAsInteger("LUCKY[3]", 42);
  EXPECT_EQ(o->GetAttrAsInteger("LUCKY[3]"), 42);
  EXPECT_TRUE(o->GetAttrIsNull("LUCKY[0]"));
  EXPECT_TRUE(o->GetAttrIsNull("LUCKY[2]"));
  EXPECT_TRUE(o->GetAttrIsNull("LUCKY[4]"));
  o->SetAttrAsInteger("LUCKY[4]", 43);
  // The VARRAY holds 5: a sixth element is refused.
  EXPECT_NE(ErrorText([&] { o->SetAttrAsInteger("LUCKY[5]", 1); }), "<no error>");
  EXPECT_EQ(o->GetAttrAsInteger("LUCKY[4]"), 43);
}

TEST_P(OraObjectModelTest, NestedTableElementsAndChildValues) {
  if (RefusesDateTimeAttributes(GetParam())) GTEST_SKIP() << "OM_ALL has TIMESTAMP attributes";
  Held<TOraType> t(Type("OM_ALL"));
  Held<TOraObject> o(NewObject(t.p));
  // Writing element 1 of an empty nested table appends a null element 0.
  o->SetAttrAsString("TX[1]", "second");
  EXPECT_TRUE(o->GetAttrIsNull("TX[0]"));
  EXPECT_EQ(o->GetAttrAsString("TX[1]"), "second");
  // Child values of LOB, TIMESTAMP and INTERVAL attributes.
  TOraLob* lob = o->GetAttrAsLob("CL");
  ASSERT_NE(lob, nullptr);
  EXPECT_EQ(o->GetAttrAsLob("CL"), lob);  // made once
  EXPECT_TRUE(o->GetAttrIsNull("CL"));
  EXPECT_NE(o->GetAttrAsTimeStamp("TS"), nullptr);
  EXPECT_NE(o->GetAttrAsInterval("IDS"), nullptr);
  EXPECT_TRUE(o->GetAttrIsNull("TS"));
}

TEST_P(OraObjectModelTest, AssignCopiesTheInstance) {
  Held<TOraType> t(Type("OM_PERSON"));
  Held<TOraObject> source(NewObject(t.p));
  source->SetAttrAsString("NAME", "Ann");
  source->SetAttrAsInteger("HOME.ZIP", 12);
  Held<TOraObject> target(new TOraObject(t.p));
  target->Assign(source.p);
  EXPECT_FALSE(target->GetIsNull());
  EXPECT_EQ(target->GetAttrAsString("NAME"), "Ann");
  EXPECT_EQ(target->GetAttrAsInteger("HOME.ZIP"), 12);
  // A deep copy: the source changes alone.
  source->SetAttrAsString("NAME", "Bob");
  EXPECT_EQ(target->GetAttrAsString("NAME"), "Ann");
  // From an object without instance nothing is copied.
  Held<TOraObject> empty(new TOraObject(t.p));
  target->Assign(empty.p);
  EXPECT_EQ(target->GetAttrAsString("NAME"), "Ann");
}

INSTANTIATE_TEST_SUITE_P(Modes, OraObjectModelTest, ::testing::ValuesIn(WithUtf16(ObjectModesFrom80())), ModeName);

}  // namespace
}  // namespace kw::test
