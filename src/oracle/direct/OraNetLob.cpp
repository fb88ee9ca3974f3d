#include "oracle/direct/OraNetLob.h"

#include <algorithm>
#include <cstring>

#include "base/KwUtf.h"
#include "oracle/client/OraCharsets.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetBytes.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetText.h"
#include "oracle/direct/OraNetTtc.h"

namespace kw {

namespace {

// Locator layout: a 16-bit big-endian length of what follows it, flags at
// bytes 4 to 7, and for small LOBs the value inline.
constexpr size_t kInlineFlagAt = 101;   // 1: the value follows the locator
constexpr size_t kInlineLengthAt = 94;  // big-endian 16-bit value length
constexpr size_t kInlineValueAt = 102;
constexpr size_t kTemporaryTemplateSize = 40;
constexpr uint8_t kLocatorVersion = 84;  // byte 1 of locators the client makes
constexpr size_t kFileLocatorSize = 86;   // the form a BFILE existence check sends
constexpr size_t kFileHeaderSize = 16;    // bytes before a BFILE's alias
// The largest piece the PL/SQL form moves in one block.
constexpr uint32_t kPlsqlPieceBytes = 32512;
constexpr uint32_t kPlsqlPieceUnits = 10837;  // UTF-16 data

// Zero bytes that close the LOB request from level102.
constexpr size_t kLobRequestTailSize = 6;

// Flags of a locator: a temporary LOB sets both bits; a CLOB stored in a
// varying-width character set the one at kVaryingWidthAt.
constexpr size_t kTemporaryFlagAt = 4, kTemporaryFlag2At = 7, kVaryingWidthAt = 6;
constexpr uint8_t kTemporaryFlag = 0x80, kTemporaryFlag2 = 0x01, kVaryingWidthFlag = 0x80;
// A new BFILE locator: its length (ub2 big-endian), version, flags.
constexpr size_t kNewFileLocatorSize = 20;
constexpr size_t kFileVersionAt = 3, kFileFlagsAt = 4, kFileFlags2At = 5, kFileKindAt = 9;
constexpr uint8_t kFileVersion = 1, kFileFlags = 8, kFileKind = 1;
// The header bytes a BFILE locator keeps when its name changes.
constexpr size_t kFileKeptHeader = 15;
// The length field at the start of a locator counts the bytes after it.
constexpr size_t kLocatorLengthSize = sizeof(uint16_t);
// The open mode of a BFILE: read-only.
constexpr uint32_t kFileReadOnly = 11;
// UTF-8 continuation bytes.
constexpr uint8_t kUtf8TailMask = 0xC0, kUtf8Tail = 0x80;
// Bytes of a UTF-16 code unit.
constexpr uint32_t kUtf16Unit = sizeof(char16_t);
// The longest value a PL/SQL bind of the read block takes.
constexpr uint32_t kMaxPlsqlBind = UINT16_MAX;
// Parameter positions of the PL/SQL blocks: the locator, the amount, the
// offset, the value.
enum : int32_t { kParamLocator = 1, kParamAmount = 2, kParamOffset = 3, kParamValue = 4 };

uint16_t GetBE16(const TBytes& b, size_t at) { return LoadBE16(&b[at]); }
void PutBE16(TBytes& b, size_t at, size_t v) { StoreBE16(&b[at], uint32_t(v)); }

bool IsUtf16(const Encoding* e) { return e == Encoding::Unicode() || e == Encoding::BigEndianUnicode(); }

// The encoding of the caller's buffer.
const Encoding* BufferEncoding(TNetServiceContext& context, const TNetHandle& locator, uint16_t charsetId) {
  if (charsetId == OCI_UTF16ID || Utf16Of(const_cast<TNetHandle*>(&locator))) return Encoding::Unicode();
  if (charsetId != 0) return context.GetEncodingForCharset(charsetId);
  return context.GetClientEncoding();
}

// Bytes of one encoding in another, through UTF-16.
TBytes Recode(const Encoding* from, const Encoding* to, const uint8_t* data, size_t count) {
  if (from == to) return TBytes(data, data + count);
  if (from == Encoding::BigEndianUnicode() && to == Encoding::Unicode()) {
    TBytes out(data, data + count);
    SwapUtf16BytesInPlace(out.data(), int32_t(out.size() & ~size_t(1)));
    return out;
  }
  if (from == Encoding::Unicode() && to == Encoding::BigEndianUnicode()) {
    TBytes out(data, data + count);
    SwapUtf16BytesInPlace(out.data(), int32_t(out.size() & ~size_t(1)));
    return out;
  }
  return Encoding::Convert(from, to, TBytes(data, data + count));
}

// Characters (UTF-16 units) of a text in an encoding: what a CLOB's amount
// and offsets count.
std::u16string Units(const Encoding* e, const uint8_t* data, size_t count) {
  return e->GetWideString(TBytes(data, data + count));
}

// The longest run of whole characters of `units` whose bytes in `target`
// fit `limit`: its bytes, and in `taken` the units it holds.
TBytes WholeCharacters(const Encoding* target, const std::u16string& units, size_t limit, size_t& taken) {
  size_t bytes = 0;
  taken = 0;
  while (taken < units.size()) {
    const bool pair = units[taken] >= 0xD800 && units[taken] < 0xDC00 && taken + 1 < units.size();
    const size_t n = pair ? 2 : 1;
    const size_t size = target->GetBytes(units.substr(taken, n)).size();
    if (bytes + size > limit) break;
    bytes += size;
    taken += n;
  }
  return target->GetBytes(units.substr(0, taken));
}

}  // namespace

// ---- the LOB call ----

TNetLobRequest::TNetLobRequest(TNetServiceContext& context, uint32_t operation, TBytes* source)
    : TNetCall(context), Operation(operation), Source(source) {}

void TNetLobRequest::WriteRequest(TNetTtc& w) {
  const uint8_t level = w.TtcLevel();
  WriteFunctionHeader(w, ttc::fnLobOperation);
  // From level101 the offsets and the amount are ub8 fields after the
  // operation; before, ub4 fields in front of it.
  const bool wide = level >= ttc::level101;
  if (Source != nullptr) {
    w.WriteUB1(Source->empty() ? 0 : 1);    // source present
    w.WriteUB4(uint32_t(Source->size()));  // source length
  } else {
    w.WriteUB1(0);  // no source
    w.WriteUB1(0);  // source length 0
  }
  if (!Destination.empty()) DestinationLength = uint32_t(Destination.size());
  w.WriteUB1(Destination.empty() ? 0 : 1);  // destination present
  w.WriteUB4(DestinationLength);
  w.WriteUB4(wide ? 0 : SourceOffset);       // the short source offset
  w.WriteUB4(wide ? 0 : DestinationOffset);  // the short destination offset
  w.WriteUB1(CharsetId != 0 ? 1 : 0);        // character set present
  w.WriteUB1(!wide && AmountWanted ? 1 : 0);  // the short amount present
  w.WriteUB1(FlagWanted ? 1 : 0);            // the flag asked for
  w.WriteUB4(Operation);
  w.WriteUB1(Extra.empty() ? 0 : 1);       // extra values present
  w.WriteUB4(uint32_t(Extra.size()));      // their count
  if (wide) {
    w.WriteUB4(SourceOffset);
    w.WriteUB4(DestinationOffset);
    w.WriteUB1(AmountWanted ? 1 : 0);  // the amount present
    if (level >= ttc::level102) w.WriteZeros(kLobRequestTailSize);  // fields of later levels, 0
  }
  if (Source != nullptr) w.WriteArrayBytes(*Source);
  w.WriteArrayBytes(Destination);
  if (CharsetId != 0) w.WriteUB4(CharsetId);
  if (!wide && AmountWanted) w.WriteUB4(uint32_t(Amount));
  for (uint8_t b : Extra) w.WriteUB4(b);
  if (wide && AmountWanted) w.WriteUB4(uint32_t(Amount));
}

bool TNetLobRequest::ReadMessage(uint8_t code, TNetTtc& r) {
  if (code == ttc::msgParameter) {
    if (Source != nullptr && !Source->empty()) r.ReadBytes(Source->data(), Source->size());
    if (!Destination.empty()) r.ReadBytes(Destination.data(), Destination.size());
    if (CharsetId != 0) CharsetId = r.ReadUB2();
    if (AmountWanted) {
      const int64_t amount = r.ReadVarInt();
      if (amount < 0) RaiseUnknownError(1);
      Amount = uint64_t(amount);
    }
    if (FlagWanted) Flag = r.ReadUB2();
    return true;
  }
  if (code == ttc::msgLobData) {
    if (Buffer != nullptr) {
      stored_ += uint32_t(r.ReadRunInto(Buffer + stored_, BufferSize - stored_));
    } else {
      TBytes data = r.ReadRun();
      Received.insert(Received.end(), data.begin(), data.end());
    }
    return true;
  }
  return false;
}

void TNetLobRequest::WriteData(TNetTtc& w, const uint8_t* data, size_t count) {
  w.WriteUB1(ttc::msgLobData);
  w.WriteChunked(data, count);
}

// ---- prefetched LOB data in rows ----

std::unique_ptr<TNetLobPrefetch> ReadLobPrefetch(TNetTtc& r, uint16_t lobType, uint32_t prefetchSize) {
  auto p = std::make_unique<TNetLobPrefetch>();
  p->Length = uint32_t(r.ReadInt(ttcUB8));
  r.ReadUB4();  // chunk size
  if (prefetchSize > 0) {
    if (lobType == SQLT_CLOB) {
      if (r.ReadUB1() == 1) p->CharsetId = r.ReadUB2();
      p->CharsetForm = r.ReadUB1();
    }
    p->Value = r.ReadRun();
    // Only a value prefetched whole is kept.
    p->HasValue = prefetchSize >= p->Length;
    if (!p->HasValue) p->Value.clear();
  }
  return p;
}

// ---- locators ----

TNetLobLocator::TNetLobLocator(TNetHandle* owner, uint16_t typeCode, bool ownedByInstance)
    : TNetDescriptor(owner), TypeCode(typeCode), OwnedByInstance(ownedByInstance) {}

TNetLobLocator::~TNetLobLocator() = default;

int32_t TNetLobLocator::AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) {
  if (attribute != OCI_ATTR_LOBEMPTY) return TNetDescriptor::AttrSet(value, size, attribute, error);
  uint32_t v = 0;
  if (value != nullptr) std::memcpy(&v, value, sizeof v);
  LobEmpty = v;
  return OCI_SUCCESS;
}

