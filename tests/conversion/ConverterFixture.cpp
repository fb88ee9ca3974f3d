/*
 * Carries out one conversion in four steps: lay out the source as its kind demands, prepare a
 * destination whose untouched state can be recognized, call the converter, and read back what it
 * left. Values held through a pointer travel in a cell, a variable holding the pointer, and the
 * converter gets the cell's address, so it can swap the buffer behind it. Inline destinations are
 * recognized as untouched by their 0xAA fill, heap destinations by a null cell. Buffers and shared
 * objects are collected in heapBufs_ and shared_ and live until the ConvertRun is destroyed.
 */
#include "ConverterFixture.h"

#include "base/KwUtf.h"

namespace kw::test {

// Size in bytes of kinds stored inline with a fixed width; 0 stands for the rest: text, byte,
// blob, variant and pointer kinds. Run relies on that 0 to choose the source layout, the overrun
// limit and the way the result is read, so a new fixed-width kind must be added here.
int32_t FixedSizeOf(TDataTypeCode t) {
  switch (t) {
    case dtInt8:
    case dtUInt8: return 1;
    case dtInt16:
    case dtUInt16:
    case dtBoolean: return 2;
    case dtInt32:
    case dtUInt32:
    case dtSingle:
    case dtDate:
    case dtTime: return 4;
    case dtInt64:
    case dtUInt64:
    case dtDouble:
    case dtCurrency:
    case dtScaledBCD:
    case dtDateTime: return 8;
    case dtExtended: return 10;
    case dtSQLTimeStamp: return 16;
    case dtSQLTimeStampOffset: return 20;
    case dtDecimalBCD: return 34;
    default: return 0;
  }
}

// Arrays are tested first and shown by element count, so bounds 0 to 2 give "[3]". A null variant
// yields the type and colon with no text, which keeps it distinct from an array.
Bytes VariantImage(const Variant& v) {
  std::string s = std::to_string(v.VType()) + ":";
  if (VarIsArray(v))
    s += "[" + std::to_string(VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1) + "]";
  else if (!VarIsNull(v))
    s += VarToStr(v);
  return Txt(s);
}

ConvertRun::ConvertRun() = default;

// Frees source buffers and the final destination buffers alike. A prior buffer that a converter
// replaced is not in the list, since the converter has already returned it and a second DisposeBuf
// would free it twice.
ConvertRun::~ConvertRun() {
  for (void* b : heapBufs_) heap_.DisposeBuf(b);
  for (TSharedObject* o : shared_) o->Release();
}

// With kAuto the source length is derived from `value`: characters for text, so half the byte
// count for wide text, bytes for binary kinds, and 0 for blobs and variants, whose objects know
// their own size. An explicit sourceLen is passed through unchanged.
Outcome ConvertRun::Run(TDataTypeCode src, const Bytes& value, const Variant& var, int32_t sourceLen,
                        int32_t sourceOffset, int32_t sourceScale, TDataTypeCode dst, int32_t destLen,
                        int32_t destOffset, int32_t destScale, bool ignore, const std::string& format) {
  // ---- source
  std::vector<uint8_t> srcBuf(value.size() + 8, 0);
  if (!value.empty()) std::memcpy(srcBuf.data(), value.data(), value.size());
  void* srcCell = nullptr;
  const void* source = srcBuf.data();
  int32_t len = sourceLen;
  // Byte sources aimed at a fixed-width destination are handed over as the bare value bytes,
  // without length word or cell; dtSQLTimeStamp is the exception for var bytes.
  const bool fixedDest = FixedSizeOf(dst) > 0;
  switch (src) {
    case dtAnsiString:
    case dtGuid:
      if (len == kAuto) len = static_cast<int32_t>(value.size());
      break;
    case dtWideString:
      if (len == kAuto) len = static_cast<int32_t>(value.size() / 2);
      break;
    case dtAnsiStringRef:
    case dtWideStringRef: {
      const bool wide = src == dtWideStringRef;
      srcCell = heap_.NewBuf(static_cast<int32_t>(value.size()) + 2);
      // Two zero bytes after the value end the text for both character widths.
      std::memset(srcCell, 0, value.size() + 2);
      if (!value.empty()) std::memcpy(srcCell, value.data(), value.size());
      heapBufs_.push_back(srcCell);
      source = &srcCell;
      if (len == kAuto) len = static_cast<int32_t>(wide ? value.size() / 2 : value.size());
      break;
    }
    case dtFixedBytes:
      if (len == kAuto) len = static_cast<int32_t>(value.size());
      break;
    case dtVarBytes:
    case dtVarBytesRef:
      if (len == kAuto) len = static_cast<int32_t>(value.size());
      if (!fixedDest || dst == dtSQLTimeStamp) {
        // Var bytes layout: {7, 8, 9} becomes a 16-bit 3 followed by the three bytes. The
        // reference kind puts this in a heap buffer, except for dtSQLTimeStamp, which gets it
        // inline.
        std::vector<uint8_t> prefixed(value.size() + 2);
        const uint16_t n = static_cast<uint16_t>(value.size());
        std::memcpy(prefixed.data(), &n, 2);
        if (!value.empty()) std::memcpy(prefixed.data() + 2, value.data(), value.size());
        if (src == dtVarBytesRef && dst != dtSQLTimeStamp) {
          srcCell = heap_.NewBuf(static_cast<int32_t>(prefixed.size()));
          std::memcpy(srcCell, prefixed.data(), prefixed.size());
          heapBufs_.push_back(srcCell);
          source = &srcCell;
        } else {
          srcBuf.assign(prefixed.begin(), prefixed.end());
          source = srcBuf.data();
        }
      }
      break;
    case dtBytesByPointer:
      if (len == kAuto) len = static_cast<int32_t>(value.size());
      if (!fixedDest) {
        srcCell = heap_.NewBuf(static_cast<int32_t>(value.size()) + 1);
        if (!value.empty()) std::memcpy(srcCell, value.data(), value.size());
        heapBufs_.push_back(srcCell);
        source = &srcCell;
      }
      break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = new TCompressedBlob(src == dtWideMemo);
      shared_.push_back(blob);
      if (!value.empty()) blob->Write(0, static_cast<int64_t>(value.size()), value.data());
      srcCell = blob;
      source = &srcCell;
      if (len == kAuto) len = 0;
      break;
    }
    case dtVariant: {
      auto* obj = new TVariantObject();
      shared_.push_back(obj);
      obj->Value = var;
      srcCell = obj;
      source = &srcCell;
      if (len == kAuto) len = 0;
      break;
    }
    default:
      if (len == kAuto) len = static_cast<int32_t>(value.size());
      break;
  }

