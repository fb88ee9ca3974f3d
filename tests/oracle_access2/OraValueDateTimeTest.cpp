/*
 * Exercises interval and timestamp values, which keep their content either in an OCI descriptor
 * or, without an environment, in the object itself. The parameterised tests run the same steps for
 * each environment kind, so both representations must give the same texts, parts and comparisons.
 * Further tests move a value between the two with Disconnect and SetEnvironment and check that
 * nothing is lost. The last test of each group covers descriptor ownership: a value that only
 * borrows a descriptor must not free it.
 */
#include <gtest/gtest.h>

#include "ValueFixture.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueTimeStamp.h"

namespace kw::test {
namespace {

// A null env is allowed and gives a value that works without OCI. The Ref owns the new object, so
// tests end a value's life by leaving a scope.
Ref<TOraInterval> NewInterval(TOCIEnvironment* env, uint16_t type) {
  return Ref<TOraInterval>::Adopt(new TOraInterval(env, type));
}
Ref<TOraTimeStamp> NewStamp(TOCIEnvironment* env, uint16_t type) {
  return Ref<TOraTimeStamp>::Adopt(new TOraTimeStamp(env, type));
}

using IntervalTest = ValueEnvTest;

TEST_P(IntervalTest, TextsAndParts) {
  TOCIEnvironment* env = Env();
  auto ds = NewInterval(env, dtOraIntervalDSObj);
  EXPECT_TRUE(ds->GetIsNull());
  EXPECT_EQ(ds->GetAsString(), "");
  ds->SetAsString("3 04:05:06.789");
  EXPECT_FALSE(ds->GetIsNull());
  // Output is normalised whatever the input looked like: a sign, at least two digits of days and
  // six digits of fraction.
  EXPECT_EQ(ds->GetAsString(), "+03 04:05:06.789000");
  int32_t d, h, mi, s, ns;
  ds->GetDaySecond(d, h, mi, s, ns);
  // The fraction is handed out in nanoseconds, so .789 becomes 789000000.
  EXPECT_EQ(std::vector<int32_t>({d, h, mi, s, ns}), std::vector<int32_t>({3, 4, 5, 6, 789000000}));
  // A negative interval carries its sign on each non-zero part, but the text shows it once in
  // front.
  ds->SetDaySecond(-1, -2, 0, 0, 0);
  EXPECT_EQ(ds->GetAsString(), "-01 02:00:00.000000");

  auto ym = NewInterval(env, dtOraIntervalYMObj);
  // The first dash is the sign and the second the separator, and the sign applies to both parts:
  // -2 years and -3 months.
  ym->SetAsString("-2-3");
  int32_t y, m;
  ym->GetYearMonth(y, m);
  EXPECT_EQ(y, -2);
  EXPECT_EQ(m, -3);
  EXPECT_EQ(ym->GetAsString(), "-02-03");
  // LeadPrecision sets the width of the leading field in the text, so two years print as 0002; the
  // value itself is unchanged.
  ym->LeadPrecision = 4;
  EXPECT_EQ(ym->GetAsString(), "-0002-03");
  ym->SetAsString("");
  EXPECT_TRUE(ym->GetIsNull());
  EXPECT_ANY_THROW(ym->SetAsString("nonsense"));
}

TEST_P(IntervalTest, EnvironmentChangesKeepTheValue) {
  auto v = NewInterval(Env(), dtOraIntervalYMObj);
  v->SetYearMonth(5, 7);
  v->Disconnect();
  EXPECT_EQ(v->HandleType(), htLocal);
  int32_t y, m;
  v->GetYearMonth(y, m);
  // Folds both parts into one number, 5 * 100 + 7 = 507, so a single check covers years and
  // months.
  EXPECT_EQ(y * 100 + m, 507);
  v->SetEnvironment(DirectEnvironment(true));
  EXPECT_EQ(v->HandleType(), htNative);
  v->GetYearMonth(y, m);
  EXPECT_EQ(y * 100 + m, 507);
  auto ds = NewInterval(nullptr, dtOraIntervalDSObj);
  ds->SetDaySecond(1, 2, 3, 4, 5);
  ds->SetEnvironment(DirectEnvironment(false));
  // The 5 nanoseconds do not show, because the text stops at six fraction digits.
  EXPECT_EQ(ds->GetAsString(), "+01 02:03:04.000000");
}

TEST_P(IntervalTest, AssignAndCompare) {
  TOCIEnvironment* env = Env();
  auto ym = NewInterval(env, dtOraIntervalYMObj);
  auto ds = NewInterval(env, dtOraIntervalDSObj);
  ym->SetYearMonth(1, 6);
  ds->SetDaySecond(1, 0, 0, 0, 0);
  // Assigning a YEAR TO MONTH value makes the destination one.
  ds->Assign(*ym);
  // The descriptor type has to change along with the value, since it decides how the content is
  // read: 1 year 6 months now prints as +01-06.
  EXPECT_EQ(ds->DescriptorType(), OCI_DTYPE_INTERVAL_YM);
  EXPECT_EQ(ds->GetAsString(), "+01-06");
  EXPECT_EQ(ds->Compare(*ym), 0);
  auto other = NewInterval(nullptr, dtOraIntervalYMObj);
  other->SetYearMonth(2, 0);
  EXPECT_EQ(ym->Compare(*other), -1);
  EXPECT_EQ(other->Compare(*ym), 1);
  // Never given a value, so it is null. Comparing it raises rather than ranking null below or
  // above other values, although both sides are of the same interval type.
  auto empty = NewInterval(nullptr, dtOraIntervalYMObj);
  try {
    empty->Compare(*other);
    ADD_FAILURE();
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 1870);
    EXPECT_STREQ(e.what(), "ORA-01870 the intervals or datetimes are not mutually comparable");
  }
}

INSTANTIATE_TEST_SUITE_P(Envs, IntervalTest,
                         ::testing::Values(EnvKind::None, EnvKind::Direct, EnvKind::DirectUnicode), EnvKindName);

TEST(IntervalValue, BorrowedDescriptorIsLeftAlone) {
  TOCIEnvironment* env = DirectEnvironment(false);
  auto owner = NewInterval(env, dtOraIntervalDSObj);
  owner->SetDaySecond(2, 0, 0, 0, 0);
  {
    // The inner scope destroys the borrower before the owner is read again. Had the borrower freed
    // the descriptor, the last check would be reading freed memory.
    auto borrower = NewInterval(env, dtOraIntervalDSObj);
    borrower->SetOCIInterval(owner->GetOCIInterval());
    EXPECT_EQ(borrower->HandleType(), htShared);
    EXPECT_FALSE(borrower->GetIsNull());
    EXPECT_EQ(borrower->GetAsString(), "+02 00:00:00.000000");
  }
  EXPECT_EQ(owner->GetAsString(), "+02 00:00:00.000000");
}

using TimeStampTest = ValueEnvTest;

TEST_P(TimeStampTest, DescriptorTypesAndNull) {
  TOCIEnvironment* env = Env();
  // The data type for local time zone still gets a plain TIMESTAMP descriptor; only the TZ type
  // gets one with a zone.
  EXPECT_EQ(NewStamp(env, dtOraTimeStampLTZObj)->DescriptorType(), OCI_DTYPE_TIMESTAMP);
  EXPECT_EQ(NewStamp(env, dtSQLTimeStamp)->DescriptorType(), OCI_DTYPE_TIMESTAMP);
  EXPECT_EQ(NewStamp(env, dtOraTimeStampTZObj)->DescriptorType(), OCI_DTYPE_TIMESTAMP_TZ);
  auto t = NewStamp(env, dtOraTimeStampObj);
  EXPECT_EQ(t->HandleType(), env ? htNative : htLocal);
  EXPECT_EQ(t->Environment(), env);
  EXPECT_TRUE(t->GetIsNull());
  EXPECT_EQ(t->GetAsDateTime(), 0);
  t->Construct(2000, 1, 1, 0, 0, 0, 0, "");
  // Exactly one representation exists at a time: the descriptor with an environment, the native
  // value without.
  EXPECT_EQ(t->GetOCIDateTime() != nullptr, env != nullptr);
  EXPECT_EQ(t->NativeValue() != nullptr, env == nullptr);
  t->SetIsNull(true);
  t->SetOCIDateTime(nullptr);
  EXPECT_TRUE(t->GetIsNull());
  auto u = NewStamp(env, dtOraTimeStampObj);
  EXPECT_THROW(t->Compare(*u), EOraError);
}

TEST_P(TimeStampTest, PartsAndDateTimes) {
  auto t = NewStamp(Env(), dtOraTimeStampObj);
  t->Construct(2024, 2, 29, 13, 14, 15, 123456789, "");
  int y, mo, d, h, mi, s;
  uint32_t ns;
  t->GetDate(y, mo, d);
  t->GetTime(h, mi, s, ns);
  EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}), std::vector<int>({2024, 2, 29, 13, 14, 15}));
  EXPECT_EQ(ns, 123456789u);
  t->Construct(1899, 12, 29, 12, 0, 0, 0, "");
  // Day zero is 1899-12-30, and the time of day is added away from zero for earlier dates. Noon on
  // the 29th is day -1 with fraction .5, hence -1.5 and not -0.5. The later case is day 2 plus a
  // quarter, 2.25.
  EXPECT_DOUBLE_EQ(t->GetAsDateTime(), -1.5);
  t->Construct(1900, 1, 1, 6, 0, 0, 0, "");
  EXPECT_DOUBLE_EQ(t->GetAsDateTime(), 2.25);
  t->SetAsDateTime(EncodeDateTime(2001, 9, 8, 7, 6, 5, 432));
  t->GetTime(h, mi, s, ns);
  EXPECT_EQ(ns, 432000000u);
  EXPECT_DOUBLE_EQ(t->GetAsDateTime(), EncodeDateTime(2001, 9, 8, 7, 6, 5, 432));
}

