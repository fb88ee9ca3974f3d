#include <gtest/gtest.h>

#include "base/KwBcdVariant.h"

namespace kw {
namespace {

TEST(BcdVariant, HoldsAnIndependentCopy) {
  Variant v = VarFMTBcdCreate(StrToBcd("12.50"));
  EXPECT_TRUE(VarIsFMTBcd(v));
  EXPECT_GE(VarType(v), varFirstCustom);
  EXPECT_EQ(VarTypeAsText(VarType(v)), "FMTBcd");
  Variant copy = v;
  v.Clear();
  EXPECT_EQ(BcdToStr(VarToBcd(copy)), "12.5");
}

TEST(BcdVariant, ConvertsToStandardKinds) {
  const Variant v = VarFMTBcdCreate(StrToBcd("-1234.5678"));
  EXPECT_EQ(VarToStr(v), "-1234.5678");
  EXPECT_EQ(VarToDouble(v), -1234.5678);
  EXPECT_EQ(VarToCurrency(v).value, -12345678);
  EXPECT_EQ(VarToInt32(v), -1235);
  EXPECT_TRUE(VarToBoolean(v));
  struct Case {
    const char* text;
    int64_t rounded;  // banker's, as for doubles
  };
  const Case cases[] = {{"2.5", 2}, {"3.5", 4}, {"-2.5", -2}, {"-0.5", 0}, {"0.51", 1},
                        {"2.4999999999999999999999", 2}, {"9223372036854775807.4", INT64_MAX}};
  for (const Case& c : cases) {
    EXPECT_EQ(VarToInt64(VarFMTBcdCreate(StrToBcd(c.text))), c.rounded) << c.text;
  }
  EXPECT_THROW(VarToInt64(VarFMTBcdCreate(StrToBcd("9223372036854775807.5"))), EVariantRangeError);
  EXPECT_THROW(VarAsType(VarFMTBcdCreate(StrToBcd("300")), varByte), EVariantRangeError);
  EXPECT_THROW(VarToUInt64(VarFMTBcdCreate(StrToBcd("-1"))), EVariantRangeError);
  EXPECT_THROW(VarToCurrency(VarFMTBcdCreate(StrToBcd("1e16"))), EVariantRangeError);
}

TEST(BcdVariant, FromOtherKindsAndComparison) {
  EXPECT_EQ(BcdToStr(VarToBcd(Variant("0.1"))), "0.1");
  EXPECT_EQ(BcdToStr(VarToBcd(Variant(0.1))), "0.1");
  EXPECT_EQ(BcdToStr(VarToBcd(Variant(uint64_t{UINT64_MAX}))), "18446744073709551615");
  EXPECT_EQ(BcdToStr(VarToBcd(Variant(Currency{-5}))), "-0.0005");
  EXPECT_EQ(BcdToStr(VarToBcd(Variant())), "0");
  EXPECT_THROW(VarToBcd(Variant::Null()), EVariantTypeCastError);
  EXPECT_THROW(VarToBcd(Variant("x")), EVariantTypeCastError);
  const Variant made = VarAsType(Variant(int32_t{42}), VarFMTBcd());
  EXPECT_TRUE(VarIsFMTBcd(made));
  EXPECT_EQ(VarCompareValue(made, Variant(42.0)), TVariantRelationship::vrEqual);
  EXPECT_EQ(VarCompareValue(VarFMTBcdCreate(StrToBcd("1.10")), VarFMTBcdCreate(StrToBcd("1.1"))),
            TVariantRelationship::vrEqual);
  EXPECT_EQ(VarCompareValue(VarFMTBcdCreate(StrToBcd("-3")), Variant("2")),
            TVariantRelationship::vrLessThan);
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

TEST(BcdVariant, ArithmeticStaysExact) {
  const Variant a = VarFMTBcdCreate(StrToBcd("0.1"));
  const Variant sum = VarAdd(VarAdd(a, Variant("0.2")), Variant(int32_t{1}));
  ASSERT_TRUE(VarIsFMTBcd(sum));
  EXPECT_EQ(VarToStr(sum), "1.3");
  EXPECT_EQ(VarToStr(VarMul(a, VarFMTBcdCreate(StrToBcd("-3")))), "-0.3");
  EXPECT_EQ(VarToStr(VarDiv(Variant(int32_t{1}), VarFMTBcdCreate(StrToBcd("8")))), "0.125");
  EXPECT_EQ(VarToStr(VarSub(Variant(int32_t{1}), a)), "0.9");
  EXPECT_THROW(VarDiv(a, VarFMTBcdCreate(StrToBcd("0"))), EVariantError);
  EXPECT_TRUE(VarIsNull(VarAdd(a, Variant::Null())));
}

}  // namespace
}  // namespace kw