void TNetLobLocator::Assign(uint16_t typeCode, uint8_t charsetForm, const TBytes& bytes,
                            std::unique_ptr<TNetLobPrefetch> prefetch) {
  TypeCode = typeCode;
  CharsetForm = charsetForm == 0 ? SQLCS_IMPLICIT : charsetForm;
  Bytes = bytes;
  Prefetch = std::move(prefetch);
  StreamPosition = 0;
  FileIsOpenFlag = false;
  // A temporary LOB marks itself in its flags.
  Temporary = Bytes.size() > kTemporaryFlag2At && (Bytes[kTemporaryFlagAt] & kTemporaryFlag) != 0 &&
              (Bytes[kTemporaryFlag2At] & kTemporaryFlag2) != 0;
}

bool TNetLobLocator::HasInlineValue() const { return Bytes.size() > kInlineValueAt && Bytes[kInlineFlagAt] == 1; }

int32_t TNetLobLocator::GetLength(TNetServiceContext& context, TNetErrorHandle* error, uint32_t& length) {
  if (Prefetch) {
    length = Prefetch->Length;
    return OCI_SUCCESS;
  }
  try {
    TNetLobRequest call(context, ttc::lobGetLength, &Bytes);
    call.AmountWanted = true;
    const int32_t status = call.Run(error);
    if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) return status;
    length = uint32_t(call.Amount);
    Prefetch = std::make_unique<TNetLobPrefetch>();
    Prefetch->Length = length;
    return status;
  } catch (const std::exception& e) {
    return context.ExceptionToError(e, error, nullptr);
  }
}

