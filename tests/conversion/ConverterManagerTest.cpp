// The converter manager: hash codes and slots, capacity rules, bounded
// fetch entries, duplicates, cloning, and the default table.
#include <gtest/gtest.h>

#include <set>

#include "conversion/KwDataConverters.h"
#include "conversion/KwDataTypeMap.Manager.h"

namespace kw {
namespace {

// Pins exact hash values, since the start slot is the hash masked by the slot count minus one:
// 108710 is 53 * 2048 + 166, so it starts at slot 166 of 2048.
TEST(ConverterDictionary, HashCodesAndStartSlot) {
  EXPECT_EQ(TConverterDictionary::HashCode(0, 0), 43);
  EXPECT_EQ(TConverterDictionary::HashCode(26, 7), 108710);
  EXPECT_EQ(TConverterDictionary::HashCode(26, 7) & (2048 - 1), 166);
  // Never 0: 0 marks an empty slot.
  for (uint32_t a = 0; a < 300; ++a)
    for (uint32_t b = 0; b < 300; ++b) ASSERT_NE(TConverterDictionary::HashCode(uint16_t(a), uint16_t(b)), 0);
}

// The slot count is the next power of two strictly above the requested capacity: 3 gives 4, but 4
// gives 8 and 256 gives 512. A request equal to the current slot count is ignored, which is why
// the same 4 leaves `d` at 4 slots and takes the fresh `e` to 8.
TEST(ConverterDictionary, CapacityRules) {
  TOnDemandConverterDictionary d;
  EXPECT_EQ(d.SlotCount(), 0);
  d.SetCapacity(3);
  EXPECT_EQ(d.SlotCount(), 4);
  d.SetCapacity(4);  // equals the slot count: nothing happens
  EXPECT_EQ(d.SlotCount(), 4);
  TOnDemandConverterDictionary e;
  e.SetCapacity(4);
  EXPECT_EQ(e.SlotCount(), 8);
  TOnDemandConverterDictionary big256(256), big1024(1024);
  EXPECT_EQ(big256.SlotCount(), 512);
  // Half of the 512 slots, so the requested 256 entries fit without growth.
  EXPECT_EQ(big256.GrowThreshold(), 256);
  EXPECT_EQ(big1024.SlotCount(), 2048);
  EXPECT_THROW(TOnDemandConverterDictionary bad(-1), EDataTypeMappingError);
}

TEST(ConverterDictionary, GrowsAtHalfFull) {
  TOnDemandConverterDictionary d;
  std::vector<int32_t> slots;
  for (uint16_t i = 1; i <= 5; ++i) {
    auto e = std::make_unique<TOnDemandConverter>();
    e->SourceType = i;
    e->DestType = 1;
    d.Add(std::move(e));
    slots.push_back(d.SlotCount());
  }
  // Four slots take two entries, so the third doubles the table to 8 and the fifth, past four
  // entries, to 16. The lookups below show that entries survive both moves.
  EXPECT_EQ(slots, (std::vector<int32_t>{4, 4, 8, 8, 16}));
  for (uint16_t i = 1; i <= 5; ++i) ASSERT_NE(d.Find(i, 1), nullptr);
  EXPECT_EQ(d.Find(6, 1), nullptr);
  // Five entries are present, and a capacity below that count is refused instead of dropping some;
  // 0 is no exception. Clear is what gives the slots back.
  EXPECT_THROW(d.SetCapacity(2), EDataTypeMappingError);
  EXPECT_THROW(d.SetCapacity(0), EDataTypeMappingError);
  d.Clear();
  EXPECT_EQ(d.Count(), 0);
  EXPECT_EQ(d.SlotCount(), 0);
}

// 2,048 slots grow past 1,024 entries, so the 756 of the default table fit from the start. Adding
// defaults changes the counts here and in the tests below.
TEST(ConverterManager, DefaultTableHas756EntriesWithoutGrowing) {
  TConverterManager m;
  EXPECT_EQ(m.OnDemandConverters().Count(), 756);
  EXPECT_EQ(m.OnDemandConverters().SlotCount(), 2048);
  EXPECT_EQ(m.FetchConverters().SlotCount(), 512);
  EXPECT_EQ(m.GetDBProvider(), 0);
  EXPECT_TRUE(m.GetDateFormat().empty());
}

TEST(ConverterManager, EveryRegistrationHasAWorkingPairOfConverters) {
  TConverterManager m;
  int withSizes = 0;
  for (const auto& item : m.OnDemandConverters().Items()) {
    // Hash 0 marks an empty slot, whose Entry must not be used.
    if (item.HashCode == 0) continue;
    const auto* e = static_cast<const TOnDemandConverter*>(item.Entry);
    EXPECT_TRUE(e->Converter) << e->SourceType << "->" << e->DestType;
    EXPECT_TRUE(e->ReverseConverter) << e->SourceType << "->" << e->DestType;
    if (e->CalcLength || e->CalcScale) ++withSizes;
    const TOnDemandConverter* back = m.FindOnDemandConverter(e->DestType, e->SourceType);
    // Where the opposite pair is registered too, its converter must be this entry's reverse. The
    // exempt pair reverses through the dtDouble to dtScaledBCD converter, while dtCurrency to
    // dtScaledBCD has a converter of its own.
    if (back && !(e->SourceType == dtScaledBCD && e->DestType == dtCurrency)) {
      EXPECT_EQ(e->ReverseConverter, back->Converter) << e->SourceType << "->" << e->DestType;
    }
  }
  // 121 entries carry a length or scale function; the other 635 have neither.
  EXPECT_EQ(withSizes, 756 - 635);
}

TEST(ConverterManager, EdgeEntriesOfTheDefaultTable) {
  TConverterManager m;
  const TOnDemandConverter* e = m.FindOnDemandConverter(dtBoolean, dtInt8);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Converter, TDataConverters::Get(dtBoolean, dtInt8));
  EXPECT_EQ(e->ReverseConverter, TDataConverters::Get(dtInt8, dtBoolean));
  EXPECT_EQ(e->CalcLength, nullptr);
  EXPECT_EQ(e->CalcScale, nullptr);
  // Pairs given by type number that must stay unregistered, so the lookup answers null.
  for (auto [s, d] : std::vector<std::pair<int, int>>{{7, 7}, {21, 26}, {24, 34}, {34, 24}, {5, 1}, {16, 32}})
    EXPECT_EQ(m.FindOnDemandConverter(TDataTypeCode(s), TDataTypeCode(d)), nullptr) << s << "->" << d;
  const TOnDemandConverter* memoToDouble = m.FindOnDemandConverter(dtMemo, dtDouble);
  ASSERT_NE(memoToDouble, nullptr);
  EXPECT_EQ(memoToDouble->ReverseConverter, TDataConverters::Get(dtDouble, dtMemo));
  const TOnDemandConverter* toWideMemo = m.FindOnDemandConverter(dtAnsiString, dtWideMemo);
  ASSERT_NE(toWideMemo, nullptr);
  EXPECT_EQ(toWideMemo->Converter, TDataConverters::Get(dtAnsiString, dtWideMemo));
  EXPECT_NE(toWideMemo->Converter, TDataConverters::Get(dtAnsiString, dtMemo));
  const TOnDemandConverter* wideToBytes = m.FindOnDemandConverter(dtWideString, dtFixedBytes);
  ASSERT_NE(wideToBytes, nullptr);
  // Ten wide characters need 20 bytes.
  EXPECT_EQ(wideToBytes->CalcLength(10), 20);
  const TOnDemandConverter* dblToBcd = m.FindOnDemandConverter(dtDouble, dtDecimalBCD);
  ASSERT_NE(dblToBcd, nullptr);
  EXPECT_EQ(dblToBcd->CalcLength(18), 0);
  EXPECT_EQ(dblToBcd->CalcScale(4), 0);
  const TOnDemandConverter* toGuid = m.FindOnDemandConverter(dtAnsiString, dtGuid);
  // GUID text is 38 characters long whatever the source length, here 3.
  EXPECT_EQ(toGuid->CalcLength(3), 38);
  // Shared converters.
  EXPECT_EQ(m.FindOnDemandConverter(dtDouble, dtCurrency)->Converter, TDataConverters::CopyFloat64Value());
  EXPECT_EQ(m.FindOnDemandConverter(dtCurrency, dtDouble)->ReverseConverter, TDataConverters::CopyFloat64Value());
  EXPECT_EQ(m.FindOnDemandConverter(dtCurrency, dtScaledBCD)->Converter, TDataConverters::FromCurrencyToScaledBCD());
  EXPECT_EQ(m.FindOnDemandConverter(dtScaledBCD, dtCurrency)->ReverseConverter,
            TDataConverters::Get(dtDouble, dtScaledBCD));
  // dtCurrency uses the dtDouble converters here, but its route to dtScaledBCD above is separate.
  EXPECT_EQ(m.FindOnDemandConverter(dtCurrency, dtInt8)->Converter, m.FindOnDemandConverter(dtDouble, dtInt8)->Converter);
  EXPECT_EQ(m.FindOnDemandConverter(dtMemo, dtWideMemo)->Converter, TDataConverters::CopyBlobReference());
  EXPECT_EQ(m.FindOnDemandConverter(dtBlob, dtMemo)->ReverseConverter, TDataConverters::CopyBlobReference());
  EXPECT_EQ(m.FindOnDemandConverter(dtMemo, dtFixedBytes)->Converter,
            m.FindOnDemandConverter(dtBlob, dtFixedBytes)->Converter);
  EXPECT_EQ(m.FindOnDemandConverter(dtBlob, dtAnsiString)->Converter,
            m.FindOnDemandConverter(dtMemo, dtAnsiString)->Converter);
}

// The key is taken already, so the entry is refused before it is counted, whichever converters it
// brings.
TEST(ConverterManager, DuplicateRegistrationRaisesAndKeepsCount) {
  TConverterManager m;
  const auto proc = TDataConverters::Get(dtBoolean, dtInt8);
  try {
    m.AddOnDemandConverter(dtBoolean, dtInt8, proc, proc);
    FAIL() << "no error";
  } catch (const EDataTypeMappingError& e) {
    EXPECT_STREQ(e.what(), "List does not allow duplicates");
  }
  EXPECT_EQ(m.OnDemandConverters().Count(), 756);
}

TEST(ConverterManager, BoundedFetchEntriesBeforeTheFallback) {
  TConverterManager m;
  // After the type come the lowest and highest length, then the lowest and highest scale, with -1
  // for an open bound: lengths up to 14 and scales up to 4 are fetched as dtInt64.
  m.AddFetchConverterRangeEx(105, -1, 14, -1, 4, dtScaledBCD, dtInt64);
  m.AddFetchConverterEx(105, dtScaledBCD, dtDouble);
  ASSERT_NE(m.FindFetchConverter(105, 10, 2, dtScaledBCD), nullptr);
  EXPECT_EQ(m.FindFetchConverter(105, 10, 2, dtScaledBCD)->FetchType, dtInt64);
  // Length 20 exceeds 14, so the search goes on to the unbounded entry.
  EXPECT_EQ(m.FindFetchConverter(105, 20, 2, dtScaledBCD)->FetchType, dtDouble);
  // An unknown length or scale of -1 does not rule out a bounded entry, so the first registered
  // one wins.
  EXPECT_EQ(m.FindFetchConverter(105, -1, -1, dtScaledBCD)->FetchType, dtInt64);
  EXPECT_EQ(m.FindFetchConverter(105, 10, 2, dtDecimalBCD), nullptr);
  m.AddFetchConverter(106, dtMemo);
  EXPECT_EQ(m.FindFetchConverter(106, 4000, -1, dtMemo)->FetchType, dtMemo);
  // Type, bounds and field type repeat the first entry; a different fetch type does not make it a
  // new one.
  EXPECT_THROW(m.AddFetchConverterRangeEx(105, -1, 14, -1, 4, dtScaledBCD, dtDouble), EDataTypeMappingError);
  // The same pair with other bounds is another entry.
  m.AddFetchConverterRange(105, 15, 18, -1, -1, dtScaledBCD);
  // The refused entry is not counted: two for 105 at first, one for 106, and the last range.
  EXPECT_EQ(m.FetchConverters().Count(), 4);
}

// Growth keeps the entries of one key in their registration order, also
// when their run of slots wrapped past the end of the old table.
TEST(ConverterDictionary, GrowthKeepsBoundedEntriesFirst) {
  TFetchConverterDictionary d;
  // Lets the length maximum tell entries of one key apart; the remaining bounds keep their
  // defaults.
  auto entry = [](uint16_t dbType, int32_t lenMax, TDataTypeCode fetch) {
    auto e = std::make_unique<TFetchConverter>();
    e->DBType = dbType;
    e->DBLengthMax = lenMax;
    e->FieldType = dtScaledBCD;
    e->FetchType = fetch;
    return e;
  };
  // The wrap depends on this start slot, so the test stops here if the hash changes.
  ASSERT_EQ(TConverterDictionary::HashCode(101, dtScaledBCD) & 3, 3);  // the last of 4 slots
  d.Add(entry(101, 14, dtInt64));  // slot 3
  d.Add(entry(101, -1, dtDouble));  // wraps to slot 0
  ASSERT_EQ(d.SlotCount(), 4);
  EXPECT_EQ(d.Find(101, 10, -1, dtScaledBCD)->FetchType, dtInt64);
  // A move that walked the old table from slot 0 would meet the wrapped unbounded entry before the
  // bounded one in slot 3 and reverse them; length 10 would then find dtDouble.
  d.Add(entry(100, -1, dtDouble));  // grows to 8 slots first
  ASSERT_EQ(d.SlotCount(), 8);
  EXPECT_EQ(d.Find(101, 10, -1, dtScaledBCD)->FetchType, dtInt64);
  EXPECT_EQ(d.Find(101, 20, -1, dtScaledBCD)->FetchType, dtDouble);
  // Grows to 128 slots, so the order is checked across a second move.
  d.SetCapacity(100);
  EXPECT_EQ(d.Find(101, 10, -1, dtScaledBCD)->FetchType, dtInt64);
  EXPECT_EQ(d.Find(100, 10, -1, dtScaledBCD)->FetchType, dtDouble);
}

TEST(ConverterManager, CloneBlobConvertersToAProviderType) {
  TConverterManager m;
  m.CloneOnDemandConverters(dtBlob, 103);
  // The default table has 34 entries with dtBlob as source or destination, and each is copied with
  // 103 in its place.
  EXPECT_EQ(m.OnDemandConverters().Count(), 756 + 34);
  const TOnDemandConverter* e = m.FindOnDemandConverter(103, dtInt32);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Converter, m.FindOnDemandConverter(dtBlob, dtInt32)->Converter);
  EXPECT_NE(m.FindOnDemandConverter(dtFixedBytes, 103), nullptr);
  // Copies both directions between the two types, then the next clone
  // meets that pair too.
  const auto copy = TDataConverters::CopyBlobReference();
  m.AddOnDemandConverter(dtBlob, 103, copy, copy);
  m.AddOnDemandConverter(103, dtBlob, copy, copy);
  m.CloneOnDemandConverters(dtBlob, 106);
  // The second clone copies 36 entries: the 34 defaults and the two pairs just added, which become
  // 106 to 103 and back. The total is 828.
  EXPECT_EQ(m.OnDemandConverters().Count(), 756 + 34 + 2 + 36);
  EXPECT_NE(m.FindOnDemandConverter(106, 103), nullptr);
  EXPECT_NE(m.FindOnDemandConverter(103, 106), nullptr);
  // The pairs for 103 exist already, so cloning to it again runs into the duplicate rule.
  EXPECT_THROW(m.CloneOnDemandConverters(dtBlob, 103), EDataTypeMappingError);
}

TEST(ConverterManager, CloneSinglePairs) {
  TConverterManager m;
  // Replaces the source type, giving 200 to dtInt8, while the next call replaces the destination
  // type. Two entries are added, hence 758.
  m.CloneOnDemandConverterBySource(dtBoolean, dtInt8, 200);
  m.CloneOnDemandConverterByDest(dtBoolean, dtInt8, 201);
  m.CloneOnDemandConverterBySource(dtBoolean, dtBoolean, 202);  // not registered: nothing
  EXPECT_NE(m.FindOnDemandConverter(200, dtInt8), nullptr);
  EXPECT_NE(m.FindOnDemandConverter(dtBoolean, 201), nullptr);
  EXPECT_EQ(m.OnDemandConverters().Count(), 758);
}

}  // namespace
}  // namespace kw
