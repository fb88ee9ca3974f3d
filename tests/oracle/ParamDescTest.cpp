// The value buffers of the Oracle parameter: layouts per data type, arrays,
// lengths and indicators, and the conversions of variant values.
#include <gtest/gtest.h>

#include <cstring>

#include "base/KwDateUtils.h"
#include "base/KwErrors.h"
#include "oracle/OraCommand.h"
#include "oracle/OraHelpers.h"
#include "oracle/OraParamDesc.h"

namespace kw {
namespace {

TOraParamDesc* NewParam(TOCICommand& c, const std::string& name, TDataTypeCode type, int32_t size = 0) {
  auto* p = static_cast<TOraParamDesc*>(c.AddParam());
  p->SetName(name);
  p->SetDataType(type);
  if (size) p->SetSize(size);
  return p;
}

TEST(OraParamDesc, ElementSizesByDataType) {
  struct Case {
    TDataTypeCode type;
    int32_t size;
    int32_t element;
  } cases[] = {{dtAnsiString, 10, 11}, {dtAnsiString, 0, 2},  {dtWideString, 10, 22}, {dtWideString, 0, 4},
               {dtInt8, 0, 1},         {dtInt16, 0, 2},       {dtInt32, 0, 4},        {dtSingle, 0, 4},
               {dtBoolean, 0, 4},      {dtDouble, 0, 8},      {dtCurrency, 0, 8},     {dtDateTime, 0, 7},
               {dtVarBytes, 5, 5},     {dtCursor, 0, 0}};
  for (const Case& k : cases) {
    TOCICommand c;
    TOraParamDesc* p = NewParam(c, "p", k.type, k.size);
    p->AllocValueArray();
    EXPECT_EQ(p->ValueSize(), k.element) << k.type;
    EXPECT_EQ(p->IndicatorAt(0), -1) << "a new value is NULL";
  }
  TOCICommand c;
  TOraParamDesc* p = NewParam(c, "p", dtGuid);
  EXPECT_THROW(p->AllocValueArray(), EAssertionFailed);
}

TEST(OraParamDesc, TextValuesLengthsAndNulls) {
  TOCICommand c;
  TOraParamDesc* p = NewParam(c, "p", dtAnsiString, 10);
  p->SetValue(Variant("hello"));
  EXPECT_EQ(p->Lengths()[0], 5);
  EXPECT_EQ(p->IndicatorAt(0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p->ValuePtr(0))), "hello");
  EXPECT_EQ(VarToStr(p->GetValue()), "hello");
  // An empty text is NULL with length 0.
  p->SetValue(Variant(""));
  EXPECT_TRUE(p->GetNull());
  EXPECT_EQ(p->Lengths()[0], 0);
  EXPECT_TRUE(VarIsNull(p->GetValue()));
  // A longer text grows the size.
  const std::string long4000(4000, 'x');
  p->SetValue(Variant(long4000));
  EXPECT_EQ(p->GetSize(), 4000);
  EXPECT_EQ(p->ValueSize(), 4001);
  EXPECT_EQ(VarToStr(p->GetValue()), long4000);
  try {
    p->SetValue(Variant(std::string(65535, 'y')));
    FAIL() << "too long a value was taken";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Parameter 'p': value  is too long");
  }
  TOraParamDesc* w = NewParam(c, "w", dtWideString, 4);
  w->SetValue(Variant(std::u16string(u"ab")));
  // Little-endian characters with a length in characters (no client
  // library of an older kind here).
  const uint8_t expected[] = {'a', 0, 'b', 0, 0, 0};
  EXPECT_EQ(std::memcmp(w->ValuePtr(0), expected, sizeof expected), 0);
  EXPECT_EQ(w->Lengths()[0], 2);
  EXPECT_EQ(VarToWideStr(w->GetValue()), u"ab");
}

TEST(OraParamDesc, LineEndsConvertedWhenAsked) {
  TOCICommand c;
  TOraParamDesc* p = NewParam(c, "p", dtAnsiString, 20);
  p->ConvertEOL = true;
  p->SetValue(Variant("a\r\nb\nc"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p->ValuePtr(0)), p->Lengths()[0]), "a\nb\nc");
  EXPECT_EQ(VarToStr(p->GetValue()), "a\r\nb\r\nc");
}

