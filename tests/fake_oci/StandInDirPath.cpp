// The direct path of the forwarding stand-in. A client library converts
// each column-array entry from the external type the caller gave the column
// into the image of the server's column type and lays the rows out in the
// stream as the server reads them; the server stores the images unchecked.
// This one does the same over three TTC calls, each a message object on
// Direct mode's reply dispatcher:
//   prepare (128): schema, table and column names; the reply describes the
//     columns and gives the load's cursor;
//   row stream (129): row pieces of length-prefixed values;
//   op (130): finish (the rows are committed) or abort (rolled back).
// Conversions done here: text (in the column's character set) into text
// columns, numbers, binary floats, dates and time stamps (by the column's
// date format), RAW (hexadecimal digits), and LONG RAW, BLOB and CLOB
// columns from their bytes; 32-bit integers and doubles into numbers, binary
// floats and text; the 7-byte DATE image into dates and time stamps. A
// value that does not convert ends the conversion call at its row
// (OCI_ERROR, with the row count and the column on the column array); a
// stream that would grow past the context's buffer size ends it too
// (OCI_CONTINUE). Columns of other types (time stamps with a time zone,
// intervals, objects) are refused at prepare.
#include "StandInDirPath.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/KwErrors.h"
#include "base/KwUtf.h"
#include "oracle/client/OraNumber.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetCall.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetTtc.h"

namespace kw::standin {

namespace {

// ---------------------------------------------------------------- codes

// TTC functions of the direct path.
constexpr auto fnDirPathPrepare = static_cast<ttc::TFunction>(128);
constexpr auto fnDirPathStream = static_cast<ttc::TFunction>(129);
constexpr auto fnDirPathOp = static_cast<ttc::TFunction>(130);
// What a prepare asks for, and the operations of the op call.
constexpr uint32_t kOpLoad = 1;
constexpr uint32_t kOpAbort = 1;
constexpr uint32_t kOpFinish = 2;
// Keyword parameters of a prepare: their indexes.
constexpr uint16_t kKeywordTable = 1;
constexpr uint16_t kKeywordSchema = 3;
constexpr uint16_t kKeywordColumn = 4;
// The prepare's input values: their count and the slots that are set.
constexpr uint16_t kInValueCount = 15;
constexpr uint16_t kInInterfaceVersion = 0;
constexpr uint16_t kInStreamVersion = 1;
constexpr uint16_t kInLockWait = 14;
constexpr uint16_t kInNoObject[] = {11};  // object id position: none
constexpr uint32_t kNoObject = 0xffff;
constexpr uint32_t kInterfaceVersion = 400;
constexpr uint32_t kStreamVersion = 400;
// The prepare reply's output values: where the cursor is, and the most read.
constexpr uint16_t kOutCursor = 3;
constexpr uint16_t kMaxOutValues = 64;
constexpr uint32_t kMaxColumns = 1000;
// Row pieces: header flags, segment length bytes and sizes.
constexpr uint8_t kPieceSplitWithNext = 0x01;
constexpr uint8_t kPieceSplitWithPrev = 0x02;
constexpr uint8_t kPieceLast = 0x04;
constexpr uint8_t kPieceFirst = 0x08;
constexpr uint8_t kShortMax = 0xfa;     // a segment up to this long has a one-byte length
constexpr uint8_t kLongLength = 0xfe;   // a 16-bit big-endian length follows
constexpr uint8_t kNullValue = 0xff;
constexpr size_t kLongHeader = 3;       // kLongLength and the two length bytes
constexpr size_t kPieceRoom = 0xfff0;   // bytes of segments a piece holds
constexpr size_t kMaxSegments = 255;
// Wire types of the server's columns.
constexpr uint8_t wireVarchar = 1, wireNumber = 2, wireLong = 8, wireDate = 12, wireRaw = 23, wireLongRaw = 24,
                  wireChar = 96, wireBinaryFloat = 100, wireBinaryDouble = 101, wireClob = 112, wireBlob = 113,
                  wireTimestamp = 180;
// Column arrays hold this many rows unless the context says otherwise.
constexpr ub4 kDefaultRows = 100;
constexpr ub4 kDefaultBufferSize = 64 * 1024;
constexpr ub2 kUtf16Id = 1000;
// Errors of the conversion.
constexpr sb4 kErrInvalidNumber = 1722;
constexpr sb4 kErrInconsistentTypes = 932;
constexpr sb4 kErrTooLarge = 12899;
constexpr sb4 kErrNotNull = 1400;
constexpr sb4 kErrLiteral = 1861;
constexpr sb4 kErrHex = 1465;
constexpr sb4 kErrOverflow = 1426;
constexpr sb4 kErrUnsupported = 3001;
constexpr sb4 kErrState = 24801;
constexpr sb4 kErrBadDate = 1847;

std::string OraText(sb4 code, const std::string& text) {
  char head[16];
  std::snprintf(head, sizeof head, "ORA-%05d: ", code);
  return head + text;
}

sword SetError(void* err, sb4 code, const std::string& text) {
  if (auto* e = TNetHandle::Checked<TNetErrorHandle>(err)) {
    e->LastCode = code;
    e->LastMessage = OraText(code, text);
  }
  return OCI_ERROR;
}

// A value that does not convert: the error and the column it is in.
struct TConvertFailure {
  sb4 Code;
  std::string Text;
};

// ---------------------------------------------------------------- objects

enum class TKind { Context, ColumnArray, Stream, List, Column };

struct TObject {
  explicit TObject(TKind kind) : Kind(kind) {}
  virtual ~TObject() = default;
  TKind Kind;
};

std::set<const void*>& Live() {
  static auto* live = new std::set<const void*>;  // never destroyed: handles may be freed at exit
  return *live;
}

template <class T>
T* As(const void* p, TKind kind) {
  if (!Live().count(p)) return nullptr;
  auto* o = static_cast<TObject*>(const_cast<void*>(p));
  return o->Kind == kind ? static_cast<T*>(o) : nullptr;
}

// A column of the context's list, as the caller describes it and, after
// the prepare, as the server describes it.
struct TColumn : TObject {
  explicit TColumn(bool utf16) : TObject(TKind::Column), Utf16(utf16) {}
  bool Utf16;  // its texts are UTF-16, as its environment's
  std::string Name;
  ub2 ExternalType = SQLT_CHR;
  ub4 DataSize = 0;
  ub2 CharsetId = 0;  // 0: the environment's
  std::string DateFormat;
  // The server's describe.
  uint8_t Wire = 0;
  uint32_t ByteSize = 0;
  uint32_t CharSize = 0;  // characters of a text column, 0 when counted in bytes
  uint8_t CharsetForm = 0;
  bool Nullable = true;
};

struct TContext;

struct TList : TObject {
  explicit TList(TContext* context) : TObject(TKind::List), Context(context) {}
  TContext* Context;
};

struct TContext : TObject {
  TContext() : TObject(TKind::Context), List(this) {}
  bool Utf16 = false;
  std::string Schema, Table;
  ub4 BufferSize = kDefaultBufferSize;
  ub4 Rows = 0;
  std::vector<std::unique_ptr<TColumn>> Columns;
  TList List;  // the column list: its parameters are Columns
  TNetServiceContext* Service = nullptr;
  uint16_t Cursor = 0;
  bool Loading = false;
  char DecimalSeparator = '.';
  std::set<TObject*> Children;
};

struct TEntry {
  const uint8_t* Data = nullptr;
  ub4 Length = 0;
  ub1 Flag = OCI_DIRPATH_COL_NULL;
};

struct TColumnArray : TObject {
  TColumnArray() : TObject(TKind::ColumnArray) {}
  TContext* Context = nullptr;  // null once the context is freed
  ub4 Rows = 0;
  ub4 Columns = 0;
  std::vector<TEntry> Entries;
  ub4 RowCount = 0;
  ub2 ColumnCount = 0;
};

struct TStream : TObject {
  TStream() : TObject(TKind::Stream) {}
  TContext* Context = nullptr;
  TBytes Data;
  ub4 Rows = 0;
};

std::string EnvText(bool utf16, const void* value, ub4 size) {
  if (value == nullptr) return {};
  if (!utf16) return std::string(static_cast<const char*>(value), size);
  std::u16string w(size / 2, u'\0');
  std::memcpy(w.data(), value, w.size() * 2);
  return ConvertWideToAnsi(w);
}

ub4 Read32(const void* value, ub4 size) {
  ub4 v = 0;
  if (value) std::memcpy(&v, value, size == 1 ? 1 : size == 2 ? 2 : 4);
  return v;
}

// ---------------------------------------------------------------- calls

// A ub2 field in the variable form (a length byte, then the significant
// bytes), the same bytes as a ub4 of that value.
void WriteVarUB2(TNetTtc& w, uint16_t value) { w.WriteUB4(value); }

class TPrepareCall : public TNetCall {
 public:
  TPrepareCall(TNetServiceContext& context, TContext& load) : TNetCall(context), load_(load) {}

