// Type descriptors from hand-built type images: the opcode table, nested
// embedded objects, collections, opaque types, the layout of the value
// area, and refused or short images.
#include <gtest/gtest.h>

#include "ObjectFixture.h"
#include "oracle/direct/OraNetErrors.h"

namespace kw::test {
namespace {

using namespace pickle;

// Builds type images byte by byte, has a descriptor parse them, and compares the resulting tree
// and value-area layout with figures worked out by hand. Parsing fills Entries, which owns a node
// for each attribute including nested ones, and Attributes, which points at the top-level nodes; a
// collection fills Element instead. Layout then gives the entries their offsets. Most tests get a
// finished descriptor from ObjectWorld::Type, while those that construct a descriptor themselves
// call ParseTypeImage, and also ComputeLayout where they check sizes. Bad images must end in an
// EKwError with a specific code.
struct OpcodeCase {
  const char* name;
  // The opcode with its operand bytes, exactly as it stands among the image's elements. RAW, for
  // example, carries its length high byte first, so 0, 16 means 16 bytes.
  Bytes element;
  uint16_t dataType, typeCode;
  // The declared size of the value, which can differ from the slot below: VARCHAR2(30) has size 30
  // but takes a handle slot of 8 bytes in the value area.
  uint32_t dataSize;
  uint32_t slot;
  uint16_t precision;
  // Signed, because the image holds the scale as one byte in two's complement: 0xFE in the NUMBER
  // 6 row must come out as -2, not 254.
  int8_t scale;
  // Set for timestamps and day-to-second intervals. The latter carry two precisions: operands 2, 6
  // give Precision 2 and FsPrecision 6.
  uint16_t fsPrecision;
};

// Each row goes through the parser alone, followed by a DATE. An opcode that consumed too few or
// too many operand bytes would make the parser misread the DATE, so a wrong operand length shows
// up even when the element's own fields look right.
TEST(NetTypeImage, EveryOpcodeOfTheTableDecodes) {
  // Some opcodes give several types depending on an operand. The first operand of opInterval
  // separates year-to-month from day-to-second, and the last byte of opObject separates an
  // instance, a reference, a collection and an opaque value.
  const OpcodeCase cases[] = {
      {"CHAR", Varchar(10, SQLCS_IMPLICIT, 1, opChar), SQLT_AFC, OCI_TYPECODE_CHAR, 10, kHandleSlot, 0, 0, 0},
      {"DATE", Op({opDate}), SQLT_DAT, OCI_TYPECODE_DATE, 8, kDateSlot, 0, 0, 0},
      {"NUMBER 3", Op({opNumber3, 9, 2}), SQLT_NUM, OCI_TYPECODE_NUMBER, 22, kNumberSlot, 9, 2, 0},
      {"NUMBER 4", Op({opNumber4, 5, 0}), SQLT_NUM, OCI_TYPECODE_NUMBER, 22, kNumberSlot, 5, 0, 0},
      {"NUMBER 6", Op({opNumber, 38, 0xFE}), SQLT_NUM, OCI_TYPECODE_NUMBER, 22, kNumberSlot, 38, -2, 0},
      // FLOAT values are NUMBER bytes: a 22-byte slot, never 8.
      {"FLOAT", Op({opFloat, 126}), SQLT_FLT, OCI_TYPECODE_FLOAT, 22, kNumberSlot, 126, 0, 0},
      {"VARCHAR2", Varchar(30, SQLCS_IMPLICIT, 1), SQLT_VCS, OCI_TYPECODE_VARCHAR2, 30, kHandleSlot, 0, 0, 0},
      {"REF", Op({opRef}), SQLT_REF, OCI_TYPECODE_REF, 8, kHandleSlot, 0, 0, 0},
      {"RAW", Op({opRaw, 0, 16}), SQLT_LVB, OCI_TYPECODE_RAW, 16, kHandleSlot, 0, 0, 0},
      {"TIMESTAMP", Op({opTimestamp, 6}), SQLT_TIMESTAMP, SQLT_TIMESTAMP, 8, kHandleSlot, 0, 0, 6},
      {"TIMESTAMP TZ", Op({opTimestampTZ, 3}), SQLT_TIMESTAMP_TZ, SQLT_TIMESTAMP_TZ, 8, kHandleSlot, 0, 0, 3},
      {"TIMESTAMP LTZ", Op({opTimestampLTZ, 9}), SQLT_TIMESTAMP_LTZ, SQLT_TIMESTAMP_LTZ, 8, kHandleSlot, 0, 0, 9},
      {"INTERVAL YM", Op({opInterval, kIntervalYearToMonth, 2, 0}), SQLT_INTERVAL_YM, SQLT_INTERVAL_YM, 8,
       kHandleSlot, 2, 0, 0},
      {"INTERVAL DS", Op({opInterval, 10, 2, 6}), SQLT_INTERVAL_DS, SQLT_INTERVAL_DS, 8, kHandleSlot, 2, 0, 6},
      {"CLOB", Op({opClob}), SQLT_CLOB, OCI_TYPECODE_CLOB, 8, kHandleSlot, 0, 0, 0},
      {"BLOB", Op({opBlob}), SQLT_BLOB, OCI_TYPECODE_BLOB, 8, kHandleSlot, 0, 0, 0},
      {"BFILE", Op({opBfile}), SQLT_BFILE, OCI_TYPECODE_BFILE, 8, kHandleSlot, 0, 0, 0},
      {"BINARY_FLOAT", Op({opBinaryFloat}), SQLT_IBFLOAT, OCI_TYPECODE_BFLOAT, 4, kBinaryFloatSlot, 0, 0, 0},
      {"BINARY_DOUBLE", Op({opBinaryDouble}), SQLT_IBDOUBLE, OCI_TYPECODE_BDOUBLE, 8, kBinaryDoubleSlot, 0, 0, 0},
      {"OBJECT", Op({opObject, 0, 0, 0, 0, 0}), SQLT_NTY, OCI_TYPECODE_OBJECT, 8, kHandleSlot, 0, 0, 0},
      {"OBJECT BY REFERENCE", Op({opObject, 0, 0, 0, 0, kObjectKindRef}), SQLT_REF, OCI_TYPECODE_OBJECT, 8,
       kHandleSlot, 0, 0, 0},
      {"COLLECTION ATTR", Op({opObject, 0, 0, 0, 0, kObjectKindCollection}), SQLT_NTY,
       OCI_TYPECODE_NAMEDCOLLECTION, 8, kHandleSlot, 0, 0, 0},
      {"OPAQUE ATTR", Op({opObject, 0, 0, 0, 0, kObjectKindOpaque}), OCI_TYPECODE_OPAQUE, OCI_TYPECODE_OPAQUE, 8,
       kHandleSlot, 0, 0, 0},
  };
  for (const OpcodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectWorld w;
    // A DATE after the element shows the element's bytes were read whole.
    TNetTypeDescriptor& t = w.Type(Cat({c.element, Op({opDate})}));
    // Fatal on purpose: the checks below index Entries[0] and Entries[1], which must exist first.
    ASSERT_EQ(t.Entries.size(), 2u);
    const TNetObjectParam& p = *t.Entries[0];
    EXPECT_EQ(p.DataType, c.dataType);
    EXPECT_EQ(p.TypeCode, c.typeCode);
    EXPECT_EQ(p.DataSize, c.dataSize);
    EXPECT_EQ(uint32_t(p.SlotSize), c.slot);
    EXPECT_EQ(p.Precision, c.precision);
    EXPECT_EQ(p.Scale, c.scale);
    EXPECT_EQ(p.FsPrecision, c.fsPrecision);
    EXPECT_EQ(t.Entries[1]->TypeCode, OCI_TYPECODE_DATE);
    // Slots are packed without padding, so the DATE starts where the element's slot ends. After a
    // NUMBER it sits at 22, and the area is 22 + 8 = 30 bytes.
    EXPECT_EQ(t.Entries[1]->Offset, c.slot);
    EXPECT_EQ(t.ValueAreaSize, c.slot + kDateSlot);
    EXPECT_EQ(t.TypeCode, OCI_TYPECODE_OBJECT);
  }
}

// The image gives lengths in bytes, and CharLength is derived by dividing by the width of a
// character in the column's character set. The form, SQLCS_NCHAR or SQLCS_IMPLICIT, decides
// between the national and the ordinary type code for the same opcode.
TEST(NetTypeImage, CharacterLengths) {
  ObjectWorld w;
  // NCHAR(10): form 2, 20 bytes.
  TNetTypeDescriptor& t = w.Type(Cat({Varchar(20, SQLCS_NCHAR, 2000, opChar), Varchar(40, SQLCS_IMPLICIT, 873),
                                      Varchar(40, SQLCS_IMPLICIT, 0), Varchar(20, SQLCS_NCHAR, 2000)}));
  EXPECT_EQ(t.Entries[0]->TypeCode, OCI_TYPECODE_NCHAR);
  // 20 bytes at 2 bytes a character in charset 2000 give 10.
  EXPECT_EQ(t.Entries[0]->CharLength, 10);
  EXPECT_EQ(t.Entries[0]->CharLengthSemantics, 1);
  EXPECT_EQ(t.Entries[1]->TypeCode, OCI_TYPECODE_VARCHAR2);
  EXPECT_EQ(t.Entries[1]->CharLength, 10);  // AL32UTF8: 4 bytes a character
  EXPECT_EQ(t.Entries[1]->CharLengthSemantics, 0);
  EXPECT_EQ(t.Entries[2]->CharLength, 10);  // charset 0: the server's
  // Same opcode as the VARCHAR2 entries; the national form alone changes the type code.
  EXPECT_EQ(t.Entries[3]->TypeCode, OCI_TYPECODE_NVARCHAR2);
}

// Two kinds of failure are kept apart by code: 3115 for an image whose content is not supported or
// makes no sense, and 99 for one that ends before the parser has read what it needs.
TEST(NetTypeImage, RefusedAndShortImages) {
  // Embedded objects 40 deep: refused before the stack runs out.
  Bytes deep = Cat({Bytes(40, opEmbeddedObject), Number(1), Bytes(40, opEndList)});
  // The image without an elements end has a complete 18-byte header, then a NUMBER opcode with one
  // operand byte, so it breaks off inside an element. The short header stops after 3 bytes.
  const struct {
    const char* name;
    Bytes image;
    int32_t code;
  } cases[] = {
      {"embedded too deep", TypeImage(deep), 3115},
      // Opcode 8 is INTEGER to some and BOOLEAN to others: refused, never guessed.
      {"opcode 8", TypeImage(Op({opInteger})), 3115},
      {"unknown opcode", TypeImage(Op({99})), 3115},
      {"no elements end", Bytes{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, opNumber, 5}, 99},
      {"short header", Bytes{0, 0, 0}, 99},
      {"collection without element", TypeImage(Collection(5, true, {})), 3115},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectWorld w;
    // Constructed directly rather than through w.Type, so the parse runs inside the try block and
    // its exception can be examined.
    TNetTypeDescriptor t(&w.ctx, "S", "T");
    try {
      t.ParseTypeImage(c.image);
      // FAIL returns from the test function, so the first image that is wrongly accepted also ends
      // the loop.
      FAIL() << "no error";
    } catch (const EKwError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << e.what();
    }
  }
}

// Entries lists the tree in depth-first order, each embedded object directly before its members.
// The object's own entry takes no room: it shares its offset with its first member, and the
// members' slots lie in the parent's value area.
TEST(NetTypeImage, NestedEmbeddedObjectsLayInPlace) {
  ObjectWorld w;
  // T(a NUMBER, b ADDR(street VARCHAR2(10), zip NUMBER(5), geo GEO(x BINARY_DOUBLE, y BINARY_DOUBLE)), c DATE)
  TNetTypeDescriptor& t = w.Type(Cat({Number(), Embedded({Varchar(10), Number(5), Embedded({Op({opBinaryDouble}),
                                                                                           Op({opBinaryDouble})})}),
                                      Op({opDate})}));
  // Attributes counts a, b and c, while Entries also counts the five nodes inside b.
  ASSERT_EQ(t.Attributes.size(), 3u);
  ASSERT_EQ(t.Entries.size(), 8u);
  const struct {
    uint16_t code;
    uint32_t offset;
    // Counts all entries below an embedded object, not just its direct members: ADDR has 5
    // (street, zip, geo, x, y) and GEO has 2. Adding it to the object's index therefore leads to
    // the last entry of its subtree.
    int32_t nested;
  } expect[] = {{OCI_TYPECODE_NUMBER, 0, 0},   {OCI_TYPECODE_OBJECT, 22, 5}, {OCI_TYPECODE_VARCHAR2, 22, 0},
                {OCI_TYPECODE_NUMBER, 30, 0},  {OCI_TYPECODE_OBJECT, 52, 2}, {OCI_TYPECODE_BDOUBLE, 52, 0},
                {OCI_TYPECODE_BDOUBLE, 60, 0}, {OCI_TYPECODE_DATE, 68, 0}};
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.Entries[i]->TypeCode, expect[i].code);
    EXPECT_EQ(t.Entries[i]->Offset, expect[i].offset);
    EXPECT_EQ(t.Entries[i]->NestedCount, expect[i].nested);
  }
  // The last entry, the DATE at 68, adds 8 bytes. The full sum is 22 + 8 + 22 + 8 + 8 + 8 = 76.
  EXPECT_EQ(t.ValueAreaSize, 76u);
  // Attributes holds plain pointers to nodes owned by Entries, so c is the same object in both
  // lists.
  EXPECT_EQ(t.Attributes[2], t.Entries[7].get());
}

