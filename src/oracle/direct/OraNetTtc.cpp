// TTC primitive values over a session's packet buffers.
#include "oracle/direct/OraNetTtc.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/KwErrors.h"
#include "oracle/direct/OraNetBytes.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/client/OraOCINames.h"

namespace kw {
namespace {
[[noreturn]] void RaiseEndOfFile() { RaiseOraError(oraEndOfFile); }
// Serves twice: buffers double up to this size (32 MiB) and then grow by it, and ReadChunkLength
// refuses any big chunk longer than it.
constexpr size_t kLinearGrowth = size_t(32) << 20;
// The first buffer a chunked run is read into.
constexpr size_t kFirstRunCapacity = 256;
// Chunk lengths: one byte, or a ub4 of at most this with big chunks.
constexpr size_t kMaxChunk = 255;
// Limits only what is written; the reader takes longer chunks.
constexpr size_t kMaxBigChunk = 32767;
// Before level102 a server may pad a run with chunks of this length, which
// hold no data.
constexpr uint32_t kPaddingChunk = 254;
constexpr uint8_t kSignBit = 0x80;
// A variable-length integer's length byte: 1 to 4, or 0x81 to 0x84 negative.
constexpr uint8_t kMaxVarIntLength = sizeof(uint32_t);
}  // namespace

// Fixed-width big-endian for ub1, ub2 and ub4, a length byte for ub8: the same state a new codec
// starts in.
void TNetTtc::ResetIntegerRep() { SetIntegerRep(0, 0, 0, repVariable); }

void TNetTtc::SetIntegerRep(uint8_t ub1, uint8_t ub2, uint8_t ub4, uint8_t ub8) {
  intRep_[ttcUB1] = ub1;
  intRep_[ttcUB2] = ub2;
  intRep_[ttcUB4] = ub4;
  intRep_[ttcUB8] = ub8;
}

// A request is written only once the last reply has been read whole: bytes
// still unread are more than the server's reply held.
void TNetTtc::CheckWriteAllowed() const {
  if (buf_.ReadPos >= buf_.ReceivedLength) return;
  const int32_t unread = buf_.ReceivedLength - buf_.ReadPos;
  // The layer is told before the raise, so the connection stays marked unusable even if a caller
  // handles the error.
  layer_.OutOfStep();
  RaiseOraError(oraBytesAfterReply, unread);
}

// Splits the bytes over as many packets as needed: with 10 bytes of room and 25 to write, 10 go
// out with this packet and 15 start the next. A packet filled exactly is not sent until something
// more is written. FlushData must make room again, or the loop would not advance.
void TNetTtc::WriteBytesSlow(const uint8_t* buffer, size_t count) {
  CheckWriteAllowed();
  while (count > 0) {
    if (buf_.SendPos >= buf_.Room) layer_.FlushData();
    size_t n = std::min(size_t(buf_.Room - buf_.SendPos), count);
    std::memcpy(buf_.Send.data() + buf_.SendPos, buffer, n);
    buf_.SendPos += int32_t(n);
    buffer += n;
    count -= n;
  }
}

void TNetTtc::WriteUB1Slow(uint8_t value) {
  CheckWriteAllowed();
  if (buf_.SendPos >= buf_.Room) layer_.FlushData();
  buf_.Send[size_t(buf_.SendPos++)] = value;
}

void TNetTtc::WriteUB2(uint32_t value) {
  value &= UINT16_MAX;
  uint8_t b[sizeof(uint16_t)];
  if (intRep_[ttcUB2] == 0) {
    StoreBE16(b, value);
    WriteBytes(b, sizeof b);
  } else if (value == 0) {
    WriteUB1(0);  // zero as a single byte
  } else {
    StoreBE16(b, value);
    std::swap(b[0], b[1]);  // low byte first
    WriteBytes(b, sizeof b);
  }
}

void TNetTtc::WriteUB4Slow(uint32_t value) {
  uint8_t b[1 + sizeof(uint32_t)];
  if (intRep_[ttcUB2] == 0) {
    StoreBE32(b, value);
    WriteBytes(b, sizeof(uint32_t));
    return;
  }
  // A length byte, then the value's significant bytes, high first.
  StoreBE32(b + 1, value);
  // The length byte goes right before the first significant byte, over a leading zero or into the
  // spare b[0]. For 0x1234 two bytes are skipped, n is 2 and 02 12 34 is sent; for 0 all four are
  // skipped and a single 00 remains.
  int skipped = 0;
  while (skipped < int(sizeof(uint32_t)) && b[1 + skipped] == 0) ++skipped;
  const int n = int(sizeof(uint32_t)) - skipped;
  b[skipped] = uint8_t(n);
  WriteBytes(b + skipped, size_t(n + 1));  // the length byte and the value
}

void TNetTtc::WriteChunkedSlow(const uint8_t* buffer, size_t count) {
  // From 253 up a length byte would clash with the run markers, so such runs go in chunks. Without
  // big chunks 600 bytes become 254, then chunks of 255, 255 and 90 bytes each behind its length,
  // then 0.
  if (count >= kRunEscape) {
    WriteUB1(kRunChunked);
    while (count > 0) {
      size_t c = std::min<size_t>(count, bigChunks_ ? kMaxBigChunk : kMaxChunk);
      if (bigChunks_)
        WriteUB4(uint32_t(c));
      else
        WriteUB1(uint8_t(c));
      WriteBytes(buffer, c);
      buffer += c;
      count -= c;
    }
    WriteUB1(0);  // the closing zero-length chunk
    return;
  }
  // The header keeps its own copy of this constant for the inline writers; the two must not drift
  // apart.
  static_assert(kCountedRuns == ttc::kRunModeCounted);
  // In any other run mode a short run goes out bare, so the reader must learn its length
  // elsewhere, as ReadLengthRun does from its argument.
  const bool counted = runMode_ == ttc::kRunModeCounted;
  // Strictly more room than count leaves a place for the length byte. With a reply still unread
  // the writers below are used instead, and they raise.
  if (buf_.ReadPos >= buf_.ReceivedLength && size_t(buf_.Room - buf_.SendPos) > count) {
    // A short run that fits the packet: its length byte and bytes in place.
    uint8_t* out = buf_.Send.data() + buf_.SendPos;
    if (counted) *out++ = uint8_t(count);
    if (count > 0) std::memcpy(out, buffer, count);
    buf_.SendPos += int32_t(count + (counted ? 1 : 0));
    return;
  }
  if (counted) WriteUB1(uint8_t(count));
  WriteBytes(buffer, count);
}

// An empty text writes nothing at all, not even a zero length byte.
void TNetTtc::WriteTextRun(const std::string& text) {
  if (!text.empty()) WriteChunked(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// An empty array is the zero count alone, which is what ReadSizedRun and ReadCountedRun expect. In
// the variable form and run mode 2, three bytes go out as 01 03 for the count, then 03 and the
// bytes.
void TNetTtc::WriteSizedBytes(const TBytes& bytes) {
  WriteUB4(uint32_t(bytes.size()));
  if (!bytes.empty()) WriteChunked(bytes.data(), bytes.size());
}

void TNetTtc::WriteSizedText(const std::string& text) {
  if (!text.empty()) WriteSizedBytes(TBytes(text.begin(), text.end()));
}

// Unlike WriteSizedBytes, an empty array still gets a run after its zero count.
void TNetTtc::WriteSizedRun(const TBytes& bytes) {
  WriteUB4(uint32_t(bytes.size()));
  if (bytes.empty())
    WriteUB1(0);  // an empty run
  else
    WriteChunked(bytes.data(), bytes.size());
}

void TNetTtc::WriteUB4Array(const std::vector<uint32_t>& values) {
  for (uint32_t v : values) WriteUB4(v);
}

void TNetTtc::WriteZerosSlow(size_t count) {
  static const uint8_t zeros[256] = {};
  while (count > 0) {
    size_t n = std::min(count, sizeof zeros);
    WriteBytes(zeros, n);
    count -= n;
  }
}

// Reads across packet ends, receiving as needed; a null buffer only moves the position on, which
// is how Skip works. A receive that brings no bytes raises end of file.
void TNetTtc::ReadBytes(uint8_t* buffer, size_t count) {
  while (count > 0) {
    int32_t available = buf_.ReceivedLength - buf_.ReadPos;
    if (available <= 0) {
      Receive();
      available = buf_.ReceivedLength - buf_.ReadPos;
      if (available <= 0) RaiseEndOfFile();
    }
    size_t n = std::min(size_t(available), count);
    if (buffer != nullptr) {
      std::memcpy(buffer, buf_.Receive.data() + buf_.ReadPos, n);
      buffer += n;
    }
    buf_.ReadPos += int32_t(n);
    count -= n;
  }
}

void TNetTtc::Skip(size_t count) { ReadBytes(nullptr, count); }

uint8_t TNetTtc::ReadUB1Slow() {
  if (buf_.ReadPos >= buf_.ReceivedLength) {
    Receive();
    if (buf_.ReadPos >= buf_.ReceivedLength) RaiseEndOfFile();
  }
  return buf_.Receive[size_t(buf_.ReadPos++)];
}

// May receive a packet but leaves the byte unread. At the end it gives 0 instead of raising, so a
// caller cannot tell that from a real zero byte.
uint8_t TNetTtc::PeekUB1() {
  if (buf_.ReadPos >= buf_.ReceivedLength) {
    Receive();
    if (buf_.ReadPos >= buf_.ReceivedLength) return 0;
  }
  return buf_.Receive[size_t(buf_.ReadPos)];
}

int64_t TNetTtc::ReadInt(int sizeClass) {
  const uint8_t rep = intRep_[sizeClass];
  int length = int(sizeof(uint8_t)) << sizeClass;  // 1, 2, 4 or 8 bytes
  bool negative = false;
  if (rep & repVariable) {
    uint8_t b = ReadUB1();
    // The sign is a flag on the length byte and the bytes hold the magnitude: 82 01 00 is -256.
    negative = (b & kSignBit) != 0;
    length = negative ? (b & ~kSignBit) : b;
  }
  if (length == 0) return 0;
  // Must come before the read, since copy holds just 8 bytes.
  if (length > int(sizeof(uint64_t))) RaiseUnknownError(ttc::perrBadValue);
  // Read in place when the packet holds all of it.
  uint8_t copy[sizeof(uint64_t)];
  const uint8_t* bytes = copy;
  if (buf_.ReceivedLength - buf_.ReadPos >= length) {
    bytes = buf_.Receive.data() + buf_.ReadPos;
    buf_.ReadPos += length;
  } else {
    ReadBytes(copy, size_t(length));
  }
  uint64_t v = 0;
  if (rep & repLittleEndian) {
    for (int i = length - 1; i >= 0; --i) v = (v << CHAR_BIT) | bytes[i];
  } else {
    for (int i = 0; i < length; ++i) v = (v << CHAR_BIT) | bytes[i];
  }
  return negative ? -int64_t(v) : int64_t(v);
}

// Ignores the negotiated representation: 02 01 00 is 256 and 81 05 is -5. A length byte of 5 to
// 0x80, or above 0x84, raises. Four bytes of magnitude always fit the int64_t, negated or not.
int64_t TNetTtc::ReadVarInt() {
  uint8_t b = ReadUB1();
  if (b == 0) return 0;
  bool negative = false;
  if (b > kSignBit && b <= (kSignBit | kMaxVarIntLength)) {
    negative = true;
    b = uint8_t(b & ~kSignBit);
  } else if (b > kMaxVarIntLength) {
    RaiseUnknownError(ttc::perrBadValue);
  }
  uint8_t bytes[kMaxVarIntLength];
  ReadBytes(bytes, b);
  const int64_t v = LoadBE(bytes, b);
  return negative ? -v : v;
}

TBytes TNetTtc::ReadBytesToArray(size_t count) {
  TBytes r(count);
  if (count > 0) ReadBytes(r.data(), count);
  return r;
}

TBytes TNetTtc::ReadRun() {
  TBytes r;
  ReadRunTo(r);
  return r;
}

void TNetTtc::ReadRunToSlow(TBytes& r) {
  const uint8_t l = ReadUB1();
  if (l < kRunEscape) {
    // A short run: its length byte (0 is empty; 255 null is handled below).
    // Values of a column are mostly as long as the one before.
    if (r.size() != l) r.resize(l);
    if (l == 0) return;
    if (buf_.ReceivedLength - buf_.ReadPos >= int32_t(l)) {
      CopyValueBytes(r.data(), buf_.Receive.data() + buf_.ReadPos, l);
      buf_.ReadPos += l;
    } else {
      ReadBytes(r.data(), l);
    }
    return;
  }
  r.clear();
  // A null run comes back empty, so callers cannot tell it from one of length 0.
  if (l == kRunNull) return;
  if (l == kRunEscape) RaiseUnknownError(ttc::perrBadValue);
  size_t used = 0;
  uint32_t c = ReadChunkLength();
  // The first chunk decides: if it is 253 bytes or longer, a later length of 254 is taken as real
  // data, else as padding with no bytes behind it. A skip of 0 matches nothing, because the loop
  // ends at 0.
  const uint32_t skip = (bigChunks_ || ttcLevel_ > ttc::level101 || c >= kRunEscape) ? 0 : kPaddingChunk;
  while (c != 0) {
    if (c != skip) {
      if (used + c > r.size()) {
        // During the loop r.size() is the space at hand and used the bytes filled. Chunks of 255
        // need 255, 510, then 765 bytes, so the buffer goes 256, 512, 1024; the resize at the end
        // cuts it to what was read.
        size_t cap = std::max<size_t>(r.size(), kFirstRunCapacity);
        while (cap < used + c) cap = cap <= kLinearGrowth ? cap * 2 : cap + kLinearGrowth;
        r.resize(cap);
      }
      ReadBytes(r.data() + used, c);
      used += c;
    }
    c = ReadChunkLength();
  }
  r.resize(used);
}

// Keeps at most limit bytes but consumes the whole run, so the next read starts at the next value.
// The result does not show whether bytes were dropped. A null buffer is fine with a limit of 0, as
// SkipSizedRun uses it.
size_t TNetTtc::ReadRunInto(uint8_t* buffer, size_t limit) {
  uint8_t l = ReadUB1();
  if (l == 0 || l == kRunNull) return 0;
  if (l == kRunEscape) RaiseUnknownError(ttc::perrBadValue);
  if (l < kRunEscape) {
    size_t keep = std::min<size_t>(l, limit);
    ReadBytes(buffer, keep);
    Skip(l - keep);
    return keep;
  }
  size_t used = 0;
  uint32_t c = ReadChunkLength();
  const uint32_t skip = (bigChunks_ || ttcLevel_ > ttc::level101 || c >= kRunEscape) ? 0 : kPaddingChunk;
  while (c != 0) {
    if (c != skip) {
      // used never passes limit, so the subtraction cannot wrap. With a limit of 300 and two
      // chunks of 255, the second keeps 45 and skips 210.
      size_t keep = std::min<size_t>(c, limit - used);
      ReadBytes(buffer + used, keep);
      Skip(c - keep);
      used += keep;
    }
    c = ReadChunkLength();
  }
  return used;
}

uint32_t TNetTtc::ReadChunkLength() {
  if (!bigChunks_) return ReadUB1();
  const int64_t c = ReadInt(ttcUB4);
  // ReadInt can return a negative value here, and an unchecked huge length would drive the buffer
  // growth in ReadRunToSlow.
  if (c < 0 || c > int64_t(kLinearGrowth)) RaiseUnknownError(1);
  return uint32_t(c);
}

TBytes TNetTtc::ReadCountedRun() {
  TBytes run;
  ReadCountedRunTo(run);
  return run;
}

// A zero count means that no run follows, so none may be read. A run longer than its count is cut
// to it, while a shorter one stays as it is.
void TNetTtc::ReadCountedRunTo(TBytes& run) {
  const uint32_t n = ReadUB4();
  if (n == 0) {
    run.clear();
    return;
  }
  ReadRunTo(run);
  if (run.size() > n) run.resize(n);
}

std::string TNetTtc::ReadCountedText() {
  TBytes b = ReadCountedRun();
  return std::string(b.begin(), b.end());
}

// The count only tells whether a run follows; the run's own length decides the size.
TBytes TNetTtc::ReadSizedRun() {
  uint32_t n = ReadUB4();
  if (n == 0) return TBytes();
  return ReadRun();
}

void TNetTtc::ReadSizedRunTo(TBytes& r) {
  if (ReadUB4() == 0) {
    r.clear();
    return;
  }
  ReadRunTo(r);
}

TBytes TNetTtc::ReadLengthRun(int32_t length) {
  // In run mode 2 the length on the wire replaces the caller's. In other modes a negative argument
  // must raise before it turns into a huge size_t.
  if (runMode_ == ttc::kRunModeCounted) length = ReadUB1();
  if (length < 0) RaiseUnknownError(1);
  return ReadBytesToArray(size_t(length));
}

std::string TNetTtc::ReadLengthText(int32_t length) {
  TBytes b = ReadLengthRun(length);
  return std::string(b.begin(), b.end());
}

TBytes TNetTtc::ReadZeroTerminated(size_t limit) {
  TBytes r;
  // When limit is reached first, a terminator behind the text stays unread for the next read.
  while (r.size() < limit) {
    uint8_t b = ReadUB1();
    if (b == 0) break;
    r.push_back(b);
  }
  return r;
}

std::string TNetTtc::ReadZeroTerminatedText(size_t limit) {
  TBytes b = ReadZeroTerminated(limit);
  return std::string(b.begin(), b.end());
}

TBytes TNetTtc::ReadRowid() {
  TBytes r(kBinaryRowidSize);
  ReadRowidTo(r.data());
  return r;
}

// Uses the checked readers, so the fields may lie across two packets.
void TNetTtc::ReadRowidTo(uint8_t* p) {
  TCheckedReads in{*this};
  ReadRowidFields(in, p);
}

TBytes TNetTtc::ReadRowidRun(int& kind) {
  kind = 0;
  TBytes run = ReadCountedRun();
  if (!run.empty() && run[0] == kRowidLogical) {
    kind = kRowidLogical;
    // The kind byte is dropped and a terminating zero added, so the result is as long as the run.
    TBytes text(run.begin() + 1, run.end());
    text.push_back(0);
    return text;
  }
  // Both the length and the kind byte must match. The kind byte is then cleared, so callers learn
  // the kind from the out parameter only.
  if (run.size() == kBinaryRowidSize && run[0] == kRowidBinary) {
    kind = kRowidBinary;
    run[0] = 0;
    return run;
  }
  // The run has been consumed by now; kind stays 0 for an empty or unknown one.
  return TBytes();
}

}  // namespace kw