  void WriteRequest(TNetTtc& w) override {
    WriteFunctionHeader(w, fnDirPathPrepare);
    w.WriteUB4(kOpLoad);
    w.WriteUB1(1);  // keyword parameters
    w.WriteUB4(uint32_t(load_.Columns.size() + 2));
    w.WriteUB1(1);  // input values
    WriteVarUB2(w, kInValueCount);
    for (int i = 0; i < 6; ++i) w.WriteUB1(1);  // metadata, parameters and output values wanted
    Keyword(w, load_.Schema, kKeywordSchema);
    Keyword(w, load_.Table, kKeywordTable);
    for (const auto& c : load_.Columns) Keyword(w, c->Name, kKeywordColumn);
    uint32_t in[kInValueCount] = {};
    in[kInInterfaceVersion] = kInterfaceVersion;
    in[kInStreamVersion] = kStreamVersion;
    in[kInLockWait] = 1;
    for (uint16_t i : kInNoObject) in[i] = kNoObject;
    for (uint32_t v : in) w.WriteUB4(v);
  }

  bool ReadMessage(uint8_t code, TNetTtc& r) override {
    if (code != ttc::msgParameter || received_) return false;
    const uint32_t count = r.ReadUB4();
    if (count != load_.Columns.size() || count > kMaxColumns) RaiseUnknownError(1);
    for (auto& c : load_.Columns) ReadColumn(r, *c);
    if (r.ReadUB2() != 0) RaiseUnknownError(2);  // no parameters
    const uint16_t outs = r.ReadUB2();
    if (outs > kMaxOutValues || outs <= kOutCursor) RaiseUnknownError(3);
    for (uint16_t i = 0; i < outs; ++i) {
      const uint32_t v = r.ReadUB4();
      if (i == kOutCursor) Cursor = uint16_t(v);
    }
    received_ = true;
    return true;
  }

  int32_t OnStatus(int32_t status, int32_t) override {
    succeeded_ = status == 0;
    return status;
  }
  // A load the server accepted without describing it.
  void AfterReply() override {
    if (succeeded_ && !received_) RaiseUnknownError(4);
  }

  uint16_t Cursor = 0;

