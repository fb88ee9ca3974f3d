/*
 * Tests the NUMBER value through text, integer, float and BCD access, with and without an OCI
 * environment, so that both ways of converting must agree. Values are also compared, assigned and
 * disconnected across the two, which works only if both keep the same number format. Two helpers
 * are tested on their own at the end: one derives an Oracle format model from a number's text, the
 * other rewrites such text as plain digits.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ValueFixture.h"
#include "oracle/OraValueNumber.h"

namespace kw::test {
namespace {

using NumberTest = ValueEnvTest;

Ref<TOraNumber> NewNumber(TOCIEnvironment* env) { return Ref<TOraNumber>::Adopt(new TOraNumber(env)); }

// The typed accessors do not raise on null but return zero, so callers must ask GetIsNull to tell
// the two apart.
TEST_P(NumberTest, NewValueIsNull) {
  auto n = NewNumber(Env());
  EXPECT_TRUE(n->GetIsNull());
  EXPECT_EQ(n->GetAsString(), "");
  EXPECT_EQ(n->GetAsLargeInt(), 0);
  EXPECT_EQ(n->GetAsFloat(), 0.0);
  EXPECT_EQ(BcdToStr(n->GetAsBCD()), "0");
}

TEST_P(NumberTest, TextRoundTrips) {
  // Output has one canonical form: a zero before the point, no plus sign and exponents written
  // out, so -2.5e-3 becomes -0.0025. The long row has 30 + 8 = 38 digits, the full precision of
  // NUMBER, and must lose none. 1e-131 lies below the smallest magnitude NUMBER can hold and
  // becomes 0 instead of raising.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"0", "0"},
      {"0.5", "0.5"},
      {".5", "0.5"},
      {"-0.5", "-0.5"},
      {"-.75", "-0.75"},
      {"12345.678", "12345.678"},
      {"+42", "42"},
      {"1.5E+10", "15000000000"},
      {"-2.5e-3", "-0.0025"},
      {"123456789012345678901234567890.12345678", "123456789012345678901234567890.12345678"},
      {"1e-131", "0"},
      {"~", "~"},
      {"-~", "-~"},
  };
  for (const auto& c : cases) {
    auto n = NewNumber(Env());
    n->SetAsString(c.in);
    EXPECT_FALSE(n->GetIsNull()) << c.in;
    EXPECT_EQ(n->GetAsString(), c.out) << c.in;
  }
}

TEST_P(NumberTest, OtherSeparators) {
  // Makes the comma the decimal separator and the dot the group separator. Groups are accepted on
  // input but not written on output.
  SeparatorsGuard guard(',', '.');
  auto n = NewNumber(Env());
  n->SetAsString("-1.234,5");
  EXPECT_EQ(n->GetAsString(), "-1234,5");
  EXPECT_EQ(n->GetAsFloat(), -1234.5);
  n->SetAsString(",25");
  EXPECT_EQ(n->GetAsString(), "0,25");
}

TEST_P(NumberTest, TypedAccessors) {
  auto n = NewNumber(Env());
  n->SetAsLargeInt(INT64_MIN + 1);
  EXPECT_EQ(n->GetAsLargeInt(), INT64_MIN + 1);
  n->SetAsInteger(-123456);
  EXPECT_EQ(n->GetAsInteger(), -123456);
  EXPECT_EQ(n->GetAsString(), "-123456");
  n->SetAsFloat(2.25);
  EXPECT_EQ(n->GetAsFloat(), 2.25);
  EXPECT_EQ(n->GetAsString(), "2.25");
  n->SetAsBCD(StrToBcd("-98765.4321"));
  EXPECT_EQ(n->GetAsString(), "-98765.4321");
  EXPECT_EQ(BcdToStr(n->GetAsBCD()), "-98765.4321");
  // Beyond 32 bits the integer accessor raises instead of cutting.
  n->SetAsLargeInt(4294967296LL + 5);
  EXPECT_THROW(n->GetAsInteger(), EOraError);
  n->SetAsLargeInt(-2147483649LL);
  EXPECT_THROW(n->GetAsInteger(), EOraError);
  n->SetAsLargeInt(INT32_MIN);
  EXPECT_EQ(n->GetAsInteger(), INT32_MIN);
}

TEST_P(NumberTest, BadTextRaisesAndNullText) {
  auto n = NewNumber(Env());
  n->SetAsLargeInt(7);
  for (const char* bad : {"abc", "1.2.3", "--1", "1e", "1e999", "12x"}) EXPECT_ANY_THROW(n->SetAsString(bad)) << bad;
  // Gives the value content again, so the null found below can only come from the empty text.
  n->SetAsLargeInt(7);
  n->SetAsString("");
  EXPECT_TRUE(n->GetIsNull());
}

TEST_P(NumberTest, AssignCompareAndExternalBuffer) {
  TOCIEnvironment* env = Env();
  auto a = NewNumber(env);
  auto b = NewNumber(env);
  auto native = NewNumber(nullptr);
  a->SetAsString("10.5");
  b->SetAsString("-3");
  native->SetAsString("10.5");
  EXPECT_EQ(a->Compare(*b), 1);
  EXPECT_EQ(b->Compare(*a), -1);
  // One side has an environment in some runs and the other never does, and equal numbers must
  // still compare as equal.
  EXPECT_EQ(a->Compare(*native), 0);
  b->Assign(*a);
  EXPECT_EQ(b->GetAsString(), "10.5");
  a->SetIsNull(true);
  b->Assign(*a);
  EXPECT_TRUE(b->GetIsNull());

  // A value over a record's bytes leaves them alone when it goes.
  uint8_t record[kOCINumberSize + 2] = {};
  // A marker right behind the number's bytes; it changes if a write runs past kOCINumberSize.
  record[kOCINumberSize] = 0xAB;
  {
    auto n = NewNumber(env);
    // From here the value works directly on the record's bytes, so setting 99 writes into the
    // record, and the bytes must outlive the value.
    n->SetOCINumberPtr(record);
    n->SetAsLargeInt(99);
  }
  auto reader = NewNumber(nullptr);
  reader->SetOCINumber(record);
  EXPECT_EQ(reader->GetAsLargeInt(), 99);
  EXPECT_EQ(record[kOCINumberSize], 0xAB);
}

TEST_P(NumberTest, DisconnectKeepsTheValue) {
  auto n = NewNumber(Env());
  n->SetAsString("-12.75");
  n->Disconnect();
  EXPECT_EQ(n->Environment(), nullptr);
  EXPECT_EQ(n->GetAsString(), "-12.75");
  // Attaching an environment again, possibly of another kind than before, must carry the value
  // over as well.
  n->SetEnvironment(DirectEnvironment(false));
  EXPECT_EQ(n->GetAsFloat(), -12.75);
}

INSTANTIATE_TEST_SUITE_P(Envs, NumberTest, ::testing::Values(EnvKind::None, EnvKind::Direct, EnvKind::DirectUnicode),
                         EnvKindName);

TEST(NumberFormatModel, Models) {
  // The model mirrors the text character by character: S for the sign, 9 for a digit, G for the
  // group and D for the decimal separator. With an exponent, the mantissa instead gets a fixed
  // long run of nines.
  EXPECT_EQ(NumberFormatModel("-1.234,5", ',', '.'), "S9G999D9");
  EXPECT_EQ(NumberFormatModel("1.5E+10", '.', ','), "9D99999999999999999999999999999999999999999EEEE");
  EXPECT_EQ(NumberFormatModel("-1.5e3", '.', ','), "S9D99999999999999999999999999999999999999999EEEE");
  EXPECT_EQ(NumberFormatModel(",5", '.', ','), "99");
  EXPECT_EQ(NumberFormatModel("12.5", '.', ','), "99D9");
  // Digits are cut off at 63, and a leading S comes on top of that limit.
  EXPECT_EQ(NumberFormatModel(std::string(70, '1'), '.', ','), std::string(63, '9'));
  EXPECT_EQ(NumberFormatModel("-" + std::string(70, '1'), '.', ','), "S" + std::string(63, '9'));
}

TEST(NumberFormatModel, PlainText) {
  EXPECT_EQ(PlainNumberText("1 234 567.5", '.', ' '), "1234567.5");
  EXPECT_EQ(PlainNumberText("-1.234,5", ',', '.'), "-1234,5");
  EXPECT_EQ(PlainNumberText("1.5E+10", '.', ','), "15000000000");
  EXPECT_EQ(PlainNumberText("12e-5", '.', ','), "0.00012");
  EXPECT_EQ(PlainNumberText("0.000", '.', ','), "0");
  // An empty result means the text was refused. NUMBER ends below 1e126, and the exponent in the
  // next case does not even fit 32 bits, so it has to be caught while being parsed.
  EXPECT_EQ(PlainNumberText("1e126", '.', ','), "");
  EXPECT_EQ(PlainNumberText("1e99999999999", '.', ','), "");
  EXPECT_EQ(PlainNumberText("x", '.', ','), "");
  EXPECT_EQ(PlainNumberText(",5", '.', ','), "");
}

}  // namespace
}  // namespace kw::test
