/*
 * Describes a statement's parameters to the server and writes the rows of bind values, reading
 * them from the caller's buffers. WriteMetadata settles the wire type and size of a parameter
 * through ParamBufferSize and keeps a bind's size in DataSize, which IsLongBind later compares
 * with the limits, so the metadata has to come before the plan. WriteRow follows a plan of one
 * flag byte per bind: short scalars are encoded straight into the request, and whatever that path
 * declines goes through WriteBindValue. General encoding shares one scratch buffer, bindImage_,
 * and the text encodings are cached for one parameter kind at a time. Long values are held back
 * and written after the other values of the row.
 */
#include "oracle/direct/OraNetBindWriter.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/CLRClasses.Encoding.h"
#include "base/KwErrors.h"
#include "base/KwPointerUtils.h"
#include "base/KwUtf.h"
#include "oracle/client/OraCharsets.h"
#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraInterval.h"
#include "oracle/client/OraNumber.h"
#include "oracle/client/OraTimeZone.h"
#include "oracle/direct/OraNetDataTypes.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetObjectValues.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetText.h"
#include "oracle/direct/OraNetTypeDescriptor.h"
#include "oracle/direct/OraNetValueAccess.h"

namespace kw {

using namespace netparam;

namespace {

// An integer in the caller's buffer of size bytes: 1, 2 (also 3), 8 and
// more, else 4.
template <typename T8, typename T16, typename T32, typename T64>
T64 LoadCallerInteger(const uint8_t* v, uint32_t size) {
  // The type chosen here decides the sign extension into the 64-bit result: the byte 0xFF loads as
  // -1 through int8_t and as 255 through uint8_t. The loads are unaligned because the caller's
  // strides can place a value at any address.
  if (size == 1) return LoadUnaligned<T8>(v);
  if (size == 2 || size == 3) return LoadUnaligned<T16>(v);
  if (size >= 8) return LoadUnaligned<T64>(v);
  return LoadUnaligned<T32>(v);
}

// ASCII text widened to big-endian UTF-16 (each byte the low byte of its
// code unit) from v into o (room for 2 * count bytes); false when a byte
// is no ASCII (o then holds no meaningful text).
bool WidenAscii(const uint8_t* v, size_t count, uint8_t* o) {
  // One index runs through the three stages, so each goes on where the one before stopped: with
  // SSE2, 29 bytes take one step of 16, one of 8 and five single bytes.
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // Collects the high bits of the blocks instead of testing each one, which keeps the loop free of
  // branches. The price is that the output is already filled when a byte turns out not to be
  // ASCII.
  int high = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
    high |= _mm_movemask_epi8(b);
    // With zero as the first operand each zero byte lands before its text byte, so 0x41 becomes 00
    // 41, which is big-endian order. Swapping the operands would give little-endian text.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i), _mm_unpacklo_epi8(zero, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i + 16), _mm_unpackhi_epi8(zero, b));
  }
  // At most 15 bytes are left here, so a single step of 8 is enough. The load clears the upper
  // half of the register, so only the eight text bytes can add to the mask.
  if (i + 8 <= count) {
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + i));
    high |= _mm_movemask_epi8(b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i), _mm_unpacklo_epi8(zero, b));
    i += 8;
  }
  if (high != 0) return false;
#endif
  // The OR of the remaining bytes has bit 7 set as soon as one of them has it, so one comparison
  // after the loop checks them together.
  uint8_t any = 0;
  for (; i < count; ++i) {
    any |= v[i];
    o[2 * i] = 0;
    o[2 * i + 1] = v[i];
  }
  return any < 0x80;
}

}  // namespace

// ---- metadata ----

