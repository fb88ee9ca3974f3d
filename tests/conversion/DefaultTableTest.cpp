// The default on-demand table, pair by pair: exactly the registered pairs,
// the size functions of each and the reverse converters.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "ConverterFixture.h"
#include "conversion/KwDataConverters.h"
#include "conversion/KwDataTypeMap.Manager.h"

namespace kw {
namespace {

using Pair = std::pair<int, int>;

// Destinations of each source block, in registration order.
const std::vector<std::pair<int, std::vector<int>>>& Blocks() {
  // These 23 destinations serve fifteen source blocks. Blocks 19 and 20 take the list whole, so
  // 19->19 and 20->20 are pairs in their own right; the other thirteen drop themselves through
  // numbersWithout.
  static const std::vector<int> kNumberDests = {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17, 19, 20,
                                                1, 2, 3, 4, 27, 28, 30, 34};
  // Captures nothing, because kNumberDests is static. The copy keeps the list's order and loses
  // one element, so a block built here has 22 destinations.
  auto numbersWithout = [](int self) {
    std::vector<int> v;
    for (int d : kNumberDests)
      if (d != self) v.push_back(d);
    return v;
  };
  // Text sources reach 32 and 33 but neither 29 nor 31; kByteDests below is the other way round.
  // Both lists hold 31 kinds and include their own sources, so a text or byte kind also converts
  // to itself.
  static const std::vector<int> kTextDests = {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17, 19, 20, 21,
                                              22, 23, 24, 25, 1, 2, 3, 4, 32, 33, 27, 28, 30, 34, 39};
  static const std::vector<int> kByteDests = {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17, 19, 20, 21,
                                              22, 23, 24, 25, 1, 2, 3, 4, 27, 28, 29, 30, 34, 31, 39};
  // Built once, on the first call, and handed out by reference. The sizes add up to the 756 the
  // tests expect: 13*22 + 2*23 for the numbers, 11+11+12+11+11 for 21 to 25, 4*31 for text,
  // 29+29+30 for 32, 33 and 31, 4*31 for bytes, 25 for 34 and 7 for 39. A pair added to the table
  // needs its entry here and a new total in two tests.
  static const std::vector<std::pair<int, std::vector<int>>> blocks = {
      {26, numbersWithout(26)},
      {7, numbersWithout(7)},
      {11, numbersWithout(11)},
      {8, numbersWithout(8)},
      {12, numbersWithout(12)},
      {9, numbersWithout(9)},
      {13, numbersWithout(13)},
      {10, numbersWithout(10)},
      {14, numbersWithout(14)},
      {15, numbersWithout(15)},
      {16, numbersWithout(16)},
      {18, numbersWithout(18)},
      {17, numbersWithout(17)},
      {19, kNumberDests},
      {20, kNumberDests},
      {21, {23, 24, 25, 1, 2, 3, 4, 27, 28, 30, 34}},
      {22, {23, 24, 25, 1, 2, 3, 4, 27, 28, 30, 34}},
      {23, {21, 22, 24, 25, 1, 2, 3, 4, 27, 28, 30, 34}},
      {24, {21, 22, 23, 25, 1, 2, 3, 4, 27, 28, 30}},
      {25, {21, 22, 23, 24, 1, 2, 3, 4, 27, 28, 30}},
      {1, kTextDests},
      {3, kTextDests},
      {2, kTextDests},
      {4, kTextDests},
      {32, {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17, 19, 20, 21, 22, 23, 24, 25, 1, 2, 3, 4, 33, 27, 28, 29, 30}},
      {33, {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17, 19, 20, 21, 22, 23, 24, 25, 1, 2, 3, 4, 32, 27, 28, 29, 30}},
      {31, {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17, 19, 20, 21, 22, 23, 24, 25, 1, 2, 3, 4, 32, 33, 27, 28, 30, 34}},
      {27, kByteDests},
      {28, kByteDests},
      {29, kByteDests},
      {30, kByteDests},
      {34, {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17, 19, 20, 21, 22, 23, 1, 2, 3, 4, 27, 28, 30}},
      {39, {1, 2, 3, 4, 27, 28, 30}},
  };
  return blocks;
}

// Takes an initializer_list so that both braced literals and the auto lists of ExpectedSizes,
// which deduce to that type, can be passed.
bool In(int v, std::initializer_list<int> set) {
  for (int x : set)
    if (x == v) return true;
  return false;
}

// What CalcLength(10) and CalcScale(3) give; -1 for an absent function.
struct Sizes {
  // -1 can stand for an absent function because no expected result is negative; 0 could not, since
  // some pairs really return 0.
  int length;
  int scale;
  bool operator==(const Sizes&) const = default;
};

// The rules exclude one another, so their order does not decide a result. A length of 10 stays 10
// within text and within bytes, doubles to 20 from wide text to bytes, halves to 5 from bytes to
// wide text, and is 38 in either direction with kind 39 whatever the input. A pair that no rule
// names must have neither function.
Sizes ExpectedSizes(int s, int d) {
  const auto text = {1, 2, 3, 4};
  const auto ansi = {1, 2};
  const auto wide = {3, 4};
  const auto bytes = {27, 28, 29, 30};
  const auto bytesNoPtr = {27, 28, 30};
  if (In(s, text) && In(d, text)) return {10, -1};
  if (In(s, ansi) && In(d, bytesNoPtr)) return {10, -1};
  if (In(s, bytes) && (In(d, ansi) || In(d, bytes))) return {10, -1};
  if (In(s, wide) && In(d, bytesNoPtr)) return {20, -1};
  if (In(s, bytes) && In(d, wide)) return {5, -1};
  if ((In(s, text) || In(s, bytes)) && d == 39) return {38, -1};
  if (s == 39 && (In(d, text) || In(d, bytesNoPtr))) return {38, -1};
  if (In(s, {19, 20}) && In(d, {19, 20})) return {10, 3};
  // Kinds 19 and 20 are left out because the rule above already keeps their length and scale.
  // Sources such as 31 to 34 also convert to 19 and 20 but are not listed, so they fall through to
  // the absent functions.
  const auto toZero = {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17, 1, 2, 3, 4, 27, 28, 29, 30};
  if (In(s, toZero) && In(d, {19, 20})) return {0, 0};
  return {-1, -1};
}

// Compares the table with Blocks() as sets, so a missing pair and a surplus pair both fail. The
// size functions are checked by calling them with fixed inputs, not by comparing pointers.
TEST(DefaultTable, ExactlyTheListedPairsWithTheirSizeFunctions) {
  TConverterManager m;
  std::set<Pair> expected;
  size_t listed = 0;
  for (const auto& [s, dests] : Blocks()) {
    for (int d : dests) {
      expected.insert({s, d});
      ++listed;
    }
  }
  EXPECT_EQ(listed, 756u);
  EXPECT_EQ(expected.size(), 756u);  // no pair listed twice

  std::set<Pair> registered;
  // Sizes defines equality only, so the map gets its order from this lambda, which converts to the
  // function pointer type because it captures nothing.
  std::map<Sizes, int, bool (*)(const Sizes&, const Sizes&)> perKind(
      [](const Sizes& a, const Sizes& b) { return std::pair(a.length, a.scale) < std::pair(b.length, b.scale); });
  for (const auto& item : m.OnDemandConverters().Items()) {
    // Items with a zero HashCode are passed over before Entry is read; the other loops over the
    // table do the same.
    if (item.HashCode == 0) continue;
    const auto* e = static_cast<const TOnDemandConverter*>(item.Entry);
    const Pair p{e->SourceType, e->DestType};
    registered.insert(p);
    // The inputs 10 and 3 differ, so a length function registered in place of a scale function
    // shows up in the result.
    const Sizes got{e->CalcLength ? e->CalcLength(10) : -1, e->CalcScale ? e->CalcScale(3) : -1};
    EXPECT_EQ(got, ExpectedSizes(p.first, p.second)) << p.first << "->" << p.second;
    ++perKind[got];
    // Where the opposite pair is not registered, the reverse converter is
    // the family's converter of that direction (the blob-reference copies
    // serve both directions).
    if (!m.FindOnDemandConverter(e->DestType, e->SourceType) && e->Converter != TDataConverters::CopyBlobReference()) {
      EXPECT_EQ(e->ReverseConverter, TDataConverters::Get(e->DestType, e->SourceType)) << p.first << "->" << p.second;
    }
  }
  EXPECT_EQ(registered, expected);
  // The counts of the size-function table.
  EXPECT_EQ(perKind[(Sizes{-1, -1})], 635);
  // Text to text gives 4*4, ansi text to 27, 28 and 30 gives 2*3, and bytes to ansi text or bytes
  // gives 4*(2+4).
  EXPECT_EQ(perKind[(Sizes{10, -1})], 16 + 6 + 24);
  EXPECT_EQ(perKind[(Sizes{20, -1})], 6);
  EXPECT_EQ(perKind[(Sizes{5, -1})], 8);
  EXPECT_EQ(perKind[(Sizes{38, -1})], 15);
  EXPECT_EQ(perKind[(Sizes{10, 3})], 4);
  // 21 sources, namely thirteen numbers, four text and four byte kinds, times the two destinations
  // 19 and 20.
  EXPECT_EQ(perKind[(Sizes{0, 0})], 42);
}

// Compares the stored converters themselves, so an equivalent but separate converter for one of
// these pairs would fail.
TEST(DefaultTable, SharedConvertersOfCurrencyAndTheBlobKinds) {
  TConverterManager m;
  // Currency pairs use the converters of the same pair with Double.
  for (const auto& item : m.OnDemandConverters().Items()) {
    if (item.HashCode == 0) continue;
    const auto* e = static_cast<const TOnDemandConverter*>(item.Entry);
    // Double and ScaledBCD are excluded on both sides: Double is the model itself, and the
    // ScaledBCD pair gets its own check after the loop.
    if (e->SourceType == dtCurrency && e->DestType != dtDouble && e->DestType != dtScaledBCD) {
      const TOnDemandConverter* same = m.FindOnDemandConverter(dtDouble, e->DestType);
      // Fatal on purpose, since the next line dereferences same.
      ASSERT_NE(same, nullptr) << e->DestType;
      EXPECT_EQ(e->Converter, same->Converter) << e->DestType;
    }
    if (e->DestType == dtCurrency && e->SourceType != dtDouble && e->SourceType != dtScaledBCD) {
      const TOnDemandConverter* same = m.FindOnDemandConverter(e->SourceType, dtDouble);
      ASSERT_NE(same, nullptr) << e->SourceType;
      EXPECT_EQ(e->Converter, same->Converter) << e->SourceType;
    }
  }
  const TOnDemandConverter* curToScaled = m.FindOnDemandConverter(dtCurrency, dtScaledBCD);
  EXPECT_EQ(curToScaled->ReverseConverter, m.FindOnDemandConverter(dtScaledBCD, dtDouble)->Converter);
  for (int d : {27, 28, 30})
    for (int s : {32, 33})
      EXPECT_EQ(m.FindOnDemandConverter(TDataTypeCode(s), TDataTypeCode(d))->Converter,
                m.FindOnDemandConverter(dtBlob, TDataTypeCode(d))->Converter)
          << s << "->" << d;
  EXPECT_EQ(m.FindOnDemandConverter(dtMemo, dtBytesByPointer)->Converter,
            m.FindOnDemandConverter(dtWideMemo, dtBytesByPointer)->Converter);
  EXPECT_EQ(m.FindOnDemandConverter(dtBlob, dtWideMemo)->Converter, TDataConverters::CopyBlobReference());
  EXPECT_EQ(m.FindOnDemandConverter(dtWideMemo, dtMemo)->Converter, TDataConverters::CopyBlobReference());
  EXPECT_EQ(m.FindOnDemandConverter(dtBlob, dtAnsiStringRef)->Converter,
            m.FindOnDemandConverter(dtMemo, dtAnsiStringRef)->Converter);
  // The argument 7 shows that the result is a constant 0 and not the scale passed in.
  EXPECT_EQ(m.FindOnDemandConverter(dtInt8, dtDecimalBCD)->CalcScale(7), 0);
  EXPECT_EQ(m.FindOnDemandConverter(dtDouble, dtDecimalBCD)->CalcLength(7), 0);
}

// Every converter and reverse converter of the table runs on a plain value
// of its source kind, strict and tolerant, with ample, short and no room, a
// destination offset and a source offset past the value, without a crash
// and without writing past the room; only the platform's conversion error
// may leave it. A heap destination's old buffer is kept or released.
TEST(DefaultTable, EveryConverterRunsOnAPlainValue) {
  // In a POSIX zone string the sign counts westwards, so this is one hour ahead of UTC, with no
  // daylight rule. Pinning it keeps conversions that depend on local time the same on every host.
  test::PinTimeZone("XXX-1");
  TConverterManager m;
  // Returns the raw bytes of one valid value per kind. The date and the date-time both use day
  // 739012, which is 2024-05-06; the date-time holds it as milliseconds, hence the factor
  // 86400000.
  auto valueOf = [](int kind) -> test::Bytes {
    switch (kind) {
      case dtAnsiString:
      case dtAnsiStringRef:
      case dtMemo: return test::Txt("1");
      case dtWideString:
      case dtWideStringRef:
      case dtWideMemo: return test::Wide(u"1");
      case dtGuid: return test::Txt("{00010203-0405-0607-0809-0A0B0C0D0E0F}");
      case dtDate: return test::I32(739012);
      case dtTime: return test::I32(1000);
      case dtDateTime: return test::F64(739012.0 * 86400000.0);
      case dtSQLTimeStamp: return test::TS(2024, 5, 6, 7, 8, 9, 10);
      case dtSQLTimeStampOffset: return test::TSO(2024, 5, 6, 7, 8, 9, 10, -3, 30);
      case dtDecimalBCD: return test::Bcd("1.5");
      case dtBoolean: return test::I16(-1);
      case dtFixedBytes:
      case dtVarBytes:
      case dtBytesByPointer:
      case dtVarBytesRef:
      case dtBlob: return test::Bytes(16, 1);
      default: {
        // Kinds without a case get a buffer of their fixed size with only the first byte set,
        // which is the integer 1 on a little-endian host. A size of 0 gives an empty buffer, so
        // the write must be guarded.
        const int32_t n = test::FixedSizeOf(TDataTypeCode(kind));
        test::Bytes b(static_cast<size_t>(n), 0);
        if (n > 0) b[0] = 1;
        return b;
      }
    }
  };
  int runs = 0;
  for (const auto& item : m.OnDemandConverters().Items()) {
    if (item.HashCode == 0) continue;
    const auto* e = static_cast<const TOnDemandConverter*>(item.Entry);
    // Each entry runs in both directions, even where the opposite pair has no entry of its own;
    // that is how the reverse converters get exercised.
    for (const auto& [s, d] : {Pair{e->SourceType, e->DestType}, Pair{e->DestType, e->SourceType}}) {
      struct Lengths {
        int32_t destLen, destOffset, sourceOffset;
      };
      for (const auto& [destLen, destOffset, sourceOffset] :
           {Lengths{64, 0, 0}, Lengths{2, 0, 0}, Lengths{0, 0, 0}, Lengths{3, 1, 0}, Lengths{64, 0, 100}}) {
        for (bool ignore : {false, true}) {
          test::ConvertRun run;
          const bool heapDest = d == dtAnsiStringRef || d == dtWideStringRef || d == dtBytesByPointer || d == dtVarBytesRef;
          if (heapDest) run.SetPriorDestination(test::Txt("\x05\x00XYold"));
          try {
            const test::Outcome out = run.Run(TDataTypeCode(s), valueOf(s), Variant(int32_t(1)), test::kAuto, sourceOffset, 0,
                                              TDataTypeCode(d), destLen, destOffset, 0, ignore, "");
            // The bound is the numeric value of csInvalidNumericValue, so a status numbered above
            // it would fail here.
            EXPECT_LE(int(out.status), int(csInvalidNumericValue)) << s << "->" << d;
            EXPECT_FALSE(out.wroteBeyond) << s << "->" << d << " room " << destLen << (ignore ? " ignored" : "");
            if (heapDest) {
              EXPECT_TRUE(out.priorKept || out.priorReleased) << s << "->" << d << " room " << destLen;
            }
          } catch (const EConvertError&) {
          }
          // Placed after the catch, so a run that ends in EConvertError counts as well.
          ++runs;
        }
      }
    }
  }
  // Two directions times five length settings times two ignore settings make 20 runs for each of
  // the 756 entries.
  EXPECT_EQ(runs, 756 * 20);
}

}  // namespace
}  // namespace kw
