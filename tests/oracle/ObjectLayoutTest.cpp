// The instance and indicator layout of object types, with the client
// library's alignment rules and without padding in Direct mode, and the
// mapping of client type codes to attribute kinds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/KwErrors.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/objects/OraObjectType.h"

namespace kw::test {
namespace {

struct Held {
  TOraType* p;
  ~Held() { p->Release(); }
  TOraType* operator->() const { return p; }
};

struct AttrShape {
  uint16_t Code;
  uint16_t Length;
  uint8_t Precision;
  int8_t Scale;
  TOraType* Nested = nullptr;  // an object attribute of this type
};

// Appends and places attributes as a description does.
void Add(TOraType& type, const AttrShape& s) {
  auto owned = std::make_unique<TAttribute>();
  TAttribute& a = *type.AddAttribute(std::move(owned));
  uint16_t indicatorSize = 2;
  if (s.Nested != nullptr) {
    a.SetObjectType(s.Nested);
    a.DataType = dtObject;
    a.Size = 8;
    a.DataSize = 8;
    if (s.Nested->IsFinal) {
      a.DataSize = s.Nested->DataSize;
      if (s.Nested->Align8 && !type.IsDirect()) a.DataSize = (a.DataSize + 3) / 4 * 4;
      indicatorSize = s.Nested->IndicatorSize;
    }
  } else {
    indicatorSize = type.MapTypeCode(a, s.Code, false, s.Length, s.Precision, s.Scale, "");
  }
  type.PlaceAttribute(a, indicatorSize, false);
}

std::vector<int32_t> Offsets(TOraType& t) {
  std::vector<int32_t> r;
  for (int32_t i = 0; i < t.AttributeCount(); ++i) r.push_back(t.GetAttribute(i)->Offset);
  return r;
}
std::vector<int32_t> IndicatorOffsets(TOraType& t) {
  std::vector<int32_t> r;
  for (int32_t i = 0; i < t.AttributeCount(); ++i) r.push_back(t.GetAttribute(i)->IndicatorOffset);
  return r;
}

const AttrShape kVarchar10{OCI_TYPECODE_VARCHAR2, 10, 0, 0};
const AttrShape kNumber5{OCI_TYPECODE_NUMBER, 22, 5, 0};
const AttrShape kDate{OCI_TYPECODE_DATE, 7, 0, 0};
const AttrShape kBinaryFloat{OCI_TYPECODE_BFLOAT, 4, 0, 0};

TEST(ObjectLayout, ClientLibraryAlignment) {
  Held t{TOraType::CreateDetached("T", false)};
  for (const AttrShape& s : {kVarchar10, kNumber5, kDate}) Add(*t.p, s);
  EXPECT_EQ(Offsets(*t.p), (std::vector<int32_t>{0, 8, 30}));
  EXPECT_EQ(t->DataSize, 38);
  EXPECT_EQ(IndicatorOffsets(*t.p), (std::vector<int32_t>{2, 4, 6}));
  EXPECT_EQ(t->IndicatorSize, 8);

  Held f{TOraType::CreateDetached("F", false)};
  for (const AttrShape& s : {kNumber5, kBinaryFloat}) Add(*f.p, s);
  EXPECT_EQ(Offsets(*f.p), (std::vector<int32_t>{0, 24}));
  EXPECT_EQ(f->DataSize, 28);
}

TEST(ObjectLayout, EmbeddedFinalObjects) {
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "Direct" : "client library");
    Held addr{TOraType::CreateDetached("ADDR", direct)};
    Add(*addr.p, kVarchar10);
    Add(*addr.p, kNumber5);
    EXPECT_EQ(Offsets(*addr.p), (std::vector<int32_t>{0, 8}));
    EXPECT_EQ(addr->DataSize, 30);
    EXPECT_EQ(addr->Align8, !direct);
    EXPECT_EQ(addr->IndicatorSize, 6);

