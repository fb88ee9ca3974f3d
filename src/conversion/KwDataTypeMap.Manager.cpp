/*
 * Keeps converter entries in hash tables keyed by a pair of 16-bit codes and offers them through a
 * manager that builds and looks up the entries. Registration calls build an entry and hand it to a
 * dictionary's Add, which inserts it through the shared base; the find calls walk the same probe
 * sequence. Slots hold untyped pointers, so each derived dictionary does the casting, matching and
 * deleting itself. Order of registration matters for fetch entries: where bounds overlap, the one
 * added first is found.
 */
#include "conversion/KwDataTypeMap.Manager.h"

#include <utility>

namespace kw {

namespace {
// Raised for a negative capacity and for one below the number of stored entries.
constexpr const char* SCapacityError = "List capacity out of bounds";
}

// A capacity of 0 leaves SetCapacity at its first test, since there are no slots yet, so the pure
// virtual Clear is not reached during construction. The first Insert then allocates.
TConverterDictionary::TConverterDictionary(int32_t capacity) {
  if (capacity < 0) throw EDataTypeMappingError(SCapacityError);
  growThreshold_ = 0;
  SetCapacity(capacity);
}

// Mixes both codes with shifts, then adds 1 so that the result is never 0, the mark of an empty
// slot. Codes 1 and 2 give 3 ^ 16 ^ 64 ^ 1024 ^ 4096 = 5203, stored as 5204; the pair 0, 0 gives
// 43. The order of the pair matters, and different pairs may share a code, so matchers must
// compare the real keys.
int32_t TConverterDictionary::HashCode(uint16_t a, uint16_t b) {
  uint32_t h;
  if (a == 0 && b == 0) {
    h = 42;
  } else {
    const uint32_t A = a, B = b;
    h = (A ^ B) ^ (B << 3) ^ (A << 6) ^ (B << 9) ^ (A << 12);
  }
  return static_cast<int32_t>(((h & 0x7FFFFFFFu) + 1u) & 0x7FFFFFFFu);
}

// Takes a wanted number of entries, not of slots. Reaching 0 with entries stored raises, so Clear
// is called here only on a dictionary without entries.
void TConverterDictionary::SetCapacity(int32_t n) {
  if (n == SlotCount()) return;
  if (n < count_) throw EDataTypeMappingError(SCapacityError);
  if (n == 0) {
    Clear();
    return;
  }
  int32_t s = 4;
  while (n > s) s *= 2;
  // Doubles once more when three quarters of the slots would not hold n. A capacity of 256 thus
  // gives 512 slots and a growth threshold of 256; 90 stays at 128 slots.
  if (s / 2 + s / 4 < n) s *= 2;
  Resize(s);
}

// Doubling keeps the slot count a power of two, which the masks in Probe and Resize depend on.
void TConverterDictionary::Grow() { Resize(items_.empty() ? 4 : SlotCount() * 2); }

// Expects a power of two larger than the entry count. Entries are moved by pointer, so pointers
// handed out by Find stay valid, and count_ does not change.
void TConverterDictionary::Resize(int32_t newSize) {
  std::vector<Item> old = std::move(items_);
  items_.assign(static_cast<size_t>(newSize), Item{});
  // Half the slots stay empty under Insert, which guarantees that a probe for a missing key meets
  // an empty slot and ends.
  growThreshold_ = static_cast<int32_t>(static_cast<uint32_t>(newSize) / 2);
  const int32_t mask = newSize - 1;
  // Walk the old slots from just after an empty one, so that a run of slots
  // that wrapped past the end is re-inserted in its probe order: entries of
  // one key (bounded fetch entries before their fallback) keep their order.
  const size_t n = old.size();
  size_t start = 0;
  while (start < n && old[start].HashCode != 0) ++start;
  // Starts one past the empty slot and wraps round to it last. With no old slots, n is 0 and the
  // loop, with its modulo, does not run.
  for (size_t k = 1; k <= n; ++k) {
    const Item& it = old[(start + k) % n];
    if (it.HashCode == 0) continue;
    // The cached code is enough to place the entry again; keys were already checked for duplicates
    // when they were added.
    int32_t i = it.HashCode & mask;
    while (items_[static_cast<size_t>(i)].HashCode != 0) i = (i + 1) & mask;
    items_[static_cast<size_t>(i)] = it;
  }
}

// Drops the slots without freeing what they point to, so the derived Clear must delete the entries
// first. With the threshold back at 0, the next Insert grows to 4 slots.
void TConverterDictionary::ResetSlots() {
  count_ = 0;
  items_.clear();
  items_.shrink_to_fit();
  growThreshold_ = 0;
}

// ---------------------------------------------------------------- fetch

void TFetchConverterDictionary::Clear() {
  // The cast is needed for the right destructor to run, as the slot knows only a void pointer.
  for (Item& it : items_)
    if (it.HashCode != 0) delete static_cast<TFetchConverter*>(it.Entry);
  ResetSlots();
}

// Only an entry with the same types and the same four bounds is a duplicate. Entries that share
// the types but differ in bounds sit along one probe sequence in the order they were added.
void TFetchConverterDictionary::Add(std::unique_ptr<TFetchConverter> entry) {
  const TFetchConverter& e = *entry;
  Insert(HashCode(e.DBType, e.FieldType),
         [&](void* p) {
           const auto* o = static_cast<const TFetchConverter*>(p);
           return o->DBType == e.DBType && o->FieldType == e.FieldType &&
                  o->DBLengthMin == e.DBLengthMin && o->DBLengthMax == e.DBLengthMax &&
                  o->DBScaleMin == e.DBScaleMin && o->DBScaleMax == e.DBScaleMax;
         },
         entry.get());
  // Ownership passes only after Insert has succeeded; if it throws, the unique_ptr still frees the
  // entry.
  entry.release();
}

// A bound of -1 is open, and a dbLength or dbScale of -1 skips that test altogether. Bounds are
// inclusive: with 1 to 4, length 4 matches and length 5 goes on to the next entry. A bounded entry
// must therefore be added before an open one of the same types, or it is never reached for a known
// length. The result stays owned by the dictionary.
TFetchConverter* TFetchConverterDictionary::Find(uint16_t dbType, int32_t dbLength, int32_t dbScale,
                                                 TDataTypeCode fieldType) const {
  bool found;
  const int32_t slot = Probe(HashCode(dbType, fieldType),
                             [&](void* p) {
                               const auto* o = static_cast<const TFetchConverter*>(p);
                               if (o->DBType != dbType || o->FieldType != fieldType) return false;
                               if (dbLength != -1 &&
                                   !((o->DBLengthMin == -1 || o->DBLengthMin <= dbLength) &&
                                     (o->DBLengthMax == -1 || o->DBLengthMax >= dbLength)))
                                 return false;
                               if (dbScale != -1 &&
                                   !((o->DBScaleMin == -1 || o->DBScaleMin <= dbScale) &&
                                     (o->DBScaleMax == -1 || o->DBScaleMax >= dbScale)))
                                 return false;
                               return true;
                             },
                             found);
  return found ? static_cast<TFetchConverter*>(items_[static_cast<size_t>(slot)].Entry) : nullptr;
}

// ---------------------------------------------------------------- on demand

void TOnDemandConverterDictionary::Clear() {
  for (Item& it : items_)
    if (it.HashCode != 0) delete static_cast<TOnDemandConverter*>(it.Entry);
  ResetSlots();
}

// Each source and destination pair can be held once; a second Add for it raises and frees the new
// entry.
void TOnDemandConverterDictionary::Add(std::unique_ptr<TOnDemandConverter> entry) {
  const TDataTypeCode s = entry->SourceType, d = entry->DestType;
  Insert(HashCode(s, d),
         [&](void* p) {
           const auto* o = static_cast<const TOnDemandConverter*>(p);
           return o->SourceType == s && o->DestType == d;
         },
         entry.get());
  entry.release();
}

TOnDemandConverter* TOnDemandConverterDictionary::Find(TDataTypeCode source, TDataTypeCode dest) const {
  bool found;
  const int32_t slot = Probe(HashCode(source, dest),
                             [&](void* p) {
                               const auto* o = static_cast<const TOnDemandConverter*>(p);
                               return o->SourceType == source && o->DestType == dest;
                             },
                             found);
  return found ? static_cast<TOnDemandConverter*>(items_[static_cast<size_t>(slot)].Entry) : nullptr;
}

// Does nothing when the pair is not registered, but raises when the new pair already exists. The
// copy keeps the converters and size functions and changes only the source type.
void TOnDemandConverterDictionary::CloneBySource(TDataTypeCode source, TDataTypeCode dest,
                                                 TDataTypeCode newSource) {
  const TOnDemandConverter* e = Find(source, dest);
  if (!e) return;
  auto copy = std::make_unique<TOnDemandConverter>(*e);
  copy->SourceType = newSource;
  Add(std::move(copy));
}

void TOnDemandConverterDictionary::CloneByDest(TDataTypeCode source, TDataTypeCode dest,
                                               TDataTypeCode newDest) {
  const TOnDemandConverter* e = Find(source, dest);
  if (!e) return;
  auto copy = std::make_unique<TOnDemandConverter>(*e);
  copy->DestType = newDest;
  Add(std::move(copy));
}

void TOnDemandConverterDictionary::CloneConverters(TDataTypeCode dataType, TDataTypeCode newDataType) {
  // Copies are gathered first because Add can reallocate items_ during the walk, and added copies
  // could be visited in turn.
  std::vector<std::unique_ptr<TOnDemandConverter>> copies;
  for (const Item& it : items_) {
    if (it.HashCode == 0) continue;
    const auto* e = static_cast<const TOnDemandConverter*>(it.Entry);
    if (e->SourceType != dataType && e->DestType != dataType) continue;
    auto copy = std::make_unique<TOnDemandConverter>(*e);
    // An entry from dataType to itself gets only its source replaced, so A to A becomes new type
    // to A.
    if (copy->SourceType == dataType)
      copy->SourceType = newDataType;
    else
      copy->DestType = newDataType;
    copies.push_back(std::move(copy));
  }
  for (auto& c : copies) Add(std::move(c));
}

// ---------------------------------------------------------------- manager

TConverterManager::TConverterManager() { RegisterDefaultConverters(); }

// Open bounds on both length and scale, with the field type also used as the fetch type.
void TConverterManager::AddFetchConverter(uint16_t dbType, TDataTypeCode dataType) {
  AddFetchConverterRangeEx(dbType, -1, -1, -1, -1, dataType, dataType);
}

void TConverterManager::AddFetchConverterEx(uint16_t dbType, TDataTypeCode fieldType,
                                            TDataTypeCode fetchType, TFetchConvertMethod converter,
                                            TFetchConvertMethod reverse) {
  AddFetchConverterRangeEx(dbType, -1, -1, -1, -1, fieldType, fetchType, converter, reverse);
}

void TConverterManager::AddFetchConverterRange(uint16_t dbType, int32_t lengthMin, int32_t lengthMax,
                                               int32_t scaleMin, int32_t scaleMax,
                                               TDataTypeCode dataType) {
  AddFetchConverterRangeEx(dbType, lengthMin, lengthMax, scaleMin, scaleMax, dataType, dataType);
}

void TConverterManager::AddFetchConverterRangeEx(uint16_t dbType, int32_t lengthMin, int32_t lengthMax,
                                                 int32_t scaleMin, int32_t scaleMax,
                                                 TDataTypeCode fieldType, TDataTypeCode fetchType,
                                                 TFetchConvertMethod converter,
                                                 TFetchConvertMethod reverse) {
  auto e = std::make_unique<TFetchConverter>();
  e->DBType = dbType;
  e->DBLengthMin = lengthMin;
  e->DBLengthMax = lengthMax;
  e->DBScaleMin = scaleMin;
  e->DBScaleMax = scaleMax;
  e->FieldType = fieldType;
  e->FetchType = fetchType;
  e->Converter = converter;
  e->ReverseConverter = reverse;
  fetch_.Add(std::move(e));
}

// The four callables are stored as given; a null size function is accepted here.
void TConverterManager::AddOnDemandConverter(TDataTypeCode source, TDataTypeCode dest,
                                             TConvertProcedure converter, TConvertProcedure reverse,
                                             TCalcSizeFunc calcLength, TCalcSizeFunc calcScale) {
  auto e = std::make_unique<TOnDemandConverter>();
  e->SourceType = source;
  e->DestType = dest;
  e->Converter = converter;
  e->ReverseConverter = reverse;
  e->CalcLength = calcLength;
  e->CalcScale = calcScale;
  onDemand_.Add(std::move(e));
}

void TConverterManager::CloneOnDemandConverterBySource(TDataTypeCode source, TDataTypeCode dest,
                                                       TDataTypeCode newSource) {
  onDemand_.CloneBySource(source, dest, newSource);
}

void TConverterManager::CloneOnDemandConverterByDest(TDataTypeCode source, TDataTypeCode dest,
                                                     TDataTypeCode newDest) {
  onDemand_.CloneByDest(source, dest, newDest);
}

void TConverterManager::CloneOnDemandConverters(TDataTypeCode dataType, TDataTypeCode newDataType) {
  onDemand_.CloneConverters(dataType, newDataType);
}

TFetchConverter* TConverterManager::FindFetchConverter(uint16_t dbType, int32_t dbLength, int32_t dbScale,
                                                       TDataTypeCode fieldType) const {
  return fetch_.Find(dbType, dbLength, dbScale, fieldType);
}

TOnDemandConverter* TConverterManager::FindOnDemandConverter(TDataTypeCode source,
                                                             TDataTypeCode dest) const {
  return onDemand_.Find(source, dest);
}

}  // namespace kw
