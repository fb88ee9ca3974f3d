#include "oracle/direct/OraNetRowReader.h"

#include <algorithm>
#include <cstring>

#include "base/CLRClasses.Encoding.h"
#include "base/KwErrors.h"
#include "base/KwPointerUtils.h"
#include "base/KwUtf.h"
#include "oracle/client/OraCharsets.h"
#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraInterval.h"
#include "oracle/client/OraNumber.h"
#include "oracle/client/OraTimeZone.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetNumberImage.h"
#include "oracle/direct/OraNetObjectValues.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetText.h"
#include "oracle/direct/OraNetValueAccess.h"

namespace kw {

using namespace netparam;
using namespace netnumber;

namespace {

// Bytes of a float and a double, in the caller's buffers and on the wire.
constexpr uint32_t kFloatSize = sizeof(float);
constexpr uint32_t kDoubleSize = sizeof(double);
// A UTF-16 code unit in the caller's buffer.
constexpr size_t kUnitSize = sizeof(char16_t);
// UTF-8 bytes that continue a character: 10xxxxxx.
constexpr uint8_t kUtf8ContinuationMask = 0xC0;
constexpr uint8_t kUtf8Continuation = 0x80;
// The indicator of a value cut short whose full length does not fit in it.
constexpr int16_t kIndicatorLengthTooLarge = -2;

constexpr const char* kMaxCursors = "Net error: maximum open cursors exceeded";

// Whole UTF-8 characters within limit bytes.
size_t Utf8CutAt(const uint8_t* b, size_t count, size_t limit) {
  if (count <= limit) return count;
  size_t n = limit;
  while (n > 0 && (b[n] & kUtf8ContinuationMask) == kUtf8Continuation) --n;
  return n;
}

[[noreturn]] void RaiseOverflow() { RaiseOraError(oraIntegerOverflow); }

// Whether a row's bit vector (bytes of one bit per column, low bit first)
// leaves column i out: its value repeats the row before's.
constexpr size_t kBitsPerByte = 8;
inline bool Repeated(const uint8_t* bits, size_t bitBytes, size_t i) {
  const size_t at = i / kBitsPerByte;
  return at < bitBytes && !(bits[at] & (1u << (i % kBitsPerByte)));
}

// A row entry that takes a value read whole: empty is null; no LOB prefetch.
inline void FillEntry(TNetRowEntry& e, const uint8_t* v, size_t n) {
  e.Value.assign(v, v + n);
  e.Indicator = n == 0 ? -1 : 0;
  if (e.LobPrefetch) e.LobPrefetch.reset();
}

// The parameter an empty slot (rows read before the defines) reads through.
const TNetParam& UnsetParam() {
  static const TNetParam unset(nullptr);
  return unset;
}

}  // namespace

// ---- row values ----

void TNetRowReader::StartCall(uint32_t requested, int32_t first, bool newResult) {
  requested_ = requested;
  delivered_ = first;
  anyTruncated_ = false;
  inPlaceFor_ = nullptr;
  imageTexts_.Clear();
  // The values a packed define held for the last call were taken by now
  // (plans that stand name every packed define that has a store in use).
  if (!plansChecked_ || planPacked_ || plannedFor_ != &st_.DefineList())
    for (const auto& d : st_.DefineList())
      if (d && d->Packed) d->Store.Rewind();
  if (newResult) {
    for (TLatest& last : latest_) last.Row = TLatest::kInScratch;
  } else if (anyInSlot_) {
    // The last reply broke off before its values were kept: a row that
    // repeats one of them cannot be given.
    for (TLatest& last : latest_)
      if (last.Row >= 0) last.Row = TLatest::kLost;
  }
  anyInSlot_ = false;
}

void TNetRowReader::CheckKept(const TLatest& last) const {
  if (last.Row == TLatest::kLost) RaiseOraError(oraFetchOutOfSequence);
}

bool TNetRowReader::TakeTruncation() {
  const bool any = anyTruncated_;
  anyTruncated_ = false;
  return any;
}

TNetTtc& TNetRowReader::Ttc() { return st_.GetLiveSession().Ttc(); }

TNetServiceContext& TNetRowReader::Context() const { return *st_.ServiceContext(); }

const TNetColumnParam* TNetRowReader::ColumnOf(size_t i) const {
  return st_.CallMode() == ttc::callCombined && i < st_.Columns().size() ? st_.Columns()[i].get() : nullptr;
}

uint16_t TNetRowReader::TypeForDefine(size_t i, const TNetParam& p) const {
  if (st_.CallMode() == ttc::callCombined && i < st_.Columns().size()) return st_.Columns()[i]->DataType;
  return p.DataType;
}

// Without defines sent to the server, columns travel in their own form.
uint8_t TNetRowReader::WireFormForDefine(size_t i, const TNetParam& p) const {
  if (st_.CallMode() == ttc::callCombined && i < st_.Columns().size()) return st_.Columns()[i]->CharsetForm;
  return p.CharsetForm;
}

void TNetRowReader::ReadColumnValue(TNetRowEntry& e, const TNetParam& p, const TNetColumnParam* column) {
  TNetTtc& s = Ttc();
  const uint16_t wire = column != nullptr ? column->DataType : p.DataType;
  e.Value.clear();
  e.LobPrefetch.reset();
  switch (wire) {
    case SQLT_RID:
      if (s.ReadUB1() != 0) e.Value = s.ReadRowid();
      return;
    case SQLT_CUR:
    case SQLT_RSET:
      if (st_.CallMode() == ttc::callCombined) {
        SkipCursorDescribe();
        const uint16_t id = s.ReadUB2();
        e.Value = {uint8_t(id >> kBitsPerByte), uint8_t(id)};  // big-endian ub2
      } else {
        e.Value = s.ReadRun();
      }
      return;
    case SQLT_RDD:
    case ttc::wireUrowid: s.ReadSizedRunTo(e.Value); return;
    case SQLT_NTY: {
      // Three sized runs (type OID, object id, snapshot) passed over, and a
      // flag; the entry's own buffer then takes the image.
      s.SkipSizedRun();
      s.SkipSizedRun();
      s.SkipSizedRun();
      s.ReadUB2();
      const uint32_t length = s.ReadUB4();
      s.ReadUB2();
      if (length != 0)
        s.ReadRunTo(e.Value);
      else
        e.Value.clear();
      return;
    }
    case SQLT_CLOB:
    case SQLT_BLOB:
    case SQLT_BFILE:
    case SQLT_CFILE: {
      const uint32_t size = s.ReadUB4();
      if (size == 0) return;
      if (Context().ServerVersion >= ttc::kServerLobPrefetch && p.LobPrefetchFlag != 0)
        e.LobPrefetch = ReadLobPrefetch(s, wire, p.LobPrefetchSize);
      s.ReadRunTo(e.Value);
      return;
    }
    case SQLT_LNG:
    case SQLT_LBI: s.ReadRunTo(e.Value); return;
    default:
      if (column != nullptr && column->DataSize == 0) return;
      s.ReadRunTo(e.Value);
  }
}

namespace {

// An object value whole in the received packet, read in place as
// ReadColumnValue reads it: the three sized runs passed over, the flags,
// and the image's run (none when its length is 0). False, nothing read,
// when any part lies beyond the packet or travels in another form.
bool ReadObjectInPlace(TNetTtc& s, const uint8_t*& image, size_t& size) {
  const uint8_t* rep = s.IntegerRep();
  if (rep[ttcUB2] != repVariable || rep[ttcUB4] != repVariable) return false;
  TNetTtc::TRunCursor at = s.RunCursor();
  TNetTtc::TInPlaceReads in{at.At, at.End};
  const uint8_t* run;
  size_t runSize;
  for (int sized = 0; sized < 3; ++sized) {
    if (in.UB4() == 0) continue;
    at.At = in.At;
    if (!in.Ok || !at.ReadRunInPlace(run, runSize)) return false;
    in.At = at.At;
  }
  in.UB2();
  const uint32_t length = in.UB4();
  in.UB2();
  if (!in.Ok) return false;
  at.At = in.At;
  image = nullptr;
  size = 0;
  if (length != 0 && !at.ReadRunInPlace(image, size)) return false;
  s.Resume(at);
  return true;
}

}  // namespace

void TNetRowReader::ReadPlannedValue(TNetTtc& s, TNetRowEntry& e, const TNetDefinePlan& plan, const TNetParam& p,
                                     size_t i) {
  const uint8_t* image;
  size_t size;
  if (plan.Kind == TNetDefinePlan::pkObject && ReadObjectInPlace(s, image, size)) {
    e.Value.assign(image, image + size);
    if (e.LobPrefetch) e.LobPrefetch.reset();
    return;
  }
  ReadColumnValue(e, p, ColumnOf(i));
}

void TNetRowReader::SkipCursorDescribe() {
  TNetTtc& s = Ttc();
  s.ReadUB1();
  s.ReadUB2();
  const uint32_t n = s.ReadUB2();
  if (n > 0) {
    s.ReadUB1();
    TNetColumnParam scratch(nullptr);
    for (uint32_t i = 0; i < n; ++i) {
      st_.ReadColumnMetadata(scratch);
      s.ReadUB1();
      s.ReadUB1();
      s.ReadSizedRun();
      s.ReadSizedRun();
      s.ReadSizedRun();
      if (s.TtcLevel() >= ttc::level101) s.ReadUB2();  // column position
      if (s.TtcLevel() >= ttc::level112) s.ReadUB4();   // domain flags
    }
  }
  st_.SkipDescribeTrailer();
}

namespace {
// TPlanSource::Flags
constexpr uint8_t kSourceValue = 1;     // the define has a buffer
constexpr uint8_t kSourceCallback = 2;  // the define's values go to a callback
constexpr uint8_t kSourcePacked = 4;    // a packed define
constexpr uint8_t kSourceColumn = 8;    // read as its column travels
constexpr uint8_t kSourceSized = 16;    // the column has a size
}  // namespace

[[gnu::always_inline]] inline TNetRowReader::TPlanSource TNetRowReader::SourceOf(const TNetDefineParam* d,
                                                                               const TNetColumnParam* column) {
  TPlanSource s;
  s.Param = d;
  if (column != nullptr) {
    s.ColumnType = column->DataType;
    s.ColumnForm = column->CharsetForm;
    s.Flags = kSourceColumn | (column->DataSize != 0 ? kSourceSized : 0);
  }
  if (d != nullptr) {
    s.ValueSize = d->ValueSize;
    s.Type = d->DataType;
    s.CharsetId = d->CharsetId;
    s.Form = d->CharsetForm;
    s.Flags |= (d->Value != nullptr ? kSourceValue : 0) | (d->OutCallback != nullptr ? kSourceCallback : 0) |
               (d->Packed ? kSourcePacked : 0);
  }
  return s;
}

// Checked in full only after a Replan; the call mode, the count of defines
// and the character sets are compared each time (the caller's follows from
// the client's and the protocol version).
[[gnu::always_inline]] inline void TNetRowReader::EnsurePlans(const Defines& defines) {
  const TNetServiceContext& context = Context();
  if (!plansChecked_ || plannedFor_ != &defines || plans_.size() != defines.size() || planMode_ != st_.CallMode() ||
      planClientCharset_ != context.ClientCharsetId || planProtocol_ != context.ProtocolVersion)
    CheckPlans(defines);
}

void TNetRowReader::CheckPlans(const Defines& defines) {
  plannedFor_ = &defines;
  plansChecked_ = true;
  const TNetServiceContext& context = Context();
  planProtocol_ = context.ProtocolVersion;  // the caller's character set is compared here
  const size_t count = defines.size();
  const uint8_t mode = st_.CallMode();
  if (plans_.size() != count || planMode_ != mode || planClientCharset_ != context.ClientCharsetId ||
      planCallerCharset_ != context.GetCallerCharsetId()) {
    PlanDefines(defines);
    return;
  }
  // Columns are read as they travel in call mode 1 only (see ColumnOf).
  const auto& columns = st_.Columns();
  const size_t described = mode == ttc::callCombined ? std::min(columns.size(), count) : 0;
  const TPlanSource* sources = planSources_.data();
  for (size_t i = 0; i < count; ++i) {
    if (!(sources[i] == SourceOf(defines[i].get(), i < described ? columns[i].get() : nullptr))) {
      PlanDefines(defines);
      return;
    }
  }
}

void TNetRowReader::PlanDefines(const Defines& defines) {
  plannedFor_ = &defines;
  plansChecked_ = true;
  const TNetServiceContext& context = Context();
  planMode_ = st_.CallMode();
  planClientCharset_ = context.ClientCharsetId;
  planCallerCharset_ = context.GetCallerCharsetId();
  planProtocol_ = context.ProtocolVersion;
  planSources_.resize(defines.size());
  for (size_t i = 0; i < defines.size(); ++i) planSources_[i] = SourceOf(defines[i].get(), ColumnOf(i));
  plans_.assign(defines.size(), TNetDefinePlan());
  planPacked_ = false;
  const bool utf8Caller = Context().GetCallerEncoding() == Encoding::UTF8();
  for (size_t i = 0; i < defines.size(); ++i) {
    const TNetParam* p = defines[i].get();
    TNetDefinePlan& plan = plans_[i];
    const TNetColumnParam* column = ColumnOf(i);
    if (p == nullptr) {
      // An empty slot (rows read before the defines): the column's value
      // is read as it travels.
      if (column != nullptr) {
        plan.Form = column->CharsetForm;
        plan.LongValue = IsLong(column->DataType);
      }
      continue;
    }
    const uint16_t wire = column != nullptr ? column->DataType : p->DataType;
    plan.Type = TypeForDefine(i, *p);
    plan.Form = WireFormForDefine(i, *p);
    plan.LongValue = IsLong(wire);
    switch (wire) {
      case SQLT_RID:
      case SQLT_CUR:
      case SQLT_RSET:
      case SQLT_RDD:
      case ttc::wireUrowid:
      case SQLT_NTY:
      case SQLT_REF:
      case SQLT_CLOB:
      case SQLT_BLOB:
      case SQLT_BFILE:
      case SQLT_CFILE: plan.PlainRun = false; break;
      default: plan.PlainRun = column == nullptr || column->DataSize != 0;
    }
    if (defines[i]->Packed && p->Value != nullptr) {
      plan.Store = &defines[i]->Store;
      planPacked_ = true;
    }
    if (wire == SQLT_NTY && plan.Type == SQLT_NTY && p->DataType == SQLT_NTY && plan.Store == nullptr) {
      plan.Kind = TNetDefinePlan::pkObject;
      continue;
    }
    if (!plan.PlainRun || p->Value == nullptr || p->OutCallback != nullptr) continue;
    const uint16_t t = p->DataType;
    if ((t == SQLT_INT || t == SQLT_UIN) && (wire == SQLT_NUM || wire == SQLT_VNU)) {
      plan.Kind = TNetDefinePlan::pkIntFromNumber;
      plan.Signed = t == SQLT_INT;
      plan.Width = uint8_t(p->ValueSize >= sizeof(int64_t)   ? sizeof(int64_t)
                           : p->ValueSize >= sizeof(int32_t) ? sizeof(int32_t)
                           : p->ValueSize >= sizeof(int16_t) ? sizeof(int16_t)
                                                             : sizeof(int8_t));
      if (p->ValueSize == 0) plan.Kind = TNetDefinePlan::pkGeneral;
    } else if (t == SQLT_FLT && p->ValueSize >= kDoubleSize && wire == SQLT_NUM) {
      plan.Kind = TNetDefinePlan::pkDoubleFromNumber;
    } else if ((t == SQLT_VNU || t == SQLT_NUM) && (wire == SQLT_NUM || wire == SQLT_VNU) && p->ValueSize > 0) {
      plan.Kind = TNetDefinePlan::pkNumberImage;
    } else if ((t == SQLT_BIN && wire == SQLT_BIN) || (t == SQLT_DAT && wire == SQLT_DAT)) {
      plan.Kind = TNetDefinePlan::pkBytes;
    } else if (IsText(t) && (wire == SQLT_CHR || wire == SQLT_AFC) && plan.Form != SQLCS_NCHAR &&
               (p->CharsetId == 0 ? utf8Caller : Context().GetEncodingForCharset(p->CharsetId) == Encoding::UTF8()) &&
               Context().GetClientEncoding() == Encoding::UTF8()) {
      // UTF-8 travelling into a UTF-8 buffer (the caller's or the define's
      // own character set) needs no conversion.
      plan.Kind = TNetDefinePlan::pkText;
      plan.Terminated = IsTerminated(t);
    }
    plan.InPlace = plan.Kind != TNetDefinePlan::pkGeneral && !plan.LongValue;
    plan.Number = plan.Kind == TNetDefinePlan::pkIntFromNumber || plan.Kind == TNetDefinePlan::pkDoubleFromNumber ||
                  plan.Kind == TNetDefinePlan::pkNumberImage;
  }
}

void TNetRowReader::ReadRowValues(TNetRow& row, const Defines& defines, const TBytes& bitVector) {
  TNetTtc& s = Ttc();
  if (row.size() < defines.size()) row.resize(defines.size());
  EnsurePlans(defines);
  const bool extra = st_.CallMode() == ttc::callCombined && Context().ExtraCapability;
  const bool returnCodes = st_.CallMode() != ttc::callSeparate;
  const bool shortCodes = returnCodes && !Context().ExtraCapability;
  const size_t count = defines.size();
  const size_t bitBytes = bitVector.size();
  const uint8_t* bits = bitVector.data();
  TNetRowEntry* entries = row.data();
  const TNetDefinePlan* plans = plans_.data();
  for (size_t i = 0; i < count; ++i) {
    TNetRowEntry& e = entries[i];
    if (Repeated(bits, bitBytes, i)) {
      e.Unchanged = true;
      continue;
    }
    e.Unchanged = false;
    const TNetDefinePlan& plan = plans[i];
    if (plan.PlainRun) {
      s.ReadRunTo(e.Value);
      if (e.LobPrefetch) e.LobPrefetch.reset();
    } else {
      ReadPlannedValue(s, e, plan, defines[i] ? *defines[i] : UnsetParam(), i);
    }
      // What travels is decided by the type on the wire.
    if (extra && !plan.LongValue)
      e.Indicator = e.Value.empty() ? -1 : 0;
    else
      e.Indicator = int16_t(s.ReadUB2());
    if (shortCodes || (returnCodes && plan.LongValue)) s.ReadUB2();
  }
}

uint32_t TNetRowReader::ReadRow(const Defines& defines, const TBytes& bitVector, std::exception_ptr& storeError,
                                uint32_t more) {
  TNetRowBuffer& buffer = st_.RowBuffer();
  if (buffer.Rows.empty()) buffer.NewRow(defines.size());
  if (delivered_ < int32_t(requested_)) {
    if (inPlaceFor_ == &defines && bitVector.empty()) {
      TInPlaceStop stop;
      // A row whose first value never goes in place (an object's, say)
      // goes on at once, from its first column.
      if (plans_.empty() || !plans_[0].InPlace) {
        ReadDirectRow(buffer.Rows[0], defines, bitVector, storeError, &stop);
        return 0;
      }
      // Rows after this one that may follow it in place: as many as the
      // caller asked for and the reply may hold.
      const uint32_t after = std::min(more, requested_ - uint32_t(delivered_) - 1);
      uint32_t whole = 0;
      stop.Column = ReadInPlace(*inPlaceTtc_, defines, uint32_t(delivered_), after, whole, stop.Value, stop.Size,
                                stop.Taken, stop.Error);
      delivered_ += int32_t(whole);
      if (stop.Column == defines.size()) return whole - 1;
      // The row after the whole ones stopped: the rest of it goes on here.
      ReadDirectRow(buffer.Rows[0], defines, bitVector, storeError, &stop);
      return whole;
    }
    ReadDirectRow(buffer.Rows[0], defines, bitVector, storeError);
  } else {
    // The buffered rows may repeat values this call stored.
    KeepLatest();
    if (buffer.RawFirst)
      ExpandRawRow();
    else if (buffer.Last == 0 && bitVector.empty() && ReadRawRow(defines))
      return 0;
    // AddRow may move the rows; read into the record it returns.
    TNetRow& row = buffer.AddRow();
    ReadRowValues(row, defines, bitVector);
  }
  return 0;
}

bool TNetRowReader::ReadRawRow(const Defines& defines) {
  // Values are single runs without indicators only with the extra capability.
  if (st_.CallMode() != ttc::callCombined || !Context().ExtraCapability) return false;
  EnsurePlans(defines);
  TNetTtc& s = Ttc();
  TNetTtc::TRunCursor at = s.RunCursor();
  const uint8_t* const begin = at.At;
  const size_t count = defines.size();
  const TNetDefinePlan* const plans = plans_.data();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* v;
    size_t n;
    if (!plans[i].PlainRun || plans[i].LongValue || !at.ReadRunInPlace(v, n)) return false;
  }
  TNetRowBuffer& buffer = st_.RowBuffer();
  buffer.RawRow.assign(begin, at.At);
  s.Resume(at);
  // Row 1 is counted; its entry is made only if the row is expanded.
  buffer.Last = 1;
  buffer.RawColumns = count;
  buffer.RawFirst = true;
  return true;
}