 private:
  static void Keyword(TNetTtc& w, const std::string& text, uint16_t index) {
    WriteVarUB2(w, 0);
    WriteVarUB2(w, uint16_t(text.size()));
    w.WriteChunked(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    WriteVarUB2(w, index);
  }

  // One column's describe, as the select list of a query describes it.
  void ReadColumn(TNetTtc& r, TColumn& c) {
    c.Wire = r.ReadUB1();
    r.ReadUB1();  // flags
    r.ReadUB1();  // precision
    r.ReadInt(ttcUB2);  // scale
    c.ByteSize = r.ReadUB4();
    r.ReadUB4();  // array elements
    const uint32_t flags = r.ReadUB4();
    if (context_.ProtocolVersion >= ttc::kProtocolNumber80) {
      r.ReadCountedRun();  // type OID
      r.ReadUB2();         // type version
      r.ReadUB2();         // character set
      c.CharsetForm = r.ReadUB1();
    }
    const uint32_t chars = r.TtcLevel() >= ttc::level90 ? r.ReadUB4() : 0;
    c.CharSize = (flags & ttc::kColumnCharSemantics) ? chars : 0;
    c.Nullable = r.ReadUB1() != 0;
    r.ReadUB1();  // name length of old servers
    r.ReadCountedRun();  // name
    r.ReadSizedRun();    // type schema
    r.ReadSizedRun();    // type name
    if (r.TtcLevel() >= ttc::level101) r.ReadUB2();  // position
    if (r.TtcLevel() >= ttc::level112) r.ReadUB4();  // domain flags
  }

  TContext& load_;
  bool received_ = false;
  bool succeeded_ = false;
};

// Output values of the stream and op replies: read and dropped.
bool SkipOutValues(uint8_t code, TNetTtc& r, bool& received) {
  if (code != ttc::msgParameter || received) return false;
  const uint16_t n = r.ReadUB2();
  if (n > kMaxOutValues) RaiseUnknownError(5);
  for (uint16_t i = 0; i < n; ++i) r.ReadUB4();
  received = true;
  return true;
}

class TStreamCall : public TNetCall {
 public:
  TStreamCall(TNetServiceContext& context, uint16_t cursor, const TBytes& data)
      : TNetCall(context), cursor_(cursor), data_(data) {}
  void WriteRequest(TNetTtc& w) override {
    WriteFunctionHeader(w, fnDirPathStream);
    WriteVarUB2(w, cursor_);
    w.WriteUB1(1);  // the stream
    w.WriteUB4(uint32_t(data_.size()));
    w.WriteUB4(kStreamVersion);
    w.WriteUB1(0);  // no input values
    w.WriteUB4(0);
    w.WriteUB1(1);  // output values wanted
    w.WriteUB1(1);
    w.WriteBytes(data_.data(), data_.size());
  }
  bool ReadMessage(uint8_t code, TNetTtc& r) override { return SkipOutValues(code, r, received_); }

 private:
  uint16_t cursor_;
  const TBytes& data_;
  bool received_ = false;
};

class TOpCall : public TNetCall {
 public:
  TOpCall(TNetServiceContext& context, uint16_t cursor, uint32_t op) : TNetCall(context), cursor_(cursor), op_(op) {}
  void WriteRequest(TNetTtc& w) override {
    WriteFunctionHeader(w, fnDirPathOp);
    w.WriteUB4(op_);
    WriteVarUB2(w, cursor_);
    w.WriteUB1(0);  // no input values
    w.WriteUB4(0);
    w.WriteUB1(1);  // output values wanted
    w.WriteUB1(1);
  }
  bool ReadMessage(uint8_t code, TNetTtc& r) override { return SkipOutValues(code, r, received_); }

 private:
  uint16_t cursor_;
  uint32_t op_;
  bool received_ = false;
};

// Runs a call on the context's session as Direct mode runs its own: the
// queued cursor closes first; an exception becomes the error record.
sword RunCall(TNetServiceContext& service, void* err, TNetCall& call) {
  auto* e = TNetHandle::Checked<TNetErrorHandle>(err);
  try {
    if (!service.LoggedOn) return SetError(err, 1012, "not logged on");
    service.FlushPendingCalls();
    return call.Run(e);
  } catch (const std::exception& x) {
    return service.ExceptionToError(x, e, nullptr);
  }
}

// ---------------------------------------------------------------- conversions

// Text of an entry: UTF-16 (host order) for the UTF-16 character set, else
// the environment's (UTF-16 in a UTF-16 environment, else UTF-8).
std::string EntryText(const TContext& ctx, const TColumn& c, const TEntry& e) {
  const bool utf16 = c.CharsetId == kUtf16Id || (c.CharsetId == 0 && ctx.Utf16);
  return EnvText(utf16, e.Data, e.Length);
}

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

[[noreturn]] void Fail(sb4 code, const std::string& text) { throw TConvertFailure{code, text}; }

double TextToDouble(const std::string& text, char separator) {
  std::string t = Trimmed(text);
  if (separator != '.') {
    if (t.find('.') != std::string::npos) Fail(kErrInvalidNumber, "invalid number");
    std::replace(t.begin(), t.end(), separator, '.');
  }
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  double d = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), d);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) Fail(kErrInvalidNumber, "invalid number");
  return d;
}

TBytes NumberFromText(const std::string& text, char separator) {
  std::string t = Trimmed(text);
  if (separator != '.') {
    if (t.find('.') != std::string::npos) Fail(kErrInvalidNumber, "invalid number");
    std::replace(t.begin(), t.end(), separator, '.');
  }
  TBytes image;
  try {
    TOCINumber::FromText(t, image);
  } catch (const Exception&) {
    Fail(kErrInvalidNumber, "invalid number");
  }
  return image;
}

TBytes NumberFromDouble(double d) {
  TBytes image;
  try {
    TOCINumber::FromReal(image, 8, d);
  } catch (const Exception&) {
    Fail(kErrOverflow, "numeric overflow");
  }
  return image;
}