uint32_t TNetBindWriter::ParamBufferSize(TNetParam& p, bool isBind, uint8_t& wireType, uint8_t& flag,
                                        uint32_t& continuation) {
  // Starts from the caller's buffer size, and a case that does not set another size leaves it so.
  // The wire type, flag and continuation come back through the references, and a prefetching LOB
  // also has its CharLength changed.
  const uint16_t t = p.DataType;
  const uint8_t low = uint8_t(t & 0xFF);
  flag = ttc::paramUseIndicators;
  continuation = 0;
  uint32_t a = p.ValueSize;
  const uint16_t clientId = context_->ClientCharsetId;
  auto charRule = [&]() {
    uint16_t cs = p.CharsetId == 0 ? clientId : p.CharsetId;
    // The UTF-16 id is replaced by the Unicode character set the protocol version uses, since cs
    // only serves to look up the widest character. A UTF-16 define of 20 bytes then gets 10 times
    // that width, up to the cap.
    if (cs == OCI_UTF16ID) cs = uint16_t(DefaultUnicodeCharsetId(context_->ProtocolVersion));
    if (!isBind) {
      if (p.CharsetForm == SQLCS_NCHAR && p.CharsetId != OCI_UTF16ID) a *= 2;
      if (p.CharsetId == OCI_UTF16ID)
        a = std::min<uint32_t>(uint32_t(a / 2) * uint32_t(GetMaxCharSize(cs)), ttc::kMaxDefineTextSize);
      return;
    }
    // The terminator takes buffer space but never travels: an 11-byte terminated buffer counts as
    // 10. The test against term keeps a buffer with room for the terminator alone from shrinking
    // to nothing.
    if (a > 0) {
      const uint32_t term = p.CharsetId == OCI_UTF16ID ? 2 : 1;  // the terminator's bytes
      if (IsTerminated(t) && a > term) a -= term;
    } else {
      a = p.CharsetId == OCI_UTF16ID ? 2 : 1;  // one character of room
    }
    const uint16_t unitId = p.CharsetId != 0 ? p.CharsetId : context_->GetCallerCharsetId();
    // The size is in bytes, so it is divided by the bytes of one caller's code unit to count
    // characters before or after scaling by the widest target character. The lower bound of 1
    // keeps the division defined.
    const uint32_t u = uint32_t(std::max(1, GetCharUnitSize(unitId)));
    if (p.CharsetForm == SQLCS_NCHAR)
      a = a * uint32_t(GetMaxCharSize(context_->ServerNCharsetId)) / u;
    else if (p.CharsetId == OCI_UTF16ID)
      a = (a / 2) * uint32_t(GetMaxCharSize(context_->ServerCharsetId));
    else if (unitId != clientId)
      a = a * uint32_t(GetMaxCharSize(clientId)) / u;
    // PL/SQL blocks have their own string limit, which depends on the protocol level; other
    // statements are held to the session's MaxStringSize. The cap comes last because the scaling
    // above may have passed it.
    if (kind_ == skBegin || kind_ == skDeclare)
      a = std::min<uint32_t>(a, context_->TtcLevel >= ttc::level111 ? ttc::kMaxPlsqlStringSize
                                                                                   : ttc::kMaxOldPlsqlStringSize);
    else
      a = std::min<uint32_t>(a, uint32_t(context_->MaxStringSize));
  };
  // The room a LONG may need, unbounded beyond what three bytes per
  // character can count.
  auto longRoom = [&](uint32_t perChar) {
    return p.ValueSize >= ttc::kLongUnboundedFrom ? ttc::kMaxLongSize : perChar * p.ValueSize;
  };
  switch (low) {
    // A parameter without a type is announced as carrying no data. WriteRow keeps to this by
    // writing no value for a scalar bind whose DataType is 0.
    case 0:
      wireType = 0;
      flag = ttc::paramNoData;
      break;
    case SQLT_CHR:
    case SQLT_STR:
    case SQLT_RID:
    case SQLT_RDD:
      wireType = SQLT_CHR;
      charRule();
      break;
    case SQLT_AFC:
    case SQLT_AVC:
      wireType = SQLT_AFC;
      charRule();
      break;
    case SQLT_NUM:
    case SQLT_VNU:  // a NUMBER image after its length byte: travels as NUMBER
    case SQLT_INT:
    case SQLT_FLT:
    case SQLT_UIN:
      wireType = SQLT_NUM;
      a = ttc::kNumberBufferSize;
      break;
    case SQLT_LNG: {
      wireType = SQLT_LNG;
      const bool unicodeClient = context_->UnicodeCharset();
      const bool unicodeParam = IsUnicodeCharsetId(p.CharsetId) || p.CharsetId == OCI_UTF16ID;
      // WriteLongBind turns such text into UTF-8, which can be longer than the caller's bytes, so
      // the room is scaled up here. When neither branch applies the size stays equal to ValueSize,
      // and IsLongBind reads that equality as growth not yet counted.
      if (unicodeClient && !unicodeParam) {
        a = longRoom(ttc::kMaxUtf8CharBytes);
      } else if (kind_ == skBegin || kind_ == skDeclare) {
        const int mx = GetMaxCharSize(context_->ServerCharsetId);
        a = longRoom(mx > 3 ? ttc::kMaxUtf8CharBytes : uint32_t(std::max(mx, 1)));
      }
      break;
    }
    case SQLT_BFLOAT: wireType = SQLT_IBFLOAT; a = sizeof(float); break;
    case SQLT_BDOUBLE: wireType = SQLT_IBDOUBLE; a = sizeof(double); break;
    case SQLT_BIN:
      wireType = SQLT_BIN;
      flag = ttc::paramUseIndicators | ttc::paramRaw;
      // An empty raw bind is still described with one byte of room; a define keeps its size of 0.
      if (isBind && a < 1) a = 1;
      break;
    case SQLT_CUR:
    case SQLT_RSET: wireType = SQLT_CUR; a = 1; break;
    case SQLT_NTY: wireType = WireTypeOfExternal(SQLT_NTY); a = ttc::kMaxLongSize; break;
    case SQLT_REF: wireType = WireTypeOfExternal(SQLT_REF); a = ttc::kRefBufferSize; break;
    case SQLT_CLOB:
    case SQLT_BLOB:
    case SQLT_BFILE:
    case SQLT_CFILE:
      wireType = low;
      a = ttc::kLobBufferSize;
      if (context_->ServerVersion >= ttc::kServerLobPrefetch && p.LobPrefetchFlag != 0) {
        continuation = ttc::kLobPrefetchContinuation;
        // The prefetch size has no field of its own: it is stored in CharLength, which
        // WriteMetadata sends as the length in characters.
        if (p.LobPrefetchSize != 0) p.CharLength = uint16_t(p.LobPrefetchSize);
      }
      break;
    case SQLT_TIMESTAMP:
    case SQLT_TIMESTAMP_LTZ:
    case SQLT_INTERVAL_DS: wireType = WireTypeOfExternal(low); a = ttc::kTimestampImageSize; break;
    case SQLT_TIMESTAMP_TZ: wireType = WireTypeOfExternal(low); a = ttc::kTimestampTzImageSize; break;
    case SQLT_DIRECT_TIMESTAMP_IMAGE: wireType = ttc::wireTimestamp; a = ttc::kTimestampImageSize; break;
    case SQLT_INTERVAL_YM: wireType = WireTypeOfExternal(low); a = ttc::kIntervalYmImageSize; break;
    default: wireType = low; break;
  }
  return a;
}