void TNetRowReader::ExpandRawRow() {
  TNetRowBuffer& buffer = st_.RowBuffer();
  buffer.RawFirst = false;
  while (buffer.Rows.size() < 2) buffer.NewRow(buffer.RawColumns);
  TNetRow& row = buffer.Rows[1];
  const size_t count = buffer.RawColumns;
  if (row.size() < count) row.resize(count);
  TNetTtc::TRunCursor at{buffer.RawRow.data(), buffer.RawRow.data() + buffer.RawRow.size()};
  for (size_t i = 0; i < count; ++i) {
    TNetRowEntry& e = row[i];
    const uint8_t* v = nullptr;
    size_t n = 0;
    KW_ASSERT(at.ReadRunInPlace(v, n), "OraNetRowReader");
    FillEntry(e, v, n);
    e.Unchanged = false;
  }
}

bool TNetRowReader::DeliverRawRow(const Defines& defines) {
  TNetRowBuffer& buffer = st_.RowBuffer();
  const size_t count = defines.size();
  if (count != buffer.RawColumns || st_.CallMode() != ttc::callCombined || !Context().ExtraCapability) return false;
  EnsurePlans(defines);
  const TNetDefinePlan* const plans = plans_.data();
  for (size_t i = 0; i < count; ++i)
    if (defines[i] == nullptr || !plans[i].InPlace) return false;
  if (latest_.size() < count) latest_.resize(count);
  TNetRow& scratch = buffer.Rows[0];
  if (scratch.size() < count) scratch.resize(count);
  TLatest* const lasts = latest_.data();
  TNetTtc::TRunCursor at{buffer.RawRow.data(), buffer.RawRow.data() + buffer.RawRow.size()};
  size_t i = 0;
  try {
    for (; i < count; ++i) {
      const TNetDefinePlan& plan = plans[i];
      TNetParam& p = *defines[i];
      const uint8_t* v = nullptr;
      size_t n = 0;
      KW_ASSERT(at.ReadRunInPlace(v, n), "OraNetRowReader");
      if (StoreDirect(plan, p, v, n, at.End, 0, lasts[i])) continue;
      // The general path stores it from the scratch row, which keeps it.
      TNetRowEntry& e = scratch[i];
      FillEntry(e, v, n);
      lasts[i].Row = TLatest::kInScratch;
      textColumn_ = ColumnOf(i);
      StorePlanned(plan, p, e, 0);
      textColumn_ = nullptr;
    }
  } catch (...) {
    // The row stays buffered; the values stored so far are no one's latest.
    textColumn_ = nullptr;
    for (size_t j = 0; j <= i && j < count; ++j) lasts[j].Row = TLatest::kInScratch;
    throw;
  }
  anyInSlot_ = true;
  // A later call's rows may repeat these values: the scratch row keeps them
  // unless the rows ended with this one.
  if (buffer.Status != OCI_NO_DATA) KeepLatest();
  return true;
}