// A binary float or double as the server orders it: big-endian, the sign
// bit set for positive values, every bit inverted for negative ones.
template <class U>
TBytes BinaryImage(U bits) {
  constexpr U sign = U(1) << (sizeof(U) * 8 - 1);
  bits = (bits & sign) ? U(~bits) : U(bits | sign);
  TBytes out(sizeof(U));
  for (size_t i = 0; i < sizeof(U); ++i) out[i] = uint8_t(bits >> (8 * (sizeof(U) - 1 - i)));
  return out;
}

TBytes BinaryFromDouble(uint8_t wire, double d) {
  if (wire == wireBinaryDouble) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return BinaryImage(bits);
  }
  const float f = static_cast<float>(d);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return BinaryImage(bits);
}

struct TDateParts {
  int Year = 0, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
  uint32_t Nanos = 0;
};

void CheckDate(const TDateParts& d);

// Text read by an Oracle date format of yyyy, mm, dd, hh24, mi, ss and
// ff[1-9]; other characters of the format stand for themselves.
TDateParts ParseDate(const std::string& text, const std::string& format) {
  TDateParts d;
  size_t t = 0;
  auto number = [&](size_t most, int& out) {
    size_t n = 0;
    int v = 0;
    while (n < most && t < text.size() && text[t] >= '0' && text[t] <= '9') v = v * 10 + (text[t++] - '0'), ++n;
    if (n == 0) Fail(kErrLiteral, "literal does not match format string");
    out = v;
    return n;
  };
  for (size_t f = 0; f < format.size();) {
    auto at = [&](const char* token) {
      const size_t n = std::strlen(token);
      if (format.size() - f < n) return false;
      for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(format[f + i])) != token[i]) return false;
      return true;
    };
    if (at("yyyy")) number(4, d.Year), f += 4;
    else if (at("hh24")) number(2, d.Hour), f += 4;
    else if (at("mm")) number(2, d.Month), f += 2;
    else if (at("dd")) number(2, d.Day), f += 2;
    else if (at("mi")) number(2, d.Minute), f += 2;
    else if (at("ss")) number(2, d.Second), f += 2;
    else if (at("ff")) {
      f += 2;
      size_t digits = 9;
      if (f < format.size() && format[f] >= '1' && format[f] <= '9') digits = size_t(format[f++] - '0');
      int v = 0;
      const size_t n = number(digits, v);
      uint32_t nanos = uint32_t(v);
      for (size_t i = n; i < 9; ++i) nanos *= 10;
      d.Nanos = nanos;
    } else {
      if (t >= text.size() || text[t] != format[f]) Fail(kErrLiteral, "literal does not match format string");
      ++t, ++f;
    }
  }
  if (t != text.size()) Fail(kErrLiteral, "literal does not match format string");
  CheckDate(d);
  return d;
}

void CheckDate(const TDateParts& d) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (d.Year % 4 == 0 && d.Year % 100 != 0) || d.Year % 400 == 0;
  if (d.Year < 1 || d.Month < 1 || d.Month > 12 || d.Day < 1 ||
      d.Day > (d.Month == 2 && !leap ? 28 : kDays[d.Month - 1]) || d.Hour > 23 || d.Minute > 59 || d.Second > 59)
    Fail(kErrBadDate, "date or time out of range");
}

TBytes DateImage(const TDateParts& d, bool fraction) {
  TBytes out = {uint8_t(d.Year / 100 + 100), uint8_t(d.Year % 100 + 100), uint8_t(d.Month), uint8_t(d.Day),
                uint8_t(d.Hour + 1),         uint8_t(d.Minute + 1),       uint8_t(d.Second + 1)};
  if (fraction && d.Nanos != 0)
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(d.Nanos >> shift));
  return out;
}

bool IsTextExternal(ub2 t) {
  return t == SQLT_CHR || t == SQLT_TIMESTAMP || t == SQLT_TIMESTAMP_TZ || t == SQLT_TIMESTAMP_LTZ;
}