// A value inside the locator: offsets from 1, at most what is there and
// what the buffer holds.
int32_t TNetLobLocator::ReadInline(uint32_t& amount, uint32_t offset, void* buffer, uint32_t bufferSize) const {
  const uint32_t length = GetBE16(Bytes, kInlineLengthAt);
  const uint32_t start = offset == 0 ? 0 : offset - 1;
  if (start > length || kInlineValueAt + length > Bytes.size()) RaiseUnknownError(1);
  uint32_t n = length - start;
  if (amount != 0) n = std::min(n, amount);
  n = std::min(n, bufferSize);
  if (n > 0) std::memcpy(buffer, Bytes.data() + kInlineValueAt + start, n);
  amount = n;
  return OCI_SUCCESS;
}

int32_t TNetLobLocator::Read(TNetServiceContext& context, TNetErrorHandle* error, uint32_t& amount,
                             uint32_t offset, void* buffer, uint32_t bufferSize, uint16_t charsetId,
                             uint8_t charsetForm) {
  (void)charsetForm;
  try {
    if (buffer == nullptr && bufferSize > 0) RaiseUnknownError(1);
    const bool streaming = amount == 0;
    if (streaming) {
      if (StreamPosition == 0) {
        uint32_t length = 0;
        const int32_t status = GetLength(context, error, length);
        if (status != OCI_SUCCESS) return status;
        TotalLength = length;
        offset = 1;
      } else {
        offset = StreamPosition;
      }
    }
    if (HasInlineValue()) return ReadInline(amount, offset, buffer, bufferSize);
    int32_t status;
    if (DirectOptions().UseTTCLobCalls)
      status = ReadPiece(context, error, amount, offset, buffer, bufferSize, charsetId);
    else
      status = ReadPlsql(context, error, amount, offset, buffer, bufferSize, charsetId);
    if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) return status;
    if (!streaming) return status;
    // A streaming read hands out pieces until one passes the end.
    if (TotalLength < offset) {
      StreamPosition = 0;
      return status;
    }
    StreamPosition = offset;
    return OCI_NEED_DATA;
  } catch (const std::exception& e) {
    return context.ExceptionToError(e, error, nullptr);
  }
}

int32_t TNetLobLocator::ReadAt(TNetServiceContext& context, TNetErrorHandle* error, uint32_t& amount,
                               uint32_t& offset, void* buffer, uint32_t bufferSize, uint16_t charsetId) {
  try {
    if (buffer == nullptr && bufferSize > 0) RaiseUnknownError(1);
    if (offset == 0) offset = 1;
    if (HasInlineValue()) {
      const int32_t status = ReadInline(amount, offset, buffer, bufferSize);
      offset += amount;
      return status;
    }
    if (DirectOptions().UseTTCLobCalls) return ReadPiece(context, error, amount, offset, buffer, bufferSize, charsetId);
    return ReadPlsql(context, error, amount, offset, buffer, bufferSize, charsetId);
  } catch (const std::exception& e) {
    return context.ExceptionToError(e, error, nullptr);
  }
}

// Prefetched data: the part from the offset, in the caller's encoding, at
// most the amount asked and what the buffer holds. Returns the units given.
uint32_t TNetLobLocator::ReadPrefetched(TNetServiceContext& context, uint32_t amount, uint32_t offset, void* buffer,
                                        uint32_t bufferSize, uint16_t charsetId) {
  const uint32_t start = offset == 0 ? 0 : offset - 1;
  const TBytes& value = Prefetch->Value;
  auto* out = static_cast<uint8_t*>(buffer);
  if (!IsCharacter()) {
    if (start >= value.size()) return 0;
    uint32_t n = std::min<uint32_t>(uint32_t(value.size()) - start, std::min(amount, bufferSize));
    if (n > 0) std::memcpy(out, value.data() + start, n);
    return n;
  }
  const Encoding* lob;
  if (Prefetch->CharsetId == OCI_UTF16ID || Prefetch->CharsetId == OCI_UTF16BEID || CharsetForm == SQLCS_NCHAR)
    lob = Encoding::BigEndianUnicode();
  else if (IsUnicodeCharsetId(Prefetch->CharsetId))
    lob = Encoding::UTF8();
  else
    lob = context.GetClientEncoding();
  const Encoding* target = BufferEncoding(context, *this, charsetId);
  const std::u16string units = Units(lob, value.data(), value.size());
  if (start >= units.size()) return 0;
  size_t count = std::min<size_t>(units.size() - start, amount);
  // Whole characters that fit the buffer.
  for (;;) {
    const std::u16string part = units.substr(start, count);
    const TBytes bytes = target->GetBytes(part);
    if (bytes.size() <= bufferSize || count == 0) {
      if (!bytes.empty()) std::memcpy(out, bytes.data(), std::min<size_t>(bytes.size(), bufferSize));
      return uint32_t(IsUtf16(target) ? std::min<size_t>(bytes.size(), bufferSize) / kUtf16Unit
                                      : std::min<size_t>(bytes.size(), bufferSize));
    }
    --count;
  }
}