namespace {

// An integer of the plan's width from any NUMBER image (the rare long
// ones); false when the image is no NUMBER or lies beyond 2^100.
[[gnu::noinline]] bool StoreLongInteger(const TNetDefinePlan& plan, const uint8_t* v, size_t n, uint8_t* dest) {
  TNumberView view;
  __int128 whole = 0;
  if (!ViewNumber(v, n, view) || !NumberIntegerPart(view, whole)) return false;
  const __int128 one = 1;
  const int b = 8 * plan.Width;
  const __int128 low = plan.Signed ? -(one << (b - 1)) : 0;
  const __int128 high = plan.Signed ? (one << (b - 1)) - 1 : (one << b) - 1;
  if (whole < low || whole > high) RaiseOverflow();
  PutInteger(dest, uint64_t(whole), plan.Width);
  return true;
}

// The double nearest any NUMBER image (the long ones and those of a large
// scale); false for infinities and images that are no NUMBER.
[[gnu::noinline]] bool StoreLongDouble(const TBytes& v, uint8_t* dest) {
  TNumberView view;
  if (!ViewNumber(v.data(), v.size(), view)) return false;
  const double d = TOCINumber::ToReal(v, kDoubleSize);
  std::memcpy(dest, &d, kDoubleSize);
  return true;
}

// Where a value of size bytes goes: the caller's place, or for a packed
// define room in its store (or its owner's), whose address the place gets.
inline uint8_t* PlaceOf(const TNetDefinePlan& plan, uint8_t* place, size_t size) {
  if (plan.Store == nullptr) return place;
  uint8_t* value = plan.Store->Place(size);
  StoreUnaligned(place, value);
  return value;
}

// A value of one of the planned kinds (n bytes at v) stored as it travels
// or by a short conversion; false when the general path must decide (other
// kinds, values that do not fit, images the short readers do not take).
// whole holds the same bytes for the long numbers; without it they go to
// the general path too.
[[gnu::always_inline]] inline bool StoreFast(const TNetDefinePlan& plan, const TNetParam& p, const uint8_t* v,
                                             size_t n, const TBytes* whole, uint8_t* dest, uint32_t& length) {
  switch (plan.Kind) {
    case TNetDefinePlan::pkIntFromNumber: {
      TShortNumber sn;
      int64_t small = 0;
      length = plan.Width;
      if (!ReadShortNumber(v, n, sn) || !ShortIntegerPart(sn, small)) return StoreLongInteger(plan, v, n, dest);
      // Below 100^9 in magnitude: only widths under 8 bytes can overflow.
      if (plan.Width < sizeof(int64_t)) {
        const int b = int(kBitsPerByte) * plan.Width;
        const int64_t low = plan.Signed ? -(int64_t(1) << (b - 1)) : 0;
        const int64_t high = plan.Signed ? (int64_t(1) << (b - 1)) - 1 : (int64_t(1) << b) - 1;
        if (small < low || small > high) RaiseOverflow();
      } else if (!plan.Signed && small < 0) {
        RaiseOverflow();
      }
      PutInteger(dest, uint64_t(small), plan.Width);
      return true;
    }
    case TNetDefinePlan::pkDoubleFromNumber: {
      TShortNumber sn;
      double d = 0;
      length = kDoubleSize;
      if (!ReadShortNumber(v, n, sn) || !ShortNumberToDouble(sn, d))
        return whole != nullptr && StoreLongDouble(*whole, dest);
      std::memcpy(dest, &d, kDoubleSize);
      return true;
    }
    case TNetDefinePlan::pkNumberImage:
      // A NUMBER image cut short would be another number: a longer one is
      // the general path's (truncation).
      if (n >= p.ValueSize) return false;
      dest[0] = uint8_t(n);
      CopyValueBytes(dest + 1, v, n);
      length = uint32_t(n);
      return true;
    case TNetDefinePlan::pkBytes:
      if (n > p.ValueSize) return false;
      CopyValueBytes(PlaceOf(plan, dest, n), v, n);
      length = uint32_t(n);
      return true;
    case TNetDefinePlan::pkText: {
      const bool terminated = plan.Terminated && p.ValueSize > 0;
      const size_t room = terminated ? p.ValueSize - 1 : p.ValueSize;
      if (n > room) return false;
      dest = PlaceOf(plan, dest, terminated ? n + 1 : n);
      CopyValueBytes(dest, v, n);
      if (terminated) dest[n] = 0;
      length = uint32_t(n);
      return true;
    }
    default: return false;
  }
}

// Bytes a value of length bytes that StoreFast stored fills.
size_t ValueBytes(const TNetDefinePlan& plan, const TNetParam& p, size_t length) {
  switch (plan.Kind) {
    case TNetDefinePlan::pkIntFromNumber: return plan.Width;
    case TNetDefinePlan::pkDoubleFromNumber: return sizeof(double);
    case TNetDefinePlan::pkNumberImage: return length + 1;
    case TNetDefinePlan::pkText: return plan.Terminated && p.ValueSize > 0 ? length + 1 : length;
    default: return length;
  }
}

// Bytes of a slot a stored value of length bytes fills.
size_t SlotBytes(const TNetDefinePlan& plan, const TNetParam& p, size_t length) {
  if (plan.Store != nullptr) return sizeof(uint8_t*);  // the value's address
  return ValueBytes(plan, p, length);
}

}  // namespace

