// Text, byte and blob copies with the converters' length protocol.
#include <cstring>

#include "base/KwUtf.h"
#include "conversion/KwDataTypeMap.Primitives.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.Heap.h"

namespace kw {

namespace {

// Used when a caller passes a negative length. A null text measures 0.
int32_t AnsiLength(const char* s) { return s ? static_cast<int32_t>(std::strlen(s)) : 0; }

int32_t WideLength(const char16_t* s) {
  if (!s) return 0;
  int32_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Steps 2-4 of the fitting rule: lengths made relative, the count chosen.
// False when nothing may be written.
bool Fit(int32_t& sourceLen, int32_t sourceOffset, int32_t& destLen, int32_t destOffset, bool ignoreErrors,
         TConvertStatus truncation, TConvertStatus& status) {
  // Both lengths are reduced by their offsets before they are compared. Source length 10 at offset
  // 2 and room 6 at offset 1 leave 8 units for 5 places, so the text is truncated. When false is
  // returned, the caller's lengths stay in this reduced form.
  sourceLen -= sourceOffset;
  destLen -= destOffset;
  if (sourceLen > destLen) {
    status = truncation;
    if (!ignoreErrors) return false;
  } else {
    // From here destLen is the count to copy. It is negative when the offset lies beyond the
    // source: length 2 at offset 5 gives -3 with csSuccess, which is why the callers test the sign
    // before writing.
    destLen = sourceLen;
    status = csSuccess;
  }
  return true;
}

// A text cut to its room keeps whole characters: no UTF-8 sequence or
// surrogate pair is split by the cut.
void KeepWholeCharacters(const char* s, int32_t& n) {
  // Cutting the five UTF-8 bytes of "abcé" to four would leave half of the last character. The
  // incomplete tail is one byte, so n becomes 3.
  if (n > 0) n -= Utf8IncompleteTailLength(reinterpret_cast<const uint8_t*>(s), n);
}

void KeepWholeCharacters(const char16_t* s, int32_t& n) {
  // A high surrogate in the last place has lost its partner to the cut, so it is dropped as well.
  if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
}

TBlob* CheckedBlob(TBlob* blob) {
  KW_ASSERT(blob != nullptr, "KwDataTypeMap");
  return blob;
}

// Limit of the blob writers: a positive destLen less destOffset; 0 or
// less means no limit.
bool BlobLimit(int32_t sourceLen, int32_t destOffset, int32_t& destLen, bool ignoreErrors,
               TConvertStatus truncation, TConvertStatus& status) {
  status = csSuccess;
  // A limit of 10 at offset 4 leaves 6, so a source of 8 is truncated to 6. Where no limit
  // applies, destLen becomes the source length, so on success it is the count to write.
  if (destLen > 0) destLen -= destOffset;
  if (destLen > 0 && destLen < sourceLen) {
    status = truncation;
    if (!ignoreErrors) return false;
  } else {
    destLen = sourceLen;
  }
  return true;
}

}  // namespace

// The destination needs room for one character beyond destLen, because the terminator is not
// counted. On return sourceLen is the length after the source offset, and destLen is the end
// position of the text, including destOffset.
TConvertStatus CopyAnsiChars(const char* source, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                             int32_t destOffset, int32_t& destLen, bool ignoreErrors) {
  if (sourceLen < 0) sourceLen = AnsiLength(source);
  TConvertStatus st;
  if (!Fit(sourceLen, sourceOffset, destLen, destOffset, ignoreErrors, csStringTruncated, st)) return st;
  // The tail is examined only after a cut. A text that fits is copied as it is, even if its own
  // last character is incomplete.
  if (st == csStringTruncated) KeepWholeCharacters(source + sourceOffset, destLen);
  if (destLen >= 0) {
    char* d = static_cast<char*>(dest) + destOffset;
    // memmove allows the source and destination to overlap.
    if (destLen > 0) std::memmove(d, source + sourceOffset, static_cast<size_t>(destLen));
    // The terminator is written for an empty text too, so old content after destOffset does not
    // show through.
    d[destLen] = 0;
    destLen += destOffset;
  } else {
    destLen += destOffset;
  }
  return st;
}

// Builds a new buffer and swaps it into the cell. If the count is negative or a truncation is
// refused, the cell keeps its old buffer.
TConvertStatus CopyAnsiCharsToHeap(TStringHeap* heap, const char* source, int32_t sourceOffset,
                                   int32_t& sourceLen, void*& cell, int32_t destOffset, int32_t& destLen,
                                   bool ignoreErrors) {
  if (sourceLen < 0) sourceLen = AnsiLength(source);
  TConvertStatus st;
  if (!Fit(sourceLen, sourceOffset, destLen, destOffset, ignoreErrors, csStringTruncated, st)) return st;
  if (st == csStringTruncated) KeepWholeCharacters(source + sourceOffset, destLen);
  if (destLen >= 0) {
    KW_ASSERT(heap != nullptr, "KwDataTypeMap");
    char* buf = static_cast<char*>(heap->NewBuf(destOffset + destLen + 1));
    // A copy at an offset extends what the cell already holds, so the first destOffset characters
    // are carried over. The old buffer must be at least that long.
    if (cell && destOffset > 0) std::memcpy(buf, cell, static_cast<size_t>(destOffset));
    if (destLen > 0) std::memcpy(buf + destOffset, source + sourceOffset, static_cast<size_t>(destLen));
    buf[destOffset + destLen] = 0;
    // The old buffer is released after both copies, since it supplies the kept prefix and may also
    // be the source. The cell is then redirected, so it does not keep the released pointer.
    if (cell) heap->DisposeBuf(cell);
    cell = buf;
  }
  destLen += destOffset;
  return st;
}

// Lengths and offsets count UTF-16 units, and they are doubled where memory is copied. The
// terminator takes one unit beyond destLen.
TConvertStatus CopyWideChars(const char16_t* source, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                             int32_t destOffset, int32_t& destLen, bool ignoreErrors) {
  if (sourceLen < 0) sourceLen = WideLength(source);
  TConvertStatus st;
  if (!Fit(sourceLen, sourceOffset, destLen, destOffset, ignoreErrors, csStringTruncated, st)) return st;
  if (st == csStringTruncated) KeepWholeCharacters(source + sourceOffset, destLen);
  if (destLen >= 0) {
    char16_t* d = static_cast<char16_t*>(dest) + destOffset;
    if (destLen > 0) std::memmove(d, source + sourceOffset, static_cast<size_t>(destLen) * 2);
    d[destLen] = 0;
  }
  destLen += destOffset;
  return st;
}

TConvertStatus CopyWideCharsToHeap(TStringHeap* heap, const char16_t* source, int32_t sourceOffset,
                                   int32_t& sourceLen, void*& cell, int32_t destOffset, int32_t& destLen,
                                   bool ignoreErrors) {
  if (sourceLen < 0) sourceLen = WideLength(source);
  TConvertStatus st;
  if (!Fit(sourceLen, sourceOffset, destLen, destOffset, ignoreErrors, csStringTruncated, st)) return st;
  if (st == csStringTruncated) KeepWholeCharacters(source + sourceOffset, destLen);
  if (destLen >= 0) {
    KW_ASSERT(heap != nullptr, "KwDataTypeMap");
    // The terminator is included before doubling: five characters at offset 0 need 12 bytes.
    auto* buf = static_cast<char16_t*>(heap->NewBuf((destOffset + destLen + 1) * 2));
    if (cell && destOffset > 0) std::memcpy(buf, cell, static_cast<size_t>(destOffset) * 2);
    if (destLen > 0) std::memcpy(buf + destOffset, source + sourceOffset, static_cast<size_t>(destLen) * 2);
    buf[destOffset + destLen] = 0;
    // As in CopyAnsiCharsToHeap, the old buffer has to outlive the two copies above.
    if (cell) heap->DisposeBuf(cell);
    cell = buf;
  }
  destLen += destOffset;
  return st;
}

// Bytes have no terminator, so a negative length is not measured as it is for texts, and nothing
// is added after the data.
TConvertStatus CopyBytes(const void* source, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                         int32_t destOffset, int32_t& destLen, bool ignoreErrors) {
  TConvertStatus st;
  if (!Fit(sourceLen, sourceOffset, destLen, destOffset, ignoreErrors, csBinaryTruncated, st)) return st;
  if (destLen > 0)
    std::memmove(static_cast<uint8_t*>(dest) + destOffset, static_cast<const uint8_t*>(source) + sourceOffset,
                 static_cast<size_t>(destLen));
  destLen += destOffset;
  return st;
}

TConvertStatus CopyBytesToVarBytes(const void* source, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                                   int32_t destOffset, int32_t& destLen, bool ignoreErrors) {
  TConvertStatus st;
  if (!Fit(sourceLen, sourceOffset, destLen, destOffset, ignoreErrors, csBinaryTruncated, st)) return st;
  // A negative count is treated as zero, because the length prefix below is written even when no
  // bytes are copied.
  const int32_t count = destLen > 0 ? destLen : 0;
  auto* d = static_cast<uint8_t*>(dest);
  if (count > 0)
    std::memmove(d + 2 + destOffset, static_cast<const uint8_t*>(source) + sourceOffset, static_cast<size_t>(count));
  // The prefix covers the bytes before destOffset as well. Six bytes written at offset 4 start at
  // byte 6 of the destination and give a prefix of 10. The returned destLen is the same total,
  // without the two prefix bytes.
  const uint16_t total = static_cast<uint16_t>(destOffset + count);
  std::memcpy(d, &total, 2);
  destLen = destOffset + count;
  return st;
}

TConvertStatus CopyBytesToHeap(TStringHeap* heap, const void* source, int32_t sourceOffset, int32_t& sourceLen,
                               void*& cell, int32_t destOffset, int32_t& destLen, bool ignoreErrors) {
  TConvertStatus st;
  if (!Fit(sourceLen, sourceOffset, destLen, destOffset, ignoreErrors, csBinaryTruncated, st)) return st;
  if (destLen >= 0) {
    KW_ASSERT(heap != nullptr, "KwDataTypeMap");
    // The extra byte keeps the request above zero for an empty value. It is not filled in.
    auto* buf = static_cast<uint8_t*>(heap->NewBuf(destOffset + destLen + 1));
    if (cell && destOffset > 0) std::memcpy(buf, cell, static_cast<size_t>(destOffset));
    if (destLen > 0)
      std::memcpy(buf + destOffset, static_cast<const uint8_t*>(source) + sourceOffset, static_cast<size_t>(destLen));
    // Release comes last here too, once the prefix and the source have been read.
    if (cell) heap->DisposeBuf(cell);
    cell = buf;
  }
  destLen += destOffset;
  return st;
}

TConvertStatus CopyBytesToHeapVarBytes(TStringHeap* heap, const void* source, int32_t sourceOffset,
                                       int32_t& sourceLen, void*& cell, int32_t destOffset, int32_t& destLen,
                                       bool ignoreErrors) {
  TConvertStatus st;
  if (!Fit(sourceLen, sourceOffset, destLen, destOffset, ignoreErrors, csBinaryTruncated, st)) return st;
  if (destLen >= 0) {
    KW_ASSERT(heap != nullptr, "KwDataTypeMap");
    auto* buf = static_cast<uint8_t*>(heap->NewBuf(destOffset + destLen + 2));
    // The kept part is taken from behind the old buffer's own count, which is not copied because a
    // new total is written below.
    if (cell && destOffset > 0) std::memcpy(buf + 2, static_cast<uint8_t*>(cell) + 2, static_cast<size_t>(destOffset));
    if (destLen > 0)
      std::memcpy(buf + 2 + destOffset, static_cast<const uint8_t*>(source) + sourceOffset,
                  static_cast<size_t>(destLen));
    const uint16_t total = static_cast<uint16_t>(destOffset + destLen);
    std::memcpy(buf, &total, 2);
    if (cell) heap->DisposeBuf(cell);
    cell = buf;
  }
  destLen += destOffset;
  return st;
}

// Both sizes must match exactly. With 16 source bytes, 10 destination bytes and errors ignored,
// the first 10 are copied, yet csInvalidBinaryValue is still returned. When the source is the
// shorter one, the rest of the destination is left unchanged.
TConvertStatus CopyFixedBytes(const void* source, int32_t sourceLen, void* dest, int32_t destLen,
                              bool ignoreErrors) {
  if (sourceLen == destLen) {
    if (sourceLen > 0) std::memmove(dest, source, static_cast<size_t>(sourceLen));
    return csSuccess;
  }
  if (ignoreErrors) {
    const int32_t n = sourceLen < destLen ? sourceLen : destLen;
    if (n > 0) std::memmove(dest, source, static_cast<size_t>(n));
  }
  return csInvalidBinaryValue;
}

// Padding zeros are removed from the end, and len is updated to match. The bytes 41 42 00 00 give
// "AB" and length 2, while zeros between other bytes stay.
std::string BytesToAnsiStringTrimmed(const void* buffer, int32_t& len) {
  const auto* p = static_cast<const char*>(buffer);
  while (len > 0 && p[len - 1] == 0) --len;
  return len > 0 ? std::string(p, static_cast<size_t>(len)) : std::string();
}

std::u16string BytesToWideString(const void* buffer, int32_t byteCount) {
  std::u16string w;
  if (byteCount <= 0) return w;
  const auto* p = static_cast<const uint8_t*>(buffer);
  // An odd last byte gets a unit of its own, hence the rounding up. The resize fills the units
  // with zero, which the OR in the loop depends on.
  w.resize(static_cast<size_t>((byteCount + 1) / 2));
  for (int32_t i = 0; i < byteCount; ++i) {
    char16_t& c = w[static_cast<size_t>(i / 2)];
    // Bytes are paired low byte first, whatever the byte order of the machine. The bytes 41 00 42
    // give "AB", the last unit having a zero high byte.
    c = static_cast<char16_t>(c | (i % 2 == 0 ? p[i] : p[i] << 8));
  }
  return w;
}

// On input len counts bytes, on return it counts UTF-16 units.
std::u16string BytesToWideStringTrimmed(const void* buffer, int32_t& len) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  if (len <= 0) {
    len = 0;
    return {};
  }
  // A nonzero odd byte at the end is real data, so it becomes the last unit and there is no zero
  // padding to trim.
  if (len % 2 == 1 && p[len - 1] != 0) {
    std::u16string w = BytesToWideString(buffer, len);
    len = static_cast<int32_t>(w.size());
    return w;
  }
  // An odd last byte that is zero is dropped by the division. The bytes 41 00 00 00 00 give two
  // units, the second is trimmed as zero, and the result is "A" with length 1.
  int32_t units = len / 2;
  while (units > 0 && p[units * 2 - 2] == 0 && p[units * 2 - 1] == 0) --units;
  std::u16string w = BytesToWideString(buffer, units * 2);
  len = units;
  return w;
}

// ---------------------------------------------------------------- blobs

TConvertStatus WriteBytesToBlob(const void* source, int32_t sourceOffset, int32_t& sourceLen, TBlob* blob,
                                int32_t destOffset, int32_t& destLen, bool ignoreErrors) {
  CheckedBlob(blob);
  sourceLen -= sourceOffset;
  TConvertStatus st;
  // The limit is checked before the blob is changed, so a refused truncation leaves its content as
  // it was.
  if (!BlobLimit(sourceLen, destOffset, destLen, ignoreErrors, csBinaryTruncated, st)) return st;
  blob->SetCached();
  // Writing at offset 0 replaces the whole content, so a shorter value leaves no old tail behind.
  // With nothing to write, the blob ends up empty. Other offsets write into the existing content.
  if (destOffset == 0) blob->Clear();
  if (destLen > 0) blob->Write(destOffset, destLen, static_cast<const uint8_t*>(source) + sourceOffset);
  destLen += destOffset;
  return st;
}

TConvertStatus WriteAnsiStringToBlob(const std::string& s, int32_t sourceOffset, int32_t& sourceLen,
                                     TBlob* blob, int32_t destOffset, int32_t& destLen, bool ignoreErrors) {
  CheckedBlob(blob);
  // The incoming sourceLen is not used, as the string knows its own size.
  sourceLen = static_cast<int32_t>(s.size()) - sourceOffset;
  TConvertStatus st;
  if (!BlobLimit(sourceLen, destOffset, destLen, ignoreErrors, csStringTruncated, st)) return st;
  // An empty blob takes the 8-bit mark, but a filled one must already have it, or the content
  // would mix encodings. The test comes before Clear, so it applies even when the content is about
  // to be replaced.
  if (blob->GetSize() == 0)
    blob->SetIsUnicode(false);
  else
    KW_ASSERT(!blob->IsUnicode(), "KwDataTypeMap");
  blob->SetCached();
  if (destOffset == 0) blob->Clear();
  if (destLen > 0) blob->Write(destOffset, destLen, s.data() + sourceOffset);
  destLen += destOffset;
  return st;
}

TConvertStatus WriteWideStringToBlob(const std::u16string& w, int32_t sourceOffset, int32_t& sourceLen,
                                     TBlob* blob, int32_t destOffset, int32_t& destLen, bool ignoreErrors,
                                     bool makeUnicode) {
  CheckedBlob(blob);
  sourceLen = static_cast<int32_t>(w.size()) - sourceOffset;
  TConvertStatus st;
  if (!BlobLimit(sourceLen, destOffset, destLen, ignoreErrors, csStringTruncated, st)) return st;
  // Without makeUnicode the mark is neither changed nor checked, which lets raw UTF-16 go into a
  // plain blob.
  if (makeUnicode) {
    if (blob->GetSize() == 0)
      blob->SetIsUnicode(true);
    else
      KW_ASSERT(blob->IsUnicode(), "KwDataTypeMap");
  }
  blob->SetCached();
  if (destOffset == 0) blob->Clear();
  // The blob counts bytes while the offsets and lengths here count characters. Doubling in 64 bits
  // cannot overflow.
  if (destLen > 0) blob->Write(int64_t(destOffset) * 2, int64_t(destLen) * 2, w.data() + sourceOffset);
  destLen += destOffset;
  return st;
}

TConvertStatus ReadBlobToFixedBuffer(TBlob* blob, void* dest, int32_t destLen, bool ignoreErrors) {
  CheckedBlob(blob);
  const int64_t size = blob->GetSize();
  // An empty blob reads as a buffer of zeros and counts as success, not as a size mismatch.
  if (size == 0) {
    if (dest && destLen > 0) std::memset(dest, 0, static_cast<size_t>(destLen));
    return csSuccess;
  }
  if (size == destLen) {
    blob->Read(0, destLen, dest);
    return csSuccess;
  }
  // Only the part common to both sizes is read, and the mismatch is reported even so.
  if (ignoreErrors) blob->Read(0, size < destLen ? size : destLen, dest);
  return csInvalidBlobValue;
}

TConvertStatus ReadBlobAsAnsiString(TBlob* blob, int32_t& sourceOffset, int32_t& sourceLen, int32_t destOffset,
                                    int32_t destLen, std::string& s) {
  CheckedBlob(blob);
  KW_ASSERT(!blob->IsUnicode(), "KwDataTypeMap");
  // Reports all that lies after the offset, even if fewer bytes are returned below.
  sourceLen = static_cast<int32_t>(blob->GetSize()) - sourceOffset;
  TConvertStatus st = csSuccess;
  int32_t count = sourceLen;
  const int32_t room = destLen - destOffset;
  // A room of exactly -1 means no limit, as with destOffset 0 and destLen -1. Other negative rooms
  // are real limits and give an empty string with csStringTruncated.
  if (room != -1 && count > room) {
    count = room;
    st = csStringTruncated;
  }
  s.clear();
  if (count > 0) {
    s.resize(static_cast<size_t>(count));
    blob->Read(sourceOffset, count, s.data());
  }
  // The string already starts at the requested place, so a later copy must not skip the offset a
  // second time.
  sourceOffset = 0;
  return st;
}

TConvertStatus ReadBlobAsWideString(TBlob* blob, int32_t& sourceOffset, int32_t& sourceLen, int32_t destOffset,
                                    int32_t destLen, std::u16string& w, bool requireUnicode) {
  CheckedBlob(blob);
  if (requireUnicode) KW_ASSERT(blob->IsUnicode(), "KwDataTypeMap");
  // Offsets and lengths count UTF-16 units, so the byte size is halved and an odd last byte is
  // left out.
  sourceLen = static_cast<int32_t>(blob->GetSize() / 2) - sourceOffset;
  TConvertStatus st = csSuccess;
  int32_t count = sourceLen;
  const int32_t room = destLen - destOffset;
  if (room != -1 && count > room) {
    count = room;
    st = csStringTruncated;
  }
  w.clear();
  if (count > 0) {
    w.resize(static_cast<size_t>(count));
    blob->Read(int64_t(sourceOffset) * 2, int64_t(count) * 2, w.data());
  }
  sourceOffset = 0;
  return st;
}

TConvertStatus ReadAnsiBlobAsWideString(TBlob* blob, int32_t& sourceOffset, int32_t& sourceLen,
                                        int32_t destOffset, int32_t destLen, std::u16string& w) {
  std::string s;
  // The reader's limit counts bytes, and a UTF-16 unit comes from at most three UTF-8 bytes, so
  // destLen 10 allows 30. Very large values use INT32_MAX because the product would run past
  // int32.
  int32_t limit = destLen >= 715827882 ? INT32_MAX : destLen * 3;
  // At destOffset 4 the limit becomes 3, and the reader computes 3 - 4 = -1.
  if (destLen - destOffset == -1) limit = destOffset - 1;  // keeps "no limit"
  const TConvertStatus st = ReadBlobAsAnsiString(blob, sourceOffset, sourceLen, destOffset, limit, s);
  w = ConvertAnsiToWide(s);
  // The length is now in characters and may exceed destLen: 30 plain ASCII bytes give 30 units.
  // The final cut is left to the copy that follows.
  sourceLen = static_cast<int32_t>(w.size());
  sourceOffset = 0;
  return st;
}

TConvertStatus ReadWideBlobAsAnsiString(TBlob* blob, int32_t& sourceOffset, int32_t& sourceLen,
                                        int32_t destOffset, int32_t destLen, std::string& s, bool requireUnicode) {
  std::u16string w;
  // The limit is applied to UTF-16 units before encoding, so the 8-bit result can be longer than
  // destLen. In UTF-8, ten times "é" becomes 20 bytes, and the caller's copy has to cut it again.
  const TConvertStatus st = ReadBlobAsWideString(blob, sourceOffset, sourceLen, destOffset, destLen, w, requireUnicode);
  s = ConvertWideToAnsi(w);
  sourceLen = static_cast<int32_t>(s.size());
  sourceOffset = 0;
  return st;
}

}  // namespace kw