namespace {
// Column types whose values travel as fixed binary images (numbers, dates,
// time stamps, intervals): a define of another type would have the server
// convert them into another image.
bool HasFixedImage(uint16_t columnType) {
  switch (columnType) {
    case SQLT_NUM:
    case SQLT_DAT:
    case SQLT_IBFLOAT:
    case SQLT_IBDOUBLE:
    case ttc::wireTimestamp:
    case ttc::wireTimestampTz:
    case ttc::wireTimestampLtz:
    case ttc::wireIntervalDs:
    case ttc::wireIntervalYm:
      return true;
    default:
      return false;
  }
}
}  // namespace

// Writes the description of one bind or define. The order of the fields and the conditions on the
// protocol decide how the server reads the bytes that follow, so a field can't be moved or left
// out on its own.
void TNetBindWriter::WriteMetadata(TNetParam& p, bool isBind, const TNetParam* column) {
  TNetTtc& s = w_;
  uint8_t wire = 0, flag = ttc::paramUseIndicators;
  uint32_t continuation = 0;
  uint32_t a = ParamBufferSize(p, isBind, wire, flag, continuation);
  // A define keeps the column's own image where that image is fixed. A NUMBER column read into a
  // text buffer is asked for as NUMBER rather than as text, with room for at least the column's
  // DataSize.
  if (column != nullptr && wire != column->DataType && HasFixedImage(column->DataType)) {
    wire = uint8_t(column->DataType);
    a = std::max(a, column->DataSize);
  }
  // IsLongBind and ExceedsLimit judge by this size, which already includes the growth from
  // conversion. A define leaves DataSize as it was.
  if (isBind) p.DataSize = a;
  const bool typed = context_->ProtocolVersion >= ttc::kProtocolNumber80;
  // The template argument is the room for the whole run: four single bytes and four UB4 fields
  // counted at five bytes each, 24 in all. A field added to the lambda has to be added to this
  // sum, and the same goes for the run below.
  s.WriteFieldRun<4 + 4 * 5>([&](auto& out) {
    out.UB1(wire);                                                         // type as it travels
    out.UB1(uint8_t(flag | (p.MaxArrayElements > 0 ? ttc::paramArray : 0)));  // flags
    out.UB1(0);                                                            // precision
    out.UB1(0);                                                            // scale
    out.UB4(a);                                                            // buffer size
    out.UB4(p.MaxArrayElements);                                           // array elements
    out.UB4(continuation);                                                 // continuation flags
    if (typed) out.UB4(uint32_t(p.TypeOid.size()));                        // type OID length
  });
  if (!typed) return;
  // The length of the type OID went out above even when it was 0, so the bytes follow only when
  // there are some.
  if (!p.TypeOid.empty()) s.WriteRun(p.TypeOid);
  const bool characters = s.TtcLevel() >= ttc::level90;
  s.WriteFieldRun<3 * 5 + 1>([&](auto& out) {
    out.UB4(p.ObjectType != nullptr ? p.ObjectType->Version : 0);  // type version
    // A national CLOB sends 0 as its character set id and is marked as national by the form in the
    // next field alone.
    out.UB4(p.CharsetForm == SQLCS_NCHAR && wire != SQLT_CLOB ? context_->ServerNCharsetId : 0);  // charset id
    out.UB1(p.CharsetForm == SQLCS_NCHAR ? SQLCS_NCHAR : SQLCS_IMPLICIT);  // charset form
    if (characters) out.UB4(p.CharLength);                                 // length in characters
  });
}

// ---- bind rows ----