// The image of a non-null entry for the server's column type.
[[maybe_unused]] TBytes Convert(const TContext& ctx, const TColumn& c, const TEntry& e) {
  const ub2 ext = c.ExternalType;
  const bool text = IsTextExternal(ext);
  const bool integer = ext == SQLT_INT || ext == SQLT_UIN;
  if (integer && e.Length != 4) Fail(kErrInconsistentTypes, "inconsistent datatypes");
  if (ext == SQLT_FLT && e.Length != 8 && e.Length != 4) Fail(kErrInconsistentTypes, "inconsistent datatypes");
  auto asInt = [&]() -> int64_t {
    if (ext == SQLT_INT) {
      int32_t v;
      std::memcpy(&v, e.Data, 4);
      return v;
    }
    uint32_t v;
    std::memcpy(&v, e.Data, 4);
    return v;
  };
  auto asDouble = [&]() -> double {
    if (e.Length == 4) {
      float f;
      std::memcpy(&f, e.Data, 4);
      return f;
    }
    double d;
    std::memcpy(&d, e.Data, 8);
    return d;
  };
  switch (c.Wire) {
    case wireVarchar:
    case wireChar:
    case wireLong:
    case wireClob: {
      std::string s;
      if (text) s = EntryText(ctx, c, e);
      else if (integer) s = std::to_string(asInt());
      else if (ext == SQLT_FLT) {
        char buf[32];
        s.assign(buf, std::to_chars(buf, buf + sizeof buf, asDouble()).ptr);
      } else
        Fail(kErrInconsistentTypes, "inconsistent datatypes");
      TBytes out;
      const bool national = c.CharsetForm == 2 || c.Wire == wireClob;
      if (national) {
        const std::u16string w = ConvertAnsiToWide(s);
        out.resize(w.size() * 2);
        for (size_t i = 0; i < w.size(); ++i) out[2 * i] = uint8_t(w[i] >> 8), out[2 * i + 1] = uint8_t(w[i]);
      } else {
        out.assign(s.begin(), s.end());
      }
      const size_t chars = ConvertAnsiToWide(s).size();
      if (c.Wire != wireLong && c.Wire != wireClob &&
          ((c.CharSize > 0 && chars > c.CharSize) || (c.ByteSize > 0 && out.size() > c.ByteSize)))
        Fail(kErrTooLarge, "value too large for column \"" + ctx.Schema + "\".\"" + ctx.Table + "\".\"" + c.Name +
                               "\" (actual: " + std::to_string(c.CharSize > 0 ? chars : out.size()) +
                               ", maximum: " + std::to_string(c.CharSize > 0 ? c.CharSize : c.ByteSize) + ")");
      return out;
    }
    case wireNumber:
      if (text) return NumberFromText(EntryText(ctx, c, e), ctx.DecimalSeparator);
      if (integer) {
        TBytes image;
        TOCINumber::FromInt(image, asInt());
        return image;
      }
      if (ext == SQLT_FLT) return NumberFromDouble(asDouble());
      Fail(kErrInconsistentTypes, "inconsistent datatypes");
    case wireBinaryFloat:
    case wireBinaryDouble:
      if (text) return BinaryFromDouble(c.Wire, TextToDouble(EntryText(ctx, c, e), ctx.DecimalSeparator));
      if (integer) return BinaryFromDouble(c.Wire, double(asInt()));
      if (ext == SQLT_FLT) return BinaryFromDouble(c.Wire, asDouble());
      Fail(kErrInconsistentTypes, "inconsistent datatypes");
    case wireDate:
    case wireTimestamp:
      if (ext == SQLT_DAT) {
        if (e.Length != 7) Fail(kErrInconsistentTypes, "inconsistent datatypes");
        TDateParts d;
        d.Year = (e.Data[0] - 100) * 100 + (e.Data[1] - 100);
        d.Month = e.Data[2], d.Day = e.Data[3];
        d.Hour = e.Data[4] - 1, d.Minute = e.Data[5] - 1, d.Second = e.Data[6] - 1;
        CheckDate(d);
        return DateImage(d, false);
      }
      if (text) {
        if (c.DateFormat.empty()) Fail(kErrLiteral, "literal does not match format string (no date format)");
        return DateImage(ParseDate(Trimmed(EntryText(ctx, c, e)), c.DateFormat), c.Wire == wireTimestamp);
      }
      Fail(kErrInconsistentTypes, "inconsistent datatypes");
    case wireRaw: {
      if (!text) Fail(kErrInconsistentTypes, "inconsistent datatypes");
      const std::string hex = EntryText(ctx, c, e);
      if (hex.size() % 2) Fail(kErrHex, "invalid hex number");
      TBytes out(hex.size() / 2);
      for (size_t i = 0; i < out.size(); ++i) {
        unsigned v = 0;
        const auto r = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, v, 16);
        if (r.ec != std::errc() || r.ptr != hex.data() + 2 * i + 2) Fail(kErrHex, "invalid hex number");
        out[i] = uint8_t(v);
      }
      if (c.ByteSize > 0 && out.size() > c.ByteSize)
        Fail(kErrTooLarge, "value too large for column \"" + ctx.Schema + "\".\"" + ctx.Table + "\".\"" + c.Name +
                               "\" (actual: " + std::to_string(out.size()) + ", maximum: " +
                               std::to_string(c.ByteSize) + ")");
      return out;
    }
    case wireLongRaw:
    case wireBlob:
      if (ext != SQLT_CHR && ext != SQLT_BIN && ext != SQLT_LBI) Fail(kErrInconsistentTypes, "inconsistent datatypes");
      return TBytes(e.Data, e.Data + e.Length);
    default: Fail(kErrUnsupported, "column type not loaded by the stand-in");
  }
}

[[maybe_unused]] bool LoadableWire(uint8_t wire) {
  switch (wire) {
    case wireVarchar: case wireChar: case wireLong: case wireClob: case wireNumber: case wireBinaryFloat:
    case wireBinaryDouble: case wireDate: case wireTimestamp: case wireRaw: case wireLongRaw: case wireBlob:
      return true;
    default: return false;
  }
}

// ---------------------------------------------------------------- row pieces

// Lays out one row as pieces: a piece header (flags, segment count), then
// segments; a value longer than a piece has room for goes on in the next.
class TRowWriter {
 public:
  explicit TRowWriter(TBytes& out) : out_(out) { Start(kPieceFirst); }
  void Null() {
    Room(1);
    out_.push_back(kNullValue);
    ++segments_;
  }
  void Value(const TBytes& v) {
    if (v.size() <= kShortMax) {
      Room(1 + v.size());
      out_.push_back(uint8_t(v.size()));
      out_.insert(out_.end(), v.begin(), v.end());
      ++segments_;
      return;
    }
    size_t done = 0;
    for (;;) {
      Room(kLongHeader + 1);  // a long segment's header and at least one byte
      const size_t part = std::min(v.size() - done, kPieceRoom - used() - kLongHeader);
      Long(v.data() + done, part);
      done += part;
      if (done == v.size()) return;
      End(kPieceSplitWithNext);
      Start(kPieceSplitWithPrev);
    }
  }
  void Finish() { End(kPieceLast); }