// Inlined into the row loops below; anything but the planned kinds goes
// through StoreEntry.
[[gnu::always_inline]] inline void TNetRowReader::StorePlanned(const TNetDefinePlan& plan, TNetParam& p,
                                                               TNetRowEntry& e, uint32_t k) {
  uint8_t* dest = At(p.Value, k, p.ValueSkip);
  uint32_t length = 0;
  if (e.Indicator == 0 && dest != nullptr && StoreFast(plan, p, e.Value.data(), e.Value.size(), &e.Value, dest, length)) {
    PutAt<int16_t>(p.Indicator, k, p.IndicatorSkip, 0);  // not null
    PutAt<uint16_t>(p.Length, k, p.LengthSkip, uint16_t(length));
    PutAt<uint16_t>(p.ReturnCode, k, p.ReturnCodeSkip, 0);  // no column error
    return;
  }
  if (plan.Kind == TNetDefinePlan::pkObject) {
    StoreObject(p, e, k);
    return;
  }
  wireForm_ = plan.Form;
  StoreEntry(p, plan.Type, e, k, plan.Store);
}

[[gnu::always_inline]] inline bool TNetRowReader::StoreInSlot(const TNetDefinePlan& plan, TNetParam& p,
                                                                 const uint8_t* v, size_t n, uint32_t k,
                                                                 uint32_t& length) {
  int16_t indicator = -1;
  uint16_t code = kNullFetched;
  length = 0;
  if (n != 0) {
    if (plan.Number && n > netnumber::kMaxNumberImage) return false;
    if (!StoreFast(plan, p, v, n, nullptr, At(p.Value, k, p.ValueSkip), length)) return false;
    indicator = 0;
    code = 0;
  }
  PutAt<int16_t>(p.Indicator, k, p.IndicatorSkip, indicator);
  PutAt<uint16_t>(p.Length, k, p.LengthSkip, uint16_t(length));
  PutAt<uint16_t>(p.ReturnCode, k, p.ReturnCodeSkip, code);
  return true;
}

[[gnu::always_inline]] inline void TNetRowReader::NoteLatest(const TNetDefinePlan& plan, const uint8_t* v, size_t n,
                                                             const uint8_t* end, uint32_t k, uint32_t length,
                                                             TLatest& last) {
  const bool number = plan.Number;
  if (number && n != 0) {
    // Mostly the packet goes on past the image: one fixed move.
    if (end - v >= ptrdiff_t(sizeof last.Image))
      std::memcpy(last.Image, v, sizeof last.Image);
    else
      CopyValueBytes(last.Image, v, n);
  }
  last.Row = int32_t(k);
  last.Indicator = n != 0 ? 0 : -1;
  last.Length = uint16_t(length);
  last.Number = number;
  last.ImageSize = uint8_t(n);
}

[[gnu::always_inline]] inline bool TNetRowReader::StoreDirect(const TNetDefinePlan& plan, TNetParam& p,
                                                                  const uint8_t* v, size_t n, const uint8_t* end,
                                                                  uint32_t k, TLatest& last) {
  uint32_t length = 0;
  if (!StoreInSlot(plan, p, v, n, k, length)) return false;
  NoteLatest(plan, v, n, end, k, length, last);
  return true;
}

void TNetRowReader::StoreRepeated(const TNetDefinePlan& plan, TNetParam& p, TNetRowEntry& e, TLatest& last,
                                  uint32_t k) {
  if (last.Row < 0) {
    CheckKept(last);
    StorePlanned(plan, p, e, k);
    return;
  }
  // The slot of the row that sent it, as stored there; a value the
  // caller owns is the caller's once, so this row gets a copy.
  if (last.Indicator == 0) {
    uint8_t* to = At(p.Value, k, p.ValueSkip);
    const uint8_t* from = At(p.Value, uint32_t(last.Row), p.ValueSkip);
    if (plan.Store != nullptr && plan.Store->Owned()) {
      const size_t bytes = ValueBytes(plan, p, last.Length);
      uint8_t* copy = plan.Store->TakeOwned(bytes);
      CopyValueBytes(copy, LoadUnaligned<const uint8_t*>(from), bytes);
      StoreUnaligned(to, copy);
    } else {
      std::memmove(to, from, SlotBytes(plan, p, last.Length));
    }
  }
  PutAt<int16_t>(p.Indicator, k, p.IndicatorSkip, last.Indicator);
  PutAt<uint16_t>(p.Length, k, p.LengthSkip, last.Length);
  // No column error, or the null's.
  PutAt<uint16_t>(p.ReturnCode, k, p.ReturnCodeSkip, last.Indicator == 0 ? 0 : kNullFetched);
}

// Apart from ReadDirectRow, so that the common row keeps its few values in
// registers.
[[gnu::noinline]] size_t TNetRowReader::ReadInPlace(TNetTtc& s, const Defines& defines, uint32_t k, uint32_t after,
                                                    uint32_t& whole, const uint8_t*& v, size_t& n, bool& taken,
                                                    std::exception_ptr& error) {
  const size_t count = defines.size();
  TLatest* const lasts = latest_.data();
  const TNetDefinePlan* const plans = plans_.data();
  const std::unique_ptr<TNetDefineParam>* const params = defines.data();
  TNetTtc::TRunCursor at = s.RunCursor();
  uint32_t rows = 0;
  size_t i = 0;
  for (;;) {
    for (i = 0; i < count; ++i) {
      const TNetDefinePlan& plan = plans[i];
      const uint8_t* value;
      size_t size;
      if (!plan.InPlace || !at.ReadRunInPlace(value, size)) break;
      try {
        uint32_t length = 0;
        if (StoreInSlot(plan, *params[i], value, size, k, length)) {
          // Noted as the column's latest once the run ends.
          TLatest& last = lasts[i];
          last.Run = value;
          last.ImageSize = uint8_t(size);
          last.Length = uint16_t(length);
          continue;
        }
      } catch (const std::exception&) {
        error = std::current_exception();
      }
      v = value;
      n = size;
      taken = true;
      break;
    }
    if (i < count) break;
    ++rows;
    // Another row message next in the packet: read here, not through the
    // reply loop.
    if (rows > after || at.At >= at.End || *at.At != ttc::msgRowData) break;
    ++at.At;
    ++k;
  }
  // Each column's latest value: the last one stored here, in row k for
  // the columns before i, in row k - 1 for the others when a whole row was.
  for (size_t c = 0; c < count && (c < i || rows > 0); ++c) {
    TLatest& last = lasts[c];
    NoteLatest(plans[c], last.Run, last.ImageSize, at.End, c < i ? k : k - 1, last.Length, last);
  }
  s.Resume(at);
  whole = rows;
  // The columns before i of the row stopped, and every whole row, were
  // stored in their slots.
  if (rows > 0 || i > 0) anyInSlot_ = true;
  return i;
}