bool TNetBindWriter::ExceedsLimit(const TNetParam& p, uint32_t limit) const {
  // A length in characters, when given, decides alone and the byte sizes are not looked at.
  if (p.CharLength != 0) return limit < p.CharLength;
  // A size over the limit settles it at once. The checks after it only ask whether a size that
  // fits now could outgrow the limit through conversion into the server's character set.
  if (limit < p.DataSize) return true;
  if (context_->TtcLevel >= ttc::level122Ext1 && limit <= ttc::kMaxPlainStringSize) return false;
  if (p.CharsetForm == SQLCS_NCHAR) return false;
  if (context_->ClientCharsetId == context_->ServerCharsetId) return false;
  const uint32_t mx = uint32_t(std::min(3, GetMaxCharSize(context_->ServerCharsetId)));
  // With a limit of 4000 and a width of 3, a DataSize of 1500 counts as 4500 and exceeds it, while
  // 1300 counts as 3900 and fits. The product is taken in 64 bits so that a large DataSize can't
  // wrap around to a small number.
  return uint64_t(limit) < uint64_t(mx) * p.DataSize;
}

// Decides whether a value is held back to the end of its row. Binds of a PL/SQL block never are;
// text is measured against MaxStringSize, and LONG and LONG RAW against ExtendedStringSize.
bool TNetBindWriter::IsLongBind(const TNetParam& p) const {
  if (kind_ == skBegin || kind_ == skDeclare) return false;
  const uint16_t t = p.DataType;
  if (IsText(t)) {
    const bool unicodeParam = IsUnicodeCharsetId(p.CharsetId) || p.CharsetId == OCI_UTF16ID;
    if (context_->UnicodeCharset() && !unicodeParam && context_->TtcLevel >= ttc::level122Ext1)
      return p.DataSize > uint32_t(context_->MaxStringSize);
    return ExceedsLimit(p, uint32_t(context_->MaxStringSize));
  }
  if (t == SQLT_LNG) {
    // Equal sizes mean that ParamBufferSize added no room for conversion, so ExceedsLimit has to
    // allow for it. A size that was scaled is compared as it stands, or the growth would count
    // twice.
    if (p.DataSize == p.ValueSize) return ExceedsLimit(p, uint32_t(context_->ExtendedStringSize));
    return p.DataSize > uint32_t(context_->ExtendedStringSize);
  }
  if (t == SQLT_LBI) return p.DataSize > uint32_t(context_->ExtendedStringSize);
  return false;
}

// Gathers the whole value in memory, from the caller's buffer or piece by piece from the callback,
// and writes it as one run. A null value leaves the buffer empty and goes out as an empty run.
void TNetBindWriter::WriteLongBind(TNetParam& p, uint32_t row, uint32_t element) {
  KW_ASSERT(dynamic_cast<TNetBindParam*>(&p) != nullptr, "OraNetClasses");
  TBytes value;
  if (p.InCallback == nullptr) {
    // The value in the caller's buffer; a bind with neither a buffer nor a
    // callback has no value to send.
    const auto* ind = reinterpret_cast<const uint8_t*>(At(p.Indicator, element, p.IndicatorSkip));
    const bool null = ind != nullptr && LoadUnaligned<int16_t>(ind) != 0;
    if (!null) {
      const uint8_t* v = At(p.Value, element, p.ValueSkip);
      if (v == nullptr) RaiseOraError(oraNotAllBound);
      const auto* len = reinterpret_cast<const uint8_t*>(At(p.Length, element, p.LengthSkip));
      // The caller's length is capped at ValueSize, so a length of 50 with a 20-byte buffer sends
      // 20 bytes. Without a length the full buffer is the value.
      const size_t n = len != nullptr ? std::min<size_t>(LoadUnaligned<uint16_t>(len), p.ValueSize) : p.ValueSize;
      value.assign(v, v + n);
    }
  } else {
    uint8_t piece = OCI_FIRST_PIECE;
    // The count ends the loop even if the callback never reports a last piece.
    for (int guard = 0; guard < 1000000; ++guard) {
      void* buffer = nullptr;
      uint32_t length = 0;
      void* indicator = nullptr;
      p.InCallback(p.InContext, p.GetHandle(), row, 0, &buffer, &length, &piece, &indicator);
      // A piece marked null adds no bytes, but its piece code is still looked at below, so a null
      // last piece ends the value as well.
      const bool present = indicator == nullptr || *static_cast<int16_t*>(indicator) == 0;
      if (buffer != nullptr && length > 0 && present) {
        const auto* b = static_cast<const uint8_t*>(buffer);
        value.insert(value.end(), b, b + length);
      }
      if (piece == OCI_LAST_PIECE || piece == OCI_ONE_PIECE) break;
      piece = OCI_NEXT_PIECE;
    }
  }
  // Conversion waits until the pieces are joined, because a character may be split between two of
  // them and could not be converted from either half.
  if (p.DataType == SQLT_LNG && context_->UnicodeCharset() && !IsUnicodeCharsetId(p.CharsetId)) {
    const Encoding* source = p.CharsetId == OCI_UTF16ID ? Encoding::Unicode() : Encoding::ANSI();
    value = Encoding::Convert(source, Encoding::UTF8(), value);
  }
  w_.WriteRun(value);
}