TEST_P(TimeStampTest, TextWithAFormat) {
  auto t = NewStamp(Env(), dtOraTimeStampObj);
  // An explicit format makes the parsing independent of any default date format.
  t->SetFormat("YYYY-MM-DD HH24:MI:SS.FF");
  t->SetAsString("2020-05-06 07:08:09.5");
  int y, mo, d, h, mi, s;
  uint32_t ns;
  t->GetDate(y, mo, d);
  t->GetTime(h, mi, s, ns);
  EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}), std::vector<int>({2020, 5, 6, 7, 8, 9}));
  // The digits after the point are a fraction and not a count, so .5 is half a second.
  EXPECT_EQ(ns, 500000000u);
  // A failed conversion keeps the value.
  EXPECT_ANY_THROW(t->SetAsString("not a date"));
  EXPECT_FALSE(t->GetIsNull());
  t->GetDate(y, mo, d);
  EXPECT_EQ(y, 2020);
  t->SetAsString("");
  EXPECT_TRUE(t->GetIsNull());
}

TEST_P(TimeStampTest, ZoneSurvivesDisconnect) {
  auto t = NewStamp(Env(), dtOraTimeStampTZObj);
  t->Construct(2021, 3, 4, 5, 6, 7, 0, "+05:30");
  t->Disconnect();
  EXPECT_EQ(t->HandleType(), htLocal);
  int h, m;
  t->GetTimeZoneOffset(h, m);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(m, 30);
  int hh, mi, s;
  uint32_t ns;
  t->GetTime(hh, mi, s, ns);
  // The hour stays local to the zone. Converted to UTC, 05:06 at +05:30 would have become 23:36 of
  // the day before.
  EXPECT_EQ(hh, 5);
}