// Each value goes from the received packet into the caller's slot when its
// plan allows, else through the scratch row of the row buffer, which then
// holds it for the rows that repeat it.
void TNetRowReader::ReadDirectRow(TNetRow& row, const Defines& defines, const TBytes& bitVector,
                                  std::exception_ptr& storeError, TInPlaceStop* stop) {
  TNetTtc& s = Ttc();
  const size_t count = defines.size();
  if (row.size() < count) row.resize(count);
  EnsurePlans(defines);
  if (latest_.size() < count) latest_.resize(count);
  const bool extra = st_.CallMode() == ttc::callCombined && Context().ExtraCapability;
  const bool returnCodes = st_.CallMode() != ttc::callSeparate;
  const bool shortCodes = returnCodes && !Context().ExtraCapability;
  const uint32_t k = uint32_t(delivered_);
  const size_t bitBytes = bitVector.size();
  const uint8_t* bits = bitVector.data();
  // The lists stay as they are through the row: their elements are read
  // through plain pointers, not reloaded after every store.
  TNetRowEntry* const entries = row.data();
  TLatest* const lasts = latest_.data();
  const TNetDefinePlan* const plans = plans_.data();
  const std::unique_ptr<TNetDefineParam>* const params = defines.data();
  // The first value the caller's buffers could not take; the rest of the
  // row is still read, and no more of it stored.
  std::exception_ptr error;
  // Without the extra capability an indicator follows the value, and may
  // need the next packet: such values go through the scratch row. None
  // goes in place once a value failed.
  bool inPlace = extra;
  const bool repeats = bitBytes != 0;
  const uint8_t* v = nullptr;
  size_t n = 0;
  // A run read whose value goes through the scratch row.
  bool taken = false;
  size_t i = 0;
  if (stop != nullptr) {
    i = stop->Column;
    v = stop->Value;
    n = stop->Size;
    taken = stop->Taken;
    error = stop->Error;
  } else if (inPlace && !repeats) {
    uint32_t whole = 0;
    i = ReadInPlace(s, defines, k, 0, whole, v, n, taken, error);
  }
  if (error) inPlace = false;
  // Later rows of this reply begin in place at once (ReadRow).
  inPlaceFor_ = extra ? &defines : nullptr;
  inPlaceTtc_ = &s;
  for (; i < count; ++i) {
    TNetRowEntry& e = entries[i];
    TLatest& last = lasts[i];
    const TNetDefinePlan& plan = plans[i];
    TNetParam* p = params[i].get();
    if (repeats && Repeated(bits, bitBytes, i)) {
      if (p != nullptr && !error) {
        try {
          StoreRepeated(plan, *p, e, last, k);
        } catch (const std::exception&) {
          error = std::current_exception();
          inPlace = false;
        }
      }
      continue;
    }
    if (!taken && inPlace && plan.InPlace && s.ReadRunInPlace(v, n)) {
      try {
        if (StoreDirect(plan, *p, v, n, v + n, k, last)) {
          anyInSlot_ = true;
          continue;
        }
      } catch (const std::exception&) {
        error = std::current_exception();
        inPlace = false;
      }
      taken = true;
    }
    if (taken) {
      taken = false;
      e.Value.assign(v, v + n);
      e.Indicator = n == 0 ? -1 : 0;
    } else {
      if (plan.PlainRun)
        s.ReadRunTo(e.Value);
      else
        ReadPlannedValue(s, e, plan, p != nullptr ? *p : UnsetParam(), i);
      // What travels is decided by the type on the wire.
      if (extra && !plan.LongValue)
        e.Indicator = e.Value.empty() ? -1 : 0;
      else
        e.Indicator = int16_t(s.ReadUB2());
      if (shortCodes || (returnCodes && plan.LongValue)) s.ReadUB2();
    }
    if (plan.PlainRun && e.LobPrefetch) e.LobPrefetch.reset();
    last.Row = TLatest::kInScratch;
    if (p == nullptr || error) continue;
    try {
      StorePlanned(plan, *p, e, k);
    } catch (const std::exception&) {
      error = std::current_exception();
      inPlace = false;
    }
  }
  if (error) {
    // A value the caller's buffer cannot take: the reply is still read to
    // its end (the rows after this one wait in the row buffer for the next
    // fetch) and the error raised then.
    KeepLatest();
    storeError = error;
    requested_ = uint32_t(delivered_);
    return;
  }
  ++delivered_;
}

void TNetRowReader::KeepLatest() {
  if (!anyInSlot_) return;
  anyInSlot_ = false;
  const Defines& defines = st_.DefineList();
  TNetRowBuffer& buffer = st_.RowBuffer();
  if (buffer.Rows.empty()) return;
  TNetRow& scratch = buffer.Rows[0];
  for (size_t i = 0; i < latest_.size() && i < defines.size() && i < scratch.size(); ++i) {
    TLatest& last = latest_[i];
    const TNetParam* p = defines[i].get();
    if (last.Row < 0 || p == nullptr) continue;
    TNetRowEntry& e = scratch[i];
    e.Indicator = last.Indicator;
    if (last.Indicator != 0) {
      e.Value.clear();
    } else if (last.Number) {
      e.Value.assign(last.Image, last.Image + last.ImageSize);
    } else {
      const uint8_t* src = At(p->Value, uint32_t(last.Row), p->ValueSkip);
      if (defines[i]->Packed) src = LoadUnaligned<const uint8_t*>(src);
      e.Value.assign(src, src + last.Length);
    }
    if (e.LobPrefetch) e.LobPrefetch.reset();
    last.Row = TLatest::kInScratch;
  }
}

// Rows the row buffer holds, stored into the caller's buffers.
void TNetRowReader::DeliverBufferedRows(const Defines& defines) {
  const int32_t first = st_.RowBuffer().First;
  const int32_t last = std::min<int32_t>(first + int32_t(requested_) - 1, st_.RowBuffer().Last);
  if (last < first) {
    delivered_ = 0;
    return;
  }
  if (st_.RowBuffer().RawFirst) {
    if (first == last && DeliverRawRow(defines)) {
      delivered_ = 1;
      st_.RowBuffer().Consume(last);
      return;
    }
    ExpandRawRow();
  }
  auto& rows = st_.RowBuffer().Rows;
  // Defines added after buffering began find empty entries, not the end.
  rows[0].resize(std::max(rows[0].size(), defines.size()));
  for (int32_t j = first; j <= last; ++j) rows[size_t(j)].resize(std::max(rows[size_t(j)].size(), defines.size()));
  EnsurePlans(defines);
  for (size_t i = 0; i < defines.size(); ++i) {
    TNetParam* p = defines[i].get();
    if (p == nullptr) continue;
    const TNetDefinePlan& plan = plans_[i];
    textColumn_ = ColumnOf(i);
    size_t holder = 0;
    uint32_t k = 0;
    for (int32_t j = first; j <= last; ++j, ++k) {
      if (!rows[size_t(j)][i].Unchanged)
        holder = size_t(j);
      else if (holder == 0 && i < latest_.size())
        CheckKept(latest_[i]);
      StorePlanned(plan, *p, rows[holder][i], k);
    }
    if (holder != 0) {
      // The scratch row takes the latest value; the consumed row keeps the
      // scratch row's room for the rows read next.
      rows[0][i].Indicator = rows[holder][i].Indicator;
      rows[0][i].Value.swap(rows[holder][i].Value);
    }
  }
  textColumn_ = nullptr;
  delivered_ = last - first + 1;
  st_.RowBuffer().Consume(last);
}