// A cache of one entry, keyed by context, character set form and character set id. The reference
// returned is to the shared entry, so a call for a parameter with another key overwrites what an
// earlier caller still holds.
const TNetTextEncodings& TNetBindWriter::TextEncodingsOf(const TNetParam& p) {
  TNetTextEncodings& te = textEncodings_;
  if (te.Context != context_ || te.Form != p.CharsetForm || te.CharsetId != p.CharsetId) {
    te.Context = context_;
    te.Form = p.CharsetForm;
    te.CharsetId = p.CharsetId;
    te.Wire = p.CharsetForm == SQLCS_NCHAR ? context_->GetNationalEncoding() : context_->GetClientEncoding();
    // UTF-16 callers get no source encoding, since EncodeText handles their code units before it
    // would look at one.
    te.Source = p.CharsetId == OCI_UTF16ID ? nullptr
                : p.CharsetId == 0         ? context_->GetCallerEncoding()
                                           : context_->GetEncodingForCharset(p.CharsetId);
    // Encodings are compared by address, here and in EncodeText. Widening suits this pair because
    // an ASCII character is one byte in UTF-8 and the same value in a two-byte code unit.
    te.Widens = te.Source == Encoding::UTF8() && te.Wire == Encoding::BigEndianUnicode();
  }
  return te;
}

// Counts the bytes to send. Terminated types ignore the caller's length and stop at the first zero
// byte, so "abc" in a 10-byte buffer counts 3; other types use the length when there is one. The
// result never passes ValueSize.
inline size_t TNetBindWriter::EightBitTextCount(const TNetParam& p, const uint8_t* v, const uint16_t* length) {
  const size_t e = p.ValueSize;
  size_t count;
  if (IsTerminated(p.DataType)) {
    count = strnlen(reinterpret_cast<const char*>(v), e);
    // A null-terminated string must hold its terminator within its buffer.
    if (count == e && e > 0 && p.DataType == SQLT_STR) RaiseOraError(oraStrBindUnterminated);
  } else {
    count = length != nullptr ? *length : strnlen(reinterpret_cast<const char*>(v), e);
  }
  return std::min(count, e);
}

[[gnu::always_inline]] inline bool TNetBindWriter::WriteWidenedInPlace(const TNetParam& p, const uint8_t* v, const uint16_t* length) {
  // A false result means that nothing was committed and the caller has to write the value another
  // way. Empty text is declined too, so that the general path writes its empty run.
  const size_t count = EightBitTextCount(p, v, length);
  if (count == 0) return false;
  uint8_t* o = w_.ShortRunSpace(2 * count);
  if (o == nullptr) return false;
  // ASCII text: each byte is the low byte of its UTF-16 code unit; any
  // other text is left for the general conversion.
  if (!WidenAscii(v, count, o)) return false;
  w_.CommitShortRun(2 * count);
  return true;
}

// Expects an empty out and leaves it so for empty text. The stages go from cheap to costly: UTF-16
// input, a plain copy between equal encodings, ASCII widening, and last the general conversion.
void TNetBindWriter::EncodeText(TNetParam& p, const uint8_t* v, const uint16_t* length, TBytes& out) {
  const TNetTextEncodings& te = TextEncodingsOf(p);
  const Encoding* wire = te.Wire;
  const bool terminated = IsTerminated(p.DataType);
  if (p.CharsetId == OCI_UTF16ID) {
    // Counts in this branch are code units, not bytes, and so is the caller's length: a 20-byte
    // buffer holds 10 units, and a length of 3 sends 6 bytes.
    const size_t e = p.ValueSize / 2;
    size_t count;
    auto nulLength = [&](size_t limit) {
      size_t n = 0;
      while (n < limit && LoadUnaligned<char16_t>(v + 2 * n) != 0) ++n;
      return n;
    };
    if (terminated) {
      count = nulLength(e);
      // A null-terminated string must hold its terminator within its buffer.
      if (count == e && e > 0 && p.DataType == SQLT_STR) RaiseOraError(oraStrBindUnterminated);
    } else {
      count = length != nullptr ? *length : nulLength(e);
    }
    count = std::min(count, e);
    if (count == 0) return;
    out.assign(v, v + 2 * count);
    if (wire == Encoding::Unicode()) return;
    if (wire == Encoding::BigEndianUnicode()) {
      // The same code units, each with its bytes swapped.
      SwapUtf16BytesInPlace(out.data(), int32_t(out.size()));
      return;
    }
    out = Encoding::Convert(Encoding::Unicode(), wire, out);
    return;
  }
  const Encoding* source = te.Source;
  const size_t count = EightBitTextCount(p, v, length);
  if (count == 0) return;
  if (source == wire) {
    out.assign(v, v + count);
    return;
  }
  if (te.Widens) {
    // ASCII text: each byte is the low byte of its UTF-16 code unit; the
    // bytes are checked while they are copied.
    out.resize(2 * count);
    // When this fails, out holds useless text, which the assignment below replaces with the
    // caller's bytes before the conversion.
    if (WidenAscii(v, count, out.data())) return;
  }
  out.assign(v, v + count);
  out = Encoding::Convert(source, wire, out);
}

