#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "base/KwErrors.h"
#include "base/KwUtf.h"
#include "base/KwVariant.h"

namespace kw {
namespace {

TEST(Variant, KindsFollowTheCppType) {
  struct Case {
    Variant v;
    TVarType type;
  };
  const Case cases[] = {
      {Variant(), varEmpty},
      {Variant::Null(), varNull},
      {Variant(true), varBoolean},
      {Variant(int8_t{-1}), varShortInt},
      {Variant(uint8_t{1}), varByte},
      {Variant(int16_t{1}), varSmallint},
      {Variant(uint16_t{1}), varWord},
      {Variant(int32_t{1}), varInteger},
      {Variant(uint32_t{1}), varLongWord},
      {Variant(int64_t{1}), varInt64},
      {Variant(uint64_t{1}), varUInt64},
      {Variant(1.5f), varSingle},
      {Variant(1.5), varDouble},
      {Variant(Currency{15000}), varCurrency},
      {Variant::FromDate(45000.5), varDate},
      {Variant("abc"), varString},
      {Variant(std::u16string(u"abc")), varUString},
      {Variant::FromOleStr(u"abc"), varOleStr},
      {Variant::FromError(0x80020004u), varError},
  };
  for (const Case& c : cases) EXPECT_EQ(VarType(c.v), c.type) << VarTypeAsText(c.type);
  EXPECT_TRUE(VarIsNull(Variant::Null()));
  EXPECT_TRUE(VarIsEmpty(Variant()));
  EXPECT_FALSE(VarIsNull(Variant()));
  EXPECT_TRUE(VarIsStr(Variant("x")));
  EXPECT_TRUE(VarIsNumeric(Variant(Currency{1})));
  EXPECT_FALSE(VarIsNumeric(Variant("1")));
}

TEST(Variant, CopyAssignAndClearOwnValues) {
  Variant a(std::string("hello"));
  Variant b = a;
  a = Variant(int32_t{5});
  EXPECT_EQ(b.VString(), "hello");
  EXPECT_EQ(a.VInteger(), 5);
  Variant c(std::move(b));
  EXPECT_TRUE(VarIsEmpty(b));  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(c.VString(), "hello");
  c = c;
  EXPECT_EQ(c.VString(), "hello");
  c.Clear();
  EXPECT_TRUE(VarIsEmpty(c));
  EXPECT_THROW(a.VString(), EAssertionFailed);
}

// Expected result of a conversion: a value text, or the error kind.
enum class Outcome { Ok, Cast, Range, Convert };

struct ConversionCase {
  const char* name;
  Variant source;
  TVarType target;
  Outcome outcome;
  std::string expectedText;  // VarToStr of the result when Ok
};

TEST(VariantConversion, Table) {
  const ConversionCase cases[] = {
      // to integer kinds
      {"str12->int", Variant("12"), varInteger, Outcome::Ok, "12"},
      {"str' 12'->int", Variant(" 12 "), varInteger, Outcome::Ok, "12"},
      {"str12.5->int", Variant("12.5"), varInteger, Outcome::Ok, "12"},
      {"str13.5->int", Variant("13.5"), varInteger, Outcome::Ok, "14"},
      {"strTrue->int", Variant("True"), varInteger, Outcome::Ok, "-1"},
      {"strabc->int", Variant("abc"), varInteger, Outcome::Cast, ""},
      {"str300->byte", Variant("300"), varByte, Outcome::Range, ""},
      {"str300->int", Variant("300"), varInteger, Outcome::Ok, "300"},
      {"dbl2.5->int", Variant(2.5), varInteger, Outcome::Ok, "2"},
      {"dbl-3.5->int", Variant(-3.5), varInteger, Outcome::Ok, "-4"},
      {"dbl1e10->int", Variant(1e10), varInteger, Outcome::Range, ""},
      {"dbl1e10->int64", Variant(1e10), varInt64, Outcome::Ok, "10000000000"},
      {"dblNaN->int", Variant(std::nan("")), varInteger, Outcome::Range, ""},
      {"int-1->uint32", Variant(int32_t{-1}), varLongWord, Outcome::Range, ""},
      {"int64 5e9->uint32", Variant(int64_t{5000000000}), varLongWord, Outcome::Range, ""},
      {"int64 5e9->int64", Variant(int64_t{5000000000}), varInt64, Outcome::Ok, "5000000000"},
      {"uint64 max->int64", Variant(uint64_t{UINT64_MAX}), varInt64, Outcome::Range, ""},
      {"uint64 max->uint64", Variant(uint64_t{UINT64_MAX}), varUInt64, Outcome::Ok,
       "18446744073709551615"},
      {"int-129->shortint", Variant(int32_t{-129}), varShortInt, Outcome::Range, ""},
      {"int-128->shortint", Variant(int32_t{-128}), varShortInt, Outcome::Ok, "-128"},
      {"int70000->smallint", Variant(int32_t{70000}), varSmallint, Outcome::Range, ""},
      {"int65535->word", Variant(int32_t{65535}), varWord, Outcome::Ok, "65535"},
      {"cur2.5->int", Variant(Currency{25000}), varInteger, Outcome::Ok, "2"},
      {"cur-3.5->int", Variant(Currency{-35000}), varInteger, Outcome::Ok, "-4"},
      {"bool->int", Variant(true), varInteger, Outcome::Ok, "-1"},
      {"empty->int", Variant(), varInteger, Outcome::Ok, "0"},
      {"null->int", Variant::Null(), varInteger, Outcome::Cast, ""},
      {"error->int", Variant::FromError(1), varInteger, Outcome::Cast, ""},
      {"date->int", Variant::FromDate(45000.75), varInteger, Outcome::Ok, "45001"},
      // to floats and currency
      {"str1.5e3->dbl", Variant("1.5e3"), varDouble, Outcome::Ok, "1500"},
      {"ustr->dbl", Variant(std::u16string(u"-0.25")), varDouble, Outcome::Ok, "-0.25"},
      {"strx->dbl", Variant("x"), varDouble, Outcome::Cast, ""},
      {"int->dbl", Variant(int32_t{7}), varDouble, Outcome::Ok, "7"},
      {"cur->dbl", Variant(Currency{12345}), varDouble, Outcome::Ok, "1.2345"},
      {"dbl1e300->single", Variant(1e300), varSingle, Outcome::Range, ""},
      {"dbl->cur", Variant(1.23456), varCurrency, Outcome::Ok, "1.2346"},
      {"dbl1e16->cur", Variant(1e16), varCurrency, Outcome::Range, ""},
      {"str->cur", Variant("0.00015"), varCurrency, Outcome::Ok, "0.0002"},
      {"int64->cur", Variant(int64_t{1000000000000000}), varCurrency, Outcome::Range, ""},
      // to boolean
      {"strfalse->bool", Variant("false"), varBoolean, Outcome::Ok, "False"},
      {"str0->bool", Variant("0"), varBoolean, Outcome::Ok, "False"},
      {"strno->bool", Variant("no"), varBoolean, Outcome::Cast, ""},
      {"dbl->bool", Variant(0.5), varBoolean, Outcome::Ok, "True"},
      // to strings
      {"dbl->str", Variant(1.0 / 3.0), varString, Outcome::Ok, "0.333333333333333"},
      {"single->str", Variant(0.1f), varString, Outcome::Ok, "0.1"},
      {"cur->str", Variant(Currency{-15000}), varString, Outcome::Ok, "-1.5"},
      {"bool->ustr", Variant(false), varUString, Outcome::Ok, "False"},
      {"int64->olestr", Variant(int64_t{INT64_MIN}), varOleStr, Outcome::Ok,
       "-9223372036854775808"},
      {"empty->str", Variant(), varString, Outcome::Ok, ""},
      {"null->str", Variant::Null(), varString, Outcome::Cast, ""},
      {"ustr utf16->str", Variant(std::u16string(u"\u00e9t\u00e9")), varString, Outcome::Ok,
       "\xc3\xa9t\xc3\xa9"},
      // to date
      {"dbl->date", Variant(45000.5), varDate, Outcome::Ok, "2023-03-15 12:00:00"},
      {"strdate->date", Variant("2024-05-01 12:00:00"), varDate, Outcome::Ok,
       "2024-05-01 12:00:00"},
      {"strbad->date", Variant("not a date"), varDate, Outcome::Convert, ""},
      {"null->date", Variant::Null(), varDate, Outcome::Cast, ""},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    switch (c.outcome) {
      case Outcome::Ok: {
        Variant r;
        ASSERT_NO_THROW(r = VarAsType(c.source, c.target));
        EXPECT_EQ(VarType(r), c.target);
        EXPECT_EQ(VarToStr(r), c.expectedText);
        break;
      }
      case Outcome::Cast:
        EXPECT_THROW(VarAsType(c.source, c.target), EVariantTypeCastError);
        break;
      case Outcome::Range:
        EXPECT_THROW(VarAsType(c.source, c.target), EVariantRangeError);
        break;
      case Outcome::Convert:
        EXPECT_THROW(VarAsType(c.source, c.target), EConvertError);
        break;
    }
  }
}

TEST(VariantConversion, ErrorsAreVariantErrorsWithKindNames) {
  try {
    VarToInt32(Variant::Null());
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (Integer)");
  }
  try {
    VarAsType(Variant("300"), varByte);
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(),
                 "Range check error while converting variant of type (String) into type (Byte)");
  }
}

// Text variants change form under the same rules as every other text: an
// invalid UTF-8 sequence becomes one "?", a lone surrogate is left out.
TEST(VariantConversion, TextFormsFollowTheEncodingRules) {
  const std::u16string lone = std::u16string(u"a") + char16_t(0xD800) + u"b";
  EXPECT_EQ(VarToStr(Variant(lone)), "ab");
  EXPECT_EQ(VarToStr(Variant(lone)), ConvertWideToAnsi(lone));
  EXPECT_EQ(VarToStr(Variant(std::u16string(u"\u00e9\U0001F600"))), "\xC3\xA9\xF0\x9F\x98\x80");
  const std::string bad = "a\xFF" "b\xE2\x82";
  EXPECT_EQ(VarToWideStr(Variant(bad)), u"a?b?");
  EXPECT_EQ(VarToWideStr(Variant(bad)), ConvertAnsiToWide(bad));
  EXPECT_EQ(VarToStr(VarAsType(Variant(lone), varString)), "ab");
  EXPECT_EQ(VarToWideStr(VarAsType(Variant(bad), varUString)), u"a?b?");
}

TEST(VariantConversion, IntegerTypeCodes) {
  for (TVarType t : {varSmallint, varInteger, varShortInt, varByte, varWord, varLongWord, varInt64, varUInt64})
    EXPECT_TRUE(VarTypeIsInteger(t)) << t;
  for (TVarType t : {varEmpty, varNull, varBoolean, varSingle, varDouble, varCurrency, varDate, varString, varUString,
                     static_cast<TVarType>(varInteger | varByRef), static_cast<TVarType>(varByte | varArray)})
    EXPECT_FALSE(VarTypeIsInteger(t)) << t;
}

TEST(VariantConversion, HelpersAndNullText) {
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  EXPECT_EQ(VarToWideStr(Variant::Null()), u"");
  EXPECT_EQ(VarToInt64(Variant("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(VarToUInt64(Variant("18446744073709551615")), UINT64_MAX);
  EXPECT_EQ(VarToExtended(Variant(int64_t{INT64_MAX})), 9223372036854775807.0L);
  EXPECT_EQ(VarToCurrency(Variant("12.5")).value, 125000);
  EXPECT_TRUE(VarToBoolean(Variant(int8_t{-3})));
  EXPECT_EQ(VarToUnicodeString(Variant(int32_t{42})), u"42");
  EXPECT_DOUBLE_EQ(VarToDateTime(Variant(int32_t{2})), 2.0);
}

TEST(VariantConversion, ByReferenceReadsThePointee) {
  int32_t i = 41;
  std::string s = "7";
  Variant ri = Variant::FromRef(varInteger, &i);
  Variant rs = Variant::FromRef(varString, &s);
  EXPECT_EQ(VarType(ri), varInteger | varByRef);
  i = 42;
  EXPECT_EQ(VarToInt32(ri), 42);
  EXPECT_EQ(VarToInt32(rs), 7);
  Variant copy = ri;  // copies the reference, not the value
  EXPECT_EQ(copy.VPointer(), &i);
  Variant bare = Variant::FromRef(varEmpty, &i);
  EXPECT_EQ(VarType(bare), varByRef);
  EXPECT_THROW(VarToInt32(bare), EVariantTypeCastError);
}

TEST(VariantArray, ByteArrayWithBounds) {
  const uint8_t bytes[] = {1, 2, 3, 250};
  Variant a = VarArrayOfBytes(bytes, sizeof bytes);
  EXPECT_EQ(VarType(a), varArray | varByte);
  EXPECT_EQ(VarType(a), 0x2011);
  EXPECT_EQ(VarArrayDimCount(a), 1);
  EXPECT_EQ(VarArrayLowBound(a, 1), 0);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_EQ(0, std::memcmp(VarArrayDataPtr(a), bytes, 4));
  EXPECT_EQ(VarToInt32(VarArrayGet(a, {3})), 250);
  Variant copy = a;
  VarArrayPut(a, Variant(int32_t{9}), {0});
  EXPECT_EQ(VarToInt32(VarArrayGet(a, {0})), 9);
  EXPECT_EQ(VarToInt32(VarArrayGet(copy, {0})), 1);  // arrays copy by value
  EXPECT_THROW(VarArrayGet(a, {4}), EVariantError);
  EXPECT_THROW(VarArrayPut(a, Variant(int32_t{256}), {1}), EVariantRangeError);
  EXPECT_THROW(VarToInt32(a), EVariantTypeCastError);

  Variant empty = VarArrayOfBytes(nullptr, 0);
  EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
  EXPECT_EQ(empty.VArray().ElementCount(), 0u);
}

TEST(VariantArray, CreateChecksBoundsAndKinds) {
  Variant m = VarArrayCreate({1, 2, 0, 2}, varVariant);
  EXPECT_EQ(VarArrayDimCount(m), 2);
  EXPECT_EQ(m.VArray().ElementCount(), 6u);
  VarArrayPut(m, Variant("x"), {2, 1});
  EXPECT_EQ(VarToStr(VarArrayGet(m, {2, 1})), "x");
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(m, {1, 0})));
  EXPECT_THROW(VarArrayCreate({0}, varByte), EVariantError);
  EXPECT_THROW(VarArrayCreate({0, 3}, varNull), EVariantError);
  EXPECT_THROW(VarArrayCreate({5, 3}, varByte), EVariantError);
  EXPECT_THROW(VarArrayLowBound(Variant(int32_t{1}), 1), EVariantError);
  EXPECT_EQ(VarArrayDimCount(Variant(int32_t{1})), 0);
}

// A custom kind holding a pair of integers, for the registry tests.
struct PairData : CustomVariantData {
  int a = 0, b = 0;
  PairData(int x, int y) : a(x), b(y) {}
  std::unique_ptr<CustomVariantData> Clone() const override {
    return std::make_unique<PairData>(a, b);
  }
};

class PairType : public CustomVariantType {
 public:
  PairType() : CustomVariantType("Pair") {}
  Variant Make(int a, int b) const { return Variant::FromCustom(*this, std::make_unique<PairData>(a, b)); }
  static const PairData& Of(const Variant& v) { return static_cast<const PairData&>(*v.VCustom()); }
  int Compare(const Variant& l, const Variant& r) const override {
    const PairData& x = Of(l);
    const PairData& y = Of(r);
    if (x.a != y.a) return x.a < y.a ? -1 : 1;
    return x.b == y.b ? 0 : (x.b < y.b ? -1 : 1);
  }
  Variant CastTo(const Variant& source, TVarType target) const override {
    if (target == varString || target == varUString || target == varOleStr) {
      const PairData& p = Of(source);
      return Variant(std::to_string(p.a) + "/" + std::to_string(p.b));
    }
    return CustomVariantType::CastTo(source, target);
  }
  Variant CastFrom(const Variant& source) const override {
    return Make(VarToInt32(source), 0);
  }
};

TEST(VariantCustom, RegistryCodesCopyCompareAndCast) {
  auto first = std::make_unique<PairType>();
  PairType second;
  EXPECT_GE(first->VarType(), varFirstCustom);
  EXPECT_NE(first->VarType(), second.VarType());
  EXPECT_EQ(FindCustomVariantType(second.VarType()), &second);
  EXPECT_EQ(VarTypeAsText(second.VarType()), "Pair");

  Variant v = second.Make(1, 2);
  EXPECT_TRUE(VarIsCustom(v));
  Variant copy = v;
  EXPECT_NE(copy.VCustom(), v.VCustom());  // independent payload
  v.Clear();
  EXPECT_EQ(PairType::Of(copy).b, 2);

  EXPECT_EQ(VarToStr(copy), "1/2");
  EXPECT_THROW(VarToInt32(copy), EVariantTypeCastError);
  EXPECT_EQ(VarCompareValue(second.Make(1, 2), second.Make(1, 3)),
            TVariantRelationship::vrLessThan);
  EXPECT_EQ(VarCompareValue(second.Make(5, 0), Variant(int32_t{5})),
            TVariantRelationship::vrEqual);
  Variant made = VarAsType(Variant("7"), second.VarType());
  EXPECT_EQ(PairType::Of(made).a, 7);

  // A freed type's code is reused by the next registration.
  const TVarType freed = first->VarType();
  first.reset();
  EXPECT_EQ(FindCustomVariantType(freed), nullptr);
  PairType third;
  EXPECT_EQ(third.VarType(), freed);
}

TEST(VariantCompare, OrderRules) {
  using R = TVariantRelationship;
  struct Case {
    const char* name;
    Variant a, b;
    R expected;
  };
  const Case cases[] = {
      {"null=null", Variant::Null(), Variant::Null(), R::vrEqual},
      {"null<int", Variant::Null(), Variant(int32_t{0}), R::vrLessThan},
      {"empty>null", Variant(), Variant::Null(), R::vrGreaterThan},
      {"int<dbl", Variant(int32_t{2}), Variant(2.5), R::vrLessThan},
      {"uint64>int64", Variant(uint64_t{UINT64_MAX}), Variant(int64_t{-1}), R::vrGreaterThan},
      {"cur=dbl", Variant(Currency{15000}), Variant(1.5), R::vrEqual},
      {"str<str", Variant("abc"), Variant("abd"), R::vrLessThan},
      {"ustr=str", Variant(std::u16string(u"abc")), Variant("abc"), R::vrEqual},
      {"str10>int9", Variant("10"), Variant(int32_t{9}), R::vrGreaterThan},
      {"false<true", Variant(false), Variant(true), R::vrLessThan},
      {"date<datetext", Variant::FromDate(45000.0), Variant("2023-03-15 00:00:01"), R::vrLessThan},
      {"datetext=date", Variant("2023-03-15"), Variant::FromDate(45000.0), R::vrEqual},
      {"empty=0", Variant(), Variant(int32_t{0}), R::vrEqual},
      {"empty<1", Variant(), Variant(int32_t{1}), R::vrLessThan},
  };
  for (const Case& c : cases) EXPECT_EQ(VarCompareValue(c.a, c.b), c.expected) << c.name;
  EXPECT_THROW(VarCompareValue(Variant("abc"), Variant(int32_t{1})), EVariantTypeCastError);
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

TEST(VariantEquality, NullRulesAndEmpty) {
  EXPECT_TRUE(VarEquals(Variant::Null(), Variant::Null()));
  EXPECT_FALSE(VarEquals(Variant::Null(), Variant()));
  EXPECT_FALSE(VarEquals(Variant(int32_t{0}), Variant::Null()));
  EXPECT_TRUE(VarEquals(Variant(), Variant(int32_t{0})));
  EXPECT_TRUE(VarEquals(Variant(), Variant("")));
  EXPECT_FALSE(VarEquals(Variant(), Variant("a")));
  EXPECT_TRUE(VarEquals(Variant(int16_t{3}), Variant(3.0)));
  EXPECT_TRUE(VarEquals(Variant("abc"), Variant(std::u16string(u"abc"))));
  EXPECT_THROW(VarEquals(Variant("abc"), Variant(int32_t{3})), EVariantTypeCastError);
}

struct ArithCase {
  const char* name;
  TVarOp op;
  Variant a, b;
  TVarType type;
  std::string text;
};

TEST(VariantArithmetic, Table) {
  using O = TVarOp;
  const ArithCase cases[] = {
      {"int+int", O::opAdd, Variant(int32_t{2}), Variant(int32_t{3}), varInteger, "5"},
      {"int overflow", O::opAdd, Variant(int32_t{INT32_MAX}), Variant(int32_t{1}), varInt64,
       "2147483648"},
      {"byte+byte", O::opAdd, Variant(uint8_t{200}), Variant(uint8_t{100}), varInteger, "300"},
      {"smallint*int", O::opMultiply, Variant(int16_t{-4}), Variant(int32_t{5}), varInteger, "-20"},
      {"uint64 big", O::opMultiply, Variant(uint64_t{UINT64_MAX}), Variant(uint64_t{UINT64_MAX}),
       varDouble, "3.40282366920938E38"},
      {"int/int", O::opDivide, Variant(int32_t{7}), Variant(int32_t{2}), varDouble, "3.5"},
      {"dbl-int", O::opSubtract, Variant(1.5), Variant(int32_t{2}), varDouble, "-0.5"},
      {"str+str", O::opAdd, Variant("ab"), Variant("cd"), varString, "abcd"},
      {"str+ustr", O::opAdd, Variant("ab"), Variant(std::u16string(u"cd")), varUString, "abcd"},
      {"str+empty", O::opAdd, Variant("ab"), Variant(), varString, "ab"},
      {"str+int", O::opAdd, Variant("12"), Variant(int32_t{3}), varInt64, "15"},
      {"str*dbl", O::opMultiply, Variant("1.5"), Variant(2.0), varDouble, "3"},
      {"empty+int", O::opAdd, Variant(), Variant(int32_t{4}), varInteger, "4"},
      {"cur*cur", O::opMultiply, Variant(Currency{15000}), Variant(Currency{15000}), varCurrency,
       "2.25"},
      {"cur*cur round", O::opMultiply, Variant(Currency{5}), Variant(Currency{5}), varCurrency, "0"},
      {"cur+int", O::opAdd, Variant(Currency{1}), Variant(int32_t{1}), varCurrency, "1.0001"},
      {"cur/int", O::opDivide, Variant(Currency{10000}), Variant(int32_t{3}), varCurrency, "0.3333"},
      {"date+dbl", O::opAdd, Variant::FromDate(45000.0), Variant(0.5), varDate,
       "2023-03-15 12:00:00"},
      {"date-date", O::opSubtract, Variant::FromDate(45001.0), Variant::FromDate(45000.0),
       varDouble, "1"},
      {"single+single", O::opAdd, Variant(1.5f), Variant(0.25f), varSingle, "1.75"},
  };
  for (const ArithCase& c : cases) {
    SCOPED_TRACE(c.name);
    Variant r;
    ASSERT_NO_THROW(r = VarOp(c.op, c.a, c.b));
    EXPECT_EQ(VarType(r), c.type) << VarTypeAsText(VarType(r));
    EXPECT_EQ(VarToStr(r), c.text);
  }
}

TEST(VariantArithmetic, NullAndErrors) {
  EXPECT_TRUE(VarIsNull(VarAdd(Variant::Null(), Variant(int32_t{1}))));
  EXPECT_TRUE(VarIsNull(VarMul(Variant("x"), Variant::Null())));
  EXPECT_THROW(VarAdd(Variant("x"), Variant(int32_t{1})), EVariantTypeCastError);
  EXPECT_THROW(VarDiv(Variant(int32_t{1}), Variant(int32_t{0})), EVariantError);
  EXPECT_THROW(VarMul(Variant(Currency{INT64_MAX}), Variant(int32_t{2})), EVariantRangeError);
  EXPECT_THROW(VarAdd(VarArrayOfBytes("a", 1), Variant(int32_t{1})), EVariantError);
}

}  // namespace
}  // namespace kw