void TNetRowReader::StoreEntry(TNetParam& p, uint16_t type, TNetRowEntry& e, uint32_t k, TNetValueStore* store) {
  uint8_t* dest = At(p.Value, k, p.ValueSkip);
  // A packed define's value is written into room of the define's size in
  // its store (zeros where a pointer would be read), the room's unused
  // tail given back after.
  uint8_t* place = nullptr;
  size_t room = 0;
  if (store != nullptr && dest != nullptr) {
    place = dest;
    room = std::max<size_t>(p.ValueSize, sizeof(void*));
    dest = store->Take(room);
    std::memset(dest, 0, sizeof(void*));
  }
  uint32_t length = 0;
  truncatedFrom_ = 0;
  truncated_ = false;
  // A NULL object still reaches the caller's instance, which it makes NULL.
  if (e.Indicator != -1 || IsLong(p.DataType) || (type == SQLT_NTY && p.DataType == SQLT_NTY) ||
      (type == SQLT_REF && p.DataType == SQLT_REF))
    length = StoreValue(p, type, e, dest, k);
  int16_t indicator = e.Indicator;
  uint16_t returnCode = indicator == -1 ? kNullFetched : 0;
  if (truncated_) {
    // As the client interface reports it: the full length in the
    // indicator (-2 when it does not fit), return code 1406, and the
    // call's status success with information.
    indicator = truncatedFrom_ > INT16_MAX ? kIndicatorLengthTooLarge : int16_t(truncatedFrom_);
    returnCode = kTruncated;
    anyTruncated_ = true;
  }
  if (place != nullptr) {
    // Every form StoreValue writes fits in two bytes a unit of the length
    // and a terminator, or in the pointer it may have read.
    const size_t used = std::min(room, std::max<size_t>(2 * size_t(length) + 2, sizeof(void*)));
    if (store->Owned()) {
      // The owner's room takes the value; a NULL has none.
      uint8_t* owned = nullptr;
      if (e.Indicator != -1) {
        owned = store->TakeOwned(used);
        std::memcpy(owned, dest, used);
        // The value ends in a zero unit, as a value read in place does
        // (the owner's room ends in two zeros after used bytes).
        const size_t end = p.CharsetId == OCI_UTF16ID ? kUnitSize * length : length;
        if (end <= used) owned[end] = owned[end + 1] = 0;
      }
      store->GiveBack(room);
      StoreUnaligned(place, owned);
    } else {
      store->GiveBack(room - used);
      StoreUnaligned(place, dest);
    }
  }
  PutAt<int16_t>(p.Indicator, k, p.IndicatorSkip, indicator);
  PutAt<uint16_t>(p.Length, k, p.LengthSkip, uint16_t(length));
  PutAt<uint16_t>(p.ReturnCode, k, p.ReturnCodeSkip, returnCode);
}

// What StoreEntry and StoreValue do for an object of a define that is not
// packed: no truncation, the NULL's return code.
void TNetRowReader::StoreObject(TNetParam& p, const TNetRowEntry& e, uint32_t k) {
  const uint32_t length = StoreObjectImage(p, e, At(p.Value, k, p.ValueSkip), k, &imageTexts_);
  PutAt<int16_t>(p.Indicator, k, p.IndicatorSkip, e.Indicator);
  PutAt<uint16_t>(p.Length, k, p.LengthSkip, uint16_t(length));
  PutAt<uint16_t>(p.ReturnCode, k, p.ReturnCodeSkip, e.Indicator == -1 ? kNullFetched : 0);
}

uint32_t TNetRowReader::StoreObjectImage(TNetParam& p, const TNetRowEntry& e, uint8_t* dest, uint32_t row,
                                         TNetImageTextsCache* texts) {
  // A define's instance a few rows on is fetched into the cache while this
  // row's is read (each is a separate allocation).
  if (p.InstanceHandles == nullptr && p.Value != nullptr && row + kInstancesAhead < requested_)
    netobject::PrefetchInstance(At(p.Value, row + kInstancesAhead, p.ValueSkip));
  // Object binds keep the caller's instance handles; defines do not.
  return netobject::StoreObjectValue(p, e, dest, p.InstanceHandles != nullptr, row, texts);
}

// ---- output binds ----

void TNetRowReader::ReadOutBinds(const Binds& binds, const TBytes& ioVector, bool returning, int32_t bindRows) {
  TNetTtc& s = Ttc();
  // Before 9.2 a marker follows a LONG bind's value for the next two binds.
  enum { noLongBefore, longOneBefore, longTwoBefore } longState = noLongBefore;
  for (size_t i = 0; i < ioVector.size() && i < binds.size(); ++i) {
    TNetBindParam& p = *binds[i];
    if (s.TtcLevel() < ttc::level92) {
      if (i > 0 && longState != noLongBefore) {
        s.ReadUB1();  // marker after a LONG value
        if (longState == longTwoBefore) longState = noLongBefore;
      }
      if (longState == longOneBefore) longState = longTwoBefore;
      if (p.DataSize > ttc::kMaxPlainStringSize) longState = longOneBefore;
    }
    if (!(ioVector[i] & ttc::ioOutput)) continue;
    wireForm_ = p.CharsetForm;
    const uint32_t row = uint32_t(delivered_);
    // A row past those the caller's buffers hold (a server sending more
    // output rows than iterations) is read and dropped.
    const bool rowFits = delivered_ >= 0 && delivered_ < bindRows;
    uint32_t count = 1;
    if (returning || p.MaxArrayElements > 0) {
      count = s.ReadUB4();
      if (p.CurrentElements != nullptr && rowFits)
        *p.CurrentElements = p.MaxArrayElements > 0 ? std::min(count, p.MaxArrayElements) : count;
    }
    uint32_t k = row;
    for (uint32_t n = 0; n < count; ++n) {
      TNetRowEntry e;
      ReadColumnValue(e, p, nullptr);
      e.Indicator = int16_t(s.ReadUB2());
      if (uint16_t(e.Indicator) == ttc::kOutValueAbsent) continue;
      // A value of no bytes is a NULL.
      if (e.Indicator == 0 && e.Value.empty() && !IsLong(p.DataType) && p.DataType != SQLT_CUR && p.DataType != SQLT_RSET)
        e.Indicator = -1;
      // Values beyond the caller's room (the table's elements, or the one
      // value of this iteration) are read and dropped.
      if (!rowFits || k - row >= std::max<uint32_t>(p.MaxArrayElements, 1)) continue;
      if (p.MaxArrayElements > 0 && k >= p.MaxArrayElements) continue;
      StoreEntry(p, p.DataType, e, k);
      ++k;
    }
  }
  ++delivered_;
}

// ---- storing values ----

uint32_t TNetRowReader::StoreLocator(TNetParam& p, TNetRowEntry& e, uint8_t* dest) {
  if (dest == nullptr) return 0;
  auto* lob = TNetHandle::Checked<TNetLobLocator>(LoadUnaligned<void*>(dest));
  if (lob == nullptr) RaiseOraError(oraInvalidLobLocator);
  const TBytes& v = e.Value;
  const uint8_t form = p.CharsetForm != 0 ? p.CharsetForm : wireForm_;
  lob->Assign(p.DataType, form, v, std::move(e.LobPrefetch));
  // A locator that is no more than zeros after its length stands for NULL.
  bool present = false;
  if (v.size() > 3) {
    const size_t length = size_t(v[0] << 8 | v[1]);
    if (length + 2 >= v.size())
      for (size_t i = 3; i <= length + 1 && i < v.size() && !present; ++i) present = v[i] != 0;
  }
  e.Indicator = present ? 0 : -1;
  return present ? uint32_t(v.size()) : 0;
}

uint32_t TNetRowReader::StoreRowidText(TNetParam& p, const std::string& text, uint8_t* dest) {
  if (dest == nullptr) return 0;
  if (p.CharsetId == OCI_UTF16ID) {
    const size_t room = p.ValueSize / kUnitSize;
    if (room == 0) return 0;
    const size_t n = std::min(text.size(), room - 1);
    if (n < text.size()) NoteTruncation(text.size());
    for (size_t i = 0; i < n; ++i) {
      const char16_t u = char16_t(static_cast<unsigned char>(text[i]));
      std::memcpy(dest + kUnitSize * i, &u, kUnitSize);
    }
    std::memset(dest + kUnitSize * n, 0, kUnitSize);
    return uint32_t(n);
  }
  if (p.ValueSize == 0) return 0;
  const size_t n = std::min<size_t>(text.size(), p.ValueSize - 1);
  if (n < text.size()) NoteTruncation(text.size());
  std::memcpy(dest, text.data(), n);
  dest[n] = 0;
  return uint32_t(n);
}