// A collection descriptor has no attributes; its single element node carries both the kind of
// collection and the type of the items.
TEST(NetTypeImage, CollectionsAndOpaqueTypes) {
  ObjectWorld w;
  TNetTypeDescriptor& varray = w.Type(Collection(5, true, Number(9, 2)));
  EXPECT_EQ(varray.TypeCode, OCI_TYPECODE_NAMEDCOLLECTION);
  ASSERT_NE(varray.Element, nullptr);
  // On an element node DataType tells varray from nested table, and TypeCode gives the item's
  // type. Code that reads DataType here as a column type would go wrong.
  EXPECT_EQ(varray.Element->DataType, OCI_TYPECODE_VARRAY);
  EXPECT_EQ(varray.Element->TypeCode, OCI_TYPECODE_NUMBER);
  EXPECT_EQ(varray.Element->MaxElements, 5u);
  EXPECT_EQ(varray.Element->SlotSize, int32_t(kNumberSlot));
  EXPECT_TRUE(varray.Attributes.empty());
  EXPECT_TRUE(varray.Entries.empty());

  // No top-level attributes: ParamGet 1 answers 100, 228 answers 0, 227 the element.
  void* param = &param;
  EXPECT_EQ(varray.ParamGet(nullptr, &param, 1), 100);
  // The variable started with its own address, so a null here proves that the failed call cleared
  // it.
  EXPECT_EQ(param, nullptr);
  uint16_t count = 99;
  EXPECT_EQ(varray.AttrGet(&count, nullptr, OCI_ATTR_NUM_TYPE_ATTRS, nullptr), 0);
  EXPECT_EQ(count, 0);
  void* element = nullptr;
  EXPECT_EQ(varray.AttrGet(&element, nullptr, OCI_ATTR_COLLECTION_ELEMENT, nullptr), 0);
  EXPECT_EQ(element, varray.Element.get());
  uint16_t kind = 0;
  EXPECT_EQ(varray.AttrGet(&kind, nullptr, OCI_ATTR_COLLECTION_TYPECODE, nullptr), 0);
  EXPECT_EQ(kind, OCI_TYPECODE_VARRAY);

  // A nested table of an object: the element holds an instance.
  TNetTypeDescriptor& table = w.Type(Collection(0, false, Op({opObject, 0, 0, 0, 0, 0})), "TAB", 2);
  EXPECT_EQ(table.Element->DataType, OCI_TYPECODE_TABLE);
  EXPECT_EQ(table.Element->TypeCode, OCI_TYPECODE_OBJECT);
  EXPECT_TRUE(table.Element->HoldsInstance());

  // An opaque type: one opaque attribute and the header's mark.
  TNetTypeDescriptor xml(&w.ctx, "SYS", "XMLTYPE");
  // The image does hold one element, yet Entries must stay empty: the parser turns it into the
  // descriptor's own type code.
  xml.ParseTypeImage(TypeImage(Op({opObject, 0, 0, 0, 0, kObjectKindOpaque}), 1, true));
  EXPECT_EQ(xml.TypeCode, OCI_TYPECODE_OPAQUE);
  EXPECT_TRUE(xml.Entries.empty());
}