int32_t TNetLobLocator::ReadPiece(TNetServiceContext& context, TNetErrorHandle* error, uint32_t& amount,
                                  uint32_t& offset, void* buffer, uint32_t bufferSize, uint16_t charsetId) {
  uint32_t unit = 1, maxChar = 1;
  if (IsCharacter()) {
    if (charsetId == OCI_UTF16ID || Utf16Of(this)) {
      unit = maxChar = kUtf16Unit;
    } else {
      const uint16_t id = charsetId != 0 ? charsetId : context.GetCharsetId();
      unit = uint32_t(std::max(1, GetCharUnitSize(id)));
      maxChar = uint32_t(std::max(1, GetMaxCharSize(id)));
    }
  }
  // Never more characters than the buffer could hold at their shortest.
  const uint32_t asked = std::min(amount != 0 ? amount : bufferSize / maxChar, bufferSize / unit);
  const uint32_t start = offset;
  if (Prefetch && (Prefetch->Length == 0 || Prefetch->HasValue)) {
    amount = ReadPrefetched(context, asked, offset, buffer, bufferSize, charsetId);
    offset += amount;
    Prefetch->Value.clear();
    Prefetch->HasValue = false;
    return OCI_SUCCESS;
  }
  TNetLobRequest call(context, ttc::lobRead, &Bytes);
  call.AmountWanted = true;
  call.Amount = asked;
  call.SourceOffset = offset;
  const Encoding* lob = nullptr;
  const Encoding* target = BufferEncoding(context, *this, charsetId);
  bool direct = true, swap = false;
  if (IsCharacter()) {
    const TNetLobEncoding e = GetLobEncoding(*this, context, false, CharsetForm);
    lob = e.Lob;
    call.CharsetId = e.CharsetId;
    swap = lob == Encoding::BigEndianUnicode() && target == Encoding::Unicode();
    // Straight into the caller's buffer only when its characters are all
    // of one size: else the received text is cut after its last whole
    // character that fits (below).
    direct = (lob == target && maxChar == unit) || swap;
  }
  if (direct) {
    call.Buffer = static_cast<uint8_t*>(buffer);
    call.BufferSize = bufferSize;
  }
  const int32_t status = call.Run(error);
  if (Prefetch) {
    Prefetch->Value.clear();
    Prefetch->HasValue = false;
  }
  if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) return status;
  offset += uint32_t(call.Amount);
  if (!IsCharacter()) {
    amount = std::min(uint32_t(call.Amount), call.StoredBytes());
    return status;
  }
  if (direct) {
    // The bytes stored, in units of the caller's characters.
    const uint32_t stored = call.StoredBytes();
    if (swap) SwapUtf16BytesInPlace(buffer, int32_t(stored & ~1u));
    amount = stored / unit;
    return status;
  }
  TBytes out = Recode(lob, target, call.Received.data(), call.Received.size());
  if (out.size() > bufferSize) {
    // The whole characters that fit; the LOB goes on after them.
    size_t taken = 0;
    out = WholeCharacters(target, Units(lob, call.Received.data(), call.Received.size()), bufferSize, taken);
    offset = start + uint32_t(taken);
  }
  if (!out.empty()) std::memcpy(buffer, out.data(), out.size());
  amount = uint32_t(out.size()) / unit;
  return status;
}

int32_t TNetLobLocator::Write(TNetServiceContext& context, TNetErrorHandle* error, uint32_t& amount,
                              uint32_t offset, const void* data, uint32_t dataSize, uint16_t charsetId,
                              uint8_t charsetForm) {
  try {
    Prefetch.reset();
    if (data == nullptr && dataSize > 0) RaiseUnknownError(1);
    uint32_t bytes = amount;
    if (IsCharacter() && dataSize != 0) {
      if (charsetId == OCI_UTF16ID || Utf16Of(this))
        bytes = amount * kUtf16Unit;
      else
        bytes = amount * uint32_t(std::max(1, GetCharUnitSize(charsetId != 0 ? charsetId : context.ServerCharsetId)));
    }
    dataSize = std::min(dataSize, bytes);
    if (!DirectOptions().UseTTCLobCalls) return WritePlsql(context, error, amount, offset, data, dataSize, charsetId);
    const auto* in = static_cast<const uint8_t*>(data);
    TBytes converted;
    TNetLobRequest call(context, ttc::lobWrite, &Bytes);
    if (IsCharacter()) {
      const Encoding* source = BufferEncoding(context, *this, charsetId);
      const TNetLobEncoding e = GetLobEncoding(*this, context, true, charsetForm != 0 ? charsetForm : CharsetForm);
      call.CharsetId = e.CharsetId;
      if (source != e.Lob) {
        converted = Recode(source, e.Lob, in, dataSize);
        in = converted.data();
        dataSize = uint32_t(converted.size());
      }
    }
    call.AmountWanted = true;
    call.Amount = 0;
    call.SourceOffset = offset;
    TNetSession& session = context.GetSession();
    const TNetSession::TRequestMark mark = session.MarkRequest();
    try {
      call.WriteRequest(session.Ttc());
      call.WriteData(session.Ttc(), in, dataSize);
    } catch (...) {
      session.AbandonRequest(mark);
      throw;
    }
    const int32_t status = call.ReadReply(error);
    if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) return status;
    amount = IsCharacter() ? uint32_t(call.Amount) : dataSize;
    return status;
  } catch (const std::exception& e) {
    return context.ExceptionToError(e, error, nullptr);
  }
}

