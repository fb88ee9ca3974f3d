// Runs one converter of the default table on a prepared source and an
// observed destination: inline buffers prefilled with 0xAA, heap cells,
// blobs and variant objects owned by the fixture.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/KwBcd.h"
#include "base/KwNumber.h"
#include "base/KwVariant.h"
#include "conversion/KwDataConverters.h"
#include "conversion/KwTimeStamp.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.Heap.h"
#include "memdata/MemData.VariantObject.h"

namespace kw::test {

using Bytes = std::vector<uint8_t>;

template <class T>
Bytes Of(T v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}
inline Bytes I8(int v) { return Of(static_cast<int8_t>(v)); }
inline Bytes U8(int v) { return Of(static_cast<uint8_t>(v)); }
inline Bytes I16(int v) { return Of(static_cast<int16_t>(v)); }
inline Bytes U16(int v) { return Of(static_cast<uint16_t>(v)); }
inline Bytes I32(long long v) { return Of(static_cast<int32_t>(v)); }
inline Bytes U32(unsigned long long v) { return Of(static_cast<uint32_t>(v)); }
inline Bytes I64(long long v) { return Of(static_cast<int64_t>(v)); }
inline Bytes U64(unsigned long long v) { return Of(static_cast<uint64_t>(v)); }
inline Bytes F32(float v) { return Of(v); }
inline Bytes F64(double v) { return Of(v); }
inline Bytes Ext(long double v) {
  Bytes b(10);
  Extended80::FromLongDouble(v).CopyTo(b.data());
  return b;
}
inline Bytes Txt(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Wide(const std::u16string& w) {
  Bytes b(w.size() * 2);
  if (!w.empty()) std::memcpy(b.data(), w.data(), b.size());
  return b;
}
inline Bytes Raw(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}
inline Bytes Bcd(const char* text) { return Of(StrToBcd(text)); }
inline Bytes TS(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, uint32_t f = 0) {
  TSQLTimeStamp t{static_cast<uint16_t>(y), static_cast<uint16_t>(mo), static_cast<uint16_t>(d),
                  static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s), f};
  return Of(t);
}
inline Bytes TSO(int y, int mo, int d, int h, int mi, int s, uint32_t f, int zh, int zm) {
  Bytes b = TS(y, mo, d, h, mi, s, f);
  const Bytes z = Of(static_cast<int16_t>(zh));
  const Bytes m = Of(static_cast<int16_t>(zm));
  b.insert(b.end(), z.begin(), z.end());
  b.insert(b.end(), m.begin(), m.end());
  return b;
}

inline constexpr int32_t kAny = INT32_MIN;   // length not checked
inline constexpr int32_t kAuto = INT32_MIN;  // source length from the value
inline const std::optional<Bytes> kUntouched = std::nullopt;

// Pins the local zone for the test process.
inline void PinTimeZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

int32_t FixedSizeOf(TDataTypeCode t);

struct Outcome {
  TConvertStatus status;
  std::optional<Bytes> written;  // nullopt: the destination is untouched
  int32_t destLen;
  int32_t sourceLen;
  // With a prior heap buffer: it was replaced and returned to the heap.
  bool priorReleased = false;
  bool priorKept = false;  // the prior heap buffer is still the destination's
  // An inline destination was written past its room (DestLen units, the
  // NUL of text, the length word of var bytes) or past its fixed size.
  bool wroteBeyond = false;
};

// Prepares the source of kind `src` from `value` (or `var` for variants),
// runs the default converter of (src, dst) and observes the destination.
class ConvertRun {
 public:
  ConvertRun();
  ~ConvertRun();
  ConvertRun(const ConvertRun&) = delete;
  ConvertRun& operator=(const ConvertRun&) = delete;

  Outcome Run(TDataTypeCode src, const Bytes& value, const Variant& var, int32_t sourceLen, int32_t sourceOffset,
              int32_t sourceScale, TDataTypeCode dst, int32_t destLen, int32_t destOffset, int32_t destScale,
              bool ignore, const std::string& format);

  TStringHeap& Heap() { return heap_; }
  // The destination's value before the next Run: the leading bytes of an
  // inline buffer, a heap buffer (a pooled size) or the blob's content.
  void SetPriorDestination(Bytes prior) { prior_ = std::move(prior); }

 private:
  TStringHeap heap_;
  std::vector<void*> heapBufs_;
  std::vector<TSharedObject*> shared_;
  std::optional<Bytes> prior_;
};

// The observed bytes of a variant: "<type>:<text>" (arrays: "<type>:[n]").
Bytes VariantImage(const Variant& v);

}  // namespace kw::test