  // ---- destination
  std::vector<uint8_t> destBuf(512, 0xAA);
  // Stays null for the heap kinds unless a prior value is set, so a non-null cell after the call
  // means a buffer was stored.
  void* destCell = nullptr;
  void* dest = destBuf.data();
  TBlob* destBlob = nullptr;
  TVariantObject* destVar = nullptr;
  switch (dst) {
    case dtAnsiStringRef:
    case dtWideStringRef:
    case dtBytesByPointer:
    case dtVarBytesRef:
      dest = &destCell;
      break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
      destBlob = new TCompressedBlob(false);
      shared_.push_back(destBlob);
      destCell = destBlob;
      dest = &destCell;
      break;
    case dtVariant:
      destVar = new TVariantObject();
      shared_.push_back(destVar);
      destCell = destVar;
      dest = &destCell;
      break;
    default:
      break;
  }
  void* priorCell = nullptr;
  if (prior_) {
    const Bytes& p = *prior_;
    if (dest == &destCell && destBlob) {
      if (!p.empty()) {
        // The flag is set before the prior content goes in, because the blob was created as
        // non-Unicode for each blob kind.
        if (dst == dtWideMemo) destBlob->SetIsUnicode(true);
        destBlob->Write(0, static_cast<int64_t>(p.size()), p.data());
      }
    } else if (dest == &destCell) {
      priorCell = heap_.NewBuf(static_cast<int32_t>(p.size()) + 2);
      std::memset(priorCell, 0, p.size() + 2);
      if (!p.empty()) std::memcpy(priorCell, p.data(), p.size());
      destCell = priorCell;
    } else if (!p.empty()) {
      std::memcpy(destBuf.data(), p.data(), p.size());
    }
    // A prior value serves one Run; the next starts from an untouched destination again.
    prior_.reset();
  }

  // Pointer cells go to odd offsets, as a record may place them: the
  // converters must not assume aligned cells.
  alignas(8) uint8_t cells[2 * sizeof(void*) + 8] = {};
  // With 8-byte pointers the source cell fills bytes 1 to 8 and the destination cell bytes 11 to
  // 18. Both are accessed with memcpy, as a direct pointer load from an odd address would be
  // undefined.
  uint8_t* srcSlot = cells + 1;
  uint8_t* destSlot = cells + sizeof(void*) + 3;
  if (source == &srcCell) {
    std::memcpy(srcSlot, &srcCell, sizeof srcCell);
    source = srcSlot;
  }
  const bool destInCell = dest == &destCell;
  if (destInCell) std::memcpy(destSlot, &destCell, sizeof destCell);

  TConvertInfo info;
  info.StringHeap = &heap_;
  info.Source = source;
  info.SourceOffset = sourceOffset;
  info.SourceLen = len;
  info.SourceScale = sourceScale;
  info.Dest = destInCell ? static_cast<void*>(destSlot) : dest;
  info.DestOffset = destOffset;
  info.DestLen = destLen;
  info.DestScale = destScale;
  info.IgnoreConvertErrors = ignore;
  info.Format = format;
  info.FormatSettings = &DefaultFormatSettings();