uint32_t TNetRowReader::StoreValue(TNetParam& p, uint16_t type, TNetRowEntry& e, uint8_t* dest, uint32_t row) {
  const TBytes& v = e.Value;
  switch (type) {
    case SQLT_LNG:
    case SQLT_LBI:
      DeliverPieces(p, v, e.Indicator, row, dynamic_cast<TNetBindParam*>(&p) != nullptr);
      return 0;
    case SQLT_RID:
      if (v.size() != TNetRowid::kImageSize) return StoreRowidText(p, std::string(), dest);
      return StoreRowidText(p, TNetRowid::ToText(v.data()), dest);
    case SQLT_RDD:
    case ttc::wireUrowid:
      if (!v.empty() && v[0] == TNetRowid::kUniversalKind)
        return StoreRowidText(p, TNetRowid::UniversalToText(v.data() + 1, v.size() - 1), dest);
      if (v.size() == TNetRowid::kImageSize && v[0] == TNetRowid::kPhysicalKind)
        return StoreRowidText(p, TNetRowid::ToText(v.data()), dest);
      return StoreRowidText(p, std::string(), dest);
    case SQLT_CUR:
    case SQLT_RSET: {
      // A cursor goes into a statement handle only: a buffer of another
      // type holds no handle to read.
      if (p.DataType != SQLT_CUR && p.DataType != SQLT_RSET) RaiseOraError(oraInconsistentTypes);
      TNetStatement* child = nullptr;
      if (dest != nullptr) {
        void* held = LoadUnaligned<void*>(dest);
        child = TNetHandle::Checked<TNetStatement>(held);
        if (held != nullptr && child == nullptr) RaiseOraError(oraInconsistentTypes);
      }
      int32_t id = 0;
      uint32_t length = 0;
      if (st_.CallMode() == ttc::callCombined) {
        id = v.size() >= 2 ? (v[0] << 8 | v[1]) : 0;
        length = id < 256 ? 1 : 2;
      } else if (v.size() == 2 && v[0] == 1) {
        id = v[1];
        length = 2;
      } else if (v.size() == 3 && v[0] == 2) {
        id = v[1] << 8 | v[2];
        length = 3;
      } else if ((v.size() == 1 && v[0] == 0) || (v.size() == 2 && v[0] == 0 && v[1] == 0)) {
        e.Indicator = -1;
      } else {
        RaiseNetException(kMaxCursors);
      }
      if (child != nullptr) {
        child->AttachCursor(st_.ServiceContext(), id);
      }
      return length;
    }
    case SQLT_CLOB:
    case SQLT_BLOB:
    case SQLT_BFILE:
    case SQLT_CFILE: return StoreLocator(p, e, dest);
    case SQLT_NTY: return StoreObjectImage(p, e, dest, row, nullptr);
    case SQLT_REF: return netobject::StoreRefValue(p, e, dest, p.InstanceHandles != nullptr, row);
    default:
      // A buffer of instance handles takes nothing but objects.
      if (p.DataType == SQLT_NTY || p.DataType == SQLT_REF) RaiseOraError(oraInconsistentTypes);
      return ConvertValue(p, type, v, dest);
  }
}

namespace {

bool IsTextWire(uint16_t w) {
  return w == SQLT_CHR || w == SQLT_AFC || w == SQLT_VCS || w == SQLT_LNG || w == SQLT_STR || w == SQLT_AVC ||
         w == SQLT_BIN || w == SQLT_LBI;
}

// The text of a value of another type that arrived in its own type (rows
// an execute brought before the defines): numbers as TO_CHAR writes them,
// intervals with the column's precisions. Dates and other kinds need the
// session's formats, which only the server applies.
std::string ClientTextOf(uint16_t wire, const TBytes& value, const TNetColumnParam* column) {
  std::string text;
  switch (wire) {
    case SQLT_NUM:
    case SQLT_VNU: TOCINumber::ToText(text, value, "TM9"); return text;
    case SQLT_INTERVAL_YM: {
      TOCIIntervalYM v;
      v.Image() = value;
      v.ToText(text, column != nullptr && column->Precision > 0 ? column->Precision : v.LeadingPrecision());
      return text;
    }
    case SQLT_INTERVAL_DS: {
      TOCIIntervalDS v;
      v.Image() = value;
      v.ToText(text, column != nullptr && column->Precision > 0 ? column->Precision : v.LeadingPrecision(),
               column != nullptr && column->Scale >= 0 ? column->Scale : v.FractionalPrecision());
      return text;
    }
    default: RaiseOraError(oraInconsistentTypes);
  }
}

}  // namespace

uint32_t TNetRowReader::ConvertText(TNetParam& p, uint16_t wireType, const TBytes& value, uint8_t* dest) {
  if (dest == nullptr) return 0;
  const Encoding* wire = wireForm_ == SQLCS_NCHAR ? Context().GetNationalEncoding() : Context().GetClientEncoding();
  const bool terminated = IsTerminated(p.DataType);
  const uint8_t* src = value.data();
  size_t count = value.size();
  std::string clientText;
  if (!IsTextWire(wireType)) {
    clientText = ClientTextOf(wireType, value, textColumn_);
    src = reinterpret_cast<const uint8_t*>(clientText.data());
    count = clientText.size();
    wire = Encoding::ASCII();
  }
  // RAW as text: upper-case hexadecimal, whole bytes only.
  TBytes& scratch = Context().GetSession().Scratch();
  if (wireType == SQLT_BIN) {
    static const char hex[] = "0123456789ABCDEF";
    constexpr unsigned kNibbleBits = 4;
    constexpr unsigned kNibbleMask = 0x0F;
    scratch.resize(2 * count);  // two digits a byte
    for (size_t i = 0; i < count; ++i) {
      scratch[2 * i] = uint8_t(hex[src[i] >> kNibbleBits]);
      scratch[2 * i + 1] = uint8_t(hex[src[i] & kNibbleMask]);
    }
    src = scratch.data();
    count = scratch.size();
    wire = Encoding::ASCII();
  }
  if (p.CharsetId == OCI_UTF16ID) {
    size_t e = p.ValueSize / kUnitSize;
    if (terminated && e > 0) --e;
    size_t units;
    if (wire == Encoding::UTF8() || wire == Encoding::ASCII()) {
      // Straight into the buffer when it holds one unit per byte.
      std::u16string& w = Context().GetSession().WideScratch();
      w.resize(count);
      units = size_t(Utf8ToWideBuffer(w.data(), int32_t(w.size()), src, int32_t(count)));
      const size_t n = std::min(units, e) & (wireType == SQLT_BIN ? ~size_t(1) : ~size_t(0));
      if (n < units) NoteTruncation(units);
      if (n > 0) std::memcpy(dest, w.data(), kUnitSize * n);
      if (terminated && p.ValueSize >= kUnitSize) std::memset(dest + kUnitSize * n, 0, kUnitSize);
      return uint32_t(n);
    }
    const std::u16string w = wire->GetWideString(TBytes(src, src + count));
    size_t n = std::min(w.size(), e);
    if (wireType == SQLT_BIN) n &= ~size_t(1);
    if (n < w.size()) NoteTruncation(w.size());
    if (n > 0) std::memcpy(dest, w.data(), kUnitSize * n);
    if (terminated && p.ValueSize >= kUnitSize) std::memset(dest + kUnitSize * n, 0, kUnitSize);
    return uint32_t(n);
  }
  size_t e = p.ValueSize;
  if (terminated && e > 0) --e;
  const Encoding* target = p.CharsetId == 0 ? Context().GetCallerEncoding() : Context().GetEncodingForCharset(p.CharsetId);
  TBytes converted;
  if (target != wire && wireType != SQLT_BIN) {
    converted = Encoding::Convert(wire, target, TBytes(src, src + count));
    src = converted.data();
    count = converted.size();
  }
  size_t n = count <= e ? count : target == Encoding::UTF8() ? Utf8CutAt(src, count, e) : e;
  if (wireType == SQLT_BIN) n &= ~size_t(1);
  if (n < count) NoteTruncation(count);
  if (n > 0) std::memcpy(dest, src, n);
  if (terminated && p.ValueSize >= 1) dest[n] = 0;
  return uint32_t(n);
}

namespace {

bool IsBinaryFloat(uint16_t w) { return w == SQLT_BFLOAT || w == SQLT_IBFLOAT; }
bool IsBinaryDouble(uint16_t w) { return w == SQLT_BDOUBLE || w == SQLT_IBDOUBLE; }
// Output binds pass their external type: integers and floats travel as
// NUMBER images too.
bool IsNumberImage(uint16_t w) {
  return w == SQLT_NUM || w == SQLT_FLT || w == SQLT_VNU || w == SQLT_INT || w == SQLT_UIN;
}
bool IsCharacterWire(uint16_t w) {
  return w == SQLT_CHR || w == SQLT_AFC || w == SQLT_VCS || w == SQLT_LNG || w == SQLT_STR || w == SQLT_AVC;
}

// The NUMBER image of a value as it travels: numbers as they are, binary
// floats re-encoded, text parsed; any other type cannot become a number.
TBytes NumberImageOf(uint16_t w, const TBytes& value, const Encoding* textEncoding) {
  if (IsNumberImage(w)) return value;
  TBytes image;
  if (IsBinaryFloat(w) && value.size() >= kFloatSize) {
    TOCINumber::FromReal(image, kFloatSize, double(TNetBinaryFloat::Decode(value.data())));
    return image;
  }
  if (IsBinaryDouble(w) && value.size() >= kDoubleSize) {
    TOCINumber::FromReal(image, kDoubleSize, TNetBinaryDouble::Decode(value.data()));
    return image;
  }
  if (IsCharacterWire(w)) {
    std::string text = textEncoding->GetString(value);
    const size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
    text = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
    try {
      TOCINumber::FromText(text, image);
    } catch (const EDBError&) {
      throw;
    } catch (const std::exception&) {
      RaiseOraError(oraInvalidNumber);
    }
    return image;
  }
  RaiseOraError(oraInconsistentTypes);
}

}  // namespace

void TNetRowReader::NoteTruncation(size_t fullLength) {
  truncated_ = true;
  truncatedFrom_ = fullLength;
}