    Held t{TOraType::CreateDetached("T", direct)};
    Add(*t.p, kNumber5);
    Add(*t.p, AttrShape{OCI_TYPECODE_OBJECT, 0, 0, 0, addr.p});
    if (direct) {
      EXPECT_EQ(Offsets(*t.p), (std::vector<int32_t>{0, 22}));
      EXPECT_EQ(t->GetAttribute(1)->DataSize, 30);
      EXPECT_EQ(t->DataSize, 52);
    } else {
      EXPECT_EQ(Offsets(*t.p), (std::vector<int32_t>{0, 24}));
      EXPECT_EQ(t->GetAttribute(1)->DataSize, 32);
      EXPECT_EQ(t->DataSize, 56);
    }
    EXPECT_EQ(IndicatorOffsets(*t.p), (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(t->IndicatorSize, 10);
  }
}

TEST(ObjectLayout, NonFinalObjectsAreHeldByPointer) {
  Held base{TOraType::CreateDetached("BASE", false)};
  base->IsFinal = false;
  Add(*base.p, kNumber5);
  Held t{TOraType::CreateDetached("T", false)};
  Add(*t.p, AttrShape{OCI_TYPECODE_DATE, 7, 0, 0});
  Add(*t.p, AttrShape{OCI_TYPECODE_DATE, 7, 0, 0});
  Add(*t.p, AttrShape{OCI_TYPECODE_NUMBER, 22, 1, 0});
  Add(*t.p, AttrShape{OCI_TYPECODE_OBJECT, 0, 0, 0, base.p});
  // 38 rounded up to 4; one pointer, one indicator.
  EXPECT_EQ(t->GetAttribute(3)->Offset, 40);
  EXPECT_EQ(t->GetAttribute(3)->DataSize, 8);
  EXPECT_EQ(t->IndicatorSize, 10);
}

struct MapRow {
  const char* Name;
  uint16_t Code;
  uint16_t Length;
  uint8_t Precision;
  int8_t Scale;
  int DataType;
  int SubDataType;
  int Size;
  int DataSize;
};

TEST(ObjectLayout, TypeCodesToAttributeKinds) {
  const std::vector<MapRow> rows = {
      {"NUMBER(9)", OCI_TYPECODE_NUMBER, 22, 9, 0, dtInt32, 0, 4, 22},
      {"NUMBER(1)", OCI_TYPECODE_NUMBER, 22, 1, 0, dtInt32, 0, 4, 22},
      // Precision 0 (unconstrained NUMBER, INTEGER) holds any value: never
      // a 32-bit integer.
      {"NUMBER", OCI_TYPECODE_NUMBER, 22, 0, 0, dtDouble, 0, 8, 22},
      {"NUMBER(0,-127)", OCI_TYPECODE_NUMBER, 22, 0, -127, dtDouble, 0, 8, 22},
      {"INTEGER", OCI_TYPECODE_INTEGER, 22, 0, 0, dtDouble, 0, 8, 22},
      {"NUMBER(10)", OCI_TYPECODE_NUMBER, 22, 10, 0, dtDouble, 0, 8, 22},
      {"NUMBER(5,2)", OCI_TYPECODE_NUMBER, 22, 5, 2, dtDouble, 0, 8, 22},
      {"DECIMAL(4)", OCI_TYPECODE_DECIMAL, 22, 4, 0, dtInt32, 0, 4, 22},
      // FLOAT values are NUMBER bytes: one 22-byte slot everywhere.
      {"FLOAT", OCI_TYPECODE_FLOAT, 22, 126, 0, dtDouble, 0, 8, 22},
      {"DOUBLE", OCI_TYPECODE_DOUBLE, 22, 0, 0, dtDouble, 0, 8, 22},
      {"BINARY_FLOAT", OCI_TYPECODE_BFLOAT, 4, 0, 0, dtDouble, dtOraBinaryFloat, 8, 4},
      {"BINARY_DOUBLE", OCI_TYPECODE_BDOUBLE, 8, 0, 0, dtDouble, dtOraBinaryDouble, 8, 8},
      {"DATE", OCI_TYPECODE_DATE, 7, 0, 0, dtDateTime, 0, 8, 8},
      // Characters may take up to four bytes each.
      {"VARCHAR2(10)", OCI_TYPECODE_VARCHAR2, 10, 0, 0, dtAnsiString, dtAnsiString, 41, 8},
      {"NVARCHAR2(5)", OCI_TYPECODE_NVARCHAR2, 5, 0, 0, dtAnsiString, dtOraNVarChar, 21, 8},
      // RAW as hexadecimal text.
      {"RAW(16)", OCI_TYPECODE_RAW, 16, 0, 0, dtAnsiString, dtVarBytes, 33, 8},
      {"SIGNED8", OCI_TYPECODE_SIGNED8, 1, 0, 0, dtInt8, 0, 1, 1},
      {"UNSIGNED16", OCI_TYPECODE_UNSIGNED16, 2, 0, 0, dtUInt16, 0, 2, 2},
      {"SIGNED32", OCI_TYPECODE_SIGNED32, 4, 0, 0, dtInt32, 0, 4, 4},
      {"CLOB", OCI_TYPECODE_CLOB, 0, 0, 0, dtOraClobObj, dtOraClobObj, 8, 8},
      {"NCLOB", OCI_TYPECODE_NCLOB, 0, 0, 0, dtOraClobObj, dtOraNClobObj, 8, 8},
      {"BLOB", OCI_TYPECODE_BLOB, 0, 0, 0, dtOraBlobObj, 0, 8, 8},
      {"BFILE", OCI_TYPECODE_BFILE, 0, 0, 0, dtOraBFileObj, 0, 8, 8},
  };
  Held t{TOraType::CreateDetached("T", true)};
  for (const MapRow& r : rows) {
    SCOPED_TRACE(r.Name);
    TAttribute a;
    EXPECT_EQ(t->MapTypeCode(a, r.Code, false, r.Length, r.Precision, r.Scale, ""), 2);
    EXPECT_EQ(int(a.DataType), r.DataType);
    EXPECT_EQ(int(a.SubDataType), r.SubDataType);
    EXPECT_EQ(a.Size, r.Size);
    EXPECT_EQ(a.DataSize, r.DataSize);
  }
  TAttribute raw;
  t->MapTypeCode(raw, OCI_TYPECODE_RAW, false, 16, 0, 0, "");
  EXPECT_EQ(raw.Length, 32);
  TAttribute fixed;
  t->MapTypeCode(fixed, OCI_TYPECODE_CHAR, false, 3, 0, 0, "");
  EXPECT_TRUE(fixed.Fixed);
  // Codes outside the table are refused.
  for (uint16_t code : {OCI_TYPECODE_REAL, OCI_TYPECODE_OCTET, OCI_TYPECODE_SMALLINT, uint16_t(999)}) {
    TAttribute a;
    try {
      t->MapTypeCode(a, code, false, 0, 0, 0, "");
      ADD_FAILURE() << code;
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Text(), "Unknown data type");
    }
  }
  // TIMESTAMP kinds need a client of version 9 or later.
  TAttribute ts;
  EXPECT_THROW(t->MapTypeCode(ts, OCI_TYPECODE_TIMESTAMP, false, 0, 0, 0, ""), Exception);
}

}  // namespace
}  // namespace kw::test