// Appends nothing for a null address or a null descriptor, so out must come in empty; the value is
// then sent as an empty run.
void TNetBindWriter::EncodeBindValue(TNetParam& p, const uint8_t* v, const uint16_t* length, TBytes& out) {
  if (v == nullptr) return;
  switch (p.DataType) {
    case SQLT_CHR:
    case SQLT_STR:
    case SQLT_AFC:
    case SQLT_AVC:
      EncodeText(p, v, length, out);
      return;
    case SQLT_INT:
    case SQLT_UIN:
    case SQLT_FLT: {
      uint8_t image[TOCINumber::kMaxImageSize];
      out.assign(image, image + EncodeNumber(p, v, image));
      return;
    }
    case SQLT_VNU: {
      // The length byte, then at most a NUMBER image's 21 bytes within the
      // caller's buffer.
      const uint32_t n = v[0];
      // The length byte itself takes one byte of the buffer, so n has to stay below ValueSize: a
      // 22-byte buffer allows at most 21. The check comes before the copy because n is read from
      // the caller's data.
      if (n > ttc::kNumberBufferSize - 1 || (p.ValueSize > 0 && n >= uint32_t(p.ValueSize))) RaiseOraError(oraInvalidNumber);
      out.assign(v + 1, v + 1 + n);
      return;
    }
    case SQLT_BFLOAT:
      out.resize(4);
      TNetBinaryFloat::Encode(LoadUnaligned<float>(v), out.data());
      return;
    case SQLT_BDOUBLE:
      out.resize(8);
      TNetBinaryDouble::Encode(LoadUnaligned<double>(v), out.data());
      return;
    case SQLT_TIMESTAMP:
    case SQLT_TIMESTAMP_TZ:
    case SQLT_TIMESTAMP_LTZ: {
      // The caller's buffer holds a pointer to a descriptor, not the image. The pointer is loaded
      // unaligned and the image is then copied from the descriptor; intervals below work the same
      // way.
      auto* d = LoadUnaligned<TNetDateTimeDescriptor*>(v);
      if (d == nullptr) return;
      const TBytes& image = d->Value().Image();
      if (p.DataType == SQLT_TIMESTAMP_TZ)
        TimeStampTZToWireImage(out, image, context_->TimeZoneMismatch);
      else
        out.assign(image.begin(), image.end());
      return;
    }
    case SQLT_DIRECT_TIMESTAMP_IMAGE: {
      // The image as it travels: 7 bytes, or 11 with the nanoseconds.
      const uint32_t n = length != nullptr ? *length : p.ValueSize;
      if ((n != ttc::kDateImageSize && n != ttc::kTimestampImageSize) || n > p.ValueSize)
        RaiseOraError(oraInconsistentTypes);
      out.assign(v, v + n);
      return;
    }
    case SQLT_INTERVAL_YM:
    case SQLT_INTERVAL_DS: {
      auto* d = LoadUnaligned<TNetIntervalDescriptor*>(v);
      if (d != nullptr) out.assign(d->Value().Image().begin(), d->Value().Image().end());
      return;
    }
    default: {
      const uint32_t n = length != nullptr ? *length : p.ValueSize;
      out.assign(v, v + n);
      return;
    }
  }
}

// Works out once per bind list what would otherwise be decided again for each row. The flags
// depend on type, character set, array size and DataSize, so a change to one of these calls for a
// new plan.
const std::vector<uint8_t>& TNetBindWriter::MakePlan(const Binds& binds) {
  TNetBindRowPlan& plan = plan_;
  plan.Flags.assign(binds.size(), 0);
  for (size_t i = 0; i < binds.size(); ++i) {
    const TNetParam& p = *binds[i];
    uint8_t flags = 0;
    if (IsLongBind(p)) flags |= kPlanLong;
    if (IsText(p.DataType) && p.CharsetId != OCI_UTF16ID && TextEncodingsOf(p).Widens) flags |= kPlanWiden;
    // Only scalar binds get a short kind, as WriteRow sends array elements straight to
    // WriteBindValue. Text qualifies when it can be widened and is not long, since a long value
    // must not be written in its turn.
    if (p.MaxArrayElements == 0) {
      if (p.DataType == SQLT_INT || p.DataType == SQLT_UIN || p.DataType == SQLT_FLT)
        flags |= kPlanShortNumber;
      else if (p.DataType == SQLT_DIRECT_TIMESTAMP_IMAGE)
        flags |= kPlanShortImage;
      else if ((flags & (kPlanLong | kPlanWiden)) == kPlanWiden)
        flags |= kPlanShortText;
    }
    plan.Flags[i] = flags;
  }
  plan.Binds = binds.data();
  plan.Count = binds.size();
  return plan.Flags;
}

inline bool TNetBindWriter::WriteNumberInPlace(const TNetParam& p, const uint8_t* v) {
  // The length of the image is known only after encoding, so room for the longest one is asked for
  // and just the bytes used are committed.
  uint8_t* o = w_.ShortRunSpace(TOCINumber::kMaxImageSize);
  if (o == nullptr) return false;
  w_.CommitShortRun(EncodeNumber(p, v, o));
  return true;
}

inline bool TNetBindWriter::IsImageLength(const TNetParam& p, uint32_t n) {
  return (n == ttc::kDateImageSize || n == ttc::kTimestampImageSize) && n <= p.ValueSize;
}