uint32_t TNetRowReader::ConvertValue(TNetParam& p, uint16_t w, const TBytes& value, uint8_t* dest) {
  const uint16_t t = p.DataType;
  const Encoding* textEncoding = IsCharacterWire(w)
                                     ? (wireForm_ == SQLCS_NCHAR ? Context().GetNationalEncoding()
                                                                 : Context().GetClientEncoding())
                                     : nullptr;
  auto asReal = [&](int size) -> double {
    if (IsBinaryFloat(w)) return value.size() >= kFloatSize ? double(TNetBinaryFloat::Decode(value.data())) : 0.0;
    if (IsBinaryDouble(w)) return value.size() >= kDoubleSize ? TNetBinaryDouble::Decode(value.data()) : 0.0;
    if (IsNumberImage(w)) return TOCINumber::ToReal(value, size);
    return TOCINumber::ToReal(NumberImageOf(w, value, textEncoding), size);
  };
  switch (t) {
    case SQLT_CHR:
    case SQLT_STR:
    case SQLT_VCS:
    case SQLT_AFC:
    case SQLT_AVC: return ConvertText(p, w, value, dest);
    case SQLT_NUM:
    case SQLT_VNU: {
      TBytes converted;
      if (!IsNumberImage(w)) converted = NumberImageOf(w, value, textEncoding);
      const TBytes& image = IsNumberImage(w) ? value : converted;
      if (dest == nullptr || p.ValueSize == 0) return uint32_t(image.size());
      // A NUMBER image cut short would be another number.
      if (image.size() > p.ValueSize - 1) {
        NoteTruncation(image.size());
        return 0;
      }
      dest[0] = uint8_t(image.size());
      if (!image.empty()) std::memcpy(dest + 1, image.data(), image.size());
      return uint32_t(image.size());
    }
    case SQLT_INT:
    case SQLT_UIN: {
      const bool isSigned = t == SQLT_INT;
      // The destination's own width: 1, 2, 4 (also 3 and 5 to 7 bytes use
      // the lower width) or 8 bytes.
      const int width = p.ValueSize >= 8 ? 8 : p.ValueSize >= 4 ? 4 : p.ValueSize >= 2 ? 2 : 1;
      if (dest == nullptr) return uint32_t(width);
      if (p.ValueSize == 0) return 0;
      uint64_t bits = 0;
      TNumberView view;
      __int128 whole = 0;
      if (IsNumberImage(w) && ViewNumber(value.data(), value.size(), view) && NumberIntegerPart(view, whole)) {
        const __int128 one = 1;
        const int b = 8 * width;
        const __int128 low = isSigned ? -(one << (b - 1)) : 0;
        const __int128 high = isSigned ? (one << (b - 1)) - 1 : (one << b) - 1;
        if (whole < low || whole > high) RaiseOverflow();
        bits = uint64_t(whole);
      } else {
        try {
          bits = TOCINumber::ToInt(NumberImageOf(w, value, textEncoding), width, isSigned);
        } catch (const EDBError&) {
          throw;
        } catch (const std::exception&) {
          RaiseOverflow();
        }
      }
      std::memcpy(dest, &bits, size_t(width));  // the low bytes, little-endian
      return uint32_t(width);
    }
    case SQLT_FLT: {
      // A 4-byte define takes the float nearest the value (rounded once).
      const double d = asReal(p.ValueSize == kFloatSize ? kFloatSize : kDoubleSize);
      if (dest == nullptr) return kDoubleSize;
      if (p.ValueSize == kFloatSize) {
        const float f = float(d);
        std::memcpy(dest, &f, kFloatSize);
        return kFloatSize;
      }
      if (p.ValueSize < kDoubleSize) return 0;
      std::memcpy(dest, &d, kDoubleSize);
      return kDoubleSize;
    }
    case SQLT_BFLOAT:
    case SQLT_IBFLOAT: {
      const float f = IsBinaryFloat(w) ? (value.size() >= kFloatSize ? TNetBinaryFloat::Decode(value.data()) : 0.0f)
                                       : float(asReal(kFloatSize));
      if (dest != nullptr && p.ValueSize >= kFloatSize) std::memcpy(dest, &f, kFloatSize);
      return kFloatSize;
    }
    case SQLT_BDOUBLE:
    case SQLT_IBDOUBLE: {
      const double d = asReal(kDoubleSize);
      if (dest != nullptr && p.ValueSize >= kDoubleSize) std::memcpy(dest, &d, kDoubleSize);
      return kDoubleSize;
    }
    case SQLT_DAT: {
      TBytes shifted;
      if (st_.CallMode() == ttc::callCombined && w == SQLT_TIMESTAMP_TZ) {
        TimeStampTZToLocalImage(shifted, value);
      } else if (st_.CallMode() == ttc::callCombined && w == SQLT_TIMESTAMP_LTZ) {
        ShiftTimeStampByZone(shifted, value, st_.SessionTimeZone(), -Context().DbTimeZoneOffset);
      }
      const TBytes& image = (st_.CallMode() == ttc::callCombined && (w == SQLT_TIMESTAMP_TZ || w == SQLT_TIMESTAMP_LTZ)) ? shifted : value;
      const size_t n = std::min<size_t>(image.size(), p.ValueSize);
      if (n < image.size()) NoteTruncation(image.size());
      if (dest != nullptr && n > 0) std::memcpy(dest, image.data(), n);
      return uint32_t(n);
    }
    case SQLT_TIMESTAMP:
    case SQLT_TIMESTAMP_TZ:
    case SQLT_TIMESTAMP_LTZ: {
      auto* d = dest ? LoadUnaligned<TNetDateTimeDescriptor*>(dest) : nullptr;
      if (d == nullptr) return 0;
      TBytes image = value;
      if (t == SQLT_TIMESTAMP_TZ && Ttc().TtcLevel() < ttc::level111) TimeStampTZFromWireImage(image, value);
      if (st_.CallMode() == ttc::callCombined && t == SQLT_TIMESTAMP) {
        TBytes local;
        if (w == SQLT_TIMESTAMP_TZ) {
          TimeStampTZToLocalImage(local, image);
          image = local;
        } else if (w == SQLT_TIMESTAMP_LTZ) {
          ShiftTimeStampByZone(local, image, st_.SessionTimeZone(), -Context().DbTimeZoneOffset);
          image = local;
        }
      }
      d->Value().Image() = image;
      return uint32_t(image.size());
    }
    case SQLT_INTERVAL_YM:
    case SQLT_INTERVAL_DS: {
      auto* d = dest ? LoadUnaligned<TNetIntervalDescriptor*>(dest) : nullptr;
      if (d == nullptr) return 0;
      d->Value().Image() = value;
      return uint32_t(value.size());
    }
    default: {
      const size_t n = std::min<size_t>(value.size(), p.ValueSize);
      if (n < value.size()) NoteTruncation(value.size());
      if (dest != nullptr && n > 0) std::memcpy(dest, value.data(), n);
      return uint32_t(n);
    }
  }
}

void TNetRowReader::DeliverPieces(TNetParam& p, const TBytes& value, int16_t indicator, uint32_t row, bool isBind) {
  if (p.OutCallback == nullptr) return;
  TBytes data = value;
  if (p.DataType == SQLT_LNG) {
    const bool unicodeParam = IsUnicodeCharsetId(p.CharsetId) || p.CharsetId == OCI_UTF16ID;
    if (Context().UnicodeCharset() && !unicodeParam)
      data = Encoding::Convert(Encoding::UTF8(), p.CharsetId == OCI_UTF16ID ? Encoding::Unicode() : Encoding::ANSI(), data);
    else if (p.CharsetId == OCI_UTF16ID)
      data = Encoding::Convert(Encoding::Default(), Encoding::Unicode(), data);
  }
  size_t at = 0;
  int guard = 0;
  do {
    void* buffer = nullptr;
    uint32_t* length = nullptr;
    uint8_t piece = at == 0 ? OCI_FIRST_PIECE : OCI_NEXT_PIECE;
    void* ind = nullptr;
    uint16_t* rc = nullptr;
    if (isBind)
      reinterpret_cast<TNetOutBindCallback>(p.OutCallback)(p.OutContext, p.GetHandle(), row, 0, &buffer, &length,
                                                           &piece, &ind, &rc);
    else
      reinterpret_cast<TNetDefineCallback>(p.OutCallback)(p.OutContext, p.GetHandle(), row, &buffer, &length, &piece,
                                                          &ind, &rc);
    const size_t capacity = length != nullptr ? *length : 0;
    const size_t n = std::min(capacity, data.size() - at);
    if (buffer != nullptr && n > 0) std::memcpy(buffer, data.data() + at, n);
    if (length != nullptr) *length = uint32_t(n);
    if (ind != nullptr) std::memcpy(ind, &indicator, sizeof indicator);
    at += n;
    if (n == 0 && at < data.size()) break;  // a callback that gives no room ends the delivery
  } while (at < data.size() && ++guard < 100000000);
}

}  // namespace kw
