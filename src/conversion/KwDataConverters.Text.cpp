// Converters whose source is one of the four string kinds or a memo.
#include <cstring>

#include "base/KwUtf.h"
#include "conversion/KwDataConverters.Families.h"
#include "conversion/KwDataConverters.Writers.h"
#include "memdata/MemData.Blob.h"

namespace kw::conv {

namespace {

// An inline dtAnsiString keeps its characters at info.Source itself. The other kind keeps a
// pointer cell there, which HeapText reads with an unaligned copy and which may be null.
const char* AnsiSource(const TConvertInfo& info, TDataTypeCode s) {
  return s == dtAnsiString ? static_cast<const char*>(info.Source) : HeapText(info.Source);
}

// Same split as AnsiSource: dtWideString characters lie in place, while the heap kind goes through
// its pointer cell.
const char16_t* WideSource(const TConvertInfo& info, TDataTypeCode s) {
  return s == dtWideString ? static_cast<const char16_t*>(info.Source)
                           : LoadCell<const char16_t>(info.Source);
}

// The SourceLen units of the source (a negative length: empty).
std::string AnsiUnits(const TConvertInfo& info, TDataTypeCode s) {
  const char* p = AnsiSource(info, s);
  // A null heap cell counts as an empty text. The string is built from a count rather than up to a
  // terminator, so zero characters inside SourceLen are kept.
  if (!p || info.SourceLen <= 0) return {};
  return std::string(p, static_cast<size_t>(info.SourceLen));
}

// SourceLen counts UTF-16 units here, not bytes.
std::u16string WideUnits(const TConvertInfo& info, TDataTypeCode s) {
  const char16_t* p = WideSource(info, s);
  if (!p || info.SourceLen <= 0) return {};
  return std::u16string(p, static_cast<size_t>(info.SourceLen));
}

// The source as 8-bit text (UTF-16 encoded into the default code page).
std::string SourceText(const TConvertInfo& info, TDataTypeCode s) {
  return IsWideTextKind(s) ? ConvertWideToAnsi(WideUnits(info, s)) : AnsiUnits(info, s);
}

// Runs f on an aligned local copy, because info.Dest may sit at any byte offset. The old
// destination value is loaded first, so when f fails without touching v, the copy back leaves the
// destination as it was.
template <class T, class F>
TConvertStatus WithDest(TConvertInfo& info, F f) {
  T v;
  std::memcpy(&v, info.Dest, sizeof v);
  const TConvertStatus st = f(v);
  std::memcpy(info.Dest, &v, sizeof v);
  return st;
}

}  // namespace

// Numbers, Boolean, dates and time stamps from a text. settingsFormat
// makes dtSQLTimeStamp read with the call's format settings.
TConvertStatus TextToValue(TConvertInfo& info, const std::string& text, TDataTypeCode d, bool settingsFormat) {
  const bool ign = info.IgnoreConvertErrors;
  if (IsIntegerKind(d)) return TextToIntegerKind(text, d, info.Dest, ign);
  switch (d) {
    case dtSingle:
    case dtDouble:
    case dtCurrency:
    case dtExtended:
      // Currency shares the 8-byte double layout, so it is parsed and stored as dtDouble.
      return TextToFloatKind(text, d == dtCurrency ? TDataTypeCode(dtDouble) : d, info.Dest, ign);
    case dtScaledBCD:
      return WithDest<int64_t>(info, [&](int64_t& v) {
        return TextToScaledBCD(text, v, info.DestLen, info.DestScale, ign);
      });
    case dtDecimalBCD:
      return WithDest<TBcd>(info, [&](TBcd& v) { return TextToDecimalBCD(text, v, info.DestLen, info.DestScale, ign); });
    case dtBoolean:
      return WithDest<int16_t>(info, [&](int16_t& v) { return TextToBoolean(text, v, ign); });
    case dtDate:
      return WithDest<int32_t>(info, [&](int32_t& v) { return TextToDate(text, info.Format, v, ign); });
    case dtTime:
      return WithDest<int32_t>(info, [&](int32_t& v) { return TextToTime(text, info.Format, v, ign); });
    case dtDateTime:
      return WithDest<double>(info, [&](double& v) { return TextToDateTime(text, info.Format, v, ign); });
    case dtSQLTimeStamp: {
      // The format is a copy because the settings branch replaces it. With a short date of
      // "yyyy-mm-dd" and a long time of "hh:nn:ss" the text is read as "yyyy-mm-dd hh:nn:ss".
      // Without settings on the call, the default ones are used.
      std::string format = info.Format;
      if (settingsFormat) {
        const TFormatSettings& fs = info.FormatSettings ? *info.FormatSettings : DefaultFormatSettings();
        format = fs.ShortDateFormat + " " + fs.LongTimeFormat;
      }
      return WithDest<TSQLTimeStamp>(info, [&](TSQLTimeStamp& v) { return TextToSQLTimeStamp(text, format, v, ign); });
    }
    case dtSQLTimeStampOffset:
      return WithDest<TSQLTimeStampOffset>(
          info, [&](TSQLTimeStampOffset& v) { return TextToSQLTimeStampOffset(text, info.Format, v, ign); });
    default:
      return csInvalidDataMapping;
  }
}

// Text to text of the same width is copied directly, and other pairs first build a converted
// string. The remaining destinations take blob, byte, variant or GUID writers, and whatever is
// left falls through to TextToValue.
TConvertStatus FromString(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d) {
  const bool ign = info.IgnoreConvertErrors;
  const bool wide = IsWideTextKind(s);
  if (IsTextKind(d)) {
    const bool destWide = IsWideTextKind(d);
    // With equal widths no temporary string is needed. The copy primitives get the raw pointer and
    // SourceLen, so a negative length makes them measure the text up to its terminator, unlike
    // AnsiUnits and WideUnits, which give an empty text.
    if (wide == destWide) {
      if (!wide) {
        const char* p = AnsiSource(info, s);
        if (d == dtAnsiString)
          return CopyAnsiChars(p, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen, ign);
        return CopyAnsiCharsToHeap(info.StringHeap, p, info.SourceOffset, info.SourceLen, HeapCell(info.Dest),
                                   info.DestOffset, info.DestLen, ign);
      }
      const char16_t* p = WideSource(info, s);
      if (d == dtWideString)
        return CopyWideChars(p, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen, ign);
      return CopyWideCharsToHeap(info.StringHeap, p, info.SourceOffset, info.SourceLen, HeapCell(info.Dest),
                                 info.DestOffset, info.DestLen, ign);
    }
    if (wide) {
      const std::string a = ConvertWideToAnsi(WideUnits(info, s));
      // The length must be that of the converted text, since encoding changes the count: with
      // UTF-8 as the code page, one unit "é" becomes two bytes. SourceOffset is then applied to
      // the converted bytes.
      info.SourceLen = static_cast<int32_t>(a.size());
      if (d == dtAnsiString)
        return CopyAnsiChars(a.c_str(), info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen,
                             ign);
      return CopyAnsiCharsToHeap(info.StringHeap, a.c_str(), info.SourceOffset, info.SourceLen, HeapCell(info.Dest),
                                 info.DestOffset, info.DestLen, ign);
    }
    const std::u16string w = ConvertAnsiToWide(AnsiUnits(info, s));
    info.SourceLen = static_cast<int32_t>(w.size());
    if (d == dtWideString)
      return CopyWideChars(w.c_str(), info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen, ign);
    return CopyWideCharsToHeap(info.StringHeap, w.c_str(), info.SourceOffset, info.SourceLen, HeapCell(info.Dest),
                               info.DestOffset, info.DestLen, ign);
  }
  switch (d) {
    case dtMemo:
    case dtBlob:
      // A wide text goes into a plain blob as raw UTF-16. The final false leaves the blob's
      // Unicode mark alone, whereas dtWideMemo below passes true and sets or checks it.
      if (d == dtBlob && wide)
        return WriteWideStringToBlob(WideUnits(info, s), info.SourceOffset, info.SourceLen, BlobAt(info.Dest),
                                     info.DestOffset, info.DestLen, ign, false);
      return WriteAnsiStringToBlob(SourceText(info, s), info.SourceOffset, info.SourceLen, BlobAt(info.Dest),
                                   info.DestOffset, info.DestLen, ign);
    case dtWideMemo: {
      const std::u16string w = wide ? WideUnits(info, s) : ConvertAnsiToWide(AnsiUnits(info, s));
      return WriteWideStringToBlob(w, info.SourceOffset, info.SourceLen, BlobAt(info.Dest), info.DestOffset,
                                   info.DestLen, ign, true);
    }
    case dtFixedBytes:
    case dtVarBytes:
    case dtBytesByPointer:
    case dtVarBytesRef: {
      // Bytes are taken in the source's own encoding. A wide "AB" gives four bytes, and the
      // offsets and lengths then count bytes, not characters.
      if (wide) {
        const std::u16string w = WideUnits(info, s);
        return WriteBytesWithOffsets(info, d, w.data(), static_cast<int32_t>(w.size() * 2));
      }
      const std::string a = AnsiUnits(info, s);
      return WriteBytesWithOffsets(info, d, a.data(), static_cast<int32_t>(a.size()));
    }
    case dtVariant:
      // The variant receives the whole text in its own width, so no characters are lost to the
      // code page. Source and destination offsets play no part.
      StoreVariant(info, wide ? Variant(WideUnits(info, s)) : Variant(AnsiUnits(info, s)));
      return csSuccess;
    case dtGuid: {
      const std::string a = SourceText(info, s);
      info.SourceLen = static_cast<int32_t>(a.size());
      return GuidTextToChars(a, info.SourceLen, info.Dest, info.DestLen, ign);
    }
    default:
      // Of the string kinds, dtAnsiString alone reads a dtSQLTimeStamp with the format settings.
      // The other three use info.Format.
      return TextToValue(info, SourceText(info, s), d, s == dtAnsiString);
  }
}

// Text destinations are served in two steps: a blob reader extracts the wanted part into a string,
// then a copy primitive places it at DestOffset. Bytes and blobs are handed to FromBlob, and other
// values are parsed from the complete text.
TConvertStatus FromMemo(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d) {
  TBlob* blob = BlobAt(info.Source);
  KW_ASSERT(blob != nullptr, "KwDataTypeMap");
  const bool ign = info.IgnoreConvertErrors;
  const bool wideMemo = s == dtWideMemo;
  if (IsTextKind(d)) {
    TConvertStatus st;
    if (IsWideTextKind(d)) {
      std::u16string w;
      // A dtBlob source is read as raw UTF-16 too, but without requiring the Unicode mark, as
      // wideMemo is false for it.
      if (wideMemo || s == dtBlob)
        st = ReadBlobAsWideString(blob, info.SourceOffset, info.SourceLen, info.DestOffset, info.DestLen, w, wideMemo);
      else
        st = ReadAnsiBlobAsWideString(blob, info.SourceOffset, info.SourceLen, info.DestOffset, info.DestLen, w);
      // A reader's truncation stops here unless errors are ignored, so the destination has not
      // been touched yet.
      if (st != csSuccess && !ign) return st;
      // The reader reports the uncut length, but the copy needs what w really holds. With 10
      // characters in the memo and DestLen 6, the reader returns six characters and SourceLen 10,
      // which becomes 6 here.
      info.SourceLen = static_cast<int32_t>(w.size());
      const TConvertStatus copy =
          d == dtWideString
              ? CopyWideChars(w.c_str(), 0, info.SourceLen, info.Dest, info.DestOffset, info.DestLen, ign)
              : CopyWideCharsToHeap(info.StringHeap, w.c_str(), 0, info.SourceLen, HeapCell(info.Dest),
                                    info.DestOffset, info.DestLen, ign);
      // The copy of an already shortened text can succeed, so the reader's truncation must win or
      // the loss would go unreported. When the reader succeeded, the copy may still truncate, as
      // ReadAnsiBlobAsWideString can return more characters than fit.
      return st != csSuccess ? st : copy;
    }
    std::string a;
    if (wideMemo)
      st = ReadWideBlobAsAnsiString(blob, info.SourceOffset, info.SourceLen, info.DestOffset, info.DestLen, a, true);
    else
      st = ReadBlobAsAnsiString(blob, info.SourceOffset, info.SourceLen, info.DestOffset, info.DestLen, a);
    if (st != csSuccess && !ign) return st;
    info.SourceLen = static_cast<int32_t>(a.size());
    const TConvertStatus copy =
        d == dtAnsiString ? CopyAnsiChars(a.c_str(), 0, info.SourceLen, info.Dest, info.DestOffset, info.DestLen, ign)
                          : CopyAnsiCharsToHeap(info.StringHeap, a.c_str(), 0, info.SourceLen, HeapCell(info.Dest),
                                                info.DestOffset, info.DestLen, ign);
    return st != csSuccess ? st : copy;
  }
  // Passing dtBlob as the source kind makes the memo's content be treated as bytes, with no text
  // conversion.
  if (IsByteKind(d) || d == dtBlob) return FromBlob(info, dtBlob, d);
  // The whole text, then the string rules.
  int32_t offset = 0, len = 0;
  std::string text;
  if (wideMemo) {
    std::u16string w;
    // Destination offset 0 and length -1 give a room of -1, which the readers take as no limit. No
    // truncation can arise, so the status is not needed.
    ReadBlobAsWideString(blob, offset, len, 0, -1, w, true);
    // A variant takes the UTF-16 text before the conversion below, which could lose characters
    // outside the code page.
    if (d == dtVariant) {
      StoreVariant(info, Variant(w));
      return csSuccess;
    }
    text = ConvertWideToAnsi(w);
  } else {
    ReadBlobAsAnsiString(blob, offset, len, 0, -1, text);
    if (d == dtVariant) {
      StoreVariant(info, Variant(text));
      return csSuccess;
    }
  }
  return TextToValue(info, text, d, true);
}

}  // namespace kw::conv
