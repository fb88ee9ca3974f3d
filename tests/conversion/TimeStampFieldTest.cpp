// Time-stamp fields of the record store read and written as variants, with
// the conversion layer's services installed.
#include <gtest/gtest.h>

#include <cstring>

#include "../memdata/StoreFixture.h"
#include "conversion/KwDataTypeMap.Types.h"
#include "conversion/KwTimeStamp.h"
#include "conversion/KwTimeStampVariant.h"

namespace kw {

namespace {

// Sends time stamps through a variant into a raw record and back, for a field with a zone and one
// without. PutFieldAsVariant writes the record, Stored reads the bytes directly, and
// GetFieldAsVariant reads them as a variant, so a fault in writing cannot be masked by a matching
// one in reading. SetUp must install the services first.
TSQLTimeStamp At(int y, int mo, int d, int h, int mi, int s, uint32_t f) {
  return TSQLTimeStamp{static_cast<uint16_t>(y), static_cast<uint16_t>(mo), static_cast<uint16_t>(d),
                       static_cast<uint16_t>(h),  static_cast<uint16_t>(mi), static_cast<uint16_t>(s), f};
}

using test::FieldStore;
using test::RecordBuf;

struct TimeStampFields : ::testing::Test {
  // FinalizeDataTypeMap clears the services, so installing them before each test removes any
  // dependence on what ran earlier. Repeating the call is harmless.
  void SetUp() override { InitializeDataTypeMap(); }
  // Tz() and Ts() pick fields by position, so this order must match their indexes.
  FieldStore store{{{"TZ", dtSQLTimeStampOffset}, {"TS", dtSQLTimeStamp}}};
  TFieldDesc* Tz() { return (*store.Fields)[0]; }
  TFieldDesc* Ts() { return (*store.Fields)[1]; }
  TSQLTimeStampOffset Stored(const RecordBuf& rec) {
    TSQLTimeStampOffset v;
    // The bytes are copied out because a position inside a raw record need not be aligned for the
    // struct.
    std::memcpy(&v, static_cast<uint8_t*>(rec.buf) + Tz()->Offset, sizeof v);
    return v;
  }
};

TEST_F(TimeStampFields, OffsetValuesKeepTheirZoneBothWays) {
  struct Case {
    int zoneHour, zoneMinute;
  };
  for (const Case c : {Case{5, 30}, Case{-5, 30}, Case{0, 0}, Case{-12, 0}, Case{14, 0}}) {
    // The trace number is a plain sum, so zone -5:30 shows up as -470, not -530.
    SCOPED_TRACE(c.zoneHour * 100 + c.zoneMinute);
    const TSQLTimeStampOffset value = WithZone(At(2020, 1, 31, 23, 45, 6, 250), static_cast<int16_t>(c.zoneHour),
                                               static_cast<int16_t>(c.zoneMinute));
    RecordBuf rec(store);
    store.PutFieldAsVariant(Tz(), rec.buf, VarSQLTimeStampOffsetCreate(value));
    const TSQLTimeStampOffset stored = Stored(rec);
    // Bytes are compared because a comparison in UTC would accept a value moved to another zone at
    // the same instant.
    EXPECT_EQ(std::memcmp(&value, &stored, sizeof value), 0);

    Variant out;
    store.GetFieldAsVariant(Tz(), rec.buf, out);
    ASSERT_TRUE(VarIsSQLTimeStampOffset(out));
    const TSQLTimeStampOffset back = VarToSQLTimeStampOffset(out);
    EXPECT_EQ(std::memcmp(&value, &back, sizeof value), 0);

    // A value read from one record and written into another is the same.
    RecordBuf other(store);
    store.PutFieldAsVariant(Tz(), other.buf, out);
    const TSQLTimeStampOffset copied = Stored(other);
    EXPECT_EQ(std::memcmp(&value, &copied, sizeof value), 0);
  }
}

TEST_F(TimeStampFields, ValuesWithoutZoneKeepTheStoredOffset) {
  RecordBuf rec(store);
  store.PutFieldAsVariant(Tz(), rec.buf, VarSQLTimeStampOffsetCreate(WithZone(At(2020, 1, 1, 0, 0, 0, 0), 2, 0)));
  // The second write replaces date and time as they stand, with no shift by the stored +02:00, and
  // leaves the zone alone.
  store.PutFieldAsVariant(Tz(), rec.buf, VarSQLTimeStampCreate(At(2021, 6, 7, 8, 9, 10, 11)));
  const TSQLTimeStampOffset v = Stored(rec);
  EXPECT_EQ(SQLTimeStampCompare(OffsetStamp(v), At(2021, 6, 7, 8, 9, 10, 11)), 0);
  EXPECT_EQ(v.TimeZoneHour, 2);
  EXPECT_EQ(v.TimeZoneMinute, 0);
}

TEST_F(TimeStampFields, PlainTimeStampsStayPlain) {
  RecordBuf rec(store);
  store.PutFieldAsVariant(Ts(), rec.buf, VarSQLTimeStampCreate(At(2021, 6, 7, 8, 9, 10, 11)));
  Variant out;
  store.GetFieldAsVariant(Ts(), rec.buf, out);
  // The kind is asserted separately because VarToSQLTimeStamp also accepts other variants, such as
  // a double, and would hide a wrong kind.
  ASSERT_TRUE(VarIsSQLTimeStamp(out));
  EXPECT_EQ(SQLTimeStampCompare(VarToSQLTimeStamp(out), At(2021, 6, 7, 8, 9, 10, 11)), 0);
}

}  // namespace
}  // namespace kw
