/*
 * Checks where fields land in a record buffer and how field descriptions behave. FieldStore lays
 * its fields out on construction: stored fields one after another, then one indicator byte per
 * stored or calculated field, then the calculated area with indicators of its own. The expected
 * offsets follow from GetBufferSize, so a changed size moves every later field. The remaining
 * tests cover the flags set by SetDataType, name lookup in a field list, and the counted reference
 * to an object type.
 */
#include <gtest/gtest.h>

#include "StoreFixture.h"
#include "base/KwErrors.h"
#include "memdata/MemData.ObjectTypes.h"

namespace kw {
namespace {

using test::FieldSpec;
using test::FieldStore;

// The double takes 8 bytes, the wide string (5 + 2) * 2 = 14 and the narrow string 4 + 3 = 7,
// which gives starts at 0, 8 and 22 and an end at 29. Three indicator bytes make 32. For the two
// strings Offset lies 2 bytes past DataOffset; for the double they are the same.
TEST(MemDataLayout, ExampleOffsetsAndRecordSize) {
  FieldStore s({{"D", dtDouble}, {"W", dtWideString, 5}, {"A", dtAnsiString, 4}});
  const auto& f = *s.Fields;
  EXPECT_EQ(f[0]->DataOffset, 0);
  EXPECT_EQ(f[1]->DataOffset, 8);
  EXPECT_EQ(f[2]->DataOffset, 22);
  EXPECT_EQ(f[0]->Offset, 0);
  EXPECT_EQ(f[1]->Offset, 10);
  EXPECT_EQ(f[2]->Offset, 24);
  EXPECT_EQ(s.DataSize, 29);
  EXPECT_EQ(s.RecordSize, 32);
  EXPECT_EQ(s.CalcRecordSize, 0);
}

TEST(MemDataLayout, WideStringAfterOddSizeIsAligned) {
  FieldStore s({{"B", dtBoolean}, {"I8", dtAnsiString, 0}, {"W", dtWideString, 2}});
  // 2 + 3 = 5: the UTF-16 field moves to 6 and the pad byte counts.
  EXPECT_EQ((*s.Fields)[2]->DataOffset, 6);
  EXPECT_EQ((*s.Fields)[2]->Offset, 8);
  EXPECT_EQ(s.DataSize, 6 + 8);
  FieldStore r({{"B", dtBoolean}, {"I8", dtAnsiString, 0}, {"WR", dtWideStringRef}});
  EXPECT_EQ((*r.Fields)[2]->DataOffset, 5);  // only code 3 is aligned
}

TEST(MemDataLayout, CalculatedFieldsArea) {
  FieldStore s({{"A", dtInt32}, {"C1", dtInt16, 0, 0, false, fdkCalculated}, {"B", dtInt8},
                {"C2", dtWideString, 1, 0, false, fdkCalculated}});
  // Data: A 0..4, B 4..6; indicators 4 -> RecordSize 10.
  EXPECT_EQ(s.DataSize, 6);
  EXPECT_EQ(s.RecordSize, 10);
  // The calculated area starts at RecordSize, so C1 takes 10 to 12 and C2 takes 12 to 18. That is
  // 8 data bytes, and two more indicators give CalcRecordSize 10. ActualFieldNo runs 1, 2 over
  // these two, although they stand at list positions 1 and 3.
  EXPECT_EQ((*s.Fields)[1]->DataOffset, 10);
  EXPECT_EQ((*s.Fields)[1]->ActualFieldNo, 1);
  EXPECT_EQ((*s.Fields)[3]->DataOffset, 12);
  EXPECT_EQ((*s.Fields)[3]->ActualFieldNo, 2);
  EXPECT_EQ(s.CalcDataSize, 2 + 6);
  EXPECT_EQ(s.CalcRecordSize, 10);
}

TEST(MemDataLayout, BufferSizes) {
  auto cls = TDataRecordSetClass();
  EXPECT_EQ(cls->GetBufferSize(dtInt8, 0), 2);
  EXPECT_EQ(cls->GetBufferSize(dtUInt8, 0), 2);
  EXPECT_EQ(cls->GetBufferSize(dtGuid, 7), 41);
  EXPECT_EQ(cls->GetBufferSize(dtExtended, 0), 10);
  // Narrow strings need length + 3 bytes, so 10 gives 13 and the fixed 5 below gives 8. Wide ones
  // need (length + 2) * 2, so 10 gives 24.
  EXPECT_EQ(cls->GetBufferSize(dtAnsiString, 10), 13);
  EXPECT_EQ(cls->GetBufferSize(dtWideString, 10), 24);
  EXPECT_EQ(cls->GetBufferSize(dtDecimalBCD, 0), 34);
  EXPECT_EQ(cls->GetBufferSize(dtSQLTimeStampOffset, 0), 20);
  EXPECT_EQ(cls->GetBufferSize(251, 0), 12);
  EXPECT_EQ(cls->GetBufferSize(252, 0), 16);
  EXPECT_EQ(cls->GetBufferSize(999, 0), 8);
  EXPECT_EQ(cls->GetBufferSize(dtFixedAnsiChar, 5), 8);
}

// A provider class that counts code 200 as an object kind.
class ProviderClass : public TDataClass {
 public:
  // The field description asks its class about the type code, so src below becomes an object field
  // through this override.
  bool IsObjectDataType(TDataTypeCode t) const override { return t == 200; }
};

TEST(MemDataFieldDesc, FlagsFollowDataTypeAndAssign) {
  TFieldDesc f(TDataRecordSetClass());
  EXPECT_TRUE(f.KeyCandidate);
  EXPECT_EQ(f.ActualFieldNo, -1);
  f.SetDataType(dtMemo);
  EXPECT_TRUE(f.IsBlob && f.IsSharedObject && f.IsComplex);
  EXPECT_FALSE(f.HasValueLen);
  // Setting the type again works the flags out anew: IsBlob from the memo is gone and HasValueLen
  // is now set.
  f.SetDataType(dtVarBytesRef);
  EXPECT_FALSE(f.IsBlob);
  EXPECT_TRUE(f.IsComplex && f.HasValueLen);

  ProviderClass pc;
  TFieldDesc src(&pc);
  src.Name = "OBJ";
  src.SetDataType(200);
  EXPECT_TRUE(src.IsObject && src.IsComplex);
  TFieldDesc dst(TDataRecordSetClass());
  dst.Hidden = true;
  // dst belongs to another class than src, so the flags have to be copied and not worked out again
  // from code 200.
  dst.Assign(src);
  EXPECT_EQ(dst.Name, "OBJ");
  EXPECT_TRUE(dst.IsObject && dst.IsSharedObject && dst.IsComplex);  // source's flags
  EXPECT_TRUE(dst.Hidden);  // not copied
}

TEST(MemDataFieldDesc, FindFieldPrefersTopLevelAndFallsBackToActualName) {
  TFieldDescs list;
  auto parent = std::make_unique<TFieldDesc>(TDataRecordSetClass());
  parent->Name = "P";
  TFieldDesc* p = parent.get();
  list.Add(std::move(parent));
  auto child = std::make_unique<TFieldDesc>(TDataRecordSetClass());
  child->Name = "X";
  child->ActualName = "P.X";
  child->SetParentField(p);
  TFieldDesc* c = child.get();
  list.Add(std::move(child));
  auto top = std::make_unique<TFieldDesc>(TDataRecordSetClass());
  top->Name = "x";
  top->ActualName = "COLX";
  TFieldDesc* t = top.get();
  list.Add(std::move(top));
  // The nested X stands earlier in the list and matches too, yet the top-level field wins despite
  // its lower-case name. The nested one is reached by its full ActualName.
  EXPECT_EQ(list.FindField("X"), t);
  EXPECT_EQ(list.FindField("p.x"), c);
  EXPECT_EQ(list.FindField("colx"), t);
  EXPECT_EQ(list.FindField("none"), nullptr);
  try {
    list.FieldByName("NOSUCH");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Field NOSUCH not found");
  }
}

TEST(MemDataFieldDesc, ObjectTypeReferenceIsCounted) {
  auto type = MakeRef<TObjectType>();
  {
    TFieldDesc f(TDataRecordSetClass());
    f.SetObjectType(type.get());
    // Setting the same type twice must leave one reference for the field, so the count stays 2
    // with the one held here.
    f.SetObjectType(type.get());
    EXPECT_EQ(type->RefCount(), 2);
  }
  EXPECT_EQ(type->RefCount(), 1);
}

}  // namespace
}  // namespace kw