namespace {

// An internal statement of the LOB code on the caller's error handle; the
// status of the first step that fails.
class TLobBlock {
 public:
  TLobBlock(TNetServiceContext& context, TNetErrorHandle* error, const std::string& sql)
      : statement_(context.GetEnvHandle()), error_(error != nullptr ? error : &scratch_) {
    statement_.SetServiceContext(&context);
    statement_.SetSql(sql);
    status_ = statement_.Prepare(error_);
  }
  TNetBindParam* Bind(uint32_t position, void* value, int32_t size, uint16_t type, int16_t* indicator = nullptr,
                      uint16_t* length = nullptr) {
    if (status_ != OCI_SUCCESS) return nullptr;
    TNetBindParam* bind = nullptr;
    status_ = statement_.BindByPos(&bind, error_, position, value, size, type, indicator, length, 0, nullptr);
    return bind;
  }
  int32_t Execute() {
    if (status_ == OCI_SUCCESS) status_ = statement_.Execute(error_, 1, 0, 0);
    return status_;
  }

 private:
  TNetErrorHandle scratch_{nullptr};
  TNetStatement statement_;
  TNetErrorHandle* error_;
  int32_t status_ = OCI_SUCCESS;
};

}  // namespace

int32_t TNetLobLocator::Trim(TNetServiceContext& context, TNetErrorHandle* error, uint32_t newLength) {
  try {
    Prefetch.reset();
    uint32_t length = 0;
    int32_t status = GetLength(context, error, length);
    Prefetch.reset();
    if (status != OCI_SUCCESS) return status;
    if (length == 0) return OCI_SUCCESS;
    TLobBlock block(context, error, "begin dbms_lob.trim(:1,:2); end;");
    TNetLobLocator* self = this;
    if (TNetBindParam* lob = block.Bind(1, &self, sizeof self, TypeCode)) lob->CharsetForm = CharsetForm;
    int32_t value = int32_t(newLength);
    block.Bind(kParamAmount, &value, sizeof value, SQLT_INT);
    status = block.Execute();
    Prefetch.reset();
    return status == OCI_SUCCESS_WITH_INFO ? OCI_SUCCESS : status;
  } catch (const std::exception& e) {
    return context.ExceptionToError(e, error, nullptr);
  }
}

int32_t TNetLobLocator::CreateTemporary(TNetServiceContext& context, TNetErrorHandle* error, uint16_t charsetId,
                                        uint8_t charsetForm, uint8_t lobKind, bool cache, uint16_t duration) {
  try {
    (void)charsetId;
    Prefetch.reset();
    Bytes.assign(kTemporaryTemplateSize, 0);
    Bytes[1] = kLocatorVersion;
    uint16_t id;
    if (lobKind == OCI_TEMP_CLOB) {
      TypeCode = SQLT_CLOB;
      CharsetForm = charsetForm == 0 ? SQLCS_IMPLICIT : charsetForm;
      id = CharsetForm == SQLCS_NCHAR ? context.ServerNCharsetId : context.GetCharsetId();
    } else {
      TypeCode = SQLT_BLOB;
      CharsetForm = 0;
      id = 1;
    }
    Duration = duration;
    CacheRequested = cache;
    if (!DirectOptions().UseTTCLobCalls) return CreateTemporaryPlsql(context, error, lobKind, cache);
    TNetLobRequest call(context, ttc::lobCreateTemp, &Bytes);
    call.AmountWanted = true;
    call.Amount = duration;
    call.SourceOffset = CharsetForm;
    call.DestinationOffset = TypeCode;
    call.DestinationLength = duration;
    call.FlagWanted = true;
    call.CharsetId = id;
    if (cache) call.Extra = {1};
    context.FlushPendingCalls();
    const int32_t status = call.Run(error);
    if (status == OCI_SUCCESS || status == OCI_SUCCESS_WITH_INFO) Temporary = true;
    return status;
  } catch (const std::exception& e) {
    return context.ExceptionToError(e, error, nullptr);
  }
}

int32_t TNetLobLocator::FreeTemporary(TNetServiceContext& context, TNetErrorHandle* error) {
  if (!Temporary) return OCI_ERROR;
  try {
    int32_t status = OCI_SUCCESS;
    if (!DirectOptions().UseTTCLobCalls) {
      status = FreeTemporaryPlsql(context, error);
    } else if (context.UseCombinedQueryCall()) {
      context.QueueTempLobFree(Bytes);
    } else {
      TNetLobRequest call(context, ttc::lobFreeTemp, &Bytes);
      status = call.Run(error);
    }
    Temporary = false;
    Bytes.clear();
    Prefetch.reset();
    return status;
  } catch (const std::exception& e) {
    return context.ExceptionToError(e, error, nullptr);
  }
}

// ---- the PL/SQL form ----