 private:
  size_t used() const { return out_.size() - start_ - 2; }
  void Start(uint8_t flags) {
    start_ = out_.size();
    out_.push_back(flags);
    out_.push_back(0);
    segments_ = 0;
  }
  void End(uint8_t flags) {
    out_[start_] |= flags;
    out_[start_ + 1] = uint8_t(segments_);
  }
  // A new piece when this one cannot take n more bytes or a segment more.
  void Room(size_t n) {
    if (segments_ < kMaxSegments && used() + n <= kPieceRoom) return;
    End(0);
    Start(0);
  }
  void Long(const uint8_t* p, size_t n) {
    out_.push_back(kLongLength);
    out_.push_back(uint8_t(n >> 8));
    out_.push_back(uint8_t(n));
    out_.insert(out_.end(), p, p + n);
    ++segments_;
  }

  TBytes& out_;
  size_t start_ = 0;
  size_t segments_ = 0;
};

// ---------------------------------------------------------------- helpers

void Forget(TObject* o) { Live().erase(o); }

// A load still open on the server is given up.
void AbortLoad(TContext& ctx) {
  if (!ctx.Loading || TNetHandle::Checked<TNetServiceContext>(ctx.Service) == nullptr) return;
  ctx.Loading = false;
  TOpCall call(*ctx.Service, ctx.Cursor, kOpAbort);
  RunCall(*ctx.Service, nullptr, call);
}

}  // namespace

// ---------------------------------------------------------------- handles

bool IsDirPathHandleType(ub4 type) {
  return type == OCI_HTYPE_DIRPATH_CTX || type == OCI_HTYPE_DIRPATH_COLUMN_ARRAY || type == OCI_HTYPE_DIRPATH_STREAM;
}

bool OwnsDirPathObject(const void* p) { return Live().count(p) != 0; }

sword DirPathHandleAlloc(void* parent, void** handle, ub4 type, bool utf16) {
  if (handle == nullptr) return OCI_INVALID_HANDLE;
  if (type == OCI_HTYPE_DIRPATH_CTX) {
    auto* ctx = new TContext;
    ctx->Utf16 = utf16;
    Live().insert(ctx);
    Live().insert(&ctx->List);
    *handle = ctx;
    return OCI_SUCCESS;
  }
  auto* ctx = As<TContext>(parent, TKind::Context);
  if (ctx == nullptr) return OCI_INVALID_HANDLE;
  TObject* made;
  if (type == OCI_HTYPE_DIRPATH_COLUMN_ARRAY) {
    auto* a = new TColumnArray;
    a->Context = ctx;
    a->Columns = ub4(ctx->Columns.size());
    a->Rows = ctx->Rows ? ctx->Rows : kDefaultRows;
    a->Entries.assign(size_t(a->Rows) * a->Columns, TEntry{});
    made = a;
  } else if (type == OCI_HTYPE_DIRPATH_STREAM) {
    auto* s = new TStream;
    s->Context = ctx;
    made = s;
  } else {
    return OCI_INVALID_HANDLE;
  }
  ctx->Children.insert(made);
  Live().insert(made);
  *handle = made;
  return OCI_SUCCESS;
}

sword DirPathHandleFree(void* handle, ub4 type) {
  if (type == OCI_HTYPE_DIRPATH_CTX) {
    auto* ctx = As<TContext>(handle, TKind::Context);
    if (ctx == nullptr) return OCI_INVALID_HANDLE;
    AbortLoad(*ctx);
    for (TObject* child : ctx->Children) {
      if (child->Kind == TKind::ColumnArray) static_cast<TColumnArray*>(child)->Context = nullptr;
      if (child->Kind == TKind::Stream) static_cast<TStream*>(child)->Context = nullptr;
    }
    for (auto& c : ctx->Columns) Forget(c.get());
    Forget(&ctx->List);
    Forget(ctx);
    delete ctx;
    return OCI_SUCCESS;
  }
  const TKind kind = type == OCI_HTYPE_DIRPATH_COLUMN_ARRAY ? TKind::ColumnArray : TKind::Stream;
  auto* o = As<TObject>(handle, kind);
  if (o == nullptr) return OCI_INVALID_HANDLE;
  TContext* ctx =
      kind == TKind::ColumnArray ? static_cast<TColumnArray*>(o)->Context : static_cast<TStream*>(o)->Context;
  if (ctx) ctx->Children.erase(o);
  Forget(o);
  delete o;
  return OCI_SUCCESS;
}

sword DirPathAttrSet(void* target, ub4 type, const void* value, ub4 size, ub4 attribute, void* err) {
  if (auto* ctx = As<TContext>(target, TKind::Context)) {
    if (type != OCI_HTYPE_DIRPATH_CTX) return OCI_INVALID_HANDLE;
    if (ctx->Service != nullptr)
      return SetError(err, kErrState, "the direct path context is prepared already");
    switch (attribute) {
      case OCI_ATTR_SCHEMA_NAME: ctx->Schema = EnvText(ctx->Utf16, value, size); return OCI_SUCCESS;
      case OCI_ATTR_NAME: ctx->Table = EnvText(ctx->Utf16, value, size); return OCI_SUCCESS;
      case OCI_ATTR_BUF_SIZE: ctx->BufferSize = Read32(value, size); return OCI_SUCCESS;
      case OCI_ATTR_NUM_ROWS: ctx->Rows = Read32(value, size); return OCI_SUCCESS;
      case OCI_ATTR_NUM_COLS: {
        const ub4 n = Read32(value, size);
        if (n == 0 || n > kMaxColumns) return SetError(err, kErrState, "column count out of range");
        for (auto& c : ctx->Columns) Forget(c.get());
        ctx->Columns.clear();
        for (ub4 i = 0; i < n; ++i) {
          ctx->Columns.push_back(std::make_unique<TColumn>(ctx->Utf16));
          Live().insert(ctx->Columns.back().get());
        }
        return OCI_SUCCESS;
      }
      default: return SetError(err, kErrUnsupported, "direct path context attribute not taken by the stand-in");
    }
  }
  if (auto* c = As<TColumn>(target, TKind::Column)) {
    if (type != OCI_DTYPE_PARAM) return OCI_INVALID_HANDLE;
    const bool utf16 = c->Utf16;
    switch (attribute) {
      case OCI_ATTR_NAME: c->Name = EnvText(utf16, value, size); return OCI_SUCCESS;
      case OCI_ATTR_DATA_TYPE: c->ExternalType = ub2(Read32(value, size)); return OCI_SUCCESS;
      case OCI_ATTR_DATA_SIZE: c->DataSize = Read32(value, size); return OCI_SUCCESS;
      case OCI_ATTR_CHARSET_ID: c->CharsetId = ub2(Read32(value, size)); return OCI_SUCCESS;
      case OCI_ATTR_DATEFORMAT: c->DateFormat = EnvText(utf16, value, size); return OCI_SUCCESS;
      case OCI_ATTR_PRECISION:
      case OCI_ATTR_SCALE: return OCI_SUCCESS;  // the server's column decides
      default: return SetError(err, kErrUnsupported, "direct path column attribute not taken by the stand-in");
    }
  }
  return OCI_INVALID_HANDLE;
}