  const TConvertProcedure proc = TDataConverters::Get(src, dst);
  Outcome out{};
  out.status = proc(info);
  // The converter may have stored another buffer in the cell, so the pointer is fetched back
  // before it is inspected.
  if (destInCell) std::memcpy(&destCell, destSlot, sizeof destCell);
  out.destLen = info.DestLen;
  out.sourceLen = info.SourceLen;
  if (dest == destBuf.data()) {
    // First byte the converter may not touch. With destLen 10 this is 11 for text, 22 for wide
    // text and 12 for var bytes; a byte behind it that lost its 0xAA marks an overrun.
    size_t limit = 0;
    const size_t room = destLen > 0 ? static_cast<size_t>(destLen) : 0;
    switch (dst) {
      case dtAnsiString: limit = room + 1; break;
      case dtGuid: limit = 39; break;  // GUID text always has room for 38 and a NUL
      case dtWideString: limit = (room + 1) * 2; break;
      case dtFixedBytes: limit = room; break;
      case dtVarBytes: limit = room + 2; break;
      default: limit = static_cast<size_t>(FixedSizeOf(dst)); break;
    }
    for (size_t i = limit; i < destBuf.size(); ++i)
      if (destBuf[i] != 0xAA) out.wroteBeyond = true;
  }
  // Looks at the reference word of a buffer that may already be free, so it must run before this
  // heap serves another request.
  if (priorCell && destCell != priorCell) out.priorReleased = TStringHeap::RefWord(priorCell) == TStringHeap::kRefFree;
  out.priorKept = priorCell && destCell == priorCell;

  // ---- observation
  auto untouchedInline = [&](size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (destBuf[i] != 0xAA) return false;
    return true;
  };
  Bytes w;
  bool touched = true;
  const int32_t fixed = FixedSizeOf(dst);
  if (fixed > 0) {
    // A value made up of 0xAA bytes alone would pass for untouched, so test values must differ
    // from the fill.
    touched = !untouchedInline(static_cast<size_t>(fixed));
    if (dst == dtDecimalBCD && touched) {
      TBcd b;
      std::memcpy(&b, destBuf.data(), sizeof b);
      w = Txt(BcdToStr(b));
    } else {
      w.assign(destBuf.begin(), destBuf.begin() + fixed);
    }
  } else {
    switch (dst) {
      case dtAnsiString:
      case dtGuid: {
        // An empty text still writes its NUL over the first 0xAA and therefore counts as written.
        touched = destBuf[0] != 0xAA;
        const char* p = reinterpret_cast<const char*>(destBuf.data());
        w = Txt(std::string(p, ::strnlen(p, destBuf.size())));
        break;
      }
      case dtWideString: {
        touched = !(destBuf[0] == 0xAA && destBuf[1] == 0xAA);
        const auto* p = reinterpret_cast<const char16_t*>(destBuf.data());
        size_t n = 0;
        while (n < 200 && p[n] != 0) ++n;
        w = Wide(std::u16string(p, n));
        break;
      }
      case dtAnsiStringRef:
        // With a prior buffer the cell is not null even if the converter did nothing; the prior
        // content is then reported as written.
        touched = destCell != nullptr;
        if (touched) w = Txt(static_cast<const char*>(destCell));
        break;
      case dtWideStringRef:
        touched = destCell != nullptr;
        if (touched) w = Wide(static_cast<const char16_t*>(destCell));
        break;
      case dtFixedBytes:
        touched = !untouchedInline(destBuf.size());
        {
          // No length is stored with fixed bytes, so the end is found by trimming the 0xAA fill; a
          // value that itself ends in 0xAA would come out shorter.
          size_t n = destBuf.size();
          while (n > 0 && destBuf[n - 1] == 0xAA) --n;
          w.assign(destBuf.begin(), destBuf.begin() + static_cast<long>(n));
        }
        break;
      case dtVarBytes: {
        touched = !(destBuf[0] == 0xAA && destBuf[1] == 0xAA);
        uint16_t n;
        std::memcpy(&n, destBuf.data(), 2);
        if (touched) w.assign(destBuf.begin() + 2, destBuf.begin() + 2 + n);
        break;
      }
      case dtBytesByPointer:
        touched = destCell != nullptr;
        // Neither a NUL nor a length word marks the end here, so the DestLen set by the converter
        // does.
        if (touched && info.DestLen > 0)
          w.assign(static_cast<uint8_t*>(destCell), static_cast<uint8_t*>(destCell) + info.DestLen);
        break;
      case dtVarBytesRef:
        touched = destCell != nullptr;
        if (touched) {
          uint16_t n;
          std::memcpy(&n, destCell, 2);
          w.assign(static_cast<uint8_t*>(destCell) + 2, static_cast<uint8_t*>(destCell) + 2 + n);
        }
        break;
      case dtBlob:
      case dtMemo:
      case dtWideMemo:
        // Writing nothing to an empty blob is reported as untouched.
        touched = destBlob->GetSize() > 0;
        w = destBlob->GetAsBytes();
        break;
      case dtVariant:
        touched = !VarIsEmpty(destVar->Value);
        w = VariantImage(destVar->Value);
        break;
      default:
        break;
    }
  }
  if (touched) out.written = w;
  // The cell's final buffer, new or prior, now belongs to the fixture and is freed by the
  // destructor. Blobs and variants were already listed in shared_ when they were created.
  if (dst == dtAnsiStringRef || dst == dtWideStringRef || dst == dtBytesByPointer || dst == dtVarBytesRef) {
    if (destCell) heapBufs_.push_back(destCell);
  }
  return out;
}

}  // namespace kw::test