inline bool TNetBindWriter::WriteImageInPlace(const uint8_t* v, uint32_t n) {
  uint8_t* o = w_.ShortRunSpace(n);
  if (o == nullptr) return false;
  std::memcpy(o, v, n);
  w_.CommitShortRun(n);
  return true;
}

// Returns true only when the value is written. Nulls, missing buffers, odd lengths and lack of
// room all return false with nothing committed, and WriteRow then calls WriteBindValue, which
// writes the null or raises the error.
[[gnu::always_inline]] inline bool TNetBindWriter::WriteShortValue(const TNetParam& p, uint32_t element, uint8_t plan) {
  const auto* ind = reinterpret_cast<const uint8_t*>(At(p.Indicator, element, p.IndicatorSkip));
  if (ind != nullptr && LoadUnaligned<int16_t>(ind) != 0) return false;
  const uint8_t* v = At(p.Value, element, p.ValueSkip);
  if (v == nullptr) return false;
  const auto* len = reinterpret_cast<const uint8_t*>(At(p.Length, element, p.LengthSkip));
  switch (plan & kPlanShortKinds) {
    case kPlanShortNumber:
      return WriteNumberInPlace(p, v);
    case kPlanShortText: {
      const uint16_t length = len != nullptr ? LoadUnaligned<uint16_t>(len) : 0;
      return WriteWidenedInPlace(p, v, len != nullptr ? &length : nullptr);
    }
    case kPlanShortImage: {
      // Any other length is reported by WriteBindValue.
      const uint32_t n = len != nullptr ? LoadUnaligned<uint16_t>(len) : p.ValueSize;
      return IsImageLength(p, n) && WriteImageInPlace(v, n);
    }
    default:
      return false;
  }
}

void TNetBindWriter::WriteBindValue(TNetParam& p, uint32_t element, uint8_t plan,
                                   std::vector<std::pair<TNetParam*, TBytes>>& deferred,
                                   std::vector<std::pair<TNetParam*, uint32_t>>& deferredLong) {
  TNetTtc& s = w_;
  const uint8_t* v = At(p.Value, element, p.ValueSkip);
  const auto* ind = reinterpret_cast<const int16_t*>(At(p.Indicator, element, p.IndicatorSkip));
  const auto* len = reinterpret_cast<const uint16_t*>(At(p.Length, element, p.LengthSkip));
  const bool null = ind != nullptr && LoadUnaligned<int16_t>(reinterpret_cast<const uint8_t*>(ind)) != 0;
  uint16_t length = len != nullptr ? LoadUnaligned<uint16_t>(reinterpret_cast<const uint8_t*>(len)) : 0;
  switch (p.DataType) {
    case SQLT_LNG:
    case SQLT_LBI:
      // Only the parameter and element are noted here; the value is read from the buffer or
      // callback after the rest of the row has been written.
      if (plan & kPlanLong)
        deferredLong.emplace_back(&p, element);
      else
        WriteLongBind(p, bindRow_, element);
      return;
    case SQLT_CUR:
    case SQLT_RSET: {
      TNetStatement* st = v ? LoadUnaligned<TNetStatement*>(v) : nullptr;
      // A cursor goes out as its id behind a count byte, high byte first: 0 gives {0}, 5 gives {1,
      // 5}, and 300 gives {2, 1, 44}. A missing statement counts as id 0.
      const int32_t k = st ? st->CursorId() : 0;
      TBytes b;
      if (k == 0)
        b = {0};
      else if (k < 256)
        b = {1, uint8_t(k)};
      else
        b = {2, uint8_t(k / 256), uint8_t(k % 256)};
      s.WriteRun(b);
      return;
    }
    case SQLT_CLOB:
    case SQLT_BLOB:
    case SQLT_BFILE:
    case SQLT_CFILE: {
      TBytes locator;
      if (!null && v != nullptr) {
        const auto* lob = TNetHandle::Checked<TNetLobLocator>(LoadUnaligned<void*>(v));
        if (lob == nullptr) RaiseOraError(oraInvalidLobLocator);
        locator = lob->Bytes;
      }
      if (s.TtcLevel() >= ttc::level81 && !locator.empty()) {
        // The locator's own length: its first two bytes, big-endian, and them.
        const size_t own = locator.size() >= 2 ? size_t(locator[0] << 8 | locator[1]) + 2 : locator.size();
        if (own < locator.size()) locator.resize(own);
        s.WriteUB4(uint32_t(locator.size()));
      }
      s.WriteRun(locator);
      return;
    }
    case SQLT_NTY: netobject::WriteObjectValue(s, p, element, bindImage_); return;
    case SQLT_REF: netobject::WriteRefValue(s, p, element); return;
    case SQLT_CHR:
    case SQLT_STR:
    case SQLT_AFC:
    case SQLT_AVC:
      // Short ASCII text widened straight into the request.
      if (!null && v != nullptr && (plan & (kPlanLong | kPlanWiden)) == kPlanWiden &&
          WriteWidenedInPlace(p, v, len ? &length : nullptr))
        return;
      WriteEncodedValue(p, v, len ? &length : nullptr, null, (plan & kPlanLong) != 0, deferred);
      return;
    case SQLT_DIRECT_TIMESTAMP_IMAGE:
      // The image as it travels straight into the request: 7 bytes, or 11
      // with the nanoseconds.
      if (!null && v != nullptr) {
        const uint32_t n = len != nullptr ? length : p.ValueSize;
        if (!IsImageLength(p, n)) RaiseOraError(oraInconsistentTypes);
        if (WriteImageInPlace(v, n)) return;
      }
      WriteEncodedValue(p, v, len ? &length : nullptr, null, false, deferred);
      return;
    case SQLT_INT:
    case SQLT_UIN:
    case SQLT_FLT:
      // A NUMBER image straight into the request.
      if (!null && v != nullptr && WriteNumberInPlace(p, v)) return;
      WriteEncodedValue(p, v, len ? &length : nullptr, null, false, deferred);
      return;
    default:
      WriteEncodedValue(p, v, len ? &length : nullptr, null, (plan & kPlanLong) != 0, deferred);
  }
}