sword DirPathAttrGet(const void* target, ub4 type, void* value, ub4* size, ub4 attribute, void* err) {
  auto put = [&](const auto& v) {
    std::memcpy(value, &v, sizeof v);
    if (size) *size = sizeof v;
    return OCI_SUCCESS;
  };
  if (auto* ctx = As<TContext>(target, TKind::Context)) {
    if (type != OCI_HTYPE_DIRPATH_CTX) return OCI_INVALID_HANDLE;
    if (attribute == OCI_ATTR_LIST_COLUMNS) return put(static_cast<void*>(&ctx->List));
    if (attribute == OCI_ATTR_NUM_COLS) return put(ub2(ctx->Columns.size()));
    return SetError(err, kErrUnsupported, "direct path context attribute not given by the stand-in");
  }
  if (As<TList>(target, TKind::List)) {
    if (type != OCI_DTYPE_PARAM) return OCI_INVALID_HANDLE;
    if (attribute == OCI_ATTR_PTYPE) return put(ub1(OCI_PTYPE_LIST));
    return SetError(err, kErrUnsupported, "column list attribute not given by the stand-in");
  }
  if (auto* a = As<TColumnArray>(target, TKind::ColumnArray)) {
    if (type != OCI_HTYPE_DIRPATH_COLUMN_ARRAY) return OCI_INVALID_HANDLE;
    switch (attribute) {
      case OCI_ATTR_NUM_ROWS: return put(a->Rows);
      case OCI_ATTR_NUM_COLS: return put(ub2(a->Columns));
      case OCI_ATTR_ROW_COUNT: return put(a->RowCount);
      case OCI_ATTR_COL_COUNT: return put(a->ColumnCount);
      default: return SetError(err, kErrUnsupported, "column array attribute not given by the stand-in");
    }
  }
  return OCI_INVALID_HANDLE;
}

sword DirPathParamGet(const void* list, ub4 type, void* err, void** param, ub4 position) {
  auto* l = As<TList>(list, TKind::List);
  if (l == nullptr || type != OCI_DTYPE_PARAM || param == nullptr) return OCI_INVALID_HANDLE;
  TContext& ctx = *l->Context;
  if (position < 1 || position > ctx.Columns.size()) return SetError(err, kErrState, "column position out of range");
  *param = ctx.Columns[position - 1].get();
  return OCI_SUCCESS;
}

}  // namespace kw::standin

// ---------------------------------------------------------------- entries

using namespace kw;
using namespace kw::standin;

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

#if STANDIN_LEVEL >= 11

STANDIN_EXPORT sword OCIDirPathPrepare(void* context, void* svc, void* err) {
  std::lock_guard<std::recursive_mutex> g(StandInLock());
  auto* ctx = As<TContext>(context, TKind::Context);
  auto* service = TNetHandle::Checked<TNetServiceContext>(svc);
  if (ctx == nullptr || service == nullptr) return OCI_INVALID_HANDLE;
  if (ctx->Service != nullptr) return SetError(err, kErrState, "the direct path context is prepared already");
  if (ctx->Table.empty() || ctx->Columns.empty()) return SetError(err, kErrState, "no table or columns to load");
  for (const auto& c : ctx->Columns)
    if (c->Name.empty()) return SetError(err, kErrState, "a column without a name");
  const char separator = SessionDecimalSeparator(svc, err);
  if (separator == 0) return OCI_ERROR;
  TPrepareCall call(*service, *ctx);
  const sword status = RunCall(*service, err, call);
  if (status != OCI_SUCCESS) return status;
  ctx->Service = service;
  ctx->Cursor = call.Cursor;
  ctx->Loading = true;
  ctx->DecimalSeparator = separator;
  for (const auto& c : ctx->Columns)
    if (!LoadableWire(c->Wire)) {
      AbortLoad(*ctx);
      ctx->Service = nullptr;
      return SetError(err, kErrUnsupported, "column " + c->Name + " is of a type the stand-in does not load");
    }
  return OCI_SUCCESS;
}

STANDIN_EXPORT sword OCIDirPathColArrayEntrySet(void* columnArray, void* err, ub4 row, ub2 column, ub1* value,
                                                ub4 length, ub1 flag) {
  std::lock_guard<std::recursive_mutex> g(StandInLock());
  auto* a = As<TColumnArray>(columnArray, TKind::ColumnArray);
  if (a == nullptr) return OCI_INVALID_HANDLE;
  if (row >= a->Rows || column >= a->Columns) return SetError(err, kErrState, "row or column out of range");
  if (flag != OCI_DIRPATH_COL_COMPLETE && flag != OCI_DIRPATH_COL_NULL)
    return SetError(err, kErrUnsupported, "pieces of a column value are not taken by the stand-in");
  a->Entries[size_t(row) * a->Columns + column] = {value, length, flag};
  return OCI_SUCCESS;
}