int32_t TNetLobLocator::CreateTemporaryPlsql(TNetServiceContext& context, TNetErrorHandle* error, uint8_t lobKind,
                                             bool cache) {
  const std::string sql = std::string("declare lob1 ") + (lobKind == OCI_TEMP_CLOB ? "CLOB" : "BLOB") +
                          "; begin dbms_lob.CreateTemporary (lob1, " + (cache ? "true" : "false") +
                          "); :1 := lob1; end;";
  Bytes.clear();
  TLobBlock block(context, error, sql);
  TNetLobLocator* self = this;
  int16_t indicator = 0;
  if (TNetBindParam* lob = block.Bind(1, &self, sizeof self, TypeCode, &indicator)) lob->CharsetForm = CharsetForm;
  const int32_t status = block.Execute();
  if (status == OCI_SUCCESS || status == OCI_SUCCESS_WITH_INFO) Temporary = true;
  return status;
}

int32_t TNetLobLocator::FreeTemporaryPlsql(TNetServiceContext& context, TNetErrorHandle* error) {
  if (Duration == OCI_DURATION_SESSION) return OCI_SUCCESS;
  TLobBlock block(context, error, "begin dbms_lob.freetemporary(:1); end;");
  TNetLobLocator* self = this;
  if (TNetBindParam* lob = block.Bind(1, &self, sizeof self, TypeCode)) lob->CharsetForm = CharsetForm;
  return block.Execute();
}

int32_t TNetLobLocator::ReadPlsql(TNetServiceContext& context, TNetErrorHandle* error, uint32_t& amount,
                                  uint32_t& offset, void* buffer, uint32_t bufferSize, uint16_t charsetId) {
  const bool text = IsCharacter();
  const bool utf16 = text && (charsetId == OCI_UTF16ID || Utf16Of(this));
  uint32_t maxChar = 1;
  if (text)
    maxChar = utf16 ? kUtf16Unit : uint32_t(std::max(1, GetMaxCharSize(charsetId != 0 ? charsetId : context.GetCharsetId())));
  const uint32_t unit = utf16 ? kUtf16Unit : 1;
  uint32_t asked = amount != 0 ? amount : bufferSize / maxChar;
  asked = std::min(asked, text ? kPlsqlPieceBytes / maxChar : kPlsqlPieceBytes);
  // Never more characters than the buffer could hold at their shortest.
  asked = std::min(asked, bufferSize / unit);
  // Text goes to a buffer that holds the longest answer; the caller's gets
  // the whole characters that fit.
  TBytes scratch;
  if (text && uint64_t(asked) * maxChar > bufferSize) scratch.resize(size_t(asked) * maxChar);
  void* into = scratch.empty() ? buffer : scratch.data();
  const uint32_t intoSize = scratch.empty() ? bufferSize : uint32_t(scratch.size());
  TLobBlock block(context, error,
                  text ? "declare a varchar2(32512); begin dbms_lob.read(:1,:2,:3,a); :4 := a; end;"
                       : "begin dbms_lob.read(:1,:2,:3,:4); end;");
  TNetLobLocator* self = this;
  if (TNetBindParam* lob = block.Bind(1, &self, sizeof self, TypeCode)) lob->CharsetForm = CharsetForm;
  int32_t count = int32_t(asked), from = int32_t(offset == 0 ? 1 : offset);
  block.Bind(kParamAmount, &count, sizeof count, SQLT_INT);
  block.Bind(kParamOffset, &from, sizeof from, SQLT_INT);
  int16_t indicator = OCI_IND_NULL;
  uint16_t length = 0;
  TNetBindParam* out = block.Bind(kParamValue, into, int32_t(std::min<uint32_t>(intoSize, kMaxPlsqlBind)),
                                  text ? SQLT_CHR : SQLT_BIN, &indicator, &length);
  if (out != nullptr && utf16) out->CharsetId = OCI_UTF16ID;
  else if (out != nullptr && text) out->CharsetId = charsetId;
  const int32_t status = block.Execute();
  if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) return status;
  amount = indicator == 0 ? uint32_t(length) : 0;
  if (!scratch.empty() && amount > 0) {
    const Encoding* target = BufferEncoding(context, *this, charsetId);
    const uint32_t bytes = amount * unit;
    TBytes out(scratch.begin(), scratch.begin() + std::min<size_t>(bytes, scratch.size()));
    if (out.size() > bufferSize) {
      size_t taken = 0;
      out = WholeCharacters(target, target->GetWideString(out), bufferSize, taken);
    }
    if (!out.empty()) std::memcpy(buffer, out.data(), out.size());
    amount = uint32_t(out.size()) / unit;
  }
  // The LOB goes on after what was delivered (its characters, or bytes).
  uint32_t units = amount;
  if (text && !utf16 && amount > 0)
    units = uint32_t(Units(BufferEncoding(context, *this, charsetId), static_cast<const uint8_t*>(buffer), amount).size());
  offset = uint32_t(from) + units;
  return status;
}