TEST(OraParamDesc, GrowingAnArrayKeepsItsValues) {
  TOCICommand c;
  TOraParamDesc* p = NewParam(c, "p", dtAnsiString, 3);
  p->SetValueCount(3);
  p->SetItemValue(0, Variant("one"));
  p->SetItemValue(1, Variant("two"));
  // A longer third value grows every element.
  p->SetItemValue(2, Variant("three and more"));
  EXPECT_EQ(p->GetSize(), 14);
  EXPECT_EQ(VarToStr(p->GetItemValue(0)), "one");
  EXPECT_EQ(VarToStr(p->GetItemValue(1)), "two");
  EXPECT_EQ(VarToStr(p->GetItemValue(2)), "three and more");
  EXPECT_FALSE(p->GetItemNull(0));
  EXPECT_EQ(p->BindHandle, nullptr) << "moved buffers are bound again";
  // Wide values too.
  TOraParamDesc* w = NewParam(c, "w", dtWideString, 2);
  w->SetValueCount(2);
  w->SetItemValue(0, Variant(std::u16string(u"ab")));
  w->SetItemValue(1, Variant(std::u16string(u"abcdef")));
  EXPECT_EQ(VarToWideStr(w->GetItemValue(0)), u"ab");
  EXPECT_EQ(VarToWideStr(w->GetItemValue(1)), u"abcdef");
  // Byte values.
  TOraParamDesc* b = NewParam(c, "b", dtVarBytes, 2);
  b->SetValueCount(2);
  const uint8_t small[] = {1, 2}, large[] = {3, 4, 5, 6};
  b->SetAsBytes(0, small, 2);
  b->SetAsBytes(1, large, 4);
  EXPECT_EQ(b->GetAsBytes(0), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(b->GetAsBytes(1), (std::vector<uint8_t>{3, 4, 5, 6}));
}

TEST(OraParamDesc, ArraysFromVariantArraysAndTheIndexRule) {
  TOCICommand c;
  TOraParamDesc* p = NewParam(c, "p", dtInt32);
  auto a = std::make_unique<VarArrayData>(varVariant, std::vector<TVarArrayBound>{{0, 3}});
  a->Put(0, Variant(1));
  a->Put(1, Variant::Null());
  a->Put(2, Variant(3));
  p->SetValue(Variant::FromArray(std::move(a)));
  EXPECT_EQ(p->GetValueCount(), 3);
  EXPECT_EQ(VarToInt32(p->GetItemValue(0)), 1);
  EXPECT_TRUE(p->GetItemNull(1));
  EXPECT_EQ(VarToInt32(p->GetItemValue(2)), 3);
  EXPECT_THROW(p->GetItemValue(3), ERangeError);
  EXPECT_THROW(p->GetItemValue(-1), ERangeError);
  TOraParamDesc* one = NewParam(c, "one", dtInt32);
  one->SetValue(Variant(5));
  EXPECT_EQ(VarToInt32(one->GetItemValue(0)), 5);
  EXPECT_THROW(one->GetItemValue(1), ERangeError);
}

TEST(OraParamDesc, DataTypeChosenFromTheFirstValue) {
  struct Case {
    Variant value;
    TDataTypeCode type;
  } cases[] = {{Variant(7), dtInt32},         {Variant(int16_t{7}), dtInt32}, {Variant(1.5f), dtSingle},
               {Variant(2.5), dtDouble},      {Variant::FromDate(40000.5), dtDateTime},
               {Variant(int64_t{1} << 40), dtInt64}, {Variant("text"), dtAnsiString},
               {Variant(std::u16string(u"wide")), dtWideString}};
  for (const Case& k : cases) {
    TOCICommand c;
    auto* p = static_cast<TOraParamDesc*>(c.AddParam());
    try {
      p->SetValue(k.value);
    } catch (const Exception&) {
      // 64-bit values need the NUMBER value object of a session.
    }
    EXPECT_EQ(p->GetDataType(), k.type) << VarToStr(k.value);
  }
  TOCICommand c;
  auto* p = static_cast<TOraParamDesc*>(c.AddParam());
  EXPECT_THROW(p->SetValue(Variant(true)), EConvertError);
}

TEST(OraParamDesc, DatesAsOracleDateBytes) {
  TOCICommand c;
  TOraParamDesc* p = NewParam(c, "d", dtDateTime);
  const TDateTime when = EncodeDateTime(2025, 12, 31, 23, 59, 59, 0);
  p->SetValue(Variant::FromDate(when));
  const uint8_t expected[kOraDateSize] = {120, 125, 12, 31, 24, 60, 60};
  EXPECT_EQ(std::memcmp(p->ValuePtr(0), expected, kOraDateSize), 0);
  EXPECT_DOUBLE_EQ(p->GetValue().VDate(), when);
  p->SetValue(Variant("2001-02-03"));
  int y, m, d;
  DecodeDate(p->GetValue().VDate(), y, m, d);
  EXPECT_EQ(y, 2001);
  EXPECT_THROW(p->SetValue(Variant(7)), EConvertError);
}

TEST(OraParamDesc, OnlyOneResultParameter) {
  TOCICommand c;
  TOraParamDesc* a = NewParam(c, "a", dtInt32);
  TOraParamDesc* b = NewParam(c, "b", dtInt32);
  a->SetParamType(pdResult);
  b->SetParamType(pdResult);
  EXPECT_EQ(a->GetParamType(), pdOutput);
  EXPECT_EQ(b->GetParamType(), pdResult);
  b->SetParamType(pdOutput);  // ignored on a result
  EXPECT_EQ(b->GetParamType(), pdResult);
}

TEST(OraParamDesc, TrailingBlanksOfFixedCharacters) {
  TOCICommand c;
  TOraParamDesc* p = NewParam(c, "p", dtFixedAnsiChar, 10);
  p->SetValueCount(2);
  p->SetItemValue(0, Variant("ab   "));
  p->SetItemValue(1, Variant("c"));
  p->TrimFixedChars();
  EXPECT_EQ(VarToStr(p->GetItemValue(0)), "ab");
  EXPECT_EQ(VarToStr(p->GetItemValue(1)), "c");
}

}  // namespace
}  // namespace kw