TEST_P(TimeStampTest, AssignAndCompareAcrossEnvironments) {
  TOCIEnvironment* env = Env();
  auto a = NewStamp(env, dtOraTimeStampTZObj);
  a->Construct(2022, 1, 2, 3, 4, 5, 6000, "-03:00");
  auto b = NewStamp(DirectEnvironment(true), dtOraTimeStampObj);
  b->Assign(*a);
  EXPECT_EQ(b->DescriptorType(), OCI_DTYPE_TIMESTAMP_TZ);
  EXPECT_EQ(b->Compare(*a), 0);
  auto later = NewStamp(nullptr, dtOraTimeStampTZObj);
  // One second later but with no fraction, so the seconds must be compared before the 6000
  // nanoseconds of the other value.
  later->Construct(2022, 1, 2, 3, 4, 6, 0, "-03:00");
  EXPECT_EQ(a->Compare(*later), -1);
  EXPECT_EQ(later->Compare(*a), 1);
  // A LOCAL TIME ZONE destination keeps its type.
  auto ltz = NewStamp(env, dtOraTimeStampObj);
  // Set by hand, because constructing with the local time zone data type would give a plain
  // TIMESTAMP descriptor.
  ltz->SetDescriptorType(OCI_DTYPE_TIMESTAMP_LTZ);
  auto plain = NewStamp(env, dtOraTimeStampObj);
  plain->Construct(2000, 1, 1, 0, 0, 0, 0, "");
  ltz->Assign(*plain);
  EXPECT_EQ(ltz->DescriptorType(), OCI_DTYPE_TIMESTAMP_LTZ);
}

INSTANTIATE_TEST_SUITE_P(Envs, TimeStampTest,
                         ::testing::Values(EnvKind::None, EnvKind::Direct, EnvKind::DirectUnicode), EnvKindName);

TEST(TimeStampValue, BorrowedDescriptorIsLeftAlone) {
  TOCIEnvironment* env = DirectEnvironment(false);
  auto owner = NewStamp(env, dtOraTimeStampObj);
  owner->Construct(2010, 10, 10, 10, 10, 10, 0, "");
  {
    auto borrower = NewStamp(env, dtOraTimeStampObj);
    borrower->SetOCIDateTime(owner->GetOCIDateTime());
    EXPECT_EQ(borrower->HandleType(), htShared);
    EXPECT_FALSE(borrower->GetIsNull());
  }
  int y, m, d;
  owner->GetDate(y, m, d);
  EXPECT_EQ(y, 2010);
  // Disowned, the descriptor outlives its first holder.
  void* descriptor = nullptr;
  {
    auto first = NewStamp(env, dtOraTimeStampObj);
    first->Construct(1999, 1, 1, 0, 0, 0, 0, "");
    descriptor = first->GetOCIDateTime();
    // Turns the owner into a mere holder, so leaving the scope does not free the descriptor saved
    // above.
    DisownTimeStampDescriptor(*first);
    EXPECT_EQ(first->HandleType(), htShared);
  }
  auto second = NewStamp(env, dtOraTimeStampObj);
  second->SetOCIDateTime(descriptor);
  second->GetDate(y, m, d);
  EXPECT_EQ(y, 1999);
  // Nobody owns the descriptor by now, as second only borrows it, so the test has to free it
  // itself, and only after the last read.
  ValueAPI(env).Call<oci8::OCIDescriptorFree>(descriptor, OCI_DTYPE_TIMESTAMP);
}

}  // namespace
}  // namespace kw::test