int32_t TNetLobLocator::WritePlsql(TNetServiceContext& context, TNetErrorHandle* error, uint32_t& amount,
                                   uint32_t offset, const void* data, uint32_t dataSize, uint16_t charsetId) {
  const bool text = IsCharacter();
  const bool utf16 = text && (charsetId == OCI_UTF16ID || Utf16Of(this));
  const bool utf8 = text && !utf16 && BufferEncoding(context, *this, charsetId) == Encoding::UTF8();
  const auto* in = static_cast<const uint8_t*>(data);
  uint32_t written = 0, at = 0, position = offset == 0 ? 1 : offset;
  int32_t status = OCI_SUCCESS;
  while (at < dataSize || (dataSize == 0 && at == 0)) {
    uint32_t piece = std::min(dataSize - at, utf16 ? kUtf16Unit * kPlsqlPieceUnits : kPlsqlPieceBytes);
    // Whole characters per piece.
    if (utf8 && at + piece < dataSize) piece = uint32_t(Utf8LastCharStart(in + at, int32_t(piece) + 1));
    uint32_t units = piece;
    if (utf16) {
      units = piece / kUtf16Unit;
    } else if (utf8) {
      units = 0;  // the bytes that start a character (no continuation byte)
      for (uint32_t i = 0; i < piece; ++i) units += (in[at + i] & kUtf8TailMask) != kUtf8Tail ? 1 : 0;
    }
    TLobBlock block(context, error, "begin dbms_lob.write(:1,:2,:3,:4); end;");
    TNetLobLocator* self = this;
    if (TNetBindParam* lob = block.Bind(1, &self, sizeof self, TypeCode)) lob->CharsetForm = CharsetForm;
    int32_t count = int32_t(units), from = int32_t(position);
    block.Bind(kParamAmount, &count, sizeof count, SQLT_INT);
    block.Bind(kParamOffset, &from, sizeof from, SQLT_INT);
    uint16_t length = uint16_t(utf16 ? piece / kUtf16Unit : piece);
    TNetBindParam* value = block.Bind(kParamValue, const_cast<uint8_t*>(in + at), int32_t(piece),
                                      text ? SQLT_CHR : SQLT_BIN, nullptr, &length);
    if (value != nullptr && utf16) value->CharsetId = OCI_UTF16ID;
    else if (value != nullptr && text) value->CharsetId = charsetId;
    status = block.Execute();
    if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) return status;
    written += units;
    position += units;
    at += piece;
    if (piece == 0) break;
  }
  amount = written;
  return status;
}

// ---- BFILEs ----

int32_t TNetLobLocator::FileSetName(const std::string* alias, const std::string* name) {
  if (!IsFile()) return OCI_ERROR;
  if (Bytes.empty()) {
    Bytes.assign(kNewFileLocatorSize, 0);
    PutBE16(Bytes, 0, kNewFileLocatorSize);  // the locator's length
    Bytes[kFileVersionAt] = kFileVersion;
    Bytes[kFileFlagsAt] = Bytes[kFileFlags2At] = kFileFlags;
    Bytes[kFileKindAt] = kFileKind;
  }
  std::string currentAlias, currentName;
  FileGetName(currentAlias, currentName);
  const std::string& a = alias != nullptr ? *alias : currentAlias;
  const std::string& n = name != nullptr ? *name : currentName;
  // The header, then the alias and the name, each behind a ub2 length.
  TBytes out(Bytes.begin(), Bytes.begin() + long(std::min<size_t>(kFileKeptHeader, Bytes.size())));
  out.resize(kFileHeaderSize + sizeof(uint16_t), 0);
  PutBE16(out, kFileHeaderSize, a.size());
  out.insert(out.end(), a.begin(), a.end());
  out.resize(out.size() + sizeof(uint16_t));
  PutBE16(out, out.size() - sizeof(uint16_t), n.size());
  out.insert(out.end(), n.begin(), n.end());
  PutBE16(out, 0, out.size() - kLocatorLengthSize);  // the locator's length
  Bytes = std::move(out);
  return OCI_SUCCESS;
}

int32_t TNetLobLocator::FileGetName(std::string& alias, std::string& name) const {
  alias.clear();
  name.clear();
  if (!IsFile()) return OCI_ERROR;
  constexpr size_t kLengthSize = sizeof(uint16_t);
  size_t at = kFileHeaderSize;
  if (Bytes.size() < at + kLengthSize) return OCI_SUCCESS;
  const size_t aliasLength = GetBE16(Bytes, at);
  at += kLengthSize;
  if (Bytes.size() < at + aliasLength + kLengthSize) return OCI_SUCCESS;
  alias.assign(Bytes.begin() + long(at), Bytes.begin() + long(at + aliasLength));
  at += aliasLength;
  const size_t nameLength = GetBE16(Bytes, at);
  at += kLengthSize;
  if (Bytes.size() < at + nameLength) return OCI_SUCCESS;
  name.assign(Bytes.begin() + long(at), Bytes.begin() + long(at + nameLength));
  return OCI_SUCCESS;
}

int32_t TNetLobLocator::FileExists(TNetServiceContext& context, TNetErrorHandle* error, bool& exists) {
  if (!IsFile()) return OCI_ERROR;
  try {
    Bytes.resize(kFileLocatorSize, 0);
    Bytes[1] = kLocatorVersion;
    TNetLobRequest call(context, ttc::lobFileExists, &Bytes);
    call.FlagWanted = true;
    const int32_t status = call.Run(error);
    exists = call.Flag != 0;
    return status;
  } catch (const std::exception& e) {
    return context.ExceptionToError(e, error, nullptr);
  }
}

int32_t TNetLobLocator::FileOpen(TNetServiceContext& context, TNetErrorHandle* error) {
  if (!IsFile()) return OCI_ERROR;
  try {
    TNetLobRequest call(context, ttc::lobFileOpen, &Bytes);
    call.AmountWanted = true;
    call.Amount = kFileReadOnly;
    const int32_t status = call.Run(error);
    if (status == OCI_SUCCESS) FileIsOpenFlag = true;
    return status;
  } catch (const std::exception& e) {
    return context.ExceptionToError(e, error, nullptr);
  }
}