TEST(NetTypeImage, TrailerFlagsAndAttributes) {
  ObjectWorld w;
  TNetTypeDescriptor& t = w.Type(Cat({Number(), Varchar(10)}), "T", 1, true);
  EXPECT_NE(t.Flags & tfNotFinal, 0u);
  // Starts at 9 so that the 0 checked below must have been written by AttrGet.
  uint8_t final = 9;
  EXPECT_EQ(t.AttrGet(&final, nullptr, OCI_ATTR_IS_FINAL_TYPE, nullptr), 0);
  EXPECT_EQ(final, 0);

  TNetTypeDescriptor v(&w.ctx, "S", "V");
  v.ParseTypeImage(TypeImage(Number(), 3, false, kElementFlagSubtype, 2));
  // Masking with all three flags checks in one comparison that two are set and tfNotFinal is
  // clear.
  EXPECT_EQ(v.Flags & (tfVersioned | tfSubtypeData | tfNotFinal), tfVersioned | tfSubtypeData);

  // Names, attribute lookup (exact case), parameters from 1.
  t.Entries[0]->Name = "A";
  t.Entries[1]->Name = "B";
  // FindAttribute answers a position from 0, or -1 for no match, whereas ParamGet below counts
  // from 1: "B" is 1 here and parameter 2 there.
  EXPECT_EQ(t.FindAttribute("B"), 1);
  EXPECT_EQ(t.FindAttribute("b"), -1);
  void* param = nullptr;
  EXPECT_EQ(t.ParamGet(nullptr, &param, 2), 0);
  EXPECT_EQ(param, t.Entries[1].get());
  EXPECT_EQ(t.ParamGet(nullptr, &param, 3), 100);
  uint16_t code = 0;
  EXPECT_EQ(t.Entries[0]->AttrGet(&code, nullptr, OCI_ATTR_TYPECODE, nullptr), 0);
  EXPECT_EQ(code, OCI_TYPECODE_NUMBER);
  EXPECT_EQ(t.Entries[0]->GetServiceContext(), &w.ctx);
}