STANDIN_EXPORT sword OCIDirPathColArrayReset(void* columnArray, void*) {
  std::lock_guard<std::recursive_mutex> g(StandInLock());
  auto* a = As<TColumnArray>(columnArray, TKind::ColumnArray);
  if (a == nullptr) return OCI_INVALID_HANDLE;
  std::fill(a->Entries.begin(), a->Entries.end(), TEntry{});
  a->RowCount = 0;
  a->ColumnCount = 0;
  return OCI_SUCCESS;
}

STANDIN_EXPORT sword OCIDirPathStreamReset(void* stream, void*) {
  std::lock_guard<std::recursive_mutex> g(StandInLock());
  auto* s = As<TStream>(stream, TKind::Stream);
  if (s == nullptr) return OCI_INVALID_HANDLE;
  s->Data.clear();
  s->Rows = 0;
  return OCI_SUCCESS;
}

// Rows offset .. rowCount - 1 into the stream: OCI_SUCCESS when all went,
// OCI_CONTINUE when the stream is full, OCI_ERROR at a value that does not
// convert; the row count attribute says how many rows went in this call,
// the column count attribute names the column that failed.
STANDIN_EXPORT sword OCIDirPathColArrayToStream(void* columnArray, void* context, void* stream, void* err,
                                                ub4 rowCount, ub4 offset) {
  std::lock_guard<std::recursive_mutex> g(StandInLock());
  auto* a = As<TColumnArray>(columnArray, TKind::ColumnArray);
  auto* ctx = As<TContext>(context, TKind::Context);
  auto* s = As<TStream>(stream, TKind::Stream);
  if (a == nullptr || ctx == nullptr || s == nullptr || a->Context != ctx || s->Context != ctx)
    return OCI_INVALID_HANDLE;
  if (!ctx->Loading) return SetError(err, kErrState, "the direct path context is not loading");
  if (rowCount > a->Rows || offset > rowCount) return SetError(err, kErrState, "row count out of range");
  a->RowCount = 0;
  a->ColumnCount = 0;
  TBytes row;
  for (ub4 r = offset; r < rowCount; ++r) {
    row.clear();
    TRowWriter w(row);
    for (ub4 col = 0; col < a->Columns; ++col) {
      const TEntry& e = a->Entries[size_t(r) * a->Columns + col];
      const TColumn& c = *ctx->Columns[col];
      try {
        if (e.Flag == OCI_DIRPATH_COL_NULL || e.Length == 0) {
          if (!c.Nullable)
            Fail(kErrNotNull, "cannot insert NULL into (\"" + ctx->Schema + "\".\"" + ctx->Table + "\".\"" + c.Name +
                                  "\")");
          w.Null();
        } else {
          if (e.Data == nullptr) Fail(kErrState, "a column value without data");
          w.Value(Convert(*ctx, c, e));
        }
      } catch (const TConvertFailure& f) {
        a->ColumnCount = ub2(col);
        return SetError(err, f.Code, f.Text);
      }
    }
    w.Finish();
    if (s->Rows > 0 && s->Data.size() + row.size() > ctx->BufferSize) return OCI_CONTINUE;
    s->Data.insert(s->Data.end(), row.begin(), row.end());
    ++s->Rows;
    ++a->RowCount;
  }
  return OCI_SUCCESS;
}

STANDIN_EXPORT sword OCIDirPathLoadStream(void* context, void* stream, void* err) {
  std::lock_guard<std::recursive_mutex> g(StandInLock());
  auto* ctx = As<TContext>(context, TKind::Context);
  auto* s = As<TStream>(stream, TKind::Stream);
  if (ctx == nullptr || s == nullptr || s->Context != ctx) return OCI_INVALID_HANDLE;
  if (!ctx->Loading || TNetHandle::Checked<TNetServiceContext>(ctx->Service) == nullptr)
    return SetError(err, kErrState, "the direct path context is not loading");
  if (s->Rows == 0) return OCI_SUCCESS;
  TStreamCall call(*ctx->Service, ctx->Cursor, s->Data);
  CountDirPathStream();
  return RunCall(*ctx->Service, err, call);
}

STANDIN_EXPORT sword OCIDirPathFinish(void* context, void* err) {
  std::lock_guard<std::recursive_mutex> g(StandInLock());
  auto* ctx = As<TContext>(context, TKind::Context);
  if (ctx == nullptr) return OCI_INVALID_HANDLE;
  if (!ctx->Loading || TNetHandle::Checked<TNetServiceContext>(ctx->Service) == nullptr)
    return SetError(err, kErrState, "the direct path context is not loading");
  ctx->Loading = false;
  TOpCall call(*ctx->Service, ctx->Cursor, kOpFinish);
  return RunCall(*ctx->Service, err, call);
}

STANDIN_EXPORT sword OCIDirPathAbort(void* context, void* err) {
  std::lock_guard<std::recursive_mutex> g(StandInLock());
  auto* ctx = As<TContext>(context, TKind::Context);
  if (ctx == nullptr) return OCI_INVALID_HANDLE;
  if (!ctx->Loading || TNetHandle::Checked<TNetServiceContext>(ctx->Service) == nullptr)
    return SetError(err, kErrState, "the direct path context is not loading");
  ctx->Loading = false;
  TOpCall call(*ctx->Service, ctx->Cursor, kOpAbort);
  return RunCall(*ctx->Service, err, call);
}

#endif