int32_t TNetLobLocator::FileClose(TNetServiceContext& context, TNetErrorHandle* error) {
  if (!IsFile()) return OCI_ERROR;
  FileIsOpenFlag = false;
  try {
    return TNetLobRequest(context, ttc::lobFileClose, &Bytes).Run(error);
  } catch (const std::exception& e) {
    return context.ExceptionToError(e, error, nullptr);
  }
}

int32_t TNetLobLocator::FileIsOpen(bool& open) const {
  if (!IsFile()) return OCI_ERROR;
  open = FileIsOpenFlag;
  return OCI_SUCCESS;
}

// ---- encodings ----

TNetLobEncoding GetLobEncoding(const TNetLobLocator& locator, TNetServiceContext& context, bool write,
                               uint8_t charsetForm) {
  TNetLobEncoding r{context.GetClientEncoding(), context.GetCharsetId()};
  const int32_t version = context.ServerVersion;
  const TBytes& b = locator.Bytes;
  // Server versions as four digits (8.1.7.0 is 8170).
  constexpr int32_t kPatch = 10, kRelease = 100;
  constexpr int32_t kServer816 = 816, kServer817 = 817, kServer81 = 81;
  if (b.size() > kVaryingWidthAt && (b[kVaryingWidthAt] & kVaryingWidthFlag) != 0) {
    if (version / kPatch == kServer816 || version / kPatch == kServer817)
      r.Lob = Encoding::Unicode();
    else if (context.TtcLevel < ttc::level101)
      r.Lob = OracleIntArrayEncoding::Instance();
    else
      r.Lob = Encoding::BigEndianUnicode();
    return r;
  }
  if (charsetForm == SQLCS_NCHAR) {
    r.Lob = (!write || version / kRelease != kServer81) ? context.GetNationalEncoding() : context.GetClientEncoding();
    return r;
  }
  if (!write && version / kRelease == kServer81) {
    r.CharsetId = context.ServerCharsetId;
    r.Lob = context.GetServerEncoding();
  }
  return r;
}

namespace {
// A character count that takes the whole text.
constexpr int32_t kAllCharacters = INT32_MAX / 4;
}  // namespace

const OracleIntArrayEncoding* OracleIntArrayEncoding::Instance() {
  static const OracleIntArrayEncoding* instance = new OracleIntArrayEncoding;
  return instance;
}

// Each character as its length (1 or 2) and its bytes, big-endian.
TBytes OracleIntArrayEncoding::GetBytes(const std::u16string& w) const {
  TBytes out;
  out.reserve(w.size() * sizeof(char16_t));
  for (char16_t c : w) {
    if (c <= UINT8_MAX) {
      out.push_back(sizeof(uint8_t));
      out.push_back(uint8_t(c));
    } else {
      out.push_back(sizeof(char16_t));
      out.resize(out.size() + sizeof(char16_t));
      StoreBE16(&out[out.size() - sizeof(char16_t)], c);
    }
  }
  return out;
}

int32_t OracleIntArrayEncoding::GetBytes(const std::u16string& w, int32_t charIndex, int32_t charCount, TBytes& bytes,
                                         int32_t byteIndex) const {
  const TBytes b = GetBytes(w.substr(size_t(std::max(charIndex - 1, 0)), size_t(std::max(charCount, 0))));
  if (bytes.size() < size_t(byteIndex) + b.size()) bytes.resize(size_t(byteIndex) + b.size());
  std::copy(b.begin(), b.end(), bytes.begin() + byteIndex);
  return int32_t(b.size());
}

TBytes OracleIntArrayEncoding::GetBytes(const std::string& s) const { return GetBytes(ConvertAnsiToWide(s)); }

int32_t OracleIntArrayEncoding::GetBytes(const std::string& s, int32_t charIndex, int32_t charCount, TBytes& bytes,
                                         int32_t byteIndex) const {
  return GetBytes(ConvertAnsiToWide(s.substr(size_t(std::max(charIndex - 1, 0)), size_t(std::max(charCount, 0)))), 1,
                  kAllCharacters, bytes, byteIndex);
}

std::u16string OracleIntArrayEncoding::GetWideString(const TBytes& bytes, int32_t index, int32_t count) const {
  std::u16string out;
  size_t at = size_t(std::max(index, 0));
  const size_t end = std::min(bytes.size(), at + size_t(std::max(count, 0)));
  while (at < end) {
    switch (bytes[at]) {
      case 0:
        out.push_back(0);
        at += 1;
        break;
      case sizeof(uint8_t):
        if (at + 1 >= end) return out;
        out.push_back(bytes[at + 1]);
        at += 1 + sizeof(uint8_t);
        break;
      case sizeof(char16_t):
        if (at + sizeof(char16_t) >= end) return out;
        out.push_back(char16_t(LoadBE16(&bytes[at + 1])));
        at += 1 + sizeof(char16_t);
        break;
      default: throw Exception("");
    }
  }
  return out;
}

std::u16string OracleIntArrayEncoding::GetWideString(const TBytes& bytes) const {
  return GetWideString(bytes, 0, int32_t(bytes.size()));
}

std::string OracleIntArrayEncoding::GetString(const TBytes& bytes) const { return ConvertWideToAnsi(GetWideString(bytes)); }

std::string OracleIntArrayEncoding::GetString(const TBytes& bytes, int32_t index, int32_t count) const {
  return ConvertWideToAnsi(GetWideString(bytes, index, count));
}

}  // namespace kw