// A type image as the test server's get_type_shape builds it: the header
// counts the top-level elements, no end mark follows them, a collection's
// element follows its opcode 28, and the index and trailer come last.
Bytes ServerTypeImage(const Bytes& body, uint16_t n, bool opaque = false, uint8_t trailerFlag = 1) {
  Bytes img{1, 3};
  Put2(img, 0);
  Put2(img, n);
  img.push_back(opaque ? kHeaderOpaqueMark : 0);
  img.push_back(38);
  Put2(img, 0);
  Put4(img, uint32_t(7 + body.size()));
  img.insert(img.end(), body.begin(), body.end());
  Put2(img, n);
  for (uint16_t i = 0; i < n; ++i) Put2(img, 0);
  img.push_back(trailerFlag);
  img.push_back(1);
  Bytes out;
  // The leading length counts its own 4 bytes. An opaque image with a 6-byte body and n = 1 has 26
  // bytes in img, so the length is 30.
  Put4(out, uint32_t(4 + img.size()));
  out.insert(out.end(), img.begin(), img.end());
  return out;
}

TEST(NetTypeImage, TheTestServersForm) {
  ObjectWorld w;
  TNetTypeDescriptor person(&w.ctx, "SCOTT", "PERSON");
  person.ParseTypeImage(ServerTypeImage(
      Cat({Varchar(40, SQLCS_IMPLICIT, 873), Op({opEmbeddedObject}), Varchar(80, SQLCS_IMPLICIT, 873), Number(5),
           Op({opEndList}), Op({opObject, 0, 0, 0, 0, kObjectKindCollection}), Op({opDate})}),
      4));
  // The descriptor was built by hand, so the layout step must be run before ValueAreaSize is read.
  person.ComputeLayout();
  ASSERT_EQ(person.Attributes.size(), 4u);
  ASSERT_EQ(person.Entries.size(), 6u);
  // The embedded object counts as one of the 4 elements in the header; its two members are extra,
  // which makes 6 entries.
  EXPECT_EQ(person.Entries[1]->NestedCount, 2);
  EXPECT_EQ(person.Attributes[2]->TypeCode, OCI_TYPECODE_NAMEDCOLLECTION);
  EXPECT_EQ(person.Attributes[3]->TypeCode, OCI_TYPECODE_DATE);
  EXPECT_EQ(person.ValueAreaSize, 8u + 0 + 8 + 22 + 8 + 8);

  TNetTypeDescriptor varray(&w.ctx, "SCOTT", "NUMS");
  Bytes coll{opCollection};
  Put4(coll, 28);
  Put4(coll, 5);
  coll.push_back(kCollectionKindVarray);
  // The count is 1 although two opcodes follow, because the NUMBER belongs to the collection and
  // is not a top-level element.
  varray.ParseTypeImage(ServerTypeImage(Cat({coll, Number(9, 2)}), 1));
  EXPECT_EQ(varray.TypeCode, OCI_TYPECODE_NAMEDCOLLECTION);
  ASSERT_NE(varray.Element, nullptr);
  EXPECT_EQ(varray.Element->TypeCode, OCI_TYPECODE_NUMBER);
  EXPECT_EQ(varray.Element->MaxElements, 5u);

  TNetTypeDescriptor xml(&w.ctx, "SYS", "XMLTYPE");
  xml.ParseTypeImage(ServerTypeImage(Op({opObject, 0, 0, 0, 0, kObjectKindOpaque}), 1, true));
  EXPECT_EQ(xml.TypeCode, OCI_TYPECODE_OPAQUE);
}

// Checks that offsets keep adding up over a long attribute list: with 22-byte slots the last of 60
// starts at 1298 and the area ends at 1320.
TEST(NetTypeImage, ManyAttributes) {
  ObjectWorld w;
  Bytes elements;
  for (int i = 0; i < 60; ++i) {
    Bytes n = Number(9);
    elements.insert(elements.end(), n.begin(), n.end());
  }
  TNetTypeDescriptor& t = w.Type(elements);
  ASSERT_EQ(t.Attributes.size(), 60u);
  EXPECT_EQ(t.Entries[59]->Offset, 59u * kNumberSlot);
  EXPECT_EQ(t.ValueAreaSize, 60u * kNumberSlot);
}

}  // namespace
}  // namespace kw::test
