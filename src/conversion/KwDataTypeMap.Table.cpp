// The default on-demand conversions: 756 registrations in 33 blocks, one
// per source kind, each with its reverse converter and size functions.
#include <initializer_list>
#include <vector>

#include "conversion/KwDataConverters.h"
#include "conversion/KwDataTypeMap.Manager.h"

namespace kw {

namespace {

// One source kind with the destinations it converts to; each pair becomes one AddOnDemandConverter
// call, in list order.
struct Block {
  TDataTypeCode source;
  std::vector<TDataTypeCode> dests;
};

const std::vector<TDataTypeCode> kNumberDests = {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17,
                                                 19, 20, 1, 2, 3, 4, 27, 28, 30, 34};
const std::vector<TDataTypeCode> kStringDests = {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17, 19, 20, 21,
                                                 22, 23, 24, 25, 1, 2, 3, 4, 32, 33, 27, 28, 30, 34, 39};
const std::vector<TDataTypeCode> kByteDests = {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17, 19, 20, 21,
                                               22, 23, 24, 25, 1, 2, 3, 4, 27, 28, 29, 30, 34, 31, 39};

// The number destinations without the source itself (BCD kinds keep it).
std::vector<TDataTypeCode> NumberDests(TDataTypeCode source, bool keepSelf) {
  // List order is kept. A source that must not map to itself is dropped from the 23 codes, leaving
  // 22, while the BCD kinds keep all 23.
  std::vector<TDataTypeCode> r;
  for (TDataTypeCode d : kNumberDests)
    if (d != source || keepSelf) r.push_back(d);
  return r;
}

// Number, text and byte sources draw on the shared lists, but the date, memo, blob, variant and
// GUID sources spell out their own, so a new destination may have to be added in several places.
// The sizes give the total: 13 blocks of 22, two of 23, 56 date and time pairs, eight blocks of
// 31, then 29, 29, 30, 25 and 7 make 756.
std::vector<Block> DefaultBlocks() {
  std::vector<Block> blocks;
  blocks.push_back({dtBoolean, NumberDests(dtBoolean, false)});
  for (TDataTypeCode s : {dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64, dtSingle,
                          dtDouble, dtCurrency, dtExtended})
    blocks.push_back({s, NumberDests(s, false)});
  blocks.push_back({dtScaledBCD, NumberDests(dtScaledBCD, true)});
  blocks.push_back({dtDecimalBCD, NumberDests(dtDecimalBCD, true)});
  blocks.push_back({dtDate, {23, 24, 25, 1, 2, 3, 4, 27, 28, 30, 34}});
  blocks.push_back({dtTime, {23, 24, 25, 1, 2, 3, 4, 27, 28, 30, 34}});
  blocks.push_back({dtDateTime, {21, 22, 24, 25, 1, 2, 3, 4, 27, 28, 30, 34}});
  blocks.push_back({dtSQLTimeStamp, {21, 22, 23, 25, 1, 2, 3, 4, 27, 28, 30}});
  blocks.push_back({dtSQLTimeStampOffset, {21, 22, 23, 24, 1, 2, 3, 4, 27, 28, 30}});
  for (TDataTypeCode s : {dtAnsiString, dtWideString, dtAnsiStringRef, dtWideStringRef}) blocks.push_back({s, kStringDests});
  blocks.push_back({dtMemo, {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17, 19, 20, 21, 22, 23, 24, 25, 1, 2, 3, 4,
                             33, 27, 28, 29, 30}});
  blocks.push_back({dtWideMemo, {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17, 19, 20, 21, 22, 23, 24, 25, 1, 2,
                                 3, 4, 32, 27, 28, 29, 30}});
  blocks.push_back({dtBlob, {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17, 19, 20, 21, 22, 23, 24, 25, 1, 2, 3, 4,
                             32, 33, 27, 28, 30, 34}});
  for (TDataTypeCode s : {dtFixedBytes, dtVarBytes, dtBytesByPointer, dtVarBytesRef}) blocks.push_back({s, kByteDests});
  blocks.push_back({dtVariant, {26, 7, 11, 8, 12, 9, 13, 10, 14, 15, 16, 18, 17, 19, 20, 21, 22, 23, 1, 2, 3, 4, 27,
                                28, 30}});
  blocks.push_back({dtGuid, {1, 2, 3, 4, 27, 28, 30}});
  return blocks;
}

bool In(TDataTypeCode t, std::initializer_list<TDataTypeCode> set) {
  for (TDataTypeCode x : set)
    if (x == t) return true;
  return false;
}

// The first matching branch decides, and a pair that no branch covers, such as 7 to 8, keeps null
// for both functions. A scale function is set only for destinations 19 and 20. The codes are
// compared as plain numbers, so renumbering a data type means changing these sets and the
// destination lists.
void SizeFunctions(TDataTypeCode s, TDataTypeCode d, TCalcSizeFunc& length, TCalcSizeFunc& scale) {
  length = nullptr;
  scale = nullptr;
  const bool sText = In(s, {1, 2, 3, 4}), dText = In(d, {1, 2, 3, 4});
  const bool sBytes = In(s, {27, 28, 29, 30}), dBytes = In(d, {27, 28, 29, 30});
  if (sText && dText) {
    length = &TSizeConverters::SameSize;
  } else if (In(s, {1, 2}) && In(d, {27, 28, 30})) {
    length = &TSizeConverters::SameSize;
  } else if (sBytes && (In(d, {1, 2}) || dBytes)) {
    length = &TSizeConverters::SameSize;
  } else if (In(s, {3, 4}) && In(d, {27, 28, 30})) {
    // A source length of 10 gives 20 here. The next branch goes the other way, 20 to 10, and cuts
    // an odd 21 to 10 as well.
    length = &TSizeConverters::DoubleSize;
  } else if (sBytes && In(d, {3, 4})) {
    length = &TSizeConverters::HalfSize;
  } else if ((sText || sBytes) && d == dtGuid) {
    // GuidSize ignores the source length and returns 38, in this direction and in the next branch.
    length = &TSizeConverters::GuidSize;
  } else if (s == dtGuid && (dText || In(d, {27, 28, 30}))) {
    length = &TSizeConverters::GuidSize;
  } else if (In(s, {19, 20}) && In(d, {19, 20})) {
    length = &TSizeConverters::SameSize;
    scale = &TSizeConverters::SameSize;
  } else if (In(d, {19, 20}) && (In(s, {26, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}) || sText || sBytes)) {
    // ZeroSize discards the source size, so a text length is not handed on as the length or scale
    // of the destination.
    length = &TSizeConverters::ZeroSize;
    scale = &TSizeConverters::ZeroSize;
  }
}

// Outside the two special cases the reverse is the converter looked up with the pair swapped.
// Scaled BCD to currency takes the double to scaled BCD converter instead.
TConvertProcedure Reverse(TDataTypeCode s, TDataTypeCode d) {
  if (s == dtScaledBCD && d == dtCurrency) return TDataConverters::Get(dtDouble, dtScaledBCD);
  // The blob and memo kinds among themselves share one converter both ways.
  if (In(s, {31, 32, 33}) && In(d, {31, 32, 33})) return TDataConverters::CopyBlobReference();
  return TDataConverters::Get(d, s);
}

}  // namespace

void TConverterManager::RegisterDefaultConverters() {
  for (const Block& b : DefaultBlocks()) {
    for (TDataTypeCode d : b.dests) {
      TCalcSizeFunc length, scale;
      // SizeFunctions sets both pointers to null before it decides, which is why the two locals
      // need no initial value.
      SizeFunctions(b.source, d, length, scale);
      AddOnDemandConverter(b.source, d, TDataConverters::Get(b.source, d), Reverse(b.source, d), length, scale);
    }
  }
}

}  // namespace kw