// Returns how many bytes of out were used; out needs room for kMaxImageSize bytes. Only a
// ValueSize of 4 is read as float, and other sizes of SQLT_FLT are read as double.
size_t TNetBindWriter::EncodeNumber(const TNetParam& p, const uint8_t* v, uint8_t* out) {
  switch (p.DataType) {
    case SQLT_INT:
      return TOCINumber::EncodeInt(out, LoadCallerInteger<int8_t, int16_t, int32_t, int64_t>(v, p.ValueSize));
    case SQLT_UIN:
      return TOCINumber::EncodeInt(out, LoadCallerInteger<uint8_t, uint16_t, uint32_t, uint64_t>(v, p.ValueSize),
                                   sizeof(uint64_t), false);
    default: {
      const double d = p.ValueSize == 4 ? double(LoadUnaligned<float>(v)) : LoadUnaligned<double>(v);
      return TOCINumber::EncodeReal(out, d);
    }
  }
}

void TNetBindWriter::WriteEncodedValue(TNetParam& p, const uint8_t* v, const uint16_t* length, bool null, bool isLong,
                                       std::vector<std::pair<TNetParam*, TBytes>>& deferred) {
  // The value's wire image in the statement's scratch buffer (its
  // capacity stays for the next value and row).
  TBytes& value = bindImage_;
  // The buffer still holds the previous value, and EncodeBindValue may leave it untouched, so
  // without clearing, a null would send the old bytes again.
  value.clear();
  if (!null) EncodeBindValue(p, v, length, value);
  // A held-back value is copied into the list because the scratch buffer is reused by the next
  // bind. Null values are written in their turn even for a long bind.
  if (!null && (IsText(p.DataType) || IsLong(p.DataType)) && isLong)
    deferred.emplace_back(&p, value);
  else
    w_.WriteRun(value);
}

void TNetBindWriter::WriteRow(const Binds& binds, uint32_t row) {
  bindRow_ = row;
  TNetTtc& s = w_;
  size_t count = binds.size();
  // After the server has reported the direction of the binds, only those it marked as input are
  // sent, and binds past the end of that vector are left out.
  if (!ioVector_.empty()) count = std::min(count, ioVector_.size());
  bool started = false;
  std::vector<std::pair<TNetParam*, TBytes>> deferred;
  std::vector<std::pair<TNetParam*, uint32_t>> deferredLong;
  const std::vector<uint8_t>& plan = PlanFor(binds);
  for (size_t i = 0; i < count; ++i) {
    TNetBindParam* p = binds[i];
    if (!ioVector_.empty() && !(ioVector_[i] & ttc::ioInput)) continue;
    // The message byte waits for the first bind that is really sent, so a row without input binds
    // writes nothing at all.
    if (!started) {
      s.WriteUB1(ttc::msgRowData);  // the row of bind values
      started = true;
    }
    if (p->MaxArrayElements > 0) {
      // The elements the caller filled, as its current count says.
      const uint32_t m = p->CurrentElements != nullptr ? std::min(*p->CurrentElements, p->MaxArrayElements)
                                                      : p->MaxArrayElements;
      s.WriteUB4(m);  // elements
      for (uint32_t el = 0; el < m; ++el) WriteBindValue(*p, el, plan[i], deferred, deferredLong);
    } else if (p->DataType != 0) {
      // The short path is tried first, and a false from it has written nothing, so the general
      // path can start the same value afresh.
      if ((plan[i] & kPlanShortKinds) == 0 || !WriteShortValue(*p, bindRow_, plan[i]))
        WriteBindValue(*p, bindRow_, plan[i], deferred, deferredLong);
    }
  }
  // Held-back values follow the others, encoded text first and LONG types after it, each group in
  // bind order. For a long text, a number and a long LONG the row reads number, text, LONG;
  // swapping the loops would change that order on the wire.
  for (auto& d : deferred) s.WriteRun(d.second);
  for (auto& d : deferredLong) WriteLongBind(*d.first, bindRow_, d.second);
}

}  // namespace kw
